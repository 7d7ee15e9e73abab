// The font table: the 22 slots declared for each format mode and country,
// the code page a double-byte country sets, and the country questions asked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

using scstest::Harness;
using scstest::Options;
using ::testing::ElementsAreArray;

// Mode 0, single-byte, code page 37.
const std::vector<std::string> kSingleByteMode0 = {
    "RDX_FNT_Set 416 37 0 75 0 1",    "RDX_FNT_Set 420 37 0 75 0 2",
    "RDX_FNT_Set 416 37 0 82 0 3",    "RDX_FNT_Set 420 37 0 82 0 4",
    "RDX_FNT_Set 416 37 0 93 0 5",    "RDX_FNT_Set 420 37 0 93 0 6",
    "RDX_FNT_Set 416 37 0 100 0 7",   "RDX_FNT_Set 420 37 0 100 0 8",
    "RDX_FNT_Set 416 37 0 120 0 9",   "RDX_FNT_Set 420 37 0 120 0 10",
    "RDX_FNT_Set 2308 37 0 120 0 11", "RDX_FNT_Set 2309 37 0 120 0 12",
    "RDX_FNT_Set 2308 37 0 288 0 13", "RDX_FNT_Set 2309 37 0 288 0 14",
    "RDX_FNT_Set 2308 37 0 172 0 15", "RDX_FNT_Set 2309 37 0 172 0 16",
    "RDX_FNT_Set 2308 37 0 76 0 17",  "RDX_FNT_Set 2309 37 0 76 0 18",
    "RDX_FNT_Set 2308 37 0 67 0 19",  "RDX_FNT_Set 2309 37 0 67 0 20",
    "RDX_FNT_Set 2308 37 0 54 0 21",  "RDX_FNT_Set 2309 37 0 54 0 22",
};

// Mode 1, single-byte, code page 37.
const std::vector<std::string> kSingleByteMode1 = {
    "RDX_FNT_Set 87 37 0 75 0 1",     "RDX_FNT_Set 110 37 0 75 0 2",
    "RDX_FNT_Set 87 37 0 82 0 3",     "RDX_FNT_Set 110 37 0 82 0 4",
    "RDX_FNT_Set 87 37 0 93 0 5",     "RDX_FNT_Set 110 37 0 93 0 6",
    "RDX_FNT_Set 87 37 0 100 0 7",    "RDX_FNT_Set 110 37 0 100 0 8",
    "RDX_FNT_Set 87 37 0 117 0 9",    "RDX_FNT_Set 110 37 0 117 0 10",
    "RDX_FNT_Set 2304 37 0 120 0 11", "RDX_FNT_Set 2305 37 0 120 0 12",
    "RDX_FNT_Set 87 37 0 280 0 13",   "RDX_FNT_Set 110 37 0 280 0 14",
    "RDX_FNT_Set 87 37 0 172 0 15",   "RDX_FNT_Set 110 37 0 172 0 16",
    "RDX_FNT_Set 87 37 0 74 0 17",    "RDX_FNT_Set 110 37 0 74 0 18",
    "RDX_FNT_Set 87 37 0 67 0 19",    "RDX_FNT_Set 110 37 0 67 0 20",
    "RDX_FNT_Set 87 37 0 54 0 21",    "RDX_FNT_Set 110 37 0 54 0 22",
};

// Heights of the double-byte faces per pair (slots 1-2, 3-4, ... 21-22).
using Heights = std::array<int, 11>;
constexpr Heights kDoubleByteHeights = {75, 96, 93, 100, 117, 120, 144, 172, 74, 67, 54};
constexpr Heights kJapanMode0Heights = {75, 96, 93, 100, 120, 120, 144, 172, 76, 67, 54};

// A double-byte face in both members of every pair.
std::vector<std::string> DoubleByteLines(int font, int cpgid, const Heights& heights) {
  std::vector<std::string> lines;
  for (int slot = 1; slot <= 22; ++slot)
    lines.push_back("RDX_FNT_Set " + std::to_string(font) + " " + std::to_string(cpgid) + " 0 " +
                    std::to_string(heights[(slot - 1) / 2]) + " 0 " + std::to_string(slot));
  return lines;
}

