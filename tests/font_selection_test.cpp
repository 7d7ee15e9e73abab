// Font selection: pitch rows, emphasis, the double-byte context, the
// proportional branch with its measurement, and the order of the calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

using scstest::Harness;
using scstest::Options;
using ::testing::ElementsAre;

// The width the document builder answered for the proportional sample, from
// its journal line (RDX_PTX_Measure "N" -> 130).
int32_t MeasuredWidth(const Harness& h) {
  // Exactly one measurement is expected in the journal, so a caller has to clear it with Forget
  // before the selection it asks about.
  const std::vector<std::string> lines = h.Lines("RDX_PTX_Measure ");
  EXPECT_EQ(lines.size(), 1u);
  // EXPECT_EQ does not stop the function, and ASSERT_EQ cannot be used where a value is returned,
  // so this return keeps lines[0] from being read when the count is wrong. The -1 then fails the
  // caller's check for a positive width.
  if (lines.size() != 1) return -1;
  const std::string prefix = "RDX_PTX_Measure \"N\" -> ";
  EXPECT_EQ(lines[0].substr(0, prefix.size()), prefix);
  return std::stoi(lines[0].substr(prefix.size()));
}

// What a selection handed to the line buffer must agree with the page state.
void ExpectLineBufferFollows(Harness& h) {
  const PageState& ps = FilterFields::ps(h.f());
  EXPECT_EQ(LineFields::curFont(FilterFields::line(h.f())), ps.fontSlot);
  EXPECT_EQ(LineFields::curWidth(FilterFields::line(h.f())), ps.charWidth);
  EXPECT_EQ(LineFields::curHeight(FilterFields::line(h.f())), ps.fontHeight);
  EXPECT_EQ(LineFields::curXlate(FilterFields::line(h.f())), ps.xlate);
  // Two null tables would compare equal in the line above, so the table is also required to exist.
  EXPECT_NE(ps.xlate, nullptr);
}

// --- fixed pitch ------------------------------------------------------------

struct PitchCase {
  const char* name;
  // Tenths of a character per inch: 85 is 8.5 pitch.
  int32_t cpi10;
  int32_t normalSlot;      // fontBase 0
  // One above normalSlot in the supported rows, as fontBase is added to the slot. The zero row
  // (11) and the fallback (9) are absolute, so both columns hold the same number there.
  int32_t emphasizedSlot;  // fontBase 1
  int32_t height;
  // For the non-zero rows this is 14400 / cpi10 with the fraction dropped: 170 gives 84.7 and so
  // 84. Fallback rows have the width of 100, which is 144.
  int32_t width;
  // The pitch left in the page state: unchanged for a row of the table, 100 after a fallback.
  int32_t cpi10After;
};

// Single-byte code page 37 in country 1, not shifted.
constexpr PitchCase kPitchCases[] = {
    {"ZeroIsTheProportionalPairWithoutEmphasis", 0, 11, 11, 120, 144, 0},
    {"Five", 50, 13, 14, 280, 288, 50},
    {"EightAndAHalf", 85, 15, 16, 172, 169, 85},
    {"Ten", 100, 9, 10, 120, 144, 100},
    {"Twelve", 120, 7, 8, 100, 120, 120},
    {"ThirteenAndAThird", 133, 5, 6, 93, 108, 133},
    {"FourteenPointFour", 144, 3, 4, 82, 100, 144},
    {"Fifteen", 150, 3, 4, 82, 96, 150},
    {"Seventeen170", 170, 1, 2, 75, 84, 170},
    {"Seventeen171", 171, 1, 2, 75, 84, 171},
    {"Eighteen", 180, 17, 18, 74, 80, 180},
    {"Twenty", 200, 19, 20, 67, 72, 200},
    {"TwentySixPointSix", 266, 21, 22, 54, 54, 266},
    {"UnsupportedFallsBackToTen", 210, 9, 9, 120, 144, 100},
    {"NearMissFallsBack", 132, 9, 9, 120, 144, 100},
    {"OneAboveARowFallsBack", 101, 9, 9, 120, 144, 100},
    {"NegativeFallsBack", -100, 9, 9, 120, 144, 100},
    {"HugeFallsBack", 14400, 9, 9, 120, 144, 100},
};

class FixedPitch : public ::testing::TestWithParam<PitchCase> {};

TEST_P(FixedPitch, SlotHeightWidthAndPitch) {
  const PitchCase& c = GetParam();
  for (int32_t fontBase : {0, 1}) {
    SCOPED_TRACE(fontBase);
    Harness h("");
    PageState& ps = FilterFields::ps(h.f());
    ps.cpi10 = c.cpi10;
    ps.fontBase = fontBase;
    // Drops what has been recorded up to here, so that the exact comparisons of log and journal
    // below see SetFnt alone.
    h.Forget();
    h.f().SetFnt(0);
    EXPECT_EQ(ps.fontSlot, fontBase == 0 ? c.normalSlot : c.emphasizedSlot);
    EXPECT_EQ(ps.fontHeight, c.height);
    EXPECT_EQ(ps.charWidth, c.width);
    EXPECT_EQ(ps.cpi10, c.cpi10After);
    EXPECT_EQ(ps.fontBase, fontBase);
    ExpectLineBufferFollows(h);
    // The log shows the pitch as it was before any fallback.
    EXPECT_EQ(h.log(), "\n---- SetFnt FIXED (i=0,CPI=" + std::to_string(c.cpi10) + ") ");
    // ElementsAre takes the whole journal in order, so this also shows that a fixed pitch is
    // selected without RDX_FNT_SCFL or RDX_PTX_Measure.
    EXPECT_THAT(h.Lines(), ElementsAre("RDX_GetCountryCode -> 1", "RDX_FNT_GetXlate 37"));
  }
}

