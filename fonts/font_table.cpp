// The font table: the 22 numbered slots declared to the document for the
// format mode and the document's country. Slots come in pairs, one pair per
// pitch (see font selection): the odd slot normal, the even one emphasized.
#include <array>
#include <cstddef>
#include <cstdint>

#include "common/double_byte_countries.h"
#include "common/log.h"
#include "fonts/fonts.h"

namespace {

constexpr size_t kPairs = kFontSlots / 2;

struct SlotPair {
  int32_t normal;      // font identifier of the odd slot
  int32_t emphasized;  // of the even slot
  int32_t height;      // tenths of a point, both slots
};

using FontTable = std::array<SlotPair, kPairs>;

// Pairs in slot order: 17.1, 14.4/15, 13.3, 12, 10 cpi, proportional, 5,
// 8.5, 18, 20, 26.6 cpi.
constexpr FontTable kSingleByteMode0 = {{
    {416, 420, 75},
    {416, 420, 82},
    {416, 420, 93},
    {416, 420, 100},
    {416, 420, 120},
    {2308, 2309, 120},
    {2308, 2309, 288},
    {2308, 2309, 172},
    {2308, 2309, 76},
    {2308, 2309, 67},
    {2308, 2309, 54},
}};

constexpr FontTable kSingleByteMode1 = {{
    {87, 110, 75},
    {87, 110, 82},
    {87, 110, 93},
    {87, 110, 100},
    {87, 110, 117},
    {2304, 2305, 120},
    {87, 110, 280},
    {87, 110, 172},
    {87, 110, 74},
    {87, 110, 67},
    {87, 110, 54},
}};

using Heights = std::array<int32_t, kPairs>;

// Double-byte faces serve every pitch at these heights; 5 cpi is a 10-pitch
// cell of double-byte text (144). Japanese in mode 0 has 120 at 10 cpi and
// 76 at 18 cpi.
constexpr Heights kDoubleByteHeights = {75, 96, 93, 100, 117, 120, 144, 172, 74, 67, 54};
constexpr Heights kJapanMode0Heights = {75, 96, 93, 100, 120, 120, 144, 172, 76, 67, 54};

// A double-byte face declares both members of every pair alike.
constexpr FontTable DoubleByteTable(int32_t font, const Heights& heights) {
  FontTable table{};
  for (size_t k = 0; k < kPairs; ++k) table[k] = {font, font, heights[k]};
  return table;
}

struct DoubleByteFonts {
  int32_t country;
  FontTable mode0;
  FontTable mode1;
};

constexpr DoubleByteFonts kDoubleByteFonts[] = {
    {kCountryJapan, DoubleByteTable(0xD000, kJapanMode0Heights),
     DoubleByteTable(0xD000, kDoubleByteHeights)},
    {kCountryKorea, DoubleByteTable(0xD137, kDoubleByteHeights),
     DoubleByteTable(0xD137, kDoubleByteHeights)},
    {kCountryTraditionalChinese, DoubleByteTable(0xD537, kDoubleByteHeights),
     DoubleByteTable(0xD537, kDoubleByteHeights)},
    {kCountrySimplifiedChinese, DoubleByteTable(0xD437, kDoubleByteHeights),
     DoubleByteTable(0xD437, kDoubleByteHeights)},
};

// Both tables list the countries in the same order.
constexpr bool CountriesAgree() {
  if (std::size(kDoubleByteFonts) != std::size(kDoubleByteCountries)) return false;
  for (size_t k = 0; k < std::size(kDoubleByteFonts); ++k)
    if (kDoubleByteFonts[k].country != kDoubleByteCountries[k].country) return false;
  return true;
}
static_assert(CountriesAgree());

void Declare(DocHandle doc, const PageState& ps, const FontTable& table) {
  for (size_t k = 0; k < kPairs; ++k) {
    const SlotPair& p = table[k];
    const auto odd = static_cast<uint16_t>(2 * k + 1);
    RDX_FNT_Set(doc, p.normal, ps.cpgid, 0, p.height, 0, odd);
    RDX_FNT_Set(doc, p.emphasized, ps.cpgid, 0, p.height, 0, static_cast<uint16_t>(odd + 1));
  }
}

}  // namespace

// Every call declares all 22 slots again.
void fonts::Map(DocHandle doc, LoggerHandle logger, PageState& ps, uint32_t codePage) {
  Log1(logger, "\n--- MapFonts, mode=%ld", static_cast<int32_t>(ps.mode));
  const bool letterMode = ps.mode == 1;  // any other mode has the mode 0 tables
  // The country is asked again for every country tried.
  for (size_t k = 0; k < std::size(kDoubleByteCountries); ++k) {
    const DoubleByteCountry& c = kDoubleByteCountries[k];
    if (RDX_GetCountryCode(doc) != c.country) continue;
    if (ps.shift == 1)
      ps.cpgid = c.doubleByte;
    else
      ps.cpgid = c.country == kCountryJapan ? static_cast<uint16_t>(codePage) : c.singleByte;
    const DoubleByteFonts& faces = kDoubleByteFonts[k];
    Declare(doc, ps, letterMode ? faces.mode1 : faces.mode0);
    return;
  }
  Declare(doc, ps, letterMode ? kSingleByteMode1 : kSingleByteMode0);
}