std::vector<std::string> CountryQuestions(int country, int times) {
  return std::vector<std::string>(times, "RDX_GetCountryCode -> " + std::to_string(country));
}

// Runs MapFonts alone on an opened filter in the given state.
void MapFontsIn(Harness& h, uint32_t mode, uint16_t shift) {
  PageState& ps = FilterFields::ps(h.f());
  ps.mode = mode;
  ps.shift = shift;
  h.Forget();
  h.f().MapFonts();
}

TEST(FontTable, ModeZeroSingleByteTable) {
  Harness h("");
  MapFontsIn(h, 0, 0);
  EXPECT_THAT(h.Lines("RDX_FNT_Set"), ElementsAreArray(kSingleByteMode0));
  EXPECT_EQ(h.log(), "\n--- MapFonts, mode=0");
}

TEST(FontTable, ModeOneSingleByteTable) {
  Harness h("");
  MapFontsIn(h, 1, 0);
  EXPECT_THAT(h.Lines("RDX_FNT_Set"), ElementsAreArray(kSingleByteMode1));
  EXPECT_EQ(h.log(), "\n--- MapFonts, mode=1");
}

TEST(FontTable, AnyOtherModeHasTheModeZeroTable) {
  for (uint32_t mode : {2u, 7u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(mode);
    Harness h("");
    MapFontsIn(h, mode, 0);
    EXPECT_THAT(h.Lines("RDX_FNT_Set"), ElementsAreArray(kSingleByteMode0));
    EXPECT_EQ(h.log(), "\n--- MapFonts, mode=" + std::to_string(static_cast<int32_t>(mode)));
  }
}

TEST(FontTable, SingleBytePassesTheCodePageUnchangedEvenShiftedOut) {
  Harness h("");
  FilterFields::ps(h.f()).cpgid = 500;
  MapFontsIn(h, 1, 1);
  EXPECT_EQ(FilterFields::ps(h.f()).cpgid, 500);
  const std::vector<std::string> lines = h.Lines("RDX_FNT_Set");
  ASSERT_EQ(lines.size(), 22u);
  EXPECT_EQ(lines[0], "RDX_FNT_Set 87 500 0 75 0 1");
  EXPECT_EQ(lines[21], "RDX_FNT_Set 110 500 0 54 0 22");
}

// Every call declares the whole table again, nothing is removed first.
TEST(FontTable, EveryCallDeclaresAllSlotsAgain) {
  Harness h("");
  MapFontsIn(h, 0, 0);
  h.f().MapFonts();
  std::vector<std::string> twice = kSingleByteMode0;
  twice.insert(twice.end(), kSingleByteMode0.begin(), kSingleByteMode0.end());
  EXPECT_THAT(h.Lines("RDX_FNT_Set"), ElementsAreArray(twice));
}

struct CountryCase {
  const char* name;
  int32_t country;
  uint32_t mode;
  uint16_t shift;
  int questions;  // RDX_GetCountryCode calls before the match (or none)
  int font;       // 0: the single-byte table of the mode
  int cpgid;      // what cpgid becomes and the slots carry
  bool japanMode0Heights;
};

// The filter's code page is 37 unless the case sets it (see the test).
constexpr CountryCase kCountryCases[] = {
    {"JapanMode0", 81, 0, 0, 1, 53248, 939, true},
    {"JapanMode0ShiftedOut", 81, 0, 1, 1, 53248, 300, true},
    {"JapanMode1", 81, 1, 0, 1, 53248, 939, false},
    {"JapanOtherModeIsMode0", 81, 2, 0, 1, 53248, 939, true},
    {"KoreaMode0", 82, 0, 0, 2, 53559, 833, false},
    {"KoreaMode1ShiftedOut", 82, 1, 1, 2, 53559, 834, false},
    {"KoreaShiftValueTwoIsNotShiftedOut", 82, 0, 2, 2, 53559, 833, false},
    {"TraditionalChineseMode0", 88, 0, 0, 3, 54583, 37, false},
    {"TraditionalChineseMode1ShiftedOut", 88, 1, 1, 3, 54583, 835, false},
    {"SimplifiedChineseMode1", 86, 1, 0, 4, 54327, 836, false},
    {"SimplifiedChineseMode0ShiftedOut", 86, 0, 1, 4, 54327, 837, false},
    {"OtherCountryMode0", 49, 0, 0, 4, 0, 1140, false},
    {"OtherCountryMode1ShiftedOut", 1, 1, 1, 4, 0, 1140, false},
};

class CountryTable : public ::testing::TestWithParam<CountryCase> {};

TEST_P(CountryTable, SlotsCodePageAndQuestions) {
  const CountryCase& c = GetParam();
  Options o;
  o.country = c.country;
  Harness h("", o);
  // Japan's single-byte page is the filter's own, its low 16 bits.
  FilterFields::codePage(h.f()) = 0x10000u + 939;
  FilterFields::ps(h.f()).cpgid = 1140;
  MapFontsIn(h, c.mode, c.shift);
  EXPECT_EQ(FilterFields::ps(h.f()).cpgid, c.cpgid);

  std::vector<std::string> expected = CountryQuestions(c.country, c.questions);
  std::vector<std::string> slots;
  if (c.font != 0) {
    slots = DoubleByteLines(c.font, c.cpgid,
                            c.japanMode0Heights ? kJapanMode0Heights : kDoubleByteHeights);
  } else {
    // The single-byte lists are for code page 37; this filter is on 1140.
    for (std::string line : c.mode == 1 ? kSingleByteMode1 : kSingleByteMode0)
      slots.push_back(line.replace(line.find(" 37 "), 4, " 1140 "));
  }
  expected.insert(expected.end(), slots.begin(), slots.end());
  EXPECT_THAT(h.Lines(), ElementsAreArray(expected));
  EXPECT_EQ(h.log(), "\n--- MapFonts, mode=" + std::to_string(c.mode));
}

INSTANTIATE_TEST_SUITE_P(Countries, CountryTable, ::testing::ValuesIn(kCountryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The Japanese heights differ from the others' in exactly two pairs, and
// only in mode 0; the shared list above must not hide which.
TEST(FontTable, JapanModeZeroHeightsAtTenAndEighteenPitch) {
  Options o;
  o.country = 81;
  Harness h("", o);
  MapFontsIn(h, 0, 0);
  const std::vector<std::string> lines = h.Lines("RDX_FNT_Set");
  ASSERT_EQ(lines.size(), 22u);
  EXPECT_EQ(lines[8], "RDX_FNT_Set 53248 37 0 120 0 9");
  EXPECT_EQ(lines[9], "RDX_FNT_Set 53248 37 0 120 0 10");
  EXPECT_EQ(lines[16], "RDX_FNT_Set 53248 37 0 76 0 17");
  EXPECT_EQ(lines[17], "RDX_FNT_Set 53248 37 0 76 0 18");
  MapFontsIn(h, 1, 0);
  const std::vector<std::string> letter = h.Lines("RDX_FNT_Set");
  ASSERT_EQ(letter.size(), 22u);
  EXPECT_EQ(letter[8], "RDX_FNT_Set 53248 37 0 117 0 9");
  EXPECT_EQ(letter[17], "RDX_FNT_Set 53248 37 0 74 0 18");
}

// The format defaults declare the table and then select the font with the
// code page the table set.
TEST(FontTable, FormatDefaultsDeclareTheTableBeforeTheSelection) {
  Options o;
  o.country = 82;
  Harness h("", o);
  FilterFields::ps(h.f()).shift = 1;
  h.Forget();
  h.f().SetFormatDefaults(1);
  const std::vector<std::string> all = h.Lines();
  std::vector<std::string> expected = CountryQuestions(82, 2);
  const std::vector<std::string> slots = DoubleByteLines(53559, 834, kDoubleByteHeights);
  expected.insert(expected.end(), slots.begin(), slots.end());
  expected.push_back("RDX_GetCountryCode -> 82");
  expected.push_back("RDX_FNT_GetXlate 834");
  ASSERT_GE(all.size(), expected.size());
  EXPECT_THAT(std::vector<std::string>(all.begin(), all.begin() + expected.size()),
              ElementsAreArray(expected));
  EXPECT_EQ(FilterFields::ps(h.f()).fontSlot, 13)
      << "10 pitch while shifted out is the double-byte pair";
  EXPECT_EQ(FilterFields::ps(h.f()).fontHeight, 144);
}

}  // namespace
