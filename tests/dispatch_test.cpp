// The byte dispatcher: the control table with its flushes, results and log
// lines, undefined controls, the special graphics by code page, the graphic
// character procedure with its line wrap, HT, IT, SO and SI.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "interpreter/control_table.h"
#include "tests/harness.h"

namespace {

using scstest::Ebcdic;
using scstest::Harness;
using scstest::Hex;
using scstest::Options;
using scstest::Quote;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

using enum Step;

// The baseline that tests start from. Later expectations are built on it: one line advance of 205
// gives 349, the next 554.
constexpr int32_t kTop = 144;

// A harness at the top of a page, journal and log emptied.
void AtPageStart(Harness& h, int32_t inlinePos = 0) {
  // The position is set on the document behind the filter, baseline first and inline position
  // second. Forget comes last, so this call doesn't show up in the journal that the test compares.
  RDX_PPS_SetIBPos(FilterFields::doc(h.f()), kTop, inlinePos);
  h.Forget();
}

// Feeds the input through ProcessByte one byte at a time, as the conversion
// loop does; the results in order.
std::vector<Step> Feed(Harness& h) {
  // There is one result per dispatched byte, not per input byte: a control that fetches its own
  // parameters takes them off the input before the next Fetch here. The loop ends only when Fetch
  // fails, so bytes after a kStop or kNextPage would still be dispatched.
  std::vector<Step> results;
  while (h.f().Fetch(1) == 0) results.push_back(h.f().ProcessByte());
  return results;
}

// Places the byte straight in the input's current slot and runs the dispatcher, with no Fetch.
// This lets a test send one more byte after the harness's data are used up, or after it has
// changed the page state.
Step Dispatch(Harness& h, uint8_t b) {
  FilterFields::in(h.f()).cur = b;
  return h.f().ProcessByte();
}

// The length comes from the line's own count, not from a terminator. A first byte still held for a
// pair is not in the count, so it doesn't appear in the text.
std::string Text(const LineBuffer& line) {
  return std::string(reinterpret_cast<const char*>(LineFields::chars(line)),
                     LineFields::count(line));
}

// The format must take exactly one integer. Output beyond the 32-byte buffer is cut by snprintf.
std::string HexLog(const char* format, int v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// Counts whole-line matches, not substrings, so a write of "AB" is not taken for a write of "A".
size_t Count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// --- the control table ----------------------------------------------------------

TEST(ControlTable, DefinesExactlyThe28ControlsAndNothingElseBelow0x40) {
  // These 36 codes and the 28 defined ones fill the 64 values below 0x40. A control added to the
  // table must leave this list, and the count below must rise with it.
  const std::vector<int> undefined = {0x01, 0x02, 0x04, 0x07, 0x08, 0x0B, 0x10, 0x11, 0x12,
                                      0x13, 0x14, 0x17, 0x18, 0x19, 0x1B, 0x1C, 0x1D, 0x1F,
                                      0x20, 0x21, 0x22, 0x24, 0x26, 0x27, 0x29, 0x2C, 0x2D,
                                      0x2E, 0x30, 0x31, 0x32, 0x37, 0x3B, 0x3C, 0x3D, 0x3E};
  int defined = 0;
  for (int b = 0; b < 0x40; ++b) {
    const scs::ControlRow* row = scs::ControlAt(static_cast<uint8_t>(b));
    const bool isUndefined = std::find(undefined.begin(), undefined.end(), b) != undefined.end();
    EXPECT_EQ(row == nullptr, isUndefined) << std::hex << b;
    if (row != nullptr) {
      // The row must carry the code it was looked up by, which catches a row that sits in the
      // wrong place in the table.
      EXPECT_EQ(row->code, b);
      ++defined;
    }
  }
  EXPECT_EQ(defined, 28);
  // From 0x40 up the lookup must give no row, as those bytes are graphics and not controls.
  for (int b = 0x40; b < 0x100; ++b) EXPECT_EQ(scs::ControlAt(static_cast<uint8_t>(b)), nullptr);
}

// One control's expected behaviour. The mnemonic is compared with the table row as well as being
// used in failure messages, and the first of the bytes is the control code itself.
struct ControlCase {
  const char* mnemonic;
  const char* bytes;  // after a composed "A"
  bool flush;
  Step result;
  const char* log;    // nullptr: logged by the command's own dispatcher
};

// Each control after a composed "A": whether the line is written before the
// handler, the result, and the head line of the log.
TEST(ControlTable, FlushResultAndLogOfEachControl) {
  // One row for each defined control. SA carries two parameter bytes because it consumes them;
  // without them the test would not see a complete command. FF and RFF give kStop here because the
  // harness's page end returns 0 unless told otherwise.
  const ControlCase cases[] = {
      {"NUL", "00", false, kGoOn, "\n---- NUL  "},
      {"ATRN", "03", true, kGoOn, "\n---- ATRN "},
      {"HT", "05", true, kGoOn, "\n---- HT "},
      {"RNL", "06", true, kGoOn, "\n---- RNL "},
      {"SPS", "09", false, kGoOn, "\n---- SPS "},
      {"RPT", "0A", true, kGoOn, "\n---- RPT "},
      {"FF", "0C", true, kStop, "\n---- FF "},
      {"CR", "0D", true, kGoOn, "\n---- CR "},
      {"SO", "0E", false, kGoOn, "\n---- SO "},
      {"SI", "0F", false, kGoOn, "\n---- SI "},
      {"NL", "15", true, kGoOn, "\n---- NL "},
      {"BS", "16", true, kGoOn, "\n---- BS "},
      {"UBS", "1A", true, kGoOn, "\n---- UBS "},
      {"IRS", "1E", true, kGoOn, "\n---- IRS "},
      {"WUS", "23", false, kGoOn, "\n---- WUS "},
      {"LF", "25", true, kGoOn, "\n---- LF "},
      {"SA", "28 01 02", true, kGoOn, "\n---- SA "},
      {"SW", "2A", false, kGoOn, "\n---- SW "},
      {"CSP", "2B", false, kGoOn, nullptr},
      {"BEL", "2F", true, kGoOn, "\n---- BEL "},
      {"IRT", "33", true, kGoOn, "\n---- IRT "},
      {"PP", "34", true, kGoOn, nullptr},
      {"TRN", "35", true, kGoOn, "\n---- TRN "},
      {"NBS", "36", true, kGoOn, "\n---- NBS "},
      {"SBS", "38", false, kGoOn, "\n---- SBS"},
      {"IT", "39", true, kGoOn, "\n---- IT "},
      {"RFF", "3A", true, kStop, "\n---- RFF "},
      {"SUB", "3F", false, kGoOn, "\n---- SUB "},
  };
  for (const ControlCase& c : cases) {
    const std::string bytes = Hex(c.bytes);
    const scs::ControlRow* row = scs::ControlAt(static_cast<uint8_t>(bytes[0]));
    // Fatal, because the next line reads through the row.
    ASSERT_NE(row, nullptr) << c.mnemonic;
    EXPECT_STREQ(row->mnemonic, c.mnemonic);

    Harness h(Ebcdic("A") + bytes);
    AtPageStart(h);
    const std::vector<Step> results = Feed(h);
    // One result for the "A" and one for the control. A third would mean that a parameter byte was
    // left over and dispatched by itself. It is fatal because results[1] is read next.
    ASSERT_EQ(results.size(), 2u) << c.mnemonic << ": the control consumed its parameters";
    EXPECT_EQ(results[1], c.result) << c.mnemonic;
    // The only text composed before the control is "A", so a write of exactly that string shows
    // the flush, and its absence shows that the line was kept.
    const bool written = Count(h.Lines("RDX_PTX_Write"), "RDX_PTX_Write \"A\"") == 1;
    EXPECT_EQ(written, c.flush) << c.mnemonic;
    if (c.flush) {
      EXPECT_EQ(LineFields::count(FilterFields::line(h.f())), 0) << c.mnemonic;
    } else {
      // Only the first slot is checked, since a control that doesn't flush may add something of
      // its own: SUB, for instance, leaves "A-".
      EXPECT_EQ(LineFields::chars(FilterFields::line(h.f()))[0], 'A')
          << c.mnemonic << ": the line is still composed";
    }
    if (c.log != nullptr) {
      EXPECT_THAT(h.log(), HasSubstr(c.log)) << c.mnemonic;
      if (c.flush) {
        // If no Draw was logged, find gives npos, which is less than nothing, so a missing flush
        // fails this check too.
        EXPECT_LT(h.log().find("\n---- Draw("), h.log().find(c.log))
            << c.mnemonic << ": the flush comes before the handler";
      }
    }
  }
}

// The builder's answer to RDX_PAG_End decides the result. With 1 the handler resets the page state
// and returns kNextPage; with 0 it returns kStop and leaves the line number as it was.
TEST(ControlTable, PageEndsReportWhetherTheNextPageBeginsInThisCall) {
  for (const char* code : {"0C", "3A"}) {
    Harness go(Hex(code), Options{.pageEndResult = 1});
    FilterFields::ps(go.f()).lineNo = 7;
    // A non-zero grid count tells the two controls apart: FF sets it to 0, RFF leaves it at 3.
    FilterFields::ps(go.f()).dglCount = 3;
    EXPECT_THAT(Feed(go), ElementsAre(kNextPage)) << code;
    EXPECT_EQ(FilterFields::ps(go.f()).lineNo, 0) << code;
    EXPECT_EQ(FilterFields::ps(go.f()).dglCount, std::string(code) == "0C" ? 0 : 3)
        << "RFF keeps the grid count";

    Harness stop(Hex(code));
    FilterFields::ps(stop.f()).lineNo = 7;
    EXPECT_THAT(Feed(stop), ElementsAre(kStop)) << code;
    EXPECT_EQ(FilterFields::ps(stop.f()).lineNo, 7) << code << ": unchanged when the builder stops";
    EXPECT_THAT(stop.Lines("RDX_PAG_End"), ElementsAre("RDX_PAG_End -> 0"));
  }
}

// A control and the exact calls it should make on the page. An empty list means that the position
// must not change at all.
struct MoveCase {
  const char* name;
  const char* bytes;
  std::vector<std::string> output;  // the page-changing calls
};

TEST(ControlTable, PositionControls) {
  // The page state set below has x at 720 and the left margin at 288, so the AMI value shows which
  // of them a control returns to. Backspaces are relative: one character is 144, while UBS moves
  // 24, which is 1440 / 60. A line advance is 205.
  const MoveCase cases[] = {
      {"BS", "16", {"RDX_PPS_RMI -144"}},
      {"NBS", "36", {"RDX_PPS_RMI -144"}},
      {"UBS backs up 1/60 inch whatever the pitch", "1A", {"RDX_PPS_RMI -24"}},
      {"CR returns to x", "0D", {"RDX_PPS_AMI 720"}},
      {"NL", "15", {"RDX_PPS_AMI 720", "RDX_PPS_RMB 205"}},
      {"IRS", "1E", {"RDX_PPS_AMI 720", "RDX_PPS_RMB 205"}},
      {"LF", "25", {"RDX_PPS_AMI 720", "RDX_PPS_RMB 205"}},
      {"RNL keeps x", "06", {"RDX_PPS_AMI 720", "RDX_PPS_RMB 205"}},
      {"IRT returns to the left margin", "33", {"RDX_PPS_AMI 288", "RDX_PPS_RMB 205"}},
      {"ATRN, TRN, RPT, BEL, NUL, SW do nothing", "03 35 0A 2F 00 2A", {}},
  };
  for (const MoveCase& c : cases) {
    Harness h(Hex(c.bytes));
    FilterFields::ps(h.f()).x = 720;
    FilterFields::ps(h.f()).leftMargin = 288;
    FilterFields::ps(h.f()).lineNo = 4;
    FilterFields::ps(h.f()).indent = 2;
    FilterFields::ps(h.f()).dglCount = 5;
    // The start position 1000 is neither x nor the left margin. The state is set before this call,
    // and the journal is emptied by it.
    AtPageStart(h, 1000);
    for (Step r : Feed(h)) EXPECT_EQ(r, kGoOn) << c.name;
    EXPECT_EQ(h.Output(), c.output) << c.name;
    // Only the line advances make two calls, one inline and one for the baseline. They must take
    // the line number from 4 to 5; the others must leave it at 4.
    const bool advances = c.output.size() == 2;
    EXPECT_EQ(FilterFields::ps(h.f()).lineNo, advances ? 5 : 4) << c.name;
  }
}

// Checks which state each line end clears. From indent 2, grid count 5, x 720 and left margin 288,
// RNL clears both counters but keeps x, NL clears only the grid count, and IRT clears the indent
// and takes x back to 288. LF, IRS and CR change none of the three.
TEST(ControlTable, LineEndsResetIndentAndGridCountAsEachShould) {
  struct Case {
    const char* code;
    int32_t indent;
    uint16_t dglCount;
    int32_t x;
  };
  const Case cases[] = {
      {"06", 0, 0, 720},    // RNL
      {"15", 2, 0, 720},    // NL
      {"33", 0, 5, 288},    // IRT
      {"25", 2, 5, 720},    // LF
      {"1E", 2, 5, 720},    // IRS
      {"0D", 2, 5, 720},    // CR
  };
  for (const Case& c : cases) {
    Harness h(Hex(c.code));
    FilterFields::ps(h.f()).x = 720;
    FilterFields::ps(h.f()).leftMargin = 288;
    FilterFields::ps(h.f()).indent = 2;
    FilterFields::ps(h.f()).dglCount = 5;
    Feed(h);
    const PageState& ps = FilterFields::ps(h.f());
    EXPECT_EQ(ps.indent, c.indent) << c.code;
    EXPECT_EQ(ps.dglCount, c.dglCount) << c.code;
    EXPECT_EQ(ps.x, c.x) << c.code;
  }
}

// CR writes "AB" and moves back to x without a baseline move, so "C" will be printed over the same
// line. The line number must stay 3, or the page would end too early.
TEST(ControlTable, CarriageReturnKeepsTheLineNumber) {
  Harness h(Ebcdic("AB") + Hex("0D") + Ebcdic("C"));
  FilterFields::ps(h.f()).lineNo = 3;
  AtPageStart(h, 0);
  EXPECT_THAT(Feed(h), ElementsAre(kGoOn, kGoOn, kGoOn, kGoOn));
  EXPECT_EQ(FilterFields::ps(h.f()).lineNo, 3);
  EXPECT_EQ(h.doc().baseline(), kTop);
  EXPECT_EQ(h.doc().inlinePos(), 0) << "back at x; C is still composed";
  EXPECT_EQ(Text(FilterFields::line(h.f())), "C");
}

TEST(ControlTable, LineAdvanceThatEndsThePageIsReported) {
  for (const char* code : {"06", "15", "1E", "25", "33"}) {
    Harness h(Hex(code), Options{.pageEndResult = 1});
    // On the last line of the page, one more advance reaches linesPerPage and ends the page. Each
    // handler must pass that result on: kNextPage when the builder returns 1, kStop when it
    // returns 0.
    FilterFields::ps(h.f()).lineNo = FilterFields::ps(h.f()).linesPerPage - 1;
    EXPECT_THAT(Feed(h), ElementsAre(kNextPage)) << code;
    Harness stop(Hex(code));
    FilterFields::ps(stop.f()).lineNo = FilterFields::ps(stop.f()).linesPerPage - 1;
    EXPECT_THAT(Feed(stop), ElementsAre(kStop)) << code;
  }
}

// C1 and C2 are taken as the parameters, so only SA itself and C3 give results and only "C" is
// composed.
TEST(ControlTable, SetAttributeConsumesExactlyTwoBytes) {
  Harness h(Hex("28 C1 C2 C3"));
  EXPECT_THAT(Feed(h), ElementsAre(kGoOn, kGoOn));
  EXPECT_EQ(Text(FilterFields::line(h.f())), "C");
}

TEST(ControlTable, SetAttributeCutShortConsumesNothing) {
  // Only one byte follows SA: the fetch fails and the byte is read as usual.
  Harness h(Hex("28 C2"));
  EXPECT_THAT(Feed(h), ElementsAre(kGoOn, kGoOn));
  EXPECT_EQ(Text(FilterFields::line(h.f())), "B");
}

// Each control is followed by a letter that it must not swallow. All three flush: 35 writes "A"
// and 0A writes "B", while 03 finds an empty line and writes nothing. "C" has no control after it
// and stays composed.
TEST(ControlTable, TransparentAndRepeatControlsConsumeNoBytes) {
  Harness h(Hex("03 C1 35 C2 0A C3"));
  EXPECT_THAT(Feed(h), ElementsAre(kGoOn, kGoOn, kGoOn, kGoOn, kGoOn, kGoOn));
  EXPECT_THAT(h.Lines("RDX_PTX_Write"), ElementsAre("RDX_PTX_Write \"A\"", "RDX_PTX_Write \"B\""));
  EXPECT_EQ(Text(FilterFields::line(h.f())), "C");
}

// SUB adds its hyphen as a symbol. Symbols don't wrap: on a line with all kLineSlots taken the
// hyphen is dropped, the last letter stays in place and no line advance follows.
TEST(ControlTable, SubstituteAddsAHyphenThatAFullLineLoses) {
  Harness h(Ebcdic("A") + Hex("3F"));
  Feed(h);
  EXPECT_EQ(Text(FilterFields::line(h.f())), "A-");
  Harness full(std::string(kLineSlots, '\xC1') + Hex("3F"));
  EXPECT_EQ(Feed(full).back(), kGoOn);
  EXPECT_EQ(LineFields::count(FilterFields::line(full.f())), kLineSlots);
  EXPECT_EQ(LineFields::chars(FilterFields::line(full.f()))[kLineSlots - 1], 'A');
  EXPECT_THAT(full.Lines("RDX_PPS_RMB"), ElementsAre()) << "no new line for a symbol";
}

// Letters A to D take slots 0 to 3. A shift control marks the slot that the next character will
// fill, so SPS lands on C's slot 2 and SBS on D's slot 3.
TEST(ControlTable, BaselineShiftsAndWordUnderscoreMarkTheLine) {
  Harness h(Ebcdic("AB") + Hex("09") + Ebcdic("C") + Hex("38") + Ebcdic("D") + Hex("23"));
  Feed(h);
  const LineBuffer& line = FilterFields::line(h.f());
  EXPECT_EQ(LineFields::marks(line)[0], MARK_BUS) << "WUS underscores the word ABCD";
  EXPECT_EQ(LineFields::marks(line)[2], MARK_SPS);
  EXPECT_EQ(LineFields::marks(line)[3], MARK_SBS);
  // The end mark goes in slot 4, one past the last character, so the marks need one more entry
  // than the characters in use.
  EXPECT_EQ(LineFields::marks(line)[4], MARK_EUS);
  EXPECT_THAT(h.log(), HasSubstr("\n---- SBS\n---- BeginSUB"));
}

// --- undefined controls ------------------------------------------------------------

TEST(UndefinedControl, IsLoggedAndPrintedWithoutAFlush) {
  Harness h("");
  // The table comes from a harness with the same default options as those in the loop, so its
  // entries give the expected translations.
  const uint16_t* table = FilterFields::ps(h.f()).xlate;
  ASSERT_NE(table, nullptr);
  for (int b = 0; b < 0x40; ++b) {
    if (scs::ControlAt(static_cast<uint8_t>(b)) != nullptr) continue;
    Harness u(Ebcdic("A") + std::string(1, static_cast<char>(b)));
    AtPageStart(u);
    EXPECT_THAT(Feed(u), ElementsAre(kGoOn, kGoOn)) << b;
    EXPECT_THAT(u.log(), HasSubstr(HexLog("\n---- CNTL(%x)", b))) << b;
    EXPECT_THAT(u.Lines("RDX_PTX_Write"), ElementsAre()) << b;
    ASSERT_EQ(LineFields::count(FilterFields::line(u.f())), 2) << b;
    // Table entries are 16 bits wide but a line slot holds one byte, so only the low byte is
    // compared.
    EXPECT_EQ(LineFields::chars(FilterFields::line(u.f()))[1], static_cast<uint8_t>(table[b])) << b;
  }
}

// With shift 1 and sfss 2 a graphic character would get a blank in front. An undefined control
// must skip that blank yet still be held as the first byte of a pair.
TEST(UndefinedControl, GetsNoDoubleByteSpace) {
  Harness h(Hex("01"));
  FilterFields::ps(h.f()).shift = 1;
  FilterFields::ps(h.f()).sfss = 2;
  Feed(h);
  EXPECT_EQ(LineFields::count(FilterFields::line(h.f())), 0);
  EXPECT_EQ(LineFields::pairCount(FilterFields::line(h.f())), 1)
      << "a first byte of a pair, no blank before it";
}

// --- special graphics -----------------------------------------------------------------

enum class Is { kSymbol, kCharacter, kPairByte };

// The symbol and log fields are read only for kSymbol rows; the other rows fill them with 0 and
// nullptr.
struct SpecialCase {
  int32_t codePage;
  bool shifted;
  uint8_t byte;
  Is is;
  uint8_t symbol;
  const char* log;
};

TEST(SpecialGraphics, ByCodePageAndShift) {
  // The same byte changes meaning with the code page. On 875, 423 and 424 the RSP code is 0x74 and
  // 0x41 is a plain character; on 37, 500 and 420 it is 0x41. On 424, 0xE1 is a character too.
  // While shifted, the bytes tried on 37 all become pair bytes, but 875 and 424 still give symbols
  // for 0x60, 0x74 and 0xFF.
  const SpecialCase cases[] = {
      {37, false, 0x41, Is::kSymbol, 0x20, "\n---- RSP "},
      {37, false, 0x74, Is::kCharacter, 0, nullptr},
      {37, false, 0x60, Is::kSymbol, 0x2D, "\n---- RHY "},
      {37, false, 0x6D, Is::kSymbol, 0x5F, "\n---- US "},
      {37, false, 0xCA, Is::kSymbol, 0x2D, "\n---- SHY "},
      {37, false, 0xE1, Is::kSymbol, 0x20, "\n---- NSP "},
      {37, false, 0xFF, Is::kSymbol, 0x55, "\n---- EO "},
      {37, false, 0x42, Is::kCharacter, 0, nullptr},
      {500, false, 0x41, Is::kSymbol, 0x20, "\n---- RSP "},
      {875, false, 0x41, Is::kCharacter, 0, nullptr},
      {875, false, 0x74, Is::kSymbol, 0x20, "\n---- RSP "},
      {875, false, 0xE1, Is::kSymbol, 0x20, "\n---- NSP "},
      {875, false, 0xFF, Is::kSymbol, 0x55, "\n---- EO "},
      {423, false, 0xE1, Is::kSymbol, 0x20, "\n---- NSP "},
      {423, false, 0x74, Is::kSymbol, 0x20, "\n---- RSP "},
      {423, false, 0x41, Is::kCharacter, 0, nullptr},
      {424, false, 0xE1, Is::kCharacter, 0, nullptr},
      {424, false, 0x74, Is::kSymbol, 0x20, "\n---- RSP "},
      {424, false, 0x6D, Is::kSymbol, 0x5F, "\n---- US "},
      {424, false, 0x41, Is::kCharacter, 0, nullptr},
      {420, false, 0x41, Is::kSymbol, 0x20, "\n---- RSP "},
      {420, false, 0xCA, Is::kSymbol, 0x2D, "\n---- SHY "},
      {37, true, 0x41, Is::kPairByte, 0, nullptr},
      {37, true, 0x60, Is::kPairByte, 0, nullptr},
      {37, true, 0x6D, Is::kPairByte, 0, nullptr},
      {37, true, 0xCA, Is::kPairByte, 0, nullptr},
      {37, true, 0xE1, Is::kPairByte, 0, nullptr},
      {37, true, 0xFF, Is::kPairByte, 0, nullptr},
      {875, true, 0x60, Is::kSymbol, 0x2D, "\n---- RHY "},
      {875, true, 0x74, Is::kSymbol, 0x20, "\n---- RSP "},
      {875, true, 0x42, Is::kPairByte, 0, nullptr},
      {424, true, 0xE1, Is::kPairByte, 0, nullptr},
      {424, true, 0xFF, Is::kSymbol, 0x55, "\n---- EO "},
  };
  for (const SpecialCase& c : cases) {
    const std::string name = std::to_string(c.codePage) + (c.shifted ? " shifted " : " ") +
                             HexLog("%02x", c.byte);
    Harness h(std::string(1, static_cast<char>(c.byte)), Options{.codePage = c.codePage});
    // Shift is set directly instead of through SO, so the code page and its table stay those of
    // the case.
    FilterFields::ps(h.f()).shift = c.shifted ? 1 : 0;
    const uint16_t* table = FilterFields::ps(h.f()).xlate;
    ASSERT_NE(table, nullptr) << name;
    // Empties the log so that the checks for absent AddChar and AddSym lines see only this one
    // byte.
    h.Forget();
    EXPECT_THAT(Feed(h), ElementsAre(kGoOn)) << name;
    const LineBuffer& line = FilterFields::line(h.f());
    switch (c.is) {
      case Is::kSymbol:
        // Fatal, because slot 0 is read next and holds nothing meaningful on an empty line.
        ASSERT_EQ(LineFields::count(line), 1) << name;
        EXPECT_EQ(LineFields::chars(line)[0], c.symbol) << name << ": untranslated";
        EXPECT_THAT(h.log(), HasSubstr(c.log)) << name;
        EXPECT_THAT(h.log(), Not(HasSubstr("AddChar"))) << name;
        break;
      case Is::kCharacter:
        ASSERT_EQ(LineFields::count(line), 1) << name;
        EXPECT_EQ(LineFields::chars(line)[0], static_cast<uint8_t>(table[c.byte])) << name;
        EXPECT_THAT(h.log(), Not(HasSubstr("AddSym"))) << name;
        break;
      case Is::kPairByte:
        // A held byte takes no slot yet, so the count stays 0 and only pairCount shows it.
        EXPECT_EQ(LineFields::count(line), 0) << name;
        EXPECT_EQ(LineFields::pairCount(line), 1) << name << ": held as the first byte of a pair";
        EXPECT_THAT(h.log(), Not(HasSubstr("AddSym"))) << name;
        break;
    }
  }
}

// A symbol that finds no room is logged as full and dropped, and the line is neither written nor
// advanced. A graphic character in the same place wraps instead.
TEST(SpecialGraphics, AreLostOnAFullLine) {
  Harness h(std::string(kLineSlots, '\xC1') + Hex("41"));
  const std::vector<Step> results = Feed(h);
  EXPECT_EQ(results.back(), kGoOn);
  EXPECT_EQ(LineFields::count(FilterFields::line(h.f())), kLineSlots);
  EXPECT_THAT(h.log(), HasSubstr("\n---- RSP \n---- AddSym(full)"));
  EXPECT_THAT(h.Lines("RDX_PTX_Write"), ElementsAre());
}

// Shift is tested first, so 420 gives 1 when shifted and 420 when not. Unshifted, the pages 420,
// 864, 1008 and 1046 are returned as their own number, and the others tried give 0. One harness
// serves all cases because the mode is worked out from the page state on each call.
TEST(TextMode, FollowsShiftAndArabicCodePages) {
  struct Case {
    uint16_t shift;
    uint16_t cpgid;
    uint16_t mode;
  };
  const Case cases[] = {{0, 37, 0},     {1, 37, 1},       {1, 420, 1},      {0, 420, 420},
                        {0, 864, 864},  {0, 1008, 1008},  {0, 1046, 1046},  {0, 421, 0},
                        {0, 424, 0},    {0, 0, 0}};
  Harness h("");
  for (const Case& c : cases) {
    PageState& ps = FilterFields::ps(h.f());
    ps.shift = c.shift;
    ps.cpgid = c.cpgid;
    EXPECT_EQ(h.f().GetTextMode(), c.mode) << c.shift << " " << c.cpgid;
  }
}

// --- graphic characters and the line wrap ----------------------------------------------

TEST(GraphicCharacter, AddsTheTranslatedByteAndAsksTheCountry) {
  Harness h(Ebcdic("A"), Options{.country = 44});
  AtPageStart(h);
  EXPECT_THAT(Feed(h), ElementsAre(kGoOn));
  EXPECT_EQ(Text(FilterFields::line(h.f())), "A");
  EXPECT_THAT(h.Lines(), ElementsAre("RDX_GetCountryCode -> 44"));
}

TEST(GraphicCharacter, FullLineIsWrittenWhereItWasComposedAndTheCharacterStartsTheNext) {
  Harness h(std::string(kLineSlots, '\xC1') + Ebcdic("B"));
  AtPageStart(h);
  const std::vector<Step> results = Feed(h);
  // The wrap takes place inside the dispatch of "B", so it adds no result: kLineSlots letters and
  // one "B".
  EXPECT_EQ(results.size(), kLineSlots + 1u);
  EXPECT_TRUE(std::all_of(results.begin(), results.end(), [](Step r) { return r == kGoOn; }));
  const std::string full = "RDX_PTX_Write " + Quote(std::string(kLineSlots, 'A'));
  // The order matters: style, font and encoding are set, then the position where the line began,
  // then the text, and only then the return to x and the advance of 205.
  EXPECT_THAT(h.Output(), ElementsAre("RDX_PTX_SVI 0", "RDX_PTX_SIA 0", "RDX_PTX_SetTextColor 0",
                                      "RDX_FNT_SCFL 9", "RDX_SetEncoding 2",
                                      "RDX_PPS_SetIBPos 144 0", full, "RDX_PPS_AMI 0",
                                      "RDX_PPS_RMB 205"));
  EXPECT_EQ(Text(FilterFields::line(h.f())), "B");
  EXPECT_EQ(FilterFields::ps(h.f()).lineNo, 1);
  EXPECT_EQ(h.doc().baseline(), kTop + 205);
}

// The wrap happens on the last line of the page, so its line advance ends the page. The character
// that caused it must be added after that, whatever the builder answered, or it would be lost
// between two pages.
TEST(GraphicCharacter, WrapThatEndsThePageReportsIt) {
  const std::string bytes = std::string(kLineSlots, '\xC1') + Ebcdic("B");
  Harness go(bytes, Options{.pageEndResult = 1});
  FilterFields::ps(go.f()).lineNo = FilterFields::ps(go.f()).linesPerPage - 1;
  AtPageStart(go);
  EXPECT_EQ(Feed(go).back(), kNextPage);
  EXPECT_EQ(Text(FilterFields::line(go.f())), "B") << "the character starts the next page";

  Harness stop(bytes);
  FilterFields::ps(stop.f()).lineNo = FilterFields::ps(stop.f()).linesPerPage - 1;
  AtPageStart(stop);
  EXPECT_EQ(Feed(stop).back(), kStop);
  EXPECT_EQ(Text(FilterFields::line(stop.f())), "B")
      << "the character waits for the next call's page";
  const std::vector<std::string> out = stop.Output();
  // Fatal, as it guards the index from the end of the list.
  ASSERT_GE(out.size(), 2u);
  // The page end must be the last call. Together with the count below, this shows that the full
  // line was written once, before the page ended.
  EXPECT_EQ(out[out.size() - 1], "RDX_PAG_End -> 0");
  EXPECT_EQ(Count(out, "RDX_PTX_Write " + Quote(std::string(kLineSlots, 'A'))), 1u)
      << "the full line reached its page before it ended";
}

// The first byte adds a blank and is held; the second adds another blank and then completes the
// pair, which takes two slots. That makes 4 slots with both blanks in front, not one before each
// half.
TEST(GraphicCharacter, DoubleByteSpacingPutsABlankBeforeEachByteWhileShiftedOut) {
  Harness h(Hex("45 41"));
  FilterFields::ps(h.f()).shift = 1;
  FilterFields::ps(h.f()).sfss = 2;
  Feed(h);
  ASSERT_EQ(LineFields::count(FilterFields::line(h.f())), 4);
  EXPECT_EQ(LineFields::chars(FilterFields::line(h.f()))[0], 0x20);
  EXPECT_EQ(LineFields::chars(FilterFields::line(h.f()))[1], 0x20);

  // Uses 0x42 as the second byte, since 0x41 unshifted is the RSP symbol and would put a blank in
  // the line by itself.
  Harness single(Hex("45 42"));
  FilterFields::ps(single.f()).sfss = 2;
  Feed(single);
  EXPECT_EQ(Text(FilterFields::line(single.f())).find(' '), std::string::npos)
      << "not while shifted in";

  // 0xE1 on 424 reaches the character path from the special graphics, past the step that adds the
  // blank, so only the held byte remains.
  Harness hebrew(Hex("E1"), Options{.codePage = 424});
  FilterFields::ps(hebrew.f()).shift = 1;
  FilterFields::ps(hebrew.f()).sfss = 2;
  Feed(hebrew);
  EXPECT_EQ(LineFields::count(FilterFields::line(hebrew.f())), 0)
      << "424's 0xE1 is a character without the blank";
  EXPECT_EQ(LineFields::pairCount(FilterFields::line(hebrew.f())), 1);
}

TEST(GraphicCharacter, DoubleByteSpaceIsNotRepeatedOnTheNewLine) {
  Harness h(std::string(kLineSlots - 2, '\xC1'));
  Feed(h);  // 510 letters
  // Shift is turned on only after the letters are in, as they must go in as single bytes.
  FilterFields::ps(h.f()).shift = 1;
  FilterFields::ps(h.f()).sfss = 2;
  AtPageStart(h, 0);
  // The blank takes slot 511; the first byte needs two slots and wraps.
  EXPECT_EQ(Dispatch(h, 0x45), kGoOn);
  EXPECT_EQ(LineFields::count(FilterFields::line(h.f())), 0);
  EXPECT_EQ(LineFields::pairCount(FilterFields::line(h.f())), 1);
  const std::vector<std::string> writes = h.Lines("RDX_PTX_Write");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], "RDX_PTX_Write " + Quote(std::string(kLineSlots - 2, 'A') + " "))
      << "the blank stays on the full line";
}