// The row's name becomes part of the test's name, so it must be unique in its table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(PitchTable, FixedPitch, ::testing::ValuesIn(kPitchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The first call turns 210 into 100 and stays on slot 9. The second finds 100 in the table and
// adds fontBase, 9 + 1 = 10, where a second fallback would have given 9 again.
TEST(FixedPitch, FallbackIsTenPitchOnTheNextSelectionToo) {
  Harness h("");
  FilterFields::ps(h.f()).cpi10 = 210;
  h.f().SetFnt(0);
  ASSERT_EQ(FilterFields::ps(h.f()).cpi10, 100);
  h.Forget();
  FilterFields::ps(h.f()).fontBase = 1;
  h.f().SetFnt(0);
  EXPECT_EQ(FilterFields::ps(h.f()).fontSlot, 10)
      << "the rewritten pitch is an ordinary 10-pitch row";
  EXPECT_EQ(h.log(), "\n---- SetFnt FIXED (i=0,CPI=100) ");
}

// --- double-byte context ------------------------------------------------------

struct ContextCase {
  const char* name;
  int32_t country;
  uint16_t cpgid;
  uint16_t shift;
  bool doubleByte;
};

// Pages 300, 834, 835 and 837 are enough by themselves, as is a shift of exactly 1. Pages 290,
// 833, 37 and 836 count only with countries 81, 82, 88 and 86 respectively, so each has a row with
// its country and one with another.
constexpr ContextCase kContextCases[] = {
    {"DoubleBytePage300AnyCountry", 1, 300, 0, true},
    {"DoubleBytePage834AnyCountry", 1, 834, 0, true},
    {"DoubleBytePage835AnyCountry", 49, 835, 0, true},
    {"DoubleBytePage837AnyCountry", 82, 837, 0, true},
    {"ShiftedOut", 1, 37, 1, true},
    {"ShiftValueOtherThanOneIsNotShiftedOut", 1, 37, 2, false},
    {"Japan290", 81, 290, 0, true},
    {"Page290OutsideJapan", 1, 290, 0, false},
    {"JapanWithAnotherPage", 81, 37, 0, false},
    {"Korea833", 82, 833, 0, true},
    {"Page833OutsideKorea", 86, 833, 0, false},
    {"TraditionalChinese37", 88, 37, 0, true},
    {"Page37Elsewhere", 1, 37, 0, false},
    {"SimplifiedChinese836", 86, 836, 0, true},
    {"Page836OutsideChina", 82, 836, 0, false},
    {"SingleBytePageOfAnotherDoubleByteCountry", 88, 833, 0, false},
};

// The four pitches the context changes, and two it leaves alone.
struct ContextPitch {
  int32_t cpi10;
  int32_t slot, height;          // single-byte, fontBase 1
  int32_t dbcsSlot, dbcsHeight;  // double-byte context, fontBase 1
  int32_t width;
};

// The context changes slot and height but not width, hence the single width column. At pitch 100
// slot 10 of height 120 becomes slot 14 of height 144; at 144 and 150 slot 4 stays and only the
// height goes from 82 to 96.
constexpr ContextPitch kContextPitches[] = {
    {0, 11, 120, 13, 288, 144},  // absolute slots: fontBase is not added
    {100, 10, 120, 14, 144, 144},
    {144, 4, 82, 4, 96, 100},
    {150, 4, 82, 4, 96, 96},
    {120, 8, 100, 8, 100, 120},
    {50, 14, 280, 14, 280, 288},
};

class DoubleByteContext : public ::testing::TestWithParam<ContextCase> {};

TEST_P(DoubleByteContext, DecidesSlotAndHeightOfItsPitches) {
  const ContextCase& c = GetParam();
  Options o;
  o.country = c.country;
  Harness h("", o);
  // One harness serves all pitches, so each pass sets every input again and clears the journal;
  // otherwise the lines of earlier passes would break the exact match at the end.
  for (const ContextPitch& p : kContextPitches) {
    SCOPED_TRACE(p.cpi10);
    PageState& ps = FilterFields::ps(h.f());
    ps.cpgid = c.cpgid;
    ps.shift = c.shift;
    ps.fontBase = 1;
    ps.proportional = 0;
    ps.cpi10 = p.cpi10;
    h.Forget();
    h.f().SetFnt(0);
    EXPECT_EQ(ps.fontSlot, c.doubleByte ? p.dbcsSlot : p.slot);
    EXPECT_EQ(ps.fontHeight, c.doubleByte ? p.dbcsHeight : p.height);
    EXPECT_EQ(ps.charWidth, p.width);
    EXPECT_EQ(ps.cpi10, p.cpi10);
    ExpectLineBufferFollows(h);
    EXPECT_THAT(h.Lines(),
                ElementsAre("RDX_GetCountryCode -> " + std::to_string(c.country),
                            "RDX_FNT_GetXlate " + std::to_string(c.cpgid)));
  }
}

