// Set-font commands (2B D1 N type ...). The handler is entered after the
// class byte, so the fixtures start at the count byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

using scstest::Harness;
using scstest::Hex;
using ::testing::ElementsAre;

constexpr int32_t kMeasured = -1;  // the width the builder measured for "N"

// The state after Open in mode 0, code page 37, country 1.
struct FontFields {
  uint16_t gcgid = 0;
  uint16_t cpgid = 37;
  uint16_t gfid = 0;
  int32_t cpi10 = 100;
  int32_t charWidth = 144;
  int32_t proportional = 0;
  int32_t fontBase = 0;
  int32_t fontSlot = 9;
};

struct Case {
  const char* name;
  const char* hex;
  void (*before)(PageState&);  // null: the state after Open
  FontFields after;
  const char* log;
  uint32_t filePos;   // where the next read starts
  bool selectsFont;   // one SetFnt, seen as its country question
};

void Cpgid273(PageState& ps) { ps.cpgid = 273; }
void ProportionalOn(PageState& ps) { ps.proportional = 1; }
void Emphasized(PageState& ps) { ps.fontBase = 1; }
void EmphasizedProportional(PageState& ps) {
  ps.fontBase = 1;
  ps.proportional = 1;
}
void LastFontProportional(PageState& ps) { ps.gfid = 154; }
void TwelvePitchWidth150(PageState& ps) {
  ps.cpi10 = 120;
  ps.charWidth = 150;
}

constexpr const char* kFixed100 = "\n---- SetFnt FIXED (i=0,CPI=100) ";