// --- HT ------------------------------------------------------------------------------------

std::vector<uint32_t> LastStopOnly(uint32_t stop) {
  std::vector<uint32_t> stops(kTabStops, 0);
  stops.back() = stop;
  return stops;
}

// tabUnits 0 means that stops are columns counted from the left margin, 1 that they are distances
// from it. The log text gives the index of the stop, from 0, and its value.
struct TabCase {
  const char* name;
  uint32_t tabUnits;
  int32_t leftMargin;
  std::vector<uint32_t> stops;
  int32_t from;
  int32_t to;
  const char* log;  // the stop found; nullptr none
};

TEST(HorizontalTab, MovesToTheFirstStopBeyond) {
  // HT first moves one character right, then looks for a stop strictly beyond. From 1440 that
  // gives 1584, column 11, so stop 20 is taken at 20 * 144 = 2880. From 2880 no stop lies beyond
  // and the tab ends at 3024. With distances, 0 moves to 144, which equals the first stop, so 288
  // is taken. A point left of the margin counts as a very large distance, so no stop is found.
  const TabCase cases[] = {
      {"column 1 finds stop 10", 0, 0, {10, 20}, 0, 1440, "(0, 10)"},
      {"column 11 finds stop 20", 0, 0, {10, 20}, 1440, 2880, "(1, 20)"},
      {"no stop beyond: one character", 0, 0, {10, 20}, 2880, 3024, nullptr},
      {"columns from the left margin", 0, 720, {10}, 720, 2160, "(0, 10)"},
      {"unset stops are passed over", 0, 0, {10, 0, 20}, 1440, 2880, "(2, 20)"},
      {"the 24th stop counts", 0, 0, LastStopOnly(30), 0, 4320, "(23, 30)"},
      {"distances", 1, 2160, {720}, 2160, 2880, "(0, 720)"},
      {"distance equal to a stop goes on", 1, 0, {144, 288}, 0, 288, "(1, 288)"},
      {"left of the margin is far right", 0, 2160, {10}, 0, 144, nullptr},
  };
  for (const TabCase& c : cases) {
    Harness h(Hex("05"));
    PageState& ps = FilterFields::ps(h.f());
    ps.tabUnits = c.tabUnits;
    ps.leftMargin = c.leftMargin;
    // Copies only the stops given; the rest of the array keeps the harness's values.
    std::copy(c.stops.begin(), c.stops.end(), ps.tabs);
    const int32_t x = ps.x;
    AtPageStart(h, c.from);
    EXPECT_THAT(Feed(h), ElementsAre(kGoOn)) << c.name;
    const int32_t to = c.to;
    EXPECT_EQ(h.doc().inlinePos(), to) << c.name;
    EXPECT_EQ(h.doc().baseline(), kTop) << c.name;
    // The absolute position is set even when no stop was found, then to the point one character
    // right.
    EXPECT_THAT(h.Output(), Contains("RDX_PPS_SetIBPos 144 " + std::to_string(to))) << c.name;
    // The move right is the first call, as the flush of an empty line writes nothing.
    EXPECT_EQ(h.Output().front(), "RDX_PPS_RMI 144") << c.name;
    if (c.log != nullptr)
      EXPECT_THAT(h.log(), HasSubstr(std::string("\n---- HT ") + c.log)) << c.name;
    else
      EXPECT_THAT(h.log(), Not(HasSubstr("\n---- HT ("))) << c.name;
    EXPECT_EQ(ps.x, x) << "HT leaves x";
    EXPECT_EQ(ps.indent, 0) << "and the indent";
  }
}

