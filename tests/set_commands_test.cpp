// Set-class commands (2B D2 N type ...), driven through the CSP dispatch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/command_cases.h"
#include "tests/harness.h"

namespace {

using scstest::CommandCase;
using scstest::Harness;
using scstest::Hex;
using scstest::PlaceAt;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using Lines = std::vector<std::string>;

// The letter page: lines of 240 twips from a top of 1584 down to 15840,
// 144-twip columns.
void Letter(ScsFilter& f) {
  // The reference writes straight into the filter's own state, so a setup only counts if it runs
  // before the command. With these values a page holds (15840 - 1584) / 240 + 1 = 60 lines, the
  // count many cases below expect.
  PageState& ps = FilterFields::ps(f);
  ps.top = 1584;
  ps.topMargin = 1584;
  ps.bottomMargin = 15840;
  ps.lineSpacing = 240;
  // The multiplier counts half lines: the line advance is lineSpacing x lineMult / 2 in whole
  // numbers, so 2 gives 240 twips and 4 gives 480.
  ps.lineMult = 2;
  ps.charWidth = 144;
  ps.leftMargin = 0;
  ps.x = 0;
}

// Stops at columns 10 and 20.
void StopsTenTwenty(ScsFilter& f) {
  // Letter has to be part of this setup because column stops are scaled by its charWidth of 144.
  Letter(f);
  // Unit 0 means the stops are columns, so stop 10 lies at 10 x 144 = 1440 twips and stop 20 at
  // 2880. With unit 1 the stored numbers are already twips.
  FilterFields::ps(f).tabUnits = 0;
  FilterFields::ps(f).tabs[0] = 10;
  FilterFields::ps(f).tabs[1] = 20;
}

// The count byte N counts itself and the type byte but not the 2B D2 prefix, so a complete command
// takes 2 + N bytes, the last number of each case. With N below 2, or fewer bytes left than N
// promises, only three bytes are taken, and what follows is left to be read as ordinary data.
const CommandCase kFraming[] = {
    {"EndOfDataAtTheCountLogsNothing", "2B D2", nullptr, {}, Lines{}, "", 2},
    {"CountZeroHasNoType", "2B D2 00 15 00 F0", Letter, {FIELD(ps.lineSpacing, 240)}, Lines{},
     "\n---- ESCset-unknown", 3},
    {"CountOneHasNoType", "2B D2 01 15 00 F0", Letter, {FIELD(ps.lineSpacing, 240)}, Lines{},
     "\n---- ESCset-unknown", 3},
    // The next byte read is the one after the count byte.
    {"CommandCutShortChangesNothing", "2B D2 04 15 00", Letter, {FIELD(ps.lineSpacing, 240)},
     Lines{}, "\n---- ESCset-unknown", 3},
    {"UnknownTypeIsConsumedWhole", "2B D2 05 77 01 02 03  C1", nullptr, {}, Lines{},
     "\n---- ESCset-unknown", 7},
    {"UnknownTypeWithoutParameters", "2B D2 02 77", nullptr, {}, Lines{}, "\n---- ESCset-unknown",
     4},
    {"Rlm", "2B D2 02 0B", nullptr, {}, Lines{}, "\n---- ESCset-RLM", 4},
    {"SpcReadsNothing", "2B D2 04 2D 01 02", nullptr, {}, Lines{}, "\n---- ESCset-SPC", 6},
    {"Ppm", "2B D2 03 48 01", nullptr, {}, Lines{}, "\n---- ESCset-PPM", 5},
    {"Sea", "2B D2 02 85", nullptr, {}, Lines{}, "\n---- ESCset-SEA", 4},
};

// After the type and the unit byte each stop takes three bytes, such as 00 000A for 10, so a
// command holds (N - 3) / 3 stops rounded down. N = 09 gives two; N = 08 gives one, and the two
// bytes left over are consumed but set no stop.
const CommandCase kStabCases[] = {
    {"ColumnStops", "2B D2 09 01 00 00 000A 00 0014",
     [](ScsFilter& f) {
       // Old values at index 2 and at the last index 23 show that a STAB replaces the whole table:
       // stops it does not name become 0. The old unit 1 shows that the unit is replaced as well.
       PageState& ps = FilterFields::ps(f);
       ps.tabUnits = 1;
       ps.tabs[2] = 99;
       ps.tabs[23] = 5;
     },
     {FIELD(ps.tabUnits, 0), FIELD(ps.tabs[0], 10), FIELD(ps.tabs[1], 20), FIELD(ps.tabs[2], 0),
      FIELD(ps.tabs[23], 0)},
     Lines{}, "\n---- ESCset-STAB, 10, 20", 11},
    {"TwipStops", "2B D2 06 01 01 00 02D0", nullptr,
     {FIELD(ps.tabUnits, 1), FIELD(ps.tabs[0], 720), FIELD(ps.tabs[1], 0)}, Lines{},
     "\n---- ESCset-STAB, 720", 8},
    {"NoGroupClearsAllAndKeepsTheUnits", "2B D2 03 01 05",
     [](ScsFilter& f) {
       // The command carries unit byte 05, yet 7 must survive: the unit is stored only when at
       // least one complete stop follows it.
       FilterFields::ps(f).tabUnits = 7;
       // The loop variable must be a reference, or the 3s would go into copies and the case could
       // not show that the table is cleared.
       for (uint32_t& t : FilterFields::ps(f).tabs) t = 3;
     },
     {FIELD(ps.tabUnits, 7), FIELD(ps.tabs[0], 0), FIELD(ps.tabs[12], 0), FIELD(ps.tabs[23], 0)},
     Lines{}, "\n---- ESCset-STAB", 5},
    {"OnlyCompleteGroupsCount", "2B D2 08 01 00 00 000A 00 00",
     [](ScsFilter& f) { FilterFields::ps(f).tabs[1] = 3; },
     {FIELD(ps.tabs[0], 10), FIELD(ps.tabs[1], 0)}, Lines{}, "\n---- ESCset-STAB, 10", 10},
    {"CommandCutShortKeepsTheStops", "2B D2 09 01 00 00 000A",
     [](ScsFilter& f) { FilterFields::ps(f).tabs[0] = 3; }, {FIELD(ps.tabs[0], 3)}, Lines{},
     "\n---- ESCset-unknown", 3},
};

// A STAB with more groups than the table holds: k stops 1, 2, ..., k.
std::string ManyStops(int k) {
  // The count covers itself, the type, the unit and three bytes per stop. It has to fit in one
  // byte, so 84 stops is the limit: 3 + 3 x 84 = 255.
  std::string bytes = Hex("2B D2") + static_cast<char>(3 + 3 * k) + Hex("01 00");
  // The brace list builds a string of exactly three characters, zeros included; a plain "\0\0"
  // literal would end at its first zero. The stop number fits in the last byte because k is at
  // most 84.
  for (int j = 1; j <= k; ++j) bytes += std::string{'\0', '\0', static_cast<char>(j)};
  return bytes;
}

TEST(SetStab, StopsBeyondTheTwentyFourthAreIgnored) {
  // 25 is the first count beyond the table, and 84 the largest the count byte can express.
  for (int k : {25, 84}) {
    Harness h(ManyStops(k));
    // A 25th stop written without a bounds check would turn this 1 into 25, so the check on mode
    // after the command reveals an overrun.
    FilterFields::ps(h.f()).mode = 1;  // the field after the table
    // A second marker further along, in case a longer run of stops passes over mode.
    FilterFields::ps(h.f()).orient = 0x2D00;
    h.Forget();
    // Fetch takes the 2B, as ProcessEscape expects to start at the byte after it. Without this
    // step the handler would begin one byte too early.
    ASSERT_EQ(h.f().Fetch(1), 0);
    h.f().ProcessEscape();
    // Stop j + 1 is stored at index j, so the table must hold 1 to 24 in order whatever k is.
    for (int j = 0; j < kTabStops; ++j)
      EXPECT_EQ(FilterFields::ps(h.f()).tabs[j], j + 1u) << k << " " << j;
    EXPECT_EQ(FilterFields::ps(h.f()).mode, 1u) << "nothing written past the table";
    EXPECT_EQ(FilterFields::ps(h.f()).orient, 0x2D00);
    // The expected log names just the stops that were kept, so for both values of k it ends at 24.
    std::string log = "\n---- ESCset-STAB";
    for (int j = 1; j <= kTabStops; ++j) log += ", " + std::to_string(j);
    EXPECT_EQ(h.log(), log);
    // Ignored stops still belong to the command: 80 bytes for k = 25 and 257 for k = 84. If they
    // were not skipped, their bytes would be taken for text or controls.
    EXPECT_EQ(FilterFields::ps(h.f()).filePos, 2u + 3 + 3 * k) << "the whole command is consumed";
  }
}

// END is a two-byte value (0120 is 288) and R the single byte after it. POS is the horizontal
// position, here the 2880 given to PlaceAt, and not the baseline 1000. With only half of END
// present both END and POS are logged as 0, though the position is still 2880.
const CommandCase kJustifyTextField[] = {
    {"LogsTheFieldAndThePosition", "2B D2 05 03 0120 07",
     [](ScsFilter& f) { PlaceAt(f, 1000, 2880); }, {}, Lines{},
     "\n---- ESCset-JTF(R=7,POS=2880,END=288)", 7},
    {"NoRIsLoggedAsZero", "2B D2 04 03 0120", [](ScsFilter& f) { PlaceAt(f, 1000, 2880); }, {},
     Lines{}, "\n---- ESCset-JTF(R=0,POS=2880,END=288)", 6},
    {"NoEndLogsZeroForThePosition", "2B D2 03 03 01", [](ScsFilter& f) { PlaceAt(f, 1000, 2880); },
     {}, Lines{}, "\n---- ESCset-JTF(R=0,POS=0,END=0)", 5},
};

// Level n uses tabs[n - 1], and the new x is the left margin plus that stop in twips. Level 2 here
// gives 0 + 20 x 144 = 2880. Level 0 and a stop of 0 add nothing, so both land on the left margin,
// but the level itself is stored as sent.
const CommandCase kIndentLevel[] = {
    {"ColumnStopFromTheLeftMargin", "2B D2 03 07 02", StopsTenTwenty,
     {FIELD(ps.indent, 2), FIELD(ps.x, 2880)}, Lines{"RDX_PPS_AMI 2880"},
     "\n---- ESCset-SIL(2,CM=2880)", 5},
    {"ColumnStopWithALeftMargin", "2B D2 03 07 01",
     [](ScsFilter& f) {
       // The margin is set after StopsTenTwenty because that setup calls Letter, which resets
       // leftMargin to 0. Other cases that adjust a shared setup rely on the same order.
       StopsTenTwenty(f);
       FilterFields::ps(f).leftMargin = 360;
     },
     {FIELD(ps.indent, 1), FIELD(ps.x, 1440 + 360)}, Lines{"RDX_PPS_AMI 1800"},
     "\n---- ESCset-SIL(1,CM=1800)", 5},
    {"TwipStop", "2B D2 03 07 01",
     [](ScsFilter& f) {
       // With unit 1 the stop is added unscaled: 2160 + 720 = 2880. It is measured from the left
       // margin just as a column stop is.
       Letter(f);
       FilterFields::ps(f).tabUnits = 1;
       FilterFields::ps(f).tabs[0] = 720;
       FilterFields::ps(f).leftMargin = 2160;
     },
     {FIELD(ps.x, 2880)}, Lines{"RDX_PPS_AMI 2880"}, "\n---- ESCset-SIL(1,CM=2880)", 5},
    {"LevelZeroIsTheLeftMargin", "2B D2 03 07 00",
     [](ScsFilter& f) {
       // Both the old x of 3000 and the old level 2 must give way: level 0 resets the indent and
       // moves back to the margin at 720.
       StopsTenTwenty(f);
       FilterFields::ps(f).leftMargin = 720;
       FilterFields::ps(f).x = 3000;
       FilterFields::ps(f).indent = 2;
     },
     {FIELD(ps.indent, 0), FIELD(ps.x, 720)}, Lines{"RDX_PPS_AMI 720"},
     "\n---- ESCset-SIL(0,CM=720)", 5},
    {"UnsetStopIsTheLeftMargin", "2B D2 03 07 05",
     [](ScsFilter& f) {
       // Level 5 looks at tabs[4], which this setup leaves alone, so x is 360 + 0.
       StopsTenTwenty(f);
       FilterFields::ps(f).leftMargin = 360;
     },
     {FIELD(ps.indent, 5), FIELD(ps.x, 360)}, Lines{"RDX_PPS_AMI 360"},
     "\n---- ESCset-SIL(5,CM=360)", 5},
    {"LevelTwentyFourIsTheLastStop", "2B D2 03 07 18",
     [](ScsFilter& f) {
       // Hex 18 is level 24, the last index of the table: 3 columns x 144 = 432. A limit set one
       // too low would give 0 here.
       Letter(f);
       FilterFields::ps(f).tabs[23] = 3;
     },
     {FIELD(ps.x, 432)}, Lines{"RDX_PPS_AMI 432"}, "\n---- ESCset-SIL(24,CM=432)", 5},
    // Beyond the table, as an unset stop; `mode` (1 here) follows the table
    // and must not be read as stop 25.
    {"LevelTwentyFiveIsAnUnsetStop", "2B D2 03 07 19",
     [](ScsFilter& f) {
       // Had mode been taken as a column stop, x would come out as 1 x 144 + 360 = 504 instead of
       // 360.
       StopsTenTwenty(f);
       FilterFields::ps(f).mode = 1;
       FilterFields::ps(f).leftMargin = 360;
     },
     {FIELD(ps.indent, 25), FIELD(ps.x, 360)}, Lines{"RDX_PPS_AMI 360"},
     "\n---- ESCset-SIL(25,CM=360)", 5},
    {"Level255IsAnUnsetStop", "2B D2 03 07 FF", StopsTenTwenty,
     {FIELD(ps.indent, 255), FIELD(ps.x, 0)}, Lines{"RDX_PPS_AMI 0"},
     "\n---- ESCset-SIL(255,CM=0)", 5},
    {"NoLevelReappliesTheCurrentOne", "2B D2 02 07",
     [](ScsFilter& f) {
       // The target comes from the stored level and not from the current x: level 1 gives 10 x 144
       // = 1440, whatever the 5 in x says.
       StopsTenTwenty(f);
       FilterFields::ps(f).indent = 1;
       FilterFields::ps(f).x = 5;
     },
     {FIELD(ps.indent, 1), FIELD(ps.x, 1440)}, Lines{"RDX_PPS_AMI 1440"},
     "\n---- ESCset-SIL(1,CM=1440)", 4},
};

// On line 6 of a letter page: baseline 1584 + 6 x 480 with double spacing.
void AtBaseline4464(ScsFilter& f) {
  Letter(f);
  PlaceAt(f, 4464, 0);
}

const CommandCase kLineSpacing[] = {
    {"DoubleSpacingRecountsThePage", "2B D2 03 09 04", AtBaseline4464,
     {FIELD(ps.lineMult, 4), FIELD(ps.linesPerPage, 14256 / 480 + 1), FIELD(ps.lineNo, 6)}, Lines{},
     "\n---- ESCset-SLS(4)Y(4464) LineSpacing(240) CTop(1584) LPP(30) LineNum(6)", 5},
    {"SingleSpacing", "2B D2 03 09 02", AtBaseline4464,
     {FIELD(ps.lineMult, 2), FIELD(ps.linesPerPage, 60), FIELD(ps.lineNo, 12)}, Lines{},
     "\n---- ESCset-SLS(2)Y(4464) LineSpacing(240) CTop(1584) LPP(60) LineNum(12)", 5},
    // Without a line advance nothing can be counted: both stay.
    {"ZeroKeepsTheCounts", "2B D2 03 09 00",
     [](ScsFilter& f) {
       // The advance is 240 x 0 / 2 = 0 and cannot be divided by. The values 77 and 5 are ones
       // that no recount of this page would give, so a recount would show.
       AtBaseline4464(f);
       FilterFields::ps(f).linesPerPage = 77;
       FilterFields::ps(f).lineNo = 5;
     },
     {FIELD(ps.lineMult, 0), FIELD(ps.linesPerPage, 77), FIELD(ps.lineNo, 5)}, Lines{},
     "\n---- ESCset-SLS(0)Y(4464) LineSpacing(240) CTop(1584) LPP(77) LineNum(5)", 5},
    {"ProductOneKeepsTheCounts", "2B D2 03 09 01",
     [](ScsFilter& f) {
       // Here the product is not zero but half of it is: 1 x 1 / 2 rounds down to 0. The guard
       // therefore has to test the halved advance and not the two factors.
       AtBaseline4464(f);
       FilterFields::ps(f).lineSpacing = 1;
       FilterFields::ps(f).linesPerPage = 77;
       FilterFields::ps(f).lineNo = 5;
     },
     {FIELD(ps.lineMult, 1), FIELD(ps.linesPerPage, 77), FIELD(ps.lineNo, 5)}, Lines{},
     "\n---- ESCset-SLS(1)Y(4464) LineSpacing(1) CTop(1584) LPP(77) LineNum(5)", 5},
    {"ProductTwoCountsSingleTwips", "2B D2 03 09 02",
     [](ScsFilter& f) {
       AtBaseline4464(f);
       FilterFields::ps(f).lineSpacing = 1;
     },
     {FIELD(ps.linesPerPage, 14257), FIELD(ps.lineNo, 2880)}, Lines{},
     "\n---- ESCset-SLS(2)Y(4464) LineSpacing(1) CTop(1584) LPP(14257) LineNum(2880)", 5},
    // The depth is unsigned: a bottom above the top gives a huge count.
    {"BottomAboveTopGivesAHugeCount", "2B D2 03 09 02",
     [](ScsFilter& f) {
       AtBaseline4464(f);
       FilterFields::ps(f).top = 15840;
       FilterFields::ps(f).bottomMargin = 1584;
       FilterFields::ps(f).lineNo = 9;
     },
     {FIELD(ps.linesPerPage, 17895638), FIELD(ps.lineNo, 0)}, Lines{},
     "\n---- ESCset-SLS(2)Y(4464) LineSpacing(240) CTop(15840) LPP(17895638) LineNum(0)", 5},
    // The comparison with the top is unsigned too.
    {"NegativeBaselineCountsFromTheTop", "2B D2 03 09 02",
     [](ScsFilter& f) {
       Letter(f);
       FilterFields::ps(f).top = 0;
       PlaceAt(f, -240, 0);
     },
     {FIELD(ps.lineNo, 17895696)}, Lines{},
     "\n---- ESCset-SLS(2)Y(-240) LineSpacing(240) CTop(0) LPP(67) LineNum(17895696)", 5},
    {"NoValueKeepsTheSpacingAndRecounts", "2B D2 02 09",
     [](ScsFilter& f) {
       // The old count of 1 proves that the recount happens even without a value: 60 lines again,
       // and line (2064 - 1584) / 240 = 2.
       Letter(f);
       PlaceAt(f, 2064, 0);
       FilterFields::ps(f).linesPerPage = 1;
     },
     {FIELD(ps.lineMult, 2), FIELD(ps.linesPerPage, 60), FIELD(ps.lineNo, 2)}, Lines{},
     "\n---- ESCset-SLS(2)Y(2064) LineSpacing(240) CTop(1584) LPP(60) LineNum(2)", 4},
};

// Any nonzero mode byte tried here is stored as 1, 05 included. The setting is a plain percentage
// byte, hex 32 for 50 and hex 64 for 100.
const CommandCase kJustifyMode[] = {
    {"OnAtFifty", "2B D2 04 0D 01 32", nullptr, {FIELD(ps.justify, 1), FIELD(ps.justifyPct, 50)},
     Lines{}, "\n---- ESCset-SJM(M=1,R=50)", 6},
    {"OnAtHundred", "2B D2 04 0D 05 64", nullptr,
     {FIELD(ps.justify, 1), FIELD(ps.justifyPct, 100)}, Lines{}, "\n---- ESCset-SJM(M=1,R=100)",
     6},
    {"OffKeepsAnUnknownSetting", "2B D2 04 0D 00 07",
     [](ScsFilter& f) {
       // The setting 07 is not taken over, so 100 stays, while the mode byte 00 in the same
       // command still switches justification off.
       PageState& ps = FilterFields::ps(f);
       ps.justify = 1;
       ps.justifyPct = 100;
     },
     {FIELD(ps.justify, 0), FIELD(ps.justifyPct, 100)}, Lines{}, "\n---- ESCset-SJM(M=0,R=100)",
     6},
    {"NoSettingKeepsIt", "2B D2 03 0D 01",
     [](ScsFilter& f) { FilterFields::ps(f).justifyPct = 50; },
     {FIELD(ps.justify, 1), FIELD(ps.justifyPct, 50)}, Lines{}, "\n---- ESCset-SJM(M=1,R=50)", 5},
    {"NoModeKeepsIt", "2B D2 02 0D",
     [](ScsFilter& f) {
       // Both values start away from zero, so a missing byte read as 0 would show up as a change.
       PageState& ps = FilterFields::ps(f);
       ps.justify = 1;
       ps.justifyPct = 100;
     },
     {FIELD(ps.justify, 1), FIELD(ps.justifyPct, 100)}, Lines{}, "\n---- ESCset-SJM(M=1,R=100)",
     4},
};

// Margins 720 and 19008, the line starting at 720.
void Margins720(ScsFilter& f) {
  // StopsTenTwenty goes first, since it sets leftMargin and x to 0 and would undo the lines below
  // it.
  StopsTenTwenty(f);
  FilterFields::ps(f).leftMargin = 720;
  FilterFields::ps(f).rightMargin = 19008;
  FilterFields::ps(f).x = 720;
}

// Left and right are two-byte values, and a zero or incomplete one keeps the old margin. A left of
// 0001 is stored as 0, since 0 itself already means no change. A nonzero left also moves x to the
// new margin plus the current indent, and the move is sent out even when x stays the same.
const CommandCase kHorizontalMargins[] = {
    {"LeftOneMeansTheEdge", "2B D2 06 11 0001 2A30", Margins720,
     {FIELD(ps.leftMargin, 0), FIELD(ps.rightMargin, 10800), FIELD(ps.x, 0)},
     Lines{"RDX_PPS_AMI 0"},
     "\n---- ESCset-SHM Before(L=720,R=19008,C=720) After(L=0,R=10800,C=0)", 8},
    {"LeftOnlyWhenRightIsZero", "2B D2 06 11 0870 0000", Margins720,
     {FIELD(ps.leftMargin, 2160), FIELD(ps.rightMargin, 19008), FIELD(ps.x, 2160)},
     Lines{"RDX_PPS_AMI 2160"},
     "\n---- ESCset-SHM Before(L=720,R=19008,C=720) After(L=2160,R=19008,C=2160)", 8},
    {"IndentIsAppliedAgain", "2B D2 04 11 02D0",
     [](ScsFilter& f) {
       // The left margin sent, 02D0, is the 720 already in force, yet x still moves: the indent of
       // level 2 is worked out afresh.
       Margins720(f);
       FilterFields::ps(f).indent = 2;
     },
     {FIELD(ps.leftMargin, 720), FIELD(ps.x, 20 * 144 + 720)}, Lines{"RDX_PPS_AMI 3600"},
     "\n---- ESCset-SHM Before(L=720,R=19008,C=720) After(L=720,R=19008,C=3600)", 6},
    {"IndentBeyondTheTableIsTheMargin", "2B D2 04 11 0168",
     [](ScsFilter& f) {
       // Level 30 has no entry in the 24-stop table, so it adds nothing and x becomes the new
       // margin, hex 0168 or 360.
       Margins720(f);
       FilterFields::ps(f).indent = 30;
     },
     {FIELD(ps.leftMargin, 360), FIELD(ps.x, 360)}, Lines{"RDX_PPS_AMI 360"},
     "\n---- ESCset-SHM Before(L=720,R=19008,C=720) After(L=360,R=19008,C=360)", 6},
    {"ZerosChangeNothingButStillMove", "2B D2 06 11 0000 0000",
     [](ScsFilter& f) {
       // An x away from the margin shows that a zero left margin does not pull the position back
       // to 720; the same 1000 is sent again.
       Margins720(f);
       FilterFields::ps(f).x = 1000;
     },
     {FIELD(ps.leftMargin, 720), FIELD(ps.rightMargin, 19008), FIELD(ps.x, 1000)},
     Lines{"RDX_PPS_AMI 1000"},
     "\n---- ESCset-SHM Before(L=720,R=19008,C=1000) After(L=720,R=19008,C=1000)", 8},
    {"HalfARightMarginIsNotRead", "2B D2 05 11 02D0 2A", Margins720,
     {FIELD(ps.leftMargin, 720), FIELD(ps.rightMargin, 19008)}, Lines{"RDX_PPS_AMI 720"},
     "\n---- ESCset-SHM Before(L=720,R=19008,C=720) After(L=720,R=19008,C=720)", 7},
    {"HalfALeftMarginIsNotRead", "2B D2 03 11 02", Margins720, {FIELD(ps.leftMargin, 720)},
     Lines{"RDX_PPS_AMI 720"},
     "\n---- ESCset-SHM Before(L=720,R=19008,C=720) After(L=720,R=19008,C=720)", 5},
};

// SSLD takes one two-byte distance in twips and derives lpi as 1440 / distance, so 00F0 gives 1440
// / 240 = 6. A nonzero distance recounts the page and the line number; a zero or incomplete one
// recounts the page alone.
const CommandCase kSingleLineDistance[] = {
    {"SixLinesPerInch", "2B D2 04 15 00F0",
     [](ScsFilter& f) {
       Letter(f);
       FilterFields::ps(f).lineSpacing = 205;
       FilterFields::ps(f).lpi = 7;
       PlaceAt(f, 2064, 0);
     },
     {FIELD(ps.lineSpacing, 240), FIELD(ps.lpi, 6), FIELD(ps.linesPerPage, 60),
      FIELD(ps.lineNo, 2)},
     Lines{}, "\n---- ESCset-SSLD(LS=240,LPI=6,LPP=60,LINE=2 MLineSpacing=2)", 6},
    {"ZeroOnlyRecountsThePage", "2B D2 04 15 0000",
     [](ScsFilter& f) {
       Letter(f);
       FilterFields::ps(f).lpi = 7;
       FilterFields::ps(f).linesPerPage = 5;
       FilterFields::ps(f).lineNo = 9;
       PlaceAt(f, 2064, 0);
     },
     {FIELD(ps.lineSpacing, 240), FIELD(ps.lpi, 7), FIELD(ps.linesPerPage, 60),
      FIELD(ps.lineNo, 9)},
     Lines{}, "\n---- ESCset-SSLD(LS=240,LPI=7,LPP=60,LINE=9 MLineSpacing=2)", 6},
    {"NoValueOnlyRecountsThePage", "2B D2 03 15 00",
     [](ScsFilter& f) {
       // A single parameter byte is half a distance and is treated as none at all.
       Letter(f);
       FilterFields::ps(f).linesPerPage = 5;
       FilterFields::ps(f).lineNo = 9;
     },
     {FIELD(ps.lineSpacing, 240), FIELD(ps.linesPerPage, 60), FIELD(ps.lineNo, 9)}, Lines{},
     "\n---- ESCset-SSLD(LS=240,LPI=6,LPP=60,LINE=9 MLineSpacing=2)", 5},
    {"ProductOneKeepsTheCounts", "2B D2 04 15 0001",
     [](ScsFilter& f) {
       // The advance is 1 x 1 / 2 = 0, which blocks both counts, but the distance and lpi = 1440 /
       // 1 are stored all the same.
       Letter(f);
       FilterFields::ps(f).lineMult = 1;
       FilterFields::ps(f).linesPerPage = 5;
       FilterFields::ps(f).lineNo = 9;
     },
     {FIELD(ps.lineSpacing, 1), FIELD(ps.lpi, 1440), FIELD(ps.linesPerPage, 5),
      FIELD(ps.lineNo, 9)},
     Lines{}, "\n---- ESCset-SSLD(LS=1,LPI=1440,LPP=5,LINE=9 MLineSpacing=1)", 6},
    // 65535 x 255 / 2 = 8355712: the largest advance, one line per page.
    {"LargestValues", "2B D2 04 15 FFFF",
     [](ScsFilter& f) {
       Letter(f);
       FilterFields::ps(f).lineMult = 255;
       PlaceAt(f, 1584 + 8355712, 0);
     },
     {FIELD(ps.lineSpacing, 65535), FIELD(ps.lpi, 0), FIELD(ps.linesPerPage, 1),
      FIELD(ps.lineNo, 1)},
     Lines{}, "\n---- ESCset-SSLD(LS=65535,LPI=0,LPP=1,LINE=1 MLineSpacing=255)", 6},
};

// The first three pitches give a SetFnt each; the first SetFnt call asks
// for the country code.
const CommandCase kCharacterDistance[] = {
    {"TenPitch", "2B D2 04 29 000A",
     [](ScsFilter& f) {
       // Pitch is kept in tenths, so 10 is stored as 100, and the expected widths equal 14400 /
       // cpi10 rounded down: 144 here, and 84 for both 170 and 171. These cases leave output and
       // log open with nullopt; the SetScd tests below look at them for a few pitches.
       PageState& ps = FilterFields::ps(f);
       ps.cpi10 = 150;
       ps.proportional = 1;
     },
     {FIELD(ps.cpi10, 100), FIELD(ps.proportional, 0), FIELD(ps.charWidth, 144)}, std::nullopt,
     std::nullopt, 6},
    {"ProportionalTwelve", "2B D2 04 29 000B", nullptr,
     {FIELD(ps.cpi10, 120), FIELD(ps.proportional, 1), FIELD(ps.charWidth, 120),
      FIELD(ps.fontSlot, 11)},
     std::nullopt, std::nullopt, 6},
    {"ProportionalEmphasized", "2B D2 04 29 000B",
     [](ScsFilter& f) { FilterFields::ps(f).fontBase = 1; },
     {FIELD(ps.proportional, 1), FIELD(ps.charWidth, 120), FIELD(ps.fontSlot, 12)}, std::nullopt,
     std::nullopt, 6},
    {"FixedTwelve", "2B D2 04 29 000C", [](ScsFilter& f) { FilterFields::ps(f).proportional = 1; },
     {FIELD(ps.cpi10, 120), FIELD(ps.proportional, 0), FIELD(ps.charWidth, 120)}, std::nullopt,
     std::nullopt, 6},
    {"Five", "2B D2 04 29 0005", nullptr, {FIELD(ps.cpi10, 50), FIELD(ps.charWidth, 288)},
     std::nullopt, std::nullopt, 6},
    {"FfIsTen", "2B D2 04 29 00FF", [](ScsFilter& f) { FilterFields::ps(f).cpi10 = 150; },
     {FIELD(ps.cpi10, 100)}, std::nullopt, std::nullopt, 6},
    {"Fifteen", "2B D2 04 29 000F", nullptr, {FIELD(ps.cpi10, 150), FIELD(ps.charWidth, 96)},
     std::nullopt, std::nullopt, 6},
    {"SixteenIsSeventeen", "2B D2 04 29 0010", nullptr,
     {FIELD(ps.cpi10, 170), FIELD(ps.charWidth, 84)}, std::nullopt, std::nullopt, 6},
    // Every other pitch of the pitch table that a whole number names.
    {"SeventeenPointOne", "2B D2 04 29 0011  // SCD 17", nullptr,
     {FIELD(ps.cpi10, 171), FIELD(ps.charWidth, 84), FIELD(ps.fontSlot, 1)}, std::nullopt,
     std::nullopt, 6},
    {"Eighteen", "2B D2 04 29 0012  // SCD 18",
     [](ScsFilter& f) { FilterFields::ps(f).proportional = 1; },
     {FIELD(ps.cpi10, 180), FIELD(ps.proportional, 0), FIELD(ps.charWidth, 80),
      FIELD(ps.fontSlot, 17)},
     std::nullopt, std::nullopt, 6},
    {"Twenty", "2B D2 04 29 0014  // SCD 20", nullptr,
     {FIELD(ps.cpi10, 200), FIELD(ps.charWidth, 72), FIELD(ps.fontSlot, 19)}, std::nullopt,
     std::nullopt, 6},
    {"TwentyEmphasized", "2B D2 04 29 0014", [](ScsFilter& f) { FilterFields::ps(f).fontBase = 1; },
     {FIELD(ps.cpi10, 200), FIELD(ps.fontSlot, 20)}, std::nullopt, std::nullopt, 6},
    {"ThirteenPointThree", "2B D2 04 29 000D", nullptr,
     {FIELD(ps.cpi10, 133), FIELD(ps.charWidth, 108), FIELD(ps.fontSlot, 5)}, std::nullopt,
     std::nullopt, 6},
    {"FourteenPointFour", "2B D2 04 29 000E", nullptr,
     {FIELD(ps.cpi10, 144), FIELD(ps.charWidth, 100), FIELD(ps.fontSlot, 3)}, std::nullopt,
     std::nullopt, 6},
    {"OnlyTheLowByteCounts", "2B D2 04 29 120F", nullptr, {FIELD(ps.cpi10, 150)}, std::nullopt,
     std::nullopt, 6},
    // An unknown pitch still clears the proportional flag, but selects nothing.
    {"UnknownPitchOnlyClearsProportional", "2B D2 04 29 0007",
     [](ScsFilter& f) {
       // 99 is not the width of any pitch tried here, so finding it afterwards shows that no font
       // was selected.
       PageState& ps = FilterFields::ps(f);
       ps.cpi10 = 150;
       ps.proportional = 1;
       ps.charWidth = 99;
     },
     {FIELD(ps.cpi10, 150), FIELD(ps.proportional, 0), FIELD(ps.charWidth, 99)}, Lines{},
     "\n---- ESCset-SCD(7)", 6},
    // No pitch of the table is 19, 26 or 27 characters per inch (26.6 is
    // neither), nor 8 or 9 (8.5 is neither).
    {"NineteenNamesNoPitch", "2B D2 04 29 0013",
     [](ScsFilter& f) { FilterFields::ps(f).charWidth = 99; },
     {FIELD(ps.cpi10, 100), FIELD(ps.charWidth, 99)}, Lines{}, "\n---- ESCset-SCD(13)", 6},
    {"TwentySixNamesNoPitch", "2B D2 04 29 001A",
     [](ScsFilter& f) { FilterFields::ps(f).charWidth = 99; },
     {FIELD(ps.cpi10, 100), FIELD(ps.charWidth, 99)}, Lines{}, "\n---- ESCset-SCD(1a)", 6},
    {"TwentySevenNamesNoPitch", "2B D2 04 29 001B",
     [](ScsFilter& f) { FilterFields::ps(f).charWidth = 99; },
     {FIELD(ps.cpi10, 100), FIELD(ps.charWidth, 99)}, Lines{}, "\n---- ESCset-SCD(1b)", 6},
    {"EightNamesNoPitch", "2B D2 04 29 0008",
     [](ScsFilter& f) { FilterFields::ps(f).charWidth = 99; },
     {FIELD(ps.cpi10, 100), FIELD(ps.charWidth, 99)}, Lines{}, "\n---- ESCset-SCD(8)", 6},
    {"NineNamesNoPitch", "2B D2 04 29 0009",
     [](ScsFilter& f) { FilterFields::ps(f).charWidth = 99; },
     {FIELD(ps.cpi10, 100), FIELD(ps.charWidth, 99)}, Lines{}, "\n---- ESCset-SCD(9)", 6},
    {"NoPitchOnlyClearsProportional", "2B D2 03 29 0A",
     [](ScsFilter& f) {
       // The lone 0A must not pass for pitch 10: cpi10 stays 150 instead of becoming 100, and the
       // logged value is 0.
       PageState& ps = FilterFields::ps(f);
       ps.cpi10 = 150;
       ps.proportional = 1;
     },
     {FIELD(ps.cpi10, 150), FIELD(ps.proportional, 0)}, Lines{}, "\n---- ESCset-SCD(0)", 5},
};

TEST(SetScd, KnownPitchesSelectAFontAndLogTheValue) {
  for (const char* bytes : {"2B D2 04 29 000A", "2B D2 04 29 000B", "2B D2 04 29 0010",
                            "2B D2 04 29 0012", "2B D2 04 29 0014"}) {
    // Each sequence needs a new Harness, because it is the first SetFnt of a filter that asks for
    // the country code; with a shared one the later sequences would not show the single query.
    Harness h(Hex(bytes));
    h.Forget();
    ASSERT_EQ(h.f().Fetch(1), 0);
    h.f().ProcessEscape();
    EXPECT_EQ(h.Lines("RDX_GetCountryCode").size(), 1u) << bytes << ": one SetFnt";
    // rfind with position 0 matches only at the very start, so this demands that the SCD entry
    // comes first and lets further log text follow it.
    EXPECT_EQ(h.log().rfind("\n---- ESCset-SCD(", 0), 0u) << h.log();
  }
  // Pitch 11 gets its own run to pin the value in the log, which is hexadecimal without padding:
  // b.
  Harness h(Hex("2B D2 04 29 000B"));
  h.Forget();
  ASSERT_EQ(h.f().Fetch(1), 0);
  h.f().ProcessEscape();
  EXPECT_THAT(h.log(), HasSubstr("\n---- ESCset-SCD(b)"));
  EXPECT_THAT(h.Lines("RDX_FNT_SCFL"), ElementsAre("RDX_FNT_SCFL 11"))
      << "the proportional slot is measured";
}

// Text after an SCD is written in the slot of its pitch and advances by
// the pitch's width: 20 cpi is 72 twips a character, 18 cpi 80.
TEST(SetScd, TextTakesTheWidthOfThePitch) {
  // Each row pairs a command with the slot and width its text must carry. The last row names no
  // pitch, so its text keeps the 10 cpi values, slot 9 and 144 twips.
  const struct {
    const char* scd;
    uint16_t slot;
    int32_t width;
  } cases[] = {
      {"2B D2 04 29 0014  // 20 cpi", 19, 72},
      {"2B D2 04 29 0012  // 18 cpi", 17, 80},
      {"2B D2 04 29 0011  // 17.1 cpi", 1, 84},
      {"2B D2 04 29 000D  // 13.3 cpi", 5, 108},
      {"2B D2 04 29 0013  // no pitch: 10 cpi", 9, 144},
  };
  for (const auto& c : cases) {
    // The new line between ABCD and E splits the text into two items, so the first run holds
    // exactly the four characters measured below.
    Harness h(Hex(c.scd) + scstest::Ebcdic("ABCD") + Hex("15") + scstest::Ebcdic("E"));
    h.base().SCSCvtFile();
    const auto& pages = h.doc().model().pages;
    // These size checks are ASSERTs because the next lines index into the vectors, which would be
    // undefined on an empty one.
    ASSERT_EQ(pages.size(), 1u) << c.scd;
    ASSERT_EQ(pages[0].items.size(), 2u) << c.scd;
    // std::get throws if the first item is not a text run, which also fails the test.
    const auto& run = std::get<rdx::TextRun>(pages[0].items[0]);
    EXPECT_EQ(run.slot, c.slot) << c.scd;
    EXPECT_EQ(run.pitch, c.width) << c.scd;
    // The run is as wide as its four characters, such as 4 x 72 = 288 twips at 20 cpi.
    EXPECT_EQ(run.width, 4 * c.width) << c.scd;
  }
}

// Letter margins at the top: position goes to (top, x) = (1584, 2160).
void LetterTop(ScsFilter& f) {
  // The later lines override Letter's x of 0. The depth of 10000 differs from the bottom margin of
  // 15840 on purpose, so that a bottom margin taken from the depth can be seen.
  Letter(f);
  FilterFields::ps(f).x = 2160;
  FilterFields::ps(f).pageWidth = 19008;
  FilterFields::ps(f).pageDepth = 10000;
  FilterFields::ps(f).lineNo = 9;
}

// Width and depth are two-byte values, and a zero is treated differently in each: width 0 is
// stored, depth 0 keeps the old depth. The bottom margin then takes the depth in force even if
// none was sent, so 10000 gives (10000 - 1584) / 240 + 1 = 36 lines.
const CommandCase kPageSize[] = {
    {"LetterPage", "2B D2 06 40 2FD0 3DE0", LetterTop,
     {FIELD(ps.pageWidth, 12240), FIELD(ps.pageDepth, 15840), FIELD(ps.bottomMargin, 15840),
      FIELD(ps.linesPerPage, 60), FIELD(ps.lineNo, 0)},
     Lines{"RDX_LMD_SetHExt 12240", "RDX_LMD_SetVExt 15840", "RDX_PPS_SetIBPos 1584 2160"},
     "\n---- ESCset-SPPS(W=12240,D=15840)", 8},
    {"ZeroWidthIsTakenZeroDepthNot", "2B D2 06 40 0000 0000", LetterTop,
     {FIELD(ps.pageWidth, 0), FIELD(ps.pageDepth, 10000), FIELD(ps.bottomMargin, 10000),
      FIELD(ps.linesPerPage, (10000 - 1584) / 240 + 1)},
     Lines{"RDX_LMD_SetHExt 0", "RDX_LMD_SetVExt 10000", "RDX_PPS_SetIBPos 1584 2160"},
     "\n---- ESCset-SPPS(W=0,D=10000)", 8},
    {"WidthOnly", "2B D2 04 40 2FD0", LetterTop,
     {FIELD(ps.pageWidth, 12240), FIELD(ps.pageDepth, 10000)},
     Lines{"RDX_LMD_SetHExt 12240", "RDX_LMD_SetVExt 10000", "RDX_PPS_SetIBPos 1584 2160"},
     "\n---- ESCset-SPPS(W=12240,D=10000)", 6},
    {"NeitherValue", "2B D2 03 40 2F", LetterTop,
     {FIELD(ps.pageWidth, 19008), FIELD(ps.pageDepth, 10000), FIELD(ps.bottomMargin, 10000)},
     Lines{"RDX_LMD_SetHExt 19008", "RDX_LMD_SetVExt 10000", "RDX_PPS_SetIBPos 1584 2160"},
     "\n---- ESCset-SPPS(W=19008,D=10000)", 5},
    {"NoLineAdvanceKeepsTheCountButNotTheLine", "2B D2 06 40 2FD0 3DE0",
     [](ScsFilter& f) {
       // With a multiplier of 0 the advance is 0, so the 7 stays, but the line number is still
       // reset because the position goes back to the top.
       LetterTop(f);
       FilterFields::ps(f).lineMult = 0;
       FilterFields::ps(f).linesPerPage = 7;
     },
     {FIELD(ps.linesPerPage, 7), FIELD(ps.lineNo, 0)},
     Lines{"RDX_LMD_SetHExt 12240", "RDX_LMD_SetVExt 15840", "RDX_PPS_SetIBPos 1584 2160"},
     "\n---- ESCset-SPPS(W=12240,D=15840)", 8},
};

const CommandCase kVerticalMargins[] = {
    {"LetterMargins", "2B D2 06 49 0630 3DE0",
     [](ScsFilter& f) {
       // Top and bottom are two-byte values, and a nonzero top is stored in both top and
       // topMargin. Starting both at 144 shows that each one is written; the 9 shows that the line
       // number goes back to 0.
       Letter(f);
       FilterFields::ps(f).top = FilterFields::ps(f).topMargin = 144;
       FilterFields::ps(f).bottomMargin = 1000;
       FilterFields::ps(f).lineNo = 9;
     },
     {FIELD(ps.top, 1584), FIELD(ps.topMargin, 1584), FIELD(ps.bottomMargin, 15840),
      FIELD(ps.linesPerPage, 60), FIELD(ps.lineNo, 0)},
     Lines{"RDX_PPS_AMB 1584"}, "\n---- ESCset-SVM(T=1584,B=15840)(LPP=60,linenum=0)", 8},
    {"ZerosKeepTheMargins", "2B D2 06 49 0000 0000",
     [](ScsFilter& f) {
       // Zero margins change nothing themselves, but the page is still recounted, from 3 to 60,
       // and the top is sent out again.
       Letter(f);
       FilterFields::ps(f).linesPerPage = 3;
     },
     {FIELD(ps.top, 1584), FIELD(ps.bottomMargin, 15840), FIELD(ps.linesPerPage, 60)},
     Lines{"RDX_PPS_AMB 1584"}, "\n---- ESCset-SVM(T=1584,B=15840)(LPP=60,linenum=0)", 8},
    {"TopOnly", "2B D2 04 49 00F0",
     [](ScsFilter& f) {
       // With the new top of 240 and the bottom left at 2640, the page has (2640 - 240) / 240 + 1
       // = 11 lines.
       Letter(f);
       FilterFields::ps(f).bottomMargin = 2640;
     },
     {FIELD(ps.top, 240), FIELD(ps.topMargin, 240), FIELD(ps.bottomMargin, 2640),
      FIELD(ps.linesPerPage, 11)},
     Lines{"RDX_PPS_AMB 240"}, "\n---- ESCset-SVM(T=240,B=2640)(LPP=11,linenum=0)", 6},
};

const CommandCase kInitialConditions[] = {
    {"UnknownModeChangesNothing", "2B D2 03 45 02", Letter, {FIELD(ps.mode, 0)}, Lines{},
     "\n---- ESCset-SIC(unknown)", 5},
    {"NoModeChangesNothing", "2B D2 02 45", Letter, {FIELD(ps.mode, 0)}, Lines{},
     "\n---- ESCset-SIC(unknown)", 4},
    {"SpsuSendsTheExtentInForce", "2B D2 02 4C",
     [](ScsFilter& f) {
       // SPSU has no parameters: it sends the stored width and then the stored depth, so both need
       // known values first.
       PageState& ps = FilterFields::ps(f);
       ps.pageWidth = 12240;
       ps.pageDepth = 10000;
     },
     {}, Lines{"RDX_LMD_SetHExt 12240", "RDX_LMD_SetVExt 10000"}, "\n---- ESCset-SPSU", 4},
};

// The empty fixture lets all the case tables share one test body; what a case needs is in its
// CommandCase.
class Set : public ::testing::TestWithParam<CommandCase> {};

// 2B is the byte that introduces these commands, and ProcessEscape is the handler run for it.
TEST_P(Set, Command) { scstest::RunCommandCase(GetParam(), 0x2B, &ScsFilter::ProcessEscape); }

// The first argument becomes the prefix of the test name. It lets two tables use the same case
// name, as ProductOneKeepsTheCounts does; within one table names must be unique and hold only
// letters, digits and underscores, or GoogleTest rejects them.
INSTANTIATE_TEST_SUITE_P(Framing, Set, ::testing::ValuesIn(kFraming), scstest::CaseName);
INSTANTIATE_TEST_SUITE_P(Stab, Set, ::testing::ValuesIn(kStabCases), scstest::CaseName);
INSTANTIATE_TEST_SUITE_P(Jtf, Set, ::testing::ValuesIn(kJustifyTextField), scstest::CaseName);
INSTANTIATE_TEST_SUITE_P(Sil, Set, ::testing::ValuesIn(kIndentLevel), scstest::CaseName);
INSTANTIATE_TEST_SUITE_P(Sls, Set, ::testing::ValuesIn(kLineSpacing), scstest::CaseName);
INSTANTIATE_TEST_SUITE_P(Sjm, Set, ::testing::ValuesIn(kJustifyMode), scstest::CaseName);
INSTANTIATE_TEST_SUITE_P(Shm, Set, ::testing::ValuesIn(kHorizontalMargins), scstest::CaseName);
INSTANTIATE_TEST_SUITE_P(Ssld, Set, ::testing::ValuesIn(kSingleLineDistance), scstest::CaseName);
INSTANTIATE_TEST_SUITE_P(Scd, Set, ::testing::ValuesIn(kCharacterDistance), scstest::CaseName);
INSTANTIATE_TEST_SUITE_P(Spps, Set, ::testing::ValuesIn(kPageSize), scstest::CaseName);
INSTANTIATE_TEST_SUITE_P(Svm, Set, ::testing::ValuesIn(kVerticalMargins), scstest::CaseName);
INSTANTIATE_TEST_SUITE_P(SicSpsu, Set, ::testing::ValuesIn(kInitialConditions),
                         scstest::CaseName);

TEST(SetJtf, AsksForThePositionOnlyWithAnEnd) {
  // The two commands differ only in whether END is complete, two bytes against one.
  Harness with(Hex("2B D2 04 03 0120"));
  Harness without(Hex("2B D2 03 03 01"));
  for (Harness* h : {&with, &without}) {
    h->Forget();
    ASSERT_EQ(h->f().Fetch(1), 0);
    h->f().ProcessEscape();
  }
  // One query supplies the POS in the log. Without an END there is nothing to set it against, and
  // the logged 0 is not a real position.
  EXPECT_EQ(with.Lines("RDX_PPS_GetIBPos").size(), 1u);
  EXPECT_TRUE(without.Lines("RDX_PPS_GetIBPos").empty());
}

// SIC loads the format defaults of its mode at once, page extent included.
TEST(SetSic, LoadsTheDefaultsOfItsMode) {
  struct Case {
    const char* bytes;
    const char* log;
    uint32_t mode;
    int32_t pageWidth, x, top, linesPerPage;
    uint32_t autoPage;
  };
  const Case cases[] = {
      {"2B D2 03 45 01", "\n---- ESCset-SIC(WP)", 1, 12240, 2160, 1584, 60, 0},
      {"2B D2 03 45 FF", "\n---- ESCset-SIC(DP)", 0, 19008, 0, 144, 255, 1},
  };
  for (const Case& c : cases) {
    Harness h(Hex(c.bytes));
    // Start from the other mode, with fields no default would leave alone.
    h.f().SetFormatDefaults(1 - c.mode);
    // The line number must come back as 0 in either mode, while the tab stop set next must
    // survive, so both start with values that tell the two outcomes apart.
    FilterFields::ps(h.f()).lineNo = 9;
    FilterFields::ps(h.f()).tabs[0] = 7;
    h.Forget();
    ASSERT_EQ(h.f().Fetch(1), 0);
    h.f().ProcessEscape();
    // Only the start of the log is compared, since loading the defaults may add entries after the
    // SIC one.
    EXPECT_EQ(h.log().rfind(c.log, 0), 0u) << h.log();
    const PageState& ps = FilterFields::ps(h.f());
    EXPECT_EQ(ps.mode, c.mode);
    EXPECT_EQ(ps.pageWidth, c.pageWidth);
    EXPECT_EQ(ps.x, c.x);
    EXPECT_EQ(ps.top, c.top);
    EXPECT_EQ(ps.linesPerPage, c.linesPerPage);
    EXPECT_EQ(ps.autoPage, c.autoPage);
    EXPECT_EQ(ps.lineNo, 0);
    EXPECT_EQ(ps.tabs[0], 7u) << "the defaults leave the tab stops";
    EXPECT_THAT(h.Output(), Contains("RDX_LMD_SetHExt " + std::to_string(c.pageWidth)));
    EXPECT_THAT(h.Output(), Contains("RDX_LMD_SetVExt 15840"));
    // Five bytes: 2B D2, the count 03, the type and the mode.
    EXPECT_EQ(FilterFields::ps(h.f()).filePos, 5u);
  }
}

// A line advance after SLS 4 moves two lines.
TEST(SetSls, NextAdvanceMovesByTheNewSpacing) {
  Harness h(Hex("2B D2 03 09 04"));
  // The advance afterwards is 240 x 4 / 2 = 480, so the spacing of 240 has to be in place before
  // the command runs.
  Letter(h.f());
  PlaceAt(h.f(), 1584, 0);
  ASSERT_EQ(h.f().Fetch(1), 0);
  h.f().ProcessEscape();
  // Dropping what was recorded so far leaves just the output of AdvanceLine for the exact
  // comparison below.
  h.Forget();
  h.f().AdvanceLine(1);
  EXPECT_THAT(h.Output(), ElementsAre("RDX_PPS_AMI 0", "RDX_PPS_RMB 480"));
  // 1584 + 480 = 2064, twice the 240 twips of a single line.
  EXPECT_EQ(h.doc().baseline(), 2064);
}

// Through the real dispatcher: a set command cut off by the end of the data
// leaves its remaining bytes to be read as data.
TEST(Robustness, TruncatedSetCommandAtEndOfData) {
  // A count of 05 calls for four bytes after it, but only 15 and C1 are left. The command is given
  // up after its count, so 15 is read as a new line and C1 as the EBCDIC letter A.
  Harness h(Hex("2B D2 05 15 C1"));
  h.base().SCSCvtFile();
  EXPECT_EQ(h.log().find("\n---- ESCset-SSLD"), std::string::npos);
  // The position is kept so that the search for NL can start there, which proves the order: first
  // the failed command, then its leftover byte.
  const size_t unknown = h.log().find("\n---- ESCset-unknown");
  ASSERT_NE(unknown, std::string::npos) << h.log();
  EXPECT_NE(h.log().find("\n---- NL ", unknown), std::string::npos)
      << "the byte after the count is NL: " << h.log();
  EXPECT_THAT(h.Lines("RDX_PTX_Write"), ElementsAre("RDX_PTX_Write \"A\""));
  // The 15 that would have been the SSLD type has set no distance.
  EXPECT_EQ(FilterFields::ps(h.f()).lineSpacing, 205);
}

}  // namespace