const Case kCases[] = {
    // SCG
    {"ScgCountSixSetsOnlyTheCharacterSet", "06 01 0065 01F4", nullptr,
     {.gcgid = 101}, "\n---- ESCsfnt-SCG(GCGID=101,CPGID=37)\n---- SetFnt FIXED (i=0,CPI=100) ", 6,
     true},
    {"ScgCountSevenSetsTheCodePage", "07 01 0065 01F4 00", nullptr,
     {.gcgid = 101, .cpgid = 500},
     "\n---- ESCsfnt-SCG(GCGID=101,CPGID=500)\n---- SetFnt FIXED (i=0,CPI=100) ", 7, true},
    {"ScgZeroCodePageKeepsTheCodePage", "07 01 0065 0000 00", Cpgid273,
     {.gcgid = 101, .cpgid = 273},
     "\n---- ESCsfnt-SCG(GCGID=101,CPGID=273)\n---- SetFnt FIXED (i=0,CPI=100) ", 7, true},
    {"ScgCountFiveSetsTheCharacterSet", "05 01 0065 01", nullptr, {.gcgid = 101},
     "\n---- ESCsfnt-SCG(GCGID=101,CPGID=37)\n---- SetFnt FIXED (i=0,CPI=100) ", 5, true},
    {"ScgCountFourReadsNoParameter", "04 01 0065", nullptr, {},
     "\n---- ESCsfnt-SCG(GCGID=0,CPGID=37)\n---- SetFnt FIXED (i=0,CPI=100) ", 4, true},
    {"ScgLongerCountSkipsTheRest", "0A 01 0065 01F4 AABBCCDD", nullptr,
     {.gcgid = 101, .cpgid = 500},
     "\n---- ESCsfnt-SCG(GCGID=101,CPGID=500)\n---- SetFnt FIXED (i=0,CPI=100) ", 10, true},
    {"ScgEndsProportionalSpacing", "07 01 0065 01F4 00", ProportionalOn,
     {.gcgid = 101, .cpgid = 500},
     "\n---- ESCsfnt-SCG(GCGID=101,CPGID=500)\n---- SetFnt FIXED (i=0,CPI=100) ", 7, true},
    // A count of 1 leaves the count byte itself as the type: SCG without
    // parameters.
    {"CountOneIsScgWithoutParameters", "01 C1", ProportionalOn, {},
     "\n---- ESCsfnt-SCG(GCGID=0,CPGID=37)\n---- SetFnt FIXED (i=0,CPI=100) ", 1, true},

    // FSG
    {"FsgTwelvePitch", "07 05 000B 0078 00", nullptr,
     {.gfid = 11, .cpi10 = 120, .charWidth = 120, .fontSlot = 7},
     "\n---- ESCsfnt-FSG(GFID=11,FW=120)\n---- SetFnt FIXED (i=0,CPI=120) ", 7, true},
    {"FsgTwelvePitchEmphasized", "07 05 000B 0078 00", Emphasized,
     {.gfid = 11, .cpi10 = 120, .charWidth = 120, .fontBase = 1, .fontSlot = 8},
     "\n---- ESCsfnt-FSG(GFID=11,FW=120)\n---- SetFnt FIXED (i=0,CPI=120) ", 7, true},
    {"FsgProportionalFont", "07 05 009A 0078 00", nullptr,
     {.gfid = 154, .cpi10 = 120, .charWidth = kMeasured, .proportional = 1, .fontSlot = 11},
     "\n---- ESCsfnt-FSG(GFID=154,FW=120)\n---- SetFnt PROP (i=11,CPI=120) ", 7, true},
    {"FsgProportionalFontEmphasized", "07 05 009A 0078 00", Emphasized,
     {.gfid = 154, .cpi10 = 120, .charWidth = kMeasured, .proportional = 1, .fontBase = 1,
      .fontSlot = 12},
     "\n---- ESCsfnt-FSG(GFID=154,FW=120)\n---- SetFnt PROP (i=11,CPI=120) ", 7, true},
    {"FsgOtherFontEndsProportionalSpacing", "07 05 000B 0090 00", ProportionalOn,
     {.gfid = 11},
     "\n---- ESCsfnt-FSG(GFID=11,FW=144)\n---- SetFnt FIXED (i=0,CPI=100) ", 7, true},
    // Without a usable width the pitch and width stay; the log shows the
    // width in force.
    {"FsgZeroWidthKeepsThePitch", "07 05 000B 0000 00", TwelvePitchWidth150,
     {.gfid = 11, .cpi10 = 120, .charWidth = 120, .fontSlot = 7},
     "\n---- ESCsfnt-FSG(GFID=11,FW=150)\n---- SetFnt FIXED (i=0,CPI=120) ", 7, true},
    {"FsgCountSixKeepsThePitch", "06 05 000B 0048", TwelvePitchWidth150,
     {.gfid = 11, .cpi10 = 120, .charWidth = 120, .fontSlot = 7},
     "\n---- ESCsfnt-FSG(GFID=11,FW=150)\n---- SetFnt FIXED (i=0,CPI=120) ", 6, true},
    {"FsgCountFiveSetsOnlyTheFont", "05 05 000B 00", nullptr, {.gfid = 11},
     "\n---- ESCsfnt-FSG(GFID=11,FW=144)\n---- SetFnt FIXED (i=0,CPI=100) ", 5, true},
    // Too short to name a font: judged by the last one named.
    {"FsgCountFourKeepsTheLastFont", "04 05 000B", LastFontProportional,
     {.gfid = 154, .charWidth = kMeasured, .proportional = 1, .fontSlot = 11},
     "\n---- ESCsfnt-FSG(GFID=154,FW=144)\n---- SetFnt PROP (i=11,CPI=100) ", 4, true},
    {"FsgNewFontAfterProportional", "07 05 000B 0048 00", LastFontProportional,
     {.gfid = 11, .cpi10 = 200, .charWidth = 72, .fontSlot = 19},
     "\n---- ESCsfnt-FSG(GFID=11,FW=72)\n---- SetFnt FIXED (i=0,CPI=200) ", 7, true},

    // BES, EES
    {"BesEmphasizes", "03 8A 00", nullptr, {.fontBase = 1, .fontSlot = 10},
     "\n---- ESCsfnt-BES\n---- SetFnt FIXED (i=0,CPI=100) ", 3, true},
    {"EesEndsEmphasis", "03 8E 00", Emphasized, {.fontSlot = 9},
     "\n---- ESCsfnt-EES\n---- SetFnt FIXED (i=0,CPI=100) ", 3, true},
    {"BesInProportionalText", "03 8A 00", ProportionalOn,
     {.charWidth = kMeasured, .proportional = 1, .fontBase = 1, .fontSlot = 12},
     "\n---- ESCsfnt-BES\n---- SetFnt PROP (i=0,CPI=100) ", 3, true},
    {"EesInProportionalText", "03 8E 00", EmphasizedProportional,
     {.charWidth = kMeasured, .proportional = 1, .fontSlot = 11},
     "\n---- ESCsfnt-EES\n---- SetFnt PROP (i=0,CPI=100) ", 3, true},
    {"BesWithoutParameterByte", "02 8A", nullptr, {.fontBase = 1, .fontSlot = 10},
     "\n---- ESCsfnt-BES\n---- SetFnt FIXED (i=0,CPI=100) ", 2, true},

    // Logged only; their parameters are consumed by the framing.
    {"ScglIsSkipped", "07 81 0065 01F4 00", nullptr, {}, "\n---- ESCsfnt-SCGL", 7, false},
    {"SttIsSkipped", "03 C3 00", nullptr, {}, "\n---- ESCsfnt-STT", 3, false},
    {"UnknownTypeIsSkipped", "03 42 00", nullptr, {}, "\n---- ESCsfnt-unknown", 3, false},
    {"UnknownTypeLongCount", "09 FF 0102030405060708", nullptr, {}, "\n---- ESCsfnt-unknown", 9,
     false},

    // Cut short: the rest cannot be fetched, the type reads as 0 and the
    // next read starts after the count byte.
    {"CountZeroAtTheEnd", "00", nullptr, {}, "\n---- ESCsfnt-unknown", 1, false},
    {"CountZeroInTheMiddle", "00 01 0065 01F4 00", nullptr, {}, "\n---- ESCsfnt-unknown", 1,
     false},
    {"CutOffScg", "07 01 0065", nullptr, {}, "\n---- ESCsfnt-unknown", 1, false},
    {"CutOffBes", "03 8A", nullptr, {}, "\n---- ESCsfnt-unknown", 1, false},
};