TEST(HorizontalTab, ColumnIsCutToSixteenBits) {
  // 65536 columns from the margin is column 0 again, so stop 5 lies beyond.
  Harness h(Hex("05"));
  PageState& ps = FilterFields::ps(h.f());
  // A width of 1 makes each unit a column, so the step right from 65535 is a single unit and the
  // stop at 5 lies at position 5.
  ps.charWidth = 1;
  ps.tabs[0] = 5;
  AtPageStart(h, 65535);  // one character right: 65536
  Feed(h);
  EXPECT_EQ(h.doc().inlinePos(), 5);
}

// The column is a distance divided by the character width, so a width of 0 must not reach that
// division. The step right is 0 as well, and the position stays at 500.
TEST(HorizontalTab, ZeroCharacterWidthFindsNoColumn) {
  Harness h(Hex("05"));
  FilterFields::ps(h.f()).charWidth = 0;
  FilterFields::ps(h.f()).tabs[0] = 10;
  AtPageStart(h, 500);
  EXPECT_THAT(Feed(h), ElementsAre(kGoOn));
  EXPECT_EQ(h.doc().inlinePos(), 500);
}

// "AB" must be on the page before HT reads the position: 2 * 144 for the text plus 144 for the
// step gives 432, column 3. Without the flush first, the tab would be measured from the start of
// the line.
TEST(HorizontalTab, WritesTheLineFirst) {
  Harness h(Ebcdic("AB") + Hex("05") + Ebcdic("C"));
  FilterFields::ps(h.f()).tabs[0] = 10;
  AtPageStart(h);
  Feed(h);
  EXPECT_THAT(h.Lines("RDX_PTX_Write"), ElementsAre("RDX_PTX_Write \"AB\""));
  EXPECT_THAT(h.Lines("RDX_PPS_GetIBPos"), Contains("RDX_PPS_GetIBPos -> 144 432"))
      << "after AB and one character right";
  EXPECT_EQ(h.doc().inlinePos(), 1440);
}

