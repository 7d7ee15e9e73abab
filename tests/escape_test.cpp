// CSP dispatch (2B cc) and the format classes SHF, SVF, STO, UOS, SLD,
// SGEA and LAC.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>

#include "tests/command_cases.h"
#include "tests/harness.h"

namespace {

using scstest::CommandCase;
using scstest::Ebcdic;
using scstest::Harness;
using scstest::Hex;
using scstest::PlaceAt;

// A letter-page line format: 144-twip columns from a left margin of 720,
// 240-twip lines from a top of 1584.
void Letter(ScsFilter& f) {
  PageState& ps = FilterFields::ps(f);
  ps.charWidth = 144;
  ps.leftMargin = 720;
  ps.x = 720;
  ps.pageWidth = 12240;
  ps.rightMargin = 10800;
  ps.top = 1584;
  ps.lineSpacing = 240;
  ps.lineMult = 2;
}

const CommandCase kDispatch[] = {
    {"EndOfDataAfterTheEscape", "2B", nullptr, {}, std::vector<std::string>{}, "", 1},
    // The count and the parameters of an unknown class are not skipped.
    {"UnknownClassConsumesOnlyTheClassByte", "2B 99 02 C1", nullptr, {},
     std::vector<std::string>{}, "\n---- Unknown ESCAPE", 2},
    {"SetClassGoesToProcessSet", "2B D2 02 0B  // RLM", nullptr, {}, std::vector<std::string>{},
     "\n---- ESCset-RLM", 4},
    {"DefineClassGoesToProcessDefine", "2B FD 04 03 00 02  // SPCC 2", nullptr,
     {FIELD(ps.soSpaces, 2)}, std::vector<std::string>{}, "\n---- ESCdef (SPCC) ", 6},
    {"SetFontClassGoesToProcessSetFont", "2B D1 02 8A  // BES", nullptr,
     {FIELD(ps.fontBase, 1)}, std::nullopt, std::nullopt, 4},
};

const CommandCase kHorizontalFormat[] = {
    {"MppColumnsFromTheLeftMargin", "2B C1 02 50  // 80 columns",
     [](ScsFilter& f) {
       Letter(f);
       FilterFields::ps(f).leftMargin = 0;
     },
     {FIELD(ps.rightMargin, 11520), FIELD(ps.leftMargin, 0), FIELD(ps.x, 720)},
     std::vector<std::string>{}, "\n---- ESCshf (80,RM=11520)", 4},
    {"LeftMarginIsAdded", "2B C1 02 50",
     [](ScsFilter& f) {
       Letter(f);
       FilterFields::ps(f).charWidth = 120;
     },
     {FIELD(ps.rightMargin, 120 * 80 + 720)}, std::vector<std::string>{},
     "\n---- ESCshf (80,RM=10320)", 4},
    {"FurtherBytesAreSkipped", "2B C1 04 50 AA BB  C1", Letter,
     {FIELD(ps.rightMargin, 12240)}, std::vector<std::string>{}, "\n---- ESCshf (80,RM=12240)", 6},
    {"NoMppIsThePageWidth", "2B C1 01", Letter, {FIELD(ps.rightMargin, 12240)},
     std::vector<std::string>{}, "\n---- ESCshf ", 3},
    {"CountZeroReadsMppZero", "2B C1 00 C1 C1", Letter, {FIELD(ps.rightMargin, 720)},
     std::vector<std::string>{}, "\n---- ESCshf (0,RM=720)", 3},
    {"BlockCutShortReadsMppZero", "2B C1 05 50", Letter, {FIELD(ps.rightMargin, 720)},
     std::vector<std::string>{}, "\n---- ESCshf (0,RM=720)", 3},
    {"EndOfDataAtTheCount", "2B C1", Letter, {FIELD(ps.rightMargin, 10800)},
     std::vector<std::string>{}, "\n---- ESCshf ", 2},
    // Any width times 255 columns is defined: the 32-bit product wraps.
    {"HugeWidthWrapsInThirtyTwoBits", "2B C1 02 02",
     [](ScsFilter& f) {
       Letter(f);
       FilterFields::ps(f).charWidth = INT32_MAX;
       FilterFields::ps(f).leftMargin = 0;
     },
     {FIELD(ps.rightMargin, -2)}, std::vector<std::string>{}, "\n---- ESCshf (2,RM=-2)", 4},
};

// Lines of 240 twips, the current baseline at 1584.
void LinesAt1584(ScsFilter& f) {
  Letter(f);
  FilterFields::ps(f).top = 144;
  FilterFields::ps(f).lineNo = 9;
  PlaceAt(f, 1584, 720);
}

const CommandCase kVerticalFormat[] = {
    // The current line becomes line 1 of the page; nothing moves.
    {"MplLinesFromTheCurrentBaseline", "2B C2 02 3C  // 60 lines", LinesAt1584,
     {FIELD(ps.top, 1584), FIELD(ps.lineNo, 1), FIELD(ps.linesPerPage, 60),
      FIELD(ps.bottomMargin, 1584 + 60 * 240)},
     std::vector<std::string>{}, "\n---- ESCsvf (60,TOP=1584)", 4},
    {"OneLineMeansTheSixtySixLineForm", "2B C2 02 01", LinesAt1584,
     {FIELD(ps.linesPerPage, 66), FIELD(ps.bottomMargin, 1584 + 66 * 240), FIELD(ps.lineNo, 1)},
     std::vector<std::string>{}, "\n---- ESCsvf (1,TOP=1584)", 4},
    {"ZeroLinesMeansTheSixtySixLineForm", "2B C2 02 00", LinesAt1584,
     {FIELD(ps.linesPerPage, 66), FIELD(ps.bottomMargin, 1584 + 66 * 240)},
     std::vector<std::string>{}, "\n---- ESCsvf (1,TOP=1584)", 4},
    {"NoLineCountMeansTheSixtySixLineForm", "2B C2 01", LinesAt1584,
     {FIELD(ps.linesPerPage, 66), FIELD(ps.top, 1584)}, std::vector<std::string>{},
     "\n---- ESCsvf (1,TOP=1584)", 3},
    {"BlockCutShortMeansTheSixtySixLineForm", "2B C2 03 3C", LinesAt1584,
     {FIELD(ps.linesPerPage, 66), FIELD(ps.lineNo, 1)}, std::vector<std::string>{},
     "\n---- ESCsvf (1,TOP=1584)", 3},
    {"TwoHundredFiftyFiveLines", "2B C2 03 FF 00", LinesAt1584,
     {FIELD(ps.linesPerPage, 255), FIELD(ps.bottomMargin, 1584 + 255 * 240)},
     std::vector<std::string>{}, "\n---- ESCsvf (255,TOP=1584)", 5},
    {"EndOfDataAtTheCount", "2B C2", LinesAt1584,
     {FIELD(ps.top, 144), FIELD(ps.lineNo, 9), FIELD(ps.linesPerPage, 255)},
     std::vector<std::string>{}, "\n---- ESCsvf ", 2},
};

// Back to the page top from line 7, 240-twip lines from 1584, x 720.
void OnLine7(ScsFilter& f) {
  Letter(f);
  FilterFields::ps(f).lineNo = 7;
  FilterFields::ps(f).orient = 0x5A00;
  PlaceAt(f, 1584 + 7 * 240, 2000);
}

const CommandCase kTextOrientation[] = {
    {"Ninety", "2B D3 06 F6 00 00 2D 00", OnLine7,
     {FIELD(ps.orient, 0x2D00), FIELD(ps.lineNo, 0)},
     std::vector<std::string>{"RDX_PTX_SetTextOrientation 135 0", "RDX_PPS_SetIBPos 1584 720"},
     "\n---- ESCsto(2d00)\n---- LineNum=0", 8},
    {"OneHundredEighty", "2B D3 06 F6 00 00 5A 00", OnLine7, {FIELD(ps.orient, 0x5A00)},
     std::vector<std::string>{"RDX_PTX_SetTextOrientation 90 135", "RDX_PPS_SetIBPos 1584 720"},
     "\n---- ESCsto(5a00)\n---- LineNum=0", 8},
    {"TwoHundredSeventy", "2B D3 06 F6 00 00 87 00", OnLine7, {FIELD(ps.orient, 0x8700)},
     std::vector<std::string>{"RDX_PTX_SetTextOrientation 45 90", "RDX_PPS_SetIBPos 1584 720"},
     "\n---- ESCsto(8700)\n---- LineNum=0", 8},
    {"Upright", "2B D3 06 F6 00 00 00 00", OnLine7, {FIELD(ps.orient, 0)},
     std::vector<std::string>{"RDX_PTX_SetTextOrientation 0 45", "RDX_PPS_SetIBPos 1584 720"},
     "\n---- ESCsto(0)\n---- LineNum=0", 8},
    // The first value (offsets 2..3) is not read.
    {"UnknownValueIsUpright", "2B D3 06 F6 2D 00 12 34", OnLine7, {FIELD(ps.orient, 0x1234)},
     std::vector<std::string>{"RDX_PTX_SetTextOrientation 0 45", "RDX_PPS_SetIBPos 1584 720"},
     "\n---- ESCsto(1234)\n---- LineNum=0", 8},
    // Without the orientation value nothing changes: no orientation is
    // given, the print position and the line number stay.
    {"NoOrientationValueChangesNothing", "2B D3 05 F6 00 00 2D", OnLine7,
     {FIELD(ps.orient, 0x5A00), FIELD(ps.lineNo, 7)}, std::vector<std::string>{},
     "\n---- ESCsto(5a00)\n---- LineNum=7", 7},
    {"FirstValueOnlyChangesNothing", "2B D3 04 F6 8700  // STO, N 4", OnLine7,
     {FIELD(ps.orient, 0x5A00), FIELD(ps.lineNo, 7)}, std::vector<std::string>{},
     "\n---- ESCsto(5a00)\n---- LineNum=7", 6},
    {"TypeOnlyChangesNothing", "2B D3 02 F6", OnLine7, {FIELD(ps.lineNo, 7)},
     std::vector<std::string>{}, "\n---- ESCsto(5a00)\n---- LineNum=7", 4},
    {"NoParametersChangeNothing", "2B D3 01", OnLine7, {FIELD(ps.lineNo, 7)},
     std::vector<std::string>{}, "\n---- ESCsto(5a00)\n---- LineNum=7", 3},
    {"BlockCutShortChangesNothing", "2B D3 06 F6 00 00 2D", OnLine7,
     {FIELD(ps.orient, 0x5A00), FIELD(ps.lineNo, 7)}, std::vector<std::string>{},
     "\n---- ESCsto(5a00)\n---- LineNum=7", 3},
    // Bytes past the orientation value are skipped with the command.
    {"FurtherBytesAreSkipped", "2B D3 08 F6 00 00 2D 00 AA BB", OnLine7,
     {FIELD(ps.orient, 0x2D00), FIELD(ps.lineNo, 0)},
     std::vector<std::string>{"RDX_PTX_SetTextOrientation 135 0", "RDX_PPS_SetIBPos 1584 720"},
     "\n---- ESCsto(2d00)\n---- LineNum=0", 10},
    // Without a line advance (SLS 0) the line number is not recounted.
    {"NoLineAdvanceKeepsTheLineNumber", "2B D3 06 F6 00 00 2D 00",
     [](ScsFilter& f) {
       OnLine7(f);
       FilterFields::ps(f).lineMult = 0;
     },
     {FIELD(ps.lineNo, 7)},
     std::vector<std::string>{"RDX_PTX_SetTextOrientation 135 0", "RDX_PPS_SetIBPos 1584 720"},
     "\n---- ESCsto(2d00)\n---- LineNum=7", 8},
    {"EndOfDataAtTheCount", "2B D3", OnLine7, {FIELD(ps.lineNo, 7)}, std::vector<std::string>{},
     "\n---- ESCsto", 2},
};

// Two characters on the line, so that an end mark has a place.
void TwoCharacters(ScsFilter& f) {
  FilterFields::line(f).SetAttrs(0x0003);  // underscore and overstrike open
  FilterFields::line(f).AddChar(0xC1, 0, 1);
  FilterFields::line(f).AddChar(0xC2, 0, 1);
}

const CommandCase kUnderscoreOverstrike[] = {
    {"BusMarksTheNextCharacter",
     "2B D4 03 0A 00",
     nullptr,
     {LINE_FIELD(LineFields::marks(line)[0], MARK_BUS), LINE_FIELD(line.GetAttrs(), 0x0002),
      LINE_FIELD(LineFields::lineMarks(line), MARK_BUS)},
     std::vector<std::string>{},
     "\n---- ESCuos(BUS) ",
     5},
    {"EusEndsBeforeTheNextCharacter",
     "2B D4 03 0E 00",
     TwoCharacters,
     {LINE_FIELD(LineFields::marks(line)[2], MARK_EUS), LINE_FIELD(line.GetAttrs(), 0x0001)},
     std::vector<std::string>{},
     "\n---- ESCuos(EUS) ",
     5},
    {"BosMarksTheNextCharacter",
     "2B D4 02 72",
     nullptr,
     {LINE_FIELD(LineFields::marks(line)[0], MARK_BOS), LINE_FIELD(line.GetAttrs(), 0x0001)},
     std::vector<std::string>{},
     "\n---- ESCuos(BOS) ",
     4},
    {"EosEndsBeforeTheNextCharacter",
     "2B D4 03 76 00",
     TwoCharacters,
     {LINE_FIELD(LineFields::marks(line)[2], MARK_EOS), LINE_FIELD(line.GetAttrs(), 0x0002)},
     std::vector<std::string>{},
     "\n---- ESCuos(EOS) ",
     5},
    {"UnknownTypeMarksNothing",
     "2B D4 03 0B 00",
     TwoCharacters,
     {LINE_FIELD(LineFields::lineMarks(line), 0x0003), LINE_FIELD(LineFields::marks(line)[2], 0),
      LINE_FIELD(line.GetAttrs(), 0x0003)},
     std::vector<std::string>{},
     "\n---- ESCuos",
     5},
    {"NoTypeMarksNothing",
     "2B D4 01 0A",
     nullptr,
     {LINE_FIELD(LineFields::lineMarks(line), 0), LINE_FIELD(line.GetAttrs(), 0)},
     std::vector<std::string>{},
     "\n---- ESCuos",
     3},
    {"BlockCutShortMarksNothing",
     "2B D4 03 0A",
     nullptr,
     {LINE_FIELD(LineFields::lineMarks(line), 0), LINE_FIELD(LineFields::marks(line)[0], 0)},
     std::vector<std::string>{},
     "\n---- ESCuos",
     3},
};

// The default distance of 205 twips, on line 3 of lines 360 twips apart
// from a top of 1584 down to a bottom margin of 15840.
void DensityFrom205(ScsFilter& f) {
  Letter(f);
  FilterFields::ps(f).lineSpacing = 205;
  FilterFields::ps(f).lpi = 7;
  FilterFields::ps(f).bottomMargin = 15840;
  FilterFields::ps(f).linesPerPage = 5;
  FilterFields::ps(f).lineNo = 9;
  PlaceAt(f, 1584 + 3 * 360, 720);
}

// SLD gives the line distance in points and sets it as SSLD does: the
// line count (15840 - 1584) / distance + 1 and the line number of the
// baseline follow it. Nothing moves.
const CommandCase kLineDensity[] = {
    {"FourLinesPerInch", "2B C6 02 12  // SLD 18/72 inch", DensityFrom205,
     {FIELD(ps.lineSpacing, 360), FIELD(ps.lpi, 4), FIELD(ps.linesPerPage, 40),
      FIELD(ps.lineNo, 3)},
     std::vector<std::string>{},
     "\n---- ESCsld (LS=360,LPI=4,LPP=40,LINE=3 MLineSpacing=2)", 4},
    {"SixLinesPerInch", "2B C6 02 0C  // SLD 12/72 inch", DensityFrom205,
     {FIELD(ps.lineSpacing, 240), FIELD(ps.lpi, 6), FIELD(ps.linesPerPage, 60),
      FIELD(ps.lineNo, 4)},
     std::vector<std::string>{},
     "\n---- ESCsld (LS=240,LPI=6,LPP=60,LINE=4 MLineSpacing=2)", 4},
    {"EightLinesPerInch", "2B C6 02 09  // SLD 9/72 inch", DensityFrom205,
     {FIELD(ps.lineSpacing, 180), FIELD(ps.lpi, 8), FIELD(ps.linesPerPage, 80),
      FIELD(ps.lineNo, 6)},
     std::vector<std::string>{},
     "\n---- ESCsld (LS=180,LPI=8,LPP=80,LINE=6 MLineSpacing=2)", 4},
    // 255 points, 5100 twips: the largest distance.
    {"LargestDistance", "2B C6 02 FF", DensityFrom205,
     {FIELD(ps.lineSpacing, 5100), FIELD(ps.lpi, 0), FIELD(ps.linesPerPage, 3),
      FIELD(ps.lineNo, 0)},
     std::vector<std::string>{},
     "\n---- ESCsld (LS=5100,LPI=0,LPP=3,LINE=0 MLineSpacing=2)", 4},
    // Double spacing stays: the line number counts in steps of two lines.
    {"KeepsTheLineSpacing", "2B C6 02 09",
     [](ScsFilter& f) {
       DensityFrom205(f);
       FilterFields::ps(f).lineMult = 4;
     },
     {FIELD(ps.lineSpacing, 180), FIELD(ps.linesPerPage, 40), FIELD(ps.lineNo, 3)},
     std::vector<std::string>{},
     "\n---- ESCsld (LS=180,LPI=8,LPP=40,LINE=3 MLineSpacing=4)", 4},
    {"FurtherBytesAreSkipped", "2B C6 05 01 02 03 04", DensityFrom205,
     {FIELD(ps.lineSpacing, 20), FIELD(ps.lpi, 72), FIELD(ps.rightMargin, 10800)},
     std::vector<std::string>{}, std::nullopt, 7},
    // Neither a density of 0 nor none recounts anything.
    {"ZeroChangesNothing", "2B C6 02 00", DensityFrom205,
     {FIELD(ps.lineSpacing, 205), FIELD(ps.lpi, 7), FIELD(ps.linesPerPage, 5),
      FIELD(ps.lineNo, 9)},
     std::vector<std::string>{}, "\n---- ESCsld ", 4},
    {"NoValueChangesNothing", "2B C6 01 0C", DensityFrom205,
     {FIELD(ps.lineSpacing, 205), FIELD(ps.linesPerPage, 5), FIELD(ps.lineNo, 9)},
     std::vector<std::string>{}, "\n---- ESCsld ", 3},
    {"BlockCutShortChangesNothing", "2B C6 03 0C", DensityFrom205,
     {FIELD(ps.lineSpacing, 205), FIELD(ps.linesPerPage, 5)}, std::vector<std::string>{},
     "\n---- ESCsld ", 3},
    {"EndOfDataAtTheCount", "2B C6", DensityFrom205, {FIELD(ps.lineSpacing, 205)},
     std::vector<std::string>{}, "\n---- ESCsld ", 2},
};

const CommandCase kSkipped[] = {
    {"SgeaSkipsItsBlock", "2B C8 03 01 02", nullptr, {}, std::vector<std::string>{},
     "\n---- ESCsgea ", 5},
    {"LacSkipsItsBlock", "2B FE 02 00", nullptr, {}, std::vector<std::string>{}, "\n---- ESClac ",
     4},
    {"LacWithoutParameters", "2B FE 01 C1", nullptr, {}, std::vector<std::string>{},
     "\n---- ESClac ", 3},
    {"BlockCutShortLeavesTheRestAsData", "2B C6 09 01", nullptr, {FIELD(ps.lineSpacing, 205)},
     std::vector<std::string>{}, "\n---- ESCsld ", 3},
    {"CountZeroLeavesTheRestAsData", "2B FE 00 C1", nullptr, {}, std::vector<std::string>{},
     "\n---- ESClac ", 3},
    {"EndOfDataAtTheCount", "2B C8", nullptr, {}, std::vector<std::string>{}, "\n---- ESCsgea ",
     2},
};

class Escape : public ::testing::TestWithParam<CommandCase> {};

TEST_P(Escape, Command) {
  scstest::RunCommandCase(GetParam(), 0x2B, &ScsFilter::ProcessEscape);
}

INSTANTIATE_TEST_SUITE_P(Dispatch, Escape, ::testing::ValuesIn(kDispatch), scstest::CaseName);
INSTANTIATE_TEST_SUITE_P(Shf, Escape, ::testing::ValuesIn(kHorizontalFormat), scstest::CaseName);
INSTANTIATE_TEST_SUITE_P(Svf, Escape, ::testing::ValuesIn(kVerticalFormat), scstest::CaseName);
INSTANTIATE_TEST_SUITE_P(Sto, Escape, ::testing::ValuesIn(kTextOrientation), scstest::CaseName);
INSTANTIATE_TEST_SUITE_P(Uos, Escape, ::testing::ValuesIn(kUnderscoreOverstrike),
                         scstest::CaseName);
INSTANTIATE_TEST_SUITE_P(Sld, Escape, ::testing::ValuesIn(kLineDensity), scstest::CaseName);
INSTANTIATE_TEST_SUITE_P(Skipped, Escape, ::testing::ValuesIn(kSkipped), scstest::CaseName);

// After an SVF the page ends when AdvanceLine counts the line that reaches
// the new line count: the current line is line 1.
TEST(EscapeSvf, PageEndsAfterMplMinusOneAdvances) {
  Harness h(Hex("2B C2 02 03  // 3 lines"));
  FilterFields::ps(h.f()).autoPage = 1;
  ASSERT_EQ(h.f().Fetch(1), 0);
  h.f().ProcessEscape();
  EXPECT_EQ(h.f().AdvanceLine(1), Step::kGoOn);
  EXPECT_EQ(h.f().AdvanceLine(1), Step::kStop) << "line 3 ends the page (RDX_PAG_End answers 0)";
  EXPECT_EQ(FilterFields::ps(h.f()).lineNo, 3);
}

// The baseline each line of text is written at, from the journal: the last
// RDX_PPS_SetIBPos before each RDX_PTX_Write.
std::vector<int32_t> WrittenBaselines(const Harness& h) {
  std::vector<int32_t> baselines;
  int32_t b = 0;
  for (const std::string& line : h.Lines()) {
    if (line.rfind("RDX_PPS_SetIBPos ", 0) == 0) b = std::stoi(line.substr(17));
    if (line.rfind("RDX_PTX_Write ", 0) == 0) baselines.push_back(b);
  }
  return baselines;
}

// Lines written after an SLD lie its distance apart; 0 keeps the default.
TEST(EscapeEndToEnd, SldSetsTheDistanceBetweenLines) {
  const struct {
    const char* sld;
    int32_t distance;
  } cases[] = {
      {"2B C6 02 12  // 4 lpi", 360},
      {"2B C6 02 0C  // 6 lpi", 240},
      {"2B C6 02 09  // 8 lpi", 180},
      {"2B C6 02 00  // none", 205},
  };
  for (const auto& c : cases) {
    Harness h(Hex(c.sld) + Ebcdic("A") + Hex("15") + Ebcdic("B") + Hex("15") + Ebcdic("C"));
    h.base().SCSCvtFile();
    EXPECT_THAT(WrittenBaselines(h),
                ::testing::ElementsAre(144, 144 + c.distance, 144 + 2 * c.distance))
        << c.sld;
  }
}

// A stamp written after a short STO on line 4 stays on line 4; a complete
// STO still sends it to the page's top.
TEST(EscapeEndToEnd, ShortStoLeavesTheNextTextWhereItWas) {
  const std::string lines =
      Ebcdic("A") + Hex("15") + Ebcdic("B") + Hex("15") + Ebcdic("C") + Hex("15");
  const struct {
    const char* sto;
    int32_t baseline;
  } cases[] = {
      {"2B D3 04 F6 8700  // STO without its value", 144 + 3 * 205},
      {"2B D3 03 F6 87  // STO cut inside its first value", 144 + 3 * 205},
      {"2B D3 06 F6 0000 0000  // STO upright", 144},
  };
  for (const auto& c : cases) {
    Harness h(lines + Hex(c.sto) + Ebcdic("STAMP") + Hex("15"));
    h.base().SCSCvtFile();
    EXPECT_THAT(WrittenBaselines(h), ::testing::ElementsAre(144, 349, 554, c.baseline)) << c.sto;
    EXPECT_THAT(h.Lines("RDX_PTX_Write"), ::testing::Contains("RDX_PTX_Write \"STAMP\""));
  }
}

// Reaching a class needs the 0x2B through the real dispatcher: unknown
// classes leave their bytes to it.
TEST(EscapeEndToEnd, UnknownClassBytesAreDispatchedAsData) {
  Harness h(Hex("2B 99 02 C1"));
  h.base().SCSCvtFile();
  EXPECT_NE(h.log().find("\n---- Unknown ESCAPE\n---- CNTL(2)"), std::string::npos) << h.log();
  // 0x02 is printed as the code page shows it, then C1 as "A".
  const std::string printed{static_cast<char>(FilterFields::ps(h.f()).xlate[0x02]), 'A'};
  EXPECT_THAT(h.Lines("RDX_PTX_Write"),
              ::testing::ElementsAre("RDX_PTX_Write " + scstest::Quote(printed)));
}

TEST(EscapeEndToEnd, UnderscoreRunsFromBusToEus) {
  // C, then A and B underscored, then C again: the rule lies under A and B.
  Harness plain(Ebcdic("CABC") + Hex("15"));
  Harness marked(Ebcdic("C") + Hex("2B D4 03 0A 00") + Ebcdic("AB") + Hex("2B D4 03 0E 00") +
                 Ebcdic("C") + Hex("15"));
  plain.base().SCSCvtFile();
  marked.base().SCSCvtFile();
  EXPECT_TRUE(plain.Lines("RDX_BOX_WriteRct").empty());
  EXPECT_EQ(marked.Lines("RDX_BOX_WriteRct").size(), 1u) << "one underscore";
  EXPECT_THAT(marked.Lines("RDX_BOX_SetXExt"), ::testing::ElementsAre("RDX_BOX_SetXExt 288"))
      << "two 144-twip characters wide";
}

}  // namespace
