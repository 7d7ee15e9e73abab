// Presentation position (34 sub n): absolute and relative moves by columns
// and lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "tests/command_cases.h"
#include "tests/harness.h"

namespace {

using scstest::CommandCase;
using scstest::Harness;
using scstest::Hex;
using scstest::PlaceAt;
using ::testing::ElementsAre;

using Lines = std::vector<std::string>;

// 144-twip columns, 240-twip lines from a top of 1584, double spacing so a
// move shows it ignores lineMult; the line state a move must not touch.
void Grid(ScsFilter& f) {
  PageState& ps = FilterFields::ps(f);
  ps.charWidth = 144;
  ps.leftMargin = 0;
  ps.lineSpacing = 240;
  ps.lineMult = 4;
  ps.top = 1584;
  ps.x = 360;
  ps.indent = 2;
  ps.lineNo = 5;
}

void GridLeft720(ScsFilter& f) {
  Grid(f);
  FilterFields::ps(f).leftMargin = 720;
}

// What no move changes.
#define LINE_STATE_KEPT FIELD(ps.x, 360), FIELD(ps.indent, 2), FIELD(ps.lineNo, 5)

const CommandCase kMoves[] = {
    {"AhppColumnOneIsTheLeftMargin", "34 C0 01", GridLeft720, {LINE_STATE_KEPT},
     Lines{"RDX_PPS_AMI 720"}, "\n---- ESCppAHPP(1)", 3},
    {"AhppColumnEleven", "34 C0 0B", Grid, {LINE_STATE_KEPT}, Lines{"RDX_PPS_AMI 1440"},
     "\n---- ESCppAHPP(b)", 3},
    {"AhppColumnsCountFromTheLeftMargin", "34 C0 0B", GridLeft720, {},
     Lines{"RDX_PPS_AMI 2160"}, "\n---- ESCppAHPP(b)", 3},
    {"RhppFiveColumnsRight", "34 C8 05", Grid, {LINE_STATE_KEPT}, Lines{"RDX_PPS_RMI 720"},
     "\n---- ESCppRHPP(5)", 3},
    {"AvppLineOneIsTheTop", "34 C4 01", Grid, {LINE_STATE_KEPT}, Lines{"RDX_PPS_AMB 1584"},
     "\n---- ESCppAVPP(1)", 3},
    {"AvppLineThree", "34 C4 03", Grid, {LINE_STATE_KEPT}, Lines{"RDX_PPS_AMB 2064"},
     "\n---- ESCppAVPP(3)", 3},
    {"RvppUsesSingleLinesWhateverTheSpacing", "34 4C 02", Grid, {LINE_STATE_KEPT},
     Lines{"RDX_PPS_RMB 480"}, "\n---- ESCppRVPP(2)", 3},
    {"RvppLargestCount", "34 4C FF", Grid, {}, Lines{"RDX_PPS_RMB 61200"}, "\n---- ESCppRVPP(ff)",
     3},
    {"NumberZeroDoesNotMove", "34 C0 00  15", Grid, {}, Lines{}, "\n---- ESCppAHPP", 3},
    {"RelativeZeroDoesNotMove", "34 4C 00", Grid, {}, Lines{}, "\n---- ESCppRVPP", 3},
    // Only the sub-code is consumed: the 05 is dispatched next (as HT).
    {"UnknownSubCode", "34 C2 05", Grid, {}, Lines{}, "\n---- PP Unknown PRESENTATION POSITION",
     2},
    {"EndOfDataAfterThePrefix", "34", Grid, {}, Lines{}, "", 1},
    {"EndOfDataAfterTheSubCode", "34 C8", Grid, {}, Lines{}, "\n---- ESCppRHPP", 2},
    // Any width times 255 stays defined: the 32-bit product wraps.
    {"HugeWidthWrapsInThirtyTwoBits", "34 C8 FF",
     [](ScsFilter& f) {
       Grid(f);
       FilterFields::ps(f).charWidth = INT32_MAX;
     },
     {}, Lines{"RDX_PPS_RMI 2147483393"}, "\n---- ESCppRHPP(ff)", 3},
    {"HugeTopWrapsInThirtyTwoBits", "34 C4 02",
     [](ScsFilter& f) {
       Grid(f);
       FilterFields::ps(f).top = INT32_MAX;
     },
     {}, Lines{"RDX_PPS_AMB -2147483409"}, "\n---- ESCppAVPP(2)", 3},
};

class PresentationPosition : public ::testing::TestWithParam<CommandCase> {};

TEST_P(PresentationPosition, Move) {
  scstest::RunCommandCase(GetParam(), 0x34, &ScsFilter::ProcessPP);
}

INSTANTIATE_TEST_SUITE_P(Moves, PresentationPosition, ::testing::ValuesIn(kMoves),
                         scstest::CaseName);

// The moves leave the line count alone: after AVPP to line 10, NL counts
// one line and starts it at x one line below the new baseline.
TEST(PresentationPositionThenAdvance, AdvanceGoesOnFromTheMovedBaseline) {
  Harness h(Hex("34 C4 0A"));
  Grid(h.f());
  FilterFields::ps(h.f()).lineMult = 2;
  PlaceAt(h.f(), 9000, 5000);
  ASSERT_EQ(h.f().Fetch(1), 0);
  h.f().ProcessPP();
  h.Forget();
  h.f().AdvanceLine(1);
  EXPECT_THAT(h.Output(), ElementsAre("RDX_PPS_AMI 360", "RDX_PPS_RMB 240"));
  EXPECT_EQ(h.doc().baseline(), 1584 + 9 * 240 + 240);
  EXPECT_EQ(h.doc().inlinePos(), 360);
  EXPECT_EQ(FilterFields::ps(h.f()).lineNo, 6);
}

// Through the real dispatcher: 34 flushes the line first, and the byte after
// an unknown sub-code is the next control.
TEST(PresentationPositionEndToEnd, UnknownSubCodeLeavesTheNextByteToTheDispatcher) {
  Harness h(Hex("34 C2 05"));
  h.base().SCSCvtFile();
  const size_t unknown = h.log().find("\n---- PP Unknown PRESENTATION POSITION");
  ASSERT_NE(unknown, std::string::npos) << h.log();
  EXPECT_NE(h.log().find("\n---- HT ", unknown), std::string::npos) << h.log();
}

TEST(PresentationPositionEndToEnd, TextBeforeTheMoveIsWrittenWhereItWasComposed) {
  Harness h(scstest::Ebcdic("AB") + Hex("34 C0 0B") + scstest::Ebcdic("C") + Hex("15"));
  h.base().SCSCvtFile();
  EXPECT_THAT(h.Lines("RDX_PTX_Write"), ElementsAre("RDX_PTX_Write \"AB\"", "RDX_PTX_Write \"C\""));
  const Lines out = h.Output();
  const auto ab = std::find(out.begin(), out.end(), "RDX_PTX_Write \"AB\"");
  const auto move = std::find(out.begin(), out.end(), "RDX_PPS_AMI 1440");
  ASSERT_NE(move, out.end());
  EXPECT_LT(ab, move) << "flushed before the move";
}

}  // namespace