// --- IT ----------------------------------------------------------------------------------------

TEST(IndentTab, MovesXToTheNextStopForEveryFollowingLine) {
  Harness h(Hex("39 39"));
  PageState& ps = FilterFields::ps(h.f());
  ps.tabs[0] = 5;
  ps.tabs[1] = 10;
  AtPageStart(h);
  EXPECT_THAT(Feed(h), ElementsAre(kGoOn, kGoOn));
  EXPECT_EQ(ps.x, 1440);
  EXPECT_EQ(ps.indent, 2);
  EXPECT_THAT(h.log(), HasSubstr("\n---- IT (1,CM=720)"));
  EXPECT_THAT(h.log(), HasSubstr("\n---- IT (2,CM=1440)"));
  EXPECT_THAT(h.Output(), ElementsAre("RDX_PPS_AMI 720", "RDX_PPS_AMI 1440"));
}

// Stop 1 is a distance from the margin: 2160 + 720 = 2880. Stop 2 is unset, so that level adds one
// character to the x reached so far.
TEST(IndentTab, DistanceStopsAndUnsetStops) {
  Harness h(Hex("39 39"));
  PageState& ps = FilterFields::ps(h.f());
  ps.tabUnits = 1;
  ps.leftMargin = 2160;
  ps.x = 2160;
  ps.tabs[0] = 720;
  Feed(h);
  EXPECT_EQ(ps.x, 2880 + 144) << "stop 1 at 2880, stop 2 unset: one character on";
}