class SetFontCommand : public ::testing::TestWithParam<Case> {};

TEST_P(SetFontCommand, ChangesLogsAndConsumes) {
  const Case& c = GetParam();
  const std::string bytes = Hex(c.hex);
  Harness h(bytes);
  PageState& ps = FilterFields::ps(h.f());
  if (c.before != nullptr) c.before(ps);
  h.Forget();
  EXPECT_EQ(h.f().ProcessSetFont(), Step::kGoOn);

  EXPECT_EQ(h.log(), c.log);
  EXPECT_EQ(ps.filePos, c.filePos);
  EXPECT_EQ(ps.gcgid, c.after.gcgid);
  EXPECT_EQ(ps.cpgid, c.after.cpgid);
  EXPECT_EQ(ps.gfid, c.after.gfid);
  EXPECT_EQ(ps.cpi10, c.after.cpi10);
  EXPECT_EQ(ps.proportional, c.after.proportional);
  EXPECT_EQ(ps.fontBase, c.after.fontBase);
  EXPECT_EQ(ps.fontSlot, c.after.fontSlot);
  EXPECT_EQ(LineFields::curFont(FilterFields::line(h.f())), c.after.fontSlot);

  const std::vector<std::string> measures = h.Lines("RDX_PTX_Measure");
  if (c.after.charWidth == kMeasured) {
    ASSERT_EQ(measures.size(), 1u);
    const std::string prefix = "RDX_PTX_Measure \"N\" -> ";
    EXPECT_EQ(measures[0].substr(0, prefix.size()), prefix);
    EXPECT_EQ(ps.charWidth, std::stoi(measures[0].substr(prefix.size())));
  } else {
    EXPECT_EQ(measures, std::vector<std::string>{});
    EXPECT_EQ(ps.charWidth, c.after.charWidth);
  }
  EXPECT_EQ(h.Lines("RDX_GetCountryCode").size(), c.selectsFont ? 1u : 0u);
  if (!c.selectsFont) {
    EXPECT_EQ(h.Lines(), std::vector<std::string>{});
  }

  // What follows the consumed bytes is read next.
  const bool more = c.filePos < bytes.size();
  EXPECT_EQ(h.f().Fetch(1), more ? 0 : 1);
  if (more) {
    EXPECT_EQ(FilterFields::in(h.f()).cur, static_cast<uint8_t>(bytes[c.filePos]));
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, SetFontCommand, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SetFontCommand, NothingLeftEndsSilently) {
  Harness h("");
  h.Forget();
  EXPECT_EQ(h.f().ProcessSetFont(), Step::kGoOn);
  EXPECT_EQ(h.log(), "");
  EXPECT_EQ(h.Lines(), std::vector<std::string>{});
  EXPECT_EQ(FilterFields::ps(h.f()).filePos, 0u);
}

// FW to pitch: 14400 / FW with the fraction dropped, then the pitch row.
struct WidthCase {
  uint16_t fw;
  int32_t cpi10;      // after the selection (an unsupported pitch becomes 100)
  int32_t fontSlot;
  int32_t charWidth;  // from the pitch row
};

constexpr WidthCase kWidths[] = {
    {288, 50, 13, 288},   {169, 85, 15, 169},   {144, 100, 9, 144},  {120, 120, 7, 120},
    {108, 133, 5, 108},   {100, 144, 3, 100},   {96, 150, 3, 96},    {84, 171, 1, 84},
    {80, 180, 17, 80},    {72, 200, 19, 72},    {54, 266, 21, 54},
    {14401, 0, 11, 144},  // above 14400: pitch 0
    {65535, 0, 11, 144},
    {14400, 100, 9, 144},  // pitch 1 is no row
    {130, 100, 9, 144},    // 110 is no row
};

class FsgWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(FsgWidth, GivesThePitchOfItsRow) {
  const WidthCase& w = GetParam();
  std::string bytes = Hex("07 05 000B");
  bytes += static_cast<char>(w.fw >> 8);
  bytes += static_cast<char>(w.fw & 0xFF);
  bytes += '\0';
  Harness h(bytes);
  h.Forget();
  h.f().ProcessSetFont();
  const PageState& ps = FilterFields::ps(h.f());
  EXPECT_EQ(ps.cpi10, w.cpi10);
  EXPECT_EQ(ps.fontSlot, w.fontSlot);
  EXPECT_EQ(ps.charWidth, w.charWidth);
  // The log has the width as given, the selection the pitch it gave.
  EXPECT_EQ(h.log(), "\n---- ESCsfnt-FSG(GFID=11,FW=" + std::to_string(w.fw) +
                         ")\n---- SetFnt FIXED (i=0,CPI=" + std::to_string(14400 / w.fw) + ") ");
}

INSTANTIATE_TEST_SUITE_P(Widths, FsgWidth, ::testing::ValuesIn(kWidths),
                         [](const auto& info) { return "Fw" + std::to_string(info.param.fw); });

// The font chosen reaches the line buffer for the characters that follow.
TEST(SetFontCommand, SequenceOfCommandsKeepsItsState) {
  Harness h(Hex("07 01 0065 01F4 00"   // SCG 101, 500
                "03 8A 00"             // BES
                "07 05 000B 0060 00"   // FSG 15 cpi
                "03 8E 00"));          // EES
  h.Forget();
  for (int k = 0; k < 4; ++k) ASSERT_EQ(h.f().ProcessSetFont(), Step::kGoOn);
  const PageState& ps = FilterFields::ps(h.f());
  EXPECT_EQ(ps.cpgid, 500);
  EXPECT_EQ(ps.cpi10, 150);
  EXPECT_EQ(ps.fontSlot, 3);
  EXPECT_EQ(LineFields::curFont(FilterFields::line(h.f())), 3);
  EXPECT_EQ(LineFields::curWidth(FilterFields::line(h.f())), 96);
  EXPECT_THAT(h.Lines("RDX_FNT_GetXlate"),
              ElementsAre("RDX_FNT_GetXlate 500", "RDX_FNT_GetXlate 500", "RDX_FNT_GetXlate 500",
                          "RDX_FNT_GetXlate 500"));
}

}  // namespace

