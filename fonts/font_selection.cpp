// Font selection: the one place that turns pitch, proportional spacing,
// emphasis, code page and shift state into a font slot, character width,
// height and translation table for the characters that follow.
#include <cstdint>

#include "common/double_byte_countries.h"
#include "common/log.h"
#include "common/measures.h"
#include "fonts/fonts.h"

namespace {

constexpr int32_t kProportionalHeight = 120;
// The advance of "N" stands for the proportional font's character width.
constexpr uint8_t kMeasureSample[] = {0x4E};

// One supported pitch. The slot is the normal member of a pair; fontBase
// (1 while emphasized) picks the even member unless the slot is absolute.
// The dbcs values apply in the double-byte context.
struct PitchRow {
  int32_t cpi10;
  int32_t slot;
  int32_t dbcsSlot;
  bool absolute;  // fontBase is not added
  int32_t height;
  int32_t dbcsHeight;
  int32_t width;
};

constexpr PitchRow kPitches[] = {
    // cpi10 0 has no width of its own: a 10-pitch cell in the 5-cpi pair
    // for double-byte text, else the proportional pair.
    {0, kProportionalSlot, 13, true, 120, 288, 144},
    {50, 13, 13, false, 280, 280, 288},
    {85, 15, 15, false, 172, 172, 169},
    {100, 9, 13, false, 120, 144, 144},
    {120, 7, 7, false, 100, 100, 120},
    {133, 5, 5, false, 93, 93, 108},
    {144, 3, 3, false, 82, 96, 100},
    {150, 3, 3, false, 82, 96, 96},
    {170, 1, 1, false, 75, 75, 84},
    {171, 1, 1, false, 75, 75, 84},
    {180, 17, 17, false, 74, 74, 80},
    {200, 19, 19, false, 67, 67, 72},
    {266, 21, 21, false, 54, 54, 54},
};

// Any other pitch, negative ones included, prints at 10 cpi in slot 9 and
// becomes 10 cpi.
constexpr PitchRow kFallbackPitch = {100, 9, 9, true, 120, 120, 144};

constexpr bool WidthsFollowPitch() {
  for (const PitchRow& row : kPitches)
    if (row.cpi10 != 0 && row.width != kPitchTwips / row.cpi10) return false;
  return kFallbackPitch.width == kPitchTwips / kFallbackPitch.cpi10;
}
static_assert(WidthsFollowPitch(), "a pitch row's width must be 14400 / cpi10, fraction dropped");

const PitchRow* FindPitch(int32_t cpi10) {
  for (const PitchRow& row : kPitches)
    if (row.cpi10 == cpi10) return &row;
  return nullptr;
}

// Double-byte text is in force when the code page is a double-byte one
// (whatever the country), while shifted out, or when the code page is the
// single-byte half of the document country's pair.
bool InDoubleByteContext(const PageState& ps, int32_t country) {
  for (const DoubleByteCountry& c : kDoubleByteCountries)
    if (ps.cpgid == c.doubleByte) return true;
  if (ps.shift == 1) return true;
  for (const DoubleByteCountry& c : kDoubleByteCountries)
    if (country == c.country && ps.cpgid == c.singleByte) return true;
  return false;
}

void SelectFixed(DocHandle doc, LoggerHandle logger, PageState& ps, bool doubleByte) {
  Log2(logger, "\n---- SetFnt FIXED (i=%ld,CPI=%ld) ", 0, ps.cpi10);
  const PitchRow* row = FindPitch(ps.cpi10);
  if (row == nullptr) {
    row = &kFallbackPitch;
    ps.cpi10 = kFallbackPitch.cpi10;
  }
  const int32_t slot = doubleByte ? row->dbcsSlot : row->slot;
  ps.fontSlot = row->absolute ? slot : ps.fontBase + slot;
  ps.fontHeight = doubleByte ? row->dbcsHeight : row->height;
  ps.charWidth = row->width;
  ps.xlate = RDX_FNT_GetXlate(doc, ps.cpgid);
}

// The proportional font is made current at once, since its width is
// measured rather than known; cpi10 is left as it is.
void SelectProportional(DocHandle doc, LoggerHandle logger, PageState& ps, int32_t i) {
  Log2(logger, "\n---- SetFnt PROP (i=%ld,CPI=%ld) ", i, ps.cpi10);
  ps.fontSlot = ps.fontBase + kProportionalSlot;
  RDX_FNT_SCFL(doc, static_cast<uint16_t>(ps.fontSlot));
  ps.fontHeight = kProportionalHeight;
  ps.charWidth = RDX_PTX_Measure(doc, kMeasureSample, sizeof kMeasureSample);
  ps.xlate = RDX_FNT_GetXlate(doc, ps.cpgid);
}

}  // namespace

fonts::Choice fonts::Select(DocHandle doc, LoggerHandle logger, PageState& ps, int32_t i) {
  const int32_t country = RDX_GetCountryCode(doc);
  if (i != 0 || ps.proportional != 0)
    SelectProportional(doc, logger, ps, i);
  else
    SelectFixed(doc, logger, ps, InDoubleByteContext(ps, country));
  return {static_cast<uint16_t>(ps.fontSlot), static_cast<uint16_t>(ps.charWidth), ps.fontHeight,
          ps.xlate};
}