// Levels 1 to 24 all lead to column 1, x 144. Levels 25 and 26 have no stop and add 144 each,
// ending at 432, while the indent goes on counting to 26.
TEST(IndentTab, LevelsBeyondTheTwentyFourStopsMoveOneCharacter) {
  Harness h(std::string(kTabStops + 2, '\x39'));
  PageState& ps = FilterFields::ps(h.f());
  for (uint32_t& stop : ps.tabs) stop = 1;  // every stop set, all at column 1
  // The field after the stops is non-zero, so a read past them would show.
  ps.mode = 1;
  ps.x = 0;
  Feed(h);
  EXPECT_EQ(ps.indent, kTabStops + 2);
  EXPECT_EQ(ps.x, 144 + 2 * 144) << "stop 24 at column 1, then one character each";
  EXPECT_THAT(h.log(), HasSubstr("(26,CM=432)"));
}

TEST(IndentTab, RequiredNewLineKeepsTheIndentIndexReturnDropsIt) {
  // The closing NL is there to flush "A", so that the place where it was written appears in the
  // journal. RNL sets the indent count to 0 but leaves x at 720; IRT below takes x back to the
  // margin, 288.
  Harness rnl(Hex("39 06") + Ebcdic("A") + Hex("15"));
  FilterFields::ps(rnl.f()).tabs[0] = 5;
  AtPageStart(rnl);
  Feed(rnl);
  EXPECT_EQ(FilterFields::ps(rnl.f()).x, 720);
  EXPECT_EQ(FilterFields::ps(rnl.f()).indent, 0);
  EXPECT_THAT(rnl.Output(), Contains("RDX_PPS_SetIBPos 349 720")) << "A written indented";

  Harness irt(Hex("39 33") + Ebcdic("A") + Hex("15"));
  FilterFields::ps(irt.f()).tabs[0] = 5;
  FilterFields::ps(irt.f()).leftMargin = 288;
  AtPageStart(irt);
  Feed(irt);
  EXPECT_EQ(FilterFields::ps(irt.f()).x, 288);
  EXPECT_THAT(irt.Output(), Contains("RDX_PPS_SetIBPos 349 288"));
}