// --- through the byte dispatcher ---------------------------------------------

// The font and text lines of the conversion of one page.
std::vector<std::string> FontAndTextLines(const Harness& h) {
  std::vector<std::string> lines;
  for (const std::string& line : h.Output())
    if (line.rfind("RDX_FNT_SCFL ", 0) == 0 || line.rfind("RDX_PTX_Write ", 0) == 0)
      lines.push_back(line);
  return lines;
}

TEST(SetFontInTheStream, FsgSwitchesThePitchWithinALine) {
  Harness h(Hex("C1 C2"                    // AB at 10 cpi
                "2B D1 07 05 000B 0078 00"  // FSG 12 cpi
                "C3 C4 15"));               // CD, NL
  h.Forget();
  h.f().SCSCvtFile();
  EXPECT_THAT(FontAndTextLines(h), ElementsAre("RDX_FNT_SCFL 9", "RDX_PTX_Write \"AB\"",
                                               "RDX_FNT_SCFL 7", "RDX_PTX_Write \"CD\""));
  EXPECT_EQ(FilterFields::ps(h.f()).cpi10, 120);
}

TEST(SetFontInTheStream, EmphasisAndProportionalFontPickTheirSlots) {
  Harness h(Hex("2B D1 07 05 000B 0078 00"  // FSG 12 cpi
                "C1"                        // A
                "2B D1 03 8A 00"            // BES
                "C2"                        // B
                "2B D1 07 05 009A 0078 00"  // FSG proportional
                "C3 C4"                     // CD
                "2B D1 03 8E 00"            // EES
                "C5 15"));                  // E, NL
  h.Forget();
  h.f().SCSCvtFile();
  EXPECT_THAT(FontAndTextLines(h),
              ElementsAre("RDX_FNT_SCFL 12",  // measured when FSG selects it
                          "RDX_FNT_SCFL 11",  // measured again after EES
                          "RDX_FNT_SCFL 7", "RDX_PTX_Write \"A\"", "RDX_FNT_SCFL 8",
                          "RDX_PTX_Write \"B\"", "RDX_FNT_SCFL 12", "RDX_PTX_Write \"CD\"",
                          "RDX_FNT_SCFL 11", "RDX_PTX_Write \"E\""));
  EXPECT_EQ(FilterFields::ps(h.f()).proportional, 1);
  EXPECT_EQ(FilterFields::ps(h.f()).fontBase, 0);
}