INSTANTIATE_TEST_SUITE_P(Conditions, DoubleByteContext, ::testing::ValuesIn(kContextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A fallback does not take the double-byte form of 10 pitch: the height stays 120 although a pitch
// of 100 set beforehand would give 144 in this context.
TEST(DoubleByteContext, FallbackKeepsSlotNineWhenShiftedOut) {
  Harness h("");
  FilterFields::ps(h.f()).shift = 1;
  FilterFields::ps(h.f()).cpi10 = 210;
  h.f().SetFnt(0);
  const PageState& ps = FilterFields::ps(h.f());
  EXPECT_EQ(ps.fontSlot, 9);
  EXPECT_EQ(ps.fontHeight, 120);
  EXPECT_EQ(ps.cpi10, 100);
}

// --- proportional ---------------------------------------------------------------

struct ProportionalCase {
  const char* name;
  // The argument of SetFnt. Any non-zero value here, even a negative one, takes the proportional
  // branch without the flag; the fixed-pitch tests therefore pass 0.
  int32_t i;
  int32_t proportional;
  int32_t fontBase;
  int32_t cpi10;
  uint16_t shift;
  // 11 + fontBase, whatever the argument: i = 5 with fontBase 1 gives 12.
  int32_t slot;
};

constexpr ProportionalCase kProportionalCases[] = {
    {"FlagSet", 0, 1, 0, 120, 0, 11},
    {"FlagSetEmphasized", 0, 1, 1, 120, 0, 12},
    {"ArgumentOnly", 11, 0, 0, 100, 0, 11},
    {"ArgumentIsOnlyLoggedNotTheSlot", 5, 0, 1, 100, 0, 12},
    {"NegativeArgument", -1, 0, 0, 100, 0, 11},
    {"UnsupportedPitchIsKept", 0, 1, 0, 210, 0, 11},
    {"ZeroPitchIsKept", 12, 1, 1, 0, 0, 12},
    {"IgnoresTheDoubleByteContext", 0, 1, 0, 100, 1, 11},
};

class Proportional : public ::testing::TestWithParam<ProportionalCase> {};

TEST_P(Proportional, MeasuresTheSlotOfTheProportionalPair) {
  const ProportionalCase& c = GetParam();
  Harness h("");
  PageState& ps = FilterFields::ps(h.f());
  ps.proportional = c.proportional;
  ps.fontBase = c.fontBase;
  ps.cpi10 = c.cpi10;
  ps.shift = c.shift;
  h.Forget();
  h.f().SetFnt(c.i);
  EXPECT_EQ(ps.fontSlot, c.slot);
  EXPECT_EQ(ps.fontHeight, 120);
  EXPECT_EQ(ps.cpi10, c.cpi10) << "the proportional branch leaves the pitch alone";
  // The table has no width column because the width is whatever the document builder answers; the
  // test reads that answer from the journal and expects it in charWidth.
  const int32_t measured = MeasuredWidth(h);
  EXPECT_GT(measured, 0);
  EXPECT_EQ(ps.charWidth, measured);
  ExpectLineBufferFollows(h);
  // The slot is made current before it is measured.
  EXPECT_THAT(h.Lines(), ElementsAre("RDX_GetCountryCode -> 1",
                                     "RDX_FNT_SCFL " + std::to_string(c.slot),
                                     "RDX_PTX_Measure \"N\" -> " + std::to_string(measured),
                                     "RDX_FNT_GetXlate 37"));
  EXPECT_EQ(h.log(), "\n---- SetFnt PROP (i=" + std::to_string(c.i) +
                         ",CPI=" + std::to_string(c.cpi10) + ") ");
}

INSTANTIATE_TEST_SUITE_P(Branch, Proportional, ::testing::ValuesIn(kProportionalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- code page ----------------------------------------------------------------------

TEST(SetFnt, TranslationTableIsFetchedForTheCurrentCodePage) {
  Harness h("");
  // A page other than the 37 seen in the tests above, so a selection that always asked for 37
  // would fail here.
  FilterFields::ps(h.f()).cpgid = 500;
  h.Forget();
  h.f().SetFnt(0);
  EXPECT_THAT(h.Lines("RDX_FNT_GetXlate"), ElementsAre("RDX_FNT_GetXlate 500"));
  // This call asks for the table directly, after the journal has been checked, and expects the
  // same pointer for the same document and page.
  EXPECT_EQ(FilterFields::ps(h.f()).xlate, RDX_FNT_GetXlate(FilterFields::doc(h.f()), 500));
  EXPECT_EQ(LineFields::curXlate(FilterFields::line(h.f())), FilterFields::ps(h.f()).xlate);
}

}  // namespace