// --- SO and SI -----------------------------------------------------------------------------

TEST(ShiftOutIn, BlanksShownAtTheShiftsFollowSoSpaces) {
  struct Case {
    uint16_t soSpaces;
    int atSO;
    int atSI;
  };
  // A value of 1 adds one blank at SO and one at SI, and 2 adds none at SO and two at SI. The
  // other values tried add nothing.
  const Case cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 0, 2}, {3, 0, 0}, {0xFFFF, 0, 0}};
  for (const Case& c : cases) {
    Harness h(Ebcdic("A") + Hex("0E"));
    FilterFields::ps(h.f()).soSpaces = c.soSpaces;
    AtPageStart(h);
    EXPECT_THAT(Feed(h), ElementsAre(kGoOn, kGoOn));
    EXPECT_EQ(Text(FilterFields::line(h.f())), "A" + std::string(c.atSO, ' ')) << c.soSpaces;
    EXPECT_EQ(FilterFields::ps(h.f()).shift, 1);
    // The input is used up by now, so SI is placed in the current slot by hand.
    FilterFields::in(h.f()).cur = 0x0F;
    EXPECT_EQ(h.f().ProcessByte(), kGoOn);
    EXPECT_EQ(Text(FilterFields::line(h.f())), "A" + std::string(c.atSO + c.atSI, ' '))
        << c.soSpaces;
    EXPECT_EQ(FilterFields::ps(h.f()).shift, 0);
    EXPECT_THAT(h.Lines("RDX_PTX_Write"), ElementsAre()) << "SO and SI do not flush";
  }
}

// SO adds its blank before it changes the shift and selects a font. Font 9 is set on the line
// first, and the blank's slot must still carry it; in the other order it would take the new font.
TEST(ShiftOutIn, BlanksGoInBeforeTheShiftInTheOldFont) {
  Harness h(Hex("0E"), Options{.country = 82});
  FilterFields::line(h.f()).SetCurrentFont(9, 144, 120, FilterFields::ps(h.f()).xlate);
  h.Forget();
  Feed(h);
  EXPECT_EQ(LineFields::slotFont(FilterFields::line(h.f()))[0], 9);
  EXPECT_LT(h.log().find("\n---- AddSym( ,1)"), h.log().find("\n---- SO "));
}

TEST(ShiftOutIn, CodePagesByCountry) {
  struct Case {
    int32_t country;
    int32_t codePage;
    uint16_t afterSO;
    uint16_t afterSI;
  };
  // In country 81 both 1027 and 290 lead to 300, and SI must return to the one it came from, so
  // the double-byte page alone is not enough to find the way back. Country 1 has no pair and keeps
  // its page through both shifts.
  const Case cases[] = {
      {81, 1027, 300, 1027}, {81, 290, 300, 290}, {82, 833, 834, 833},
      {88, 37, 835, 37},     {86, 836, 837, 836}, {1, 37, 37, 37},
      {1, 500, 500, 500},
  };
  for (const Case& c : cases) {
    Harness h(Hex("0E"), Options{.country = c.country, .codePage = c.codePage});
    FilterFields::ps(h.f()).cpgid = static_cast<uint16_t>(c.codePage);
    h.Forget();
    Feed(h);
    EXPECT_EQ(FilterFields::ps(h.f()).cpgid, c.afterSO) << c.country;
    EXPECT_THAT(h.Lines("RDX_FNT_GetXlate"), Contains("RDX_FNT_GetXlate " + std::to_string(c.afterSO)))
        << c.country << ": SetFnt(0) follows";
    // The line buffer must hold the same table pointer as the page state, or the characters that
    // follow would be translated with the old page's table.
    EXPECT_EQ(LineFields::curXlate(FilterFields::line(h.f())), FilterFields::ps(h.f()).xlate);
    // Emptied again so that the lookup found below is SI's own. For a page that doesn't change,
    // SO's lookup would otherwise satisfy the check.
    h.Forget();
    FilterFields::in(h.f()).cur = 0x0F;
    h.f().ProcessByte();
    EXPECT_EQ(FilterFields::ps(h.f()).cpgid, c.afterSI) << c.country;
    EXPECT_THAT(h.Lines("RDX_FNT_GetXlate"), Contains("RDX_FNT_GetXlate " + std::to_string(c.afterSI)))
        << c.country;
  }
}

TEST(ShiftOutIn, CountryIsAskedOncePerPairTried) {
  auto asked = [](int32_t country) {
    Harness h(Hex("0E"), Options{.country = country});
    h.Forget();
    Feed(h);
    return h.Lines("RDX_GetCountryCode").size();
  };
  // Country 1 is tested against all four pairs, 82 against two; the font
  // selection that follows asks the same number of times in both.
  EXPECT_EQ(asked(1), asked(82) + 2);
  EXPECT_EQ(asked(1), asked(81) + 3);
}

// --- a report, end to end ---------------------------------------------------------------------

TEST(Dispatch, SmallReportIsConvertedLineByLine) {
  // Each line tries a different mix of controls. BS brings the position back from 144 to 0 so that
  // Y prints over X, and CR followed by LF returns to x twice but advances only once.
  const std::string report =
      Ebcdic("SALES") + Hex("15") +                                   // NL
      Ebcdic("ITEM") + Hex("05") + Ebcdic("QTY") + Hex("15") +        // HT to column 10
      Ebcdic("BOLTS") + Hex("05") + Ebcdic("12") + Hex("23 15") +     // WUS underscores 12
      Ebcdic("X") + Hex("16") + Ebcdic("Y") + Hex("0D 25") +          // BS overprints, CR LF
      Ebcdic("END") + Hex("0C");                                      // FF
  Harness h(report);
  // Stop 10 lies at 1440. It is set before the conversion starts, since the data contain no
  // control that sets tabs.
  FilterFields::ps(h.f()).tabs[0] = 10;
  h.Forget();
  EXPECT_EQ(h.ConvertAll(), 1);
  // Every line is written after the same five calls.
  const char* kSVI = "RDX_PTX_SVI 0";
  const char* kSIA = "RDX_PTX_SIA 0";
  const char* kColor = "RDX_PTX_SetTextColor 0";
  const char* kFont = "RDX_FNT_SCFL 9";
  const char* kEncoding = "RDX_SetEncoding 2";
  // Compares the whole journal in order, so any added, missing or moved call fails. Baselines go
  // up by 205: 144, 349, 554, 759, 964. The underscore is drawn at 554 + 17 = 571, 288 wide for
  // two characters, and the position then returns to 554 and 1440 + 288 = 1728.
  EXPECT_THAT(
      h.Output(),
      ElementsAre(
          "RDX_DOC_Begin", "RDX_PAG_Begin 0", "RDX_MED_SetOrigin 60 60", kColor,
          "RDX_PPS_SetIBPos 144 0", kSVI, kSIA,
          // SALES NL
          kSVI, kSIA, kColor, kFont, kEncoding, "RDX_PPS_SetIBPos 144 0",
          "RDX_PTX_Write \"SALES\"", "RDX_PPS_AMI 0", "RDX_PPS_RMB 205",
          // ITEM HT: one character right to 720 is column 5, stop 10 is at 1440
          kSVI, kSIA, kColor, kFont, kEncoding, "RDX_PPS_SetIBPos 349 0",
          "RDX_PTX_Write \"ITEM\"", "RDX_PPS_RMI 144", "RDX_PPS_SetIBPos 349 1440",
          // QTY NL
          kSVI, kSIA, kColor, kFont, kEncoding, "RDX_PPS_SetIBPos 349 1440",
          "RDX_PTX_Write \"QTY\"", "RDX_PPS_AMI 0", "RDX_PPS_RMB 205",
          // BOLTS HT
          kSVI, kSIA, kColor, kFont, kEncoding, "RDX_PPS_SetIBPos 554 0",
          "RDX_PTX_Write \"BOLTS\"", "RDX_PPS_RMI 144", "RDX_PPS_SetIBPos 554 1440",
          // 12 WUS NL: one run, the rule 120 / 7 = 17 below it, back after the run
          kSVI, kSIA, kColor, kFont, kEncoding, "RDX_PPS_SetIBPos 554 1440",
          "RDX_PPS_SetIBPos 554 1440", "RDX_PTX_Write \"12\"", "RDX_PPS_SetIBPos 571 1440",
          "RDX_BOX_SetXExt 288", "RDX_BOX_SetYExt 2", "RDX_BOX_WriteRct",
          "RDX_PPS_SetIBPos 554 1728", "RDX_PPS_SetIBPos 554 1728", "RDX_PPS_AMI 0",
          "RDX_PPS_RMB 205",
          // X BS Y CR LF: the empty line before LF writes nothing
          kSVI, kSIA, kColor, kFont, kEncoding, "RDX_PPS_SetIBPos 759 0", "RDX_PTX_Write \"X\"",
          "RDX_PPS_RMI -144", kSVI, kSIA, kColor, kFont, kEncoding, "RDX_PPS_SetIBPos 759 0",
          "RDX_PTX_Write \"Y\"", "RDX_PPS_AMI 0", "RDX_PPS_AMI 0", "RDX_PPS_RMB 205",
          // END FF, and the data are done
          kSVI, kSIA, kColor, kFont, kEncoding, "RDX_PPS_SetIBPos 964 0",
          "RDX_PTX_Write \"END\"", "RDX_PAG_End -> 0", "RDX_DOC_End"));
}

}  // namespace
