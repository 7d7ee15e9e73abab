// The line flush and justification: the decision on the bytes that follow,
// the right edge, the blank width and character spacing with their limits,
// and the mixed line written in runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

using scstest::Compose;
using scstest::FreshLine;
using scstest::Harness;
using scstest::IdentityTable;
using scstest::Hex;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The calls a non-empty Justify records first, in this order: both spacings back to 0, then the
// colour and font 9. The full call lists expected below begin with them, so a new or reordered
// call at the start of Justify shows up in each of those comparisons.
const std::vector<std::string> kJustifyStart = {"RDX_PTX_SVI 0", "RDX_PTX_SIA 0",
                                                "RDX_PTX_SetTextColor 0", "RDX_FNT_SCFL 9"};

// Keeps the order of the parts, because the result is compared as one sequence of calls.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// --- the flush decision -------------------------------------------------------------

struct DecisionCase {
  const char* name;
  // The byte that ended the line. The test stores it as the reader's current byte, as if it had
  // just been consumed.
  uint8_t cur;
  const char* next;  // the input that follows, not yet consumed
  bool justified;
};

// The same line "AB CD" is flushed for each case, and the log tells which way it went. The byte
// judged is normally the one right after cur. A CR followed by LF looks one byte further: 0D 25 15
// sees the NL and draws, while 25 25 15 stops at the second LF and justifies.
TEST(FlushLine, JustifiesWhileTheParagraphGoesOn) {
  const DecisionCase cases[] = {
      {"NL then NL ends the paragraph", 0x15, "15 C1", false},
      {"NL then a character", 0x15, "C1", true},
      {"NL then a set-font command", 0x15, "2B D1 03 81 00", true},
      {"NL then another CSP class", 0x15, "2B D2 04 15 00F0", false},
      {"CSP at the very end", 0x15, "2B", false},
      {"NL then LF", 0x15, "25", true},
      {"NL then SBS", 0x15, "38 C1", true},
      {"NL then SPS", 0x15, "09 C1", true},
      {"NL then FF", 0x15, "0C", false},
      {"NL then a blank", 0x15, "40", true},
      {"NL then the last byte value", 0x15, "FF", true},
      {"NL then NUL", 0x15, "00 C1", false},
      {"CR LF judged after the LF: a character", 0x0D, "25 C1", true},
      {"CR LF judged after the LF: NL", 0x0D, "25 15", false},
      {"CR LF judged after the LF: set font", 0x0D, "25 2B D1", true},
      {"CR LF at the end of the data", 0x0D, "25", false},
      {"CR then a character", 0x0D, "C1", true},
      {"LF then LF is judged on the first", 0x25, "25 15", true},
      {"end of the data", 0x15, "", false},
  };
  for (const DecisionCase& c : cases) {
    // The bytes that follow are the whole input, so an empty string puts the flush at the end of
    // the data.
    Harness h(Hex(c.next));
    FilterFields::ps(h.f()).justify = 1;
    FilterFields::ps(h.f()).justifyPct = 100;
    LineBuffer& line = FreshLine(h);
    Compose(line, "AB CD");
    RDX_PPS_SetIBPos(FilterFields::doc(h.f()), 144, 0);
    // Set-up writes to the log as well; dropping it here leaves only what FlushLine writes for the
    // searches below.
    h.Forget();
    FilterFields::in(h.f()).cur = c.cur;
    EXPECT_EQ(h.f().FlushLine(), Step::kGoOn);
    // Justify and Draw exclude each other, so this check and the next one use opposite conditions
    // on the same flag.
    EXPECT_EQ(h.log().find("\n---- Justify(") != std::string::npos, c.justified) << c.name;
    EXPECT_EQ(h.log().find("\n---- Draw(") != std::string::npos, !c.justified) << c.name;
    EXPECT_EQ(LineFields::count(line), 0) << c.name;
    // The read pointer still stands at the start of the buffer. If the look-ahead moved it, the LF
    // after a CR or the first byte of a command would be lost to the code that reads next.
    EXPECT_EQ(FilterFields::in(h.f()).next, FilterFields::in(h.f()).buf) << c.name
        << ": the look-ahead consumes nothing";
  }
}

// The input holds two bytes, so the third one looked at lies past the end and is logged as 0. The
// values are printed in hex without padding.
TEST(FlushLine, LogsTheBytesItJudges) {
  Harness h(Hex("C1 C2"));
  FilterFields::ps(h.f()).justify = 1;
  h.Forget();
  FilterFields::in(h.f()).cur = 0x15;
  h.f().FlushLine();
  EXPECT_THAT(h.log(), HasSubstr("\n     - Check justify mode Cc(15) pb0(c1) pb1(c2) pb2(0)"));
}

// C1 after NL would justify in the decision table above. Here the mode flag is not set, so the
// look-ahead is skipped altogether and its check line must be missing from the log.
TEST(FlushLine, WithoutJustifyModeEveryLineIsDrawn) {
  Harness h(Hex("C1 C2"));
  LineBuffer& line = FreshLine(h);
  Compose(line, "AB CD");
  FilterFields::in(h.f()).cur = 0x15;
  h.f().FlushLine();
  EXPECT_THAT(h.log(), HasSubstr("\n---- Draw(x:"));
  EXPECT_THAT(h.log(), Not(HasSubstr("Check justify")));
  EXPECT_THAT(h.Lines("RDX_PTX_Write"), ElementsAre("RDX_PTX_Write \"AB CD\""));
}

// The edge passed to Justify is the smaller of right margin and page width: a margin of 20000 on a
// page 12240 wide gives 12240. The left edge, 1440, is the inline position the document had before
// the flush.
TEST(FlushLine, RightEdgeIsTheRightMarginWithinThePage) {
  struct Case {
    int32_t rightMargin;
    int32_t pageWidth;
    const char* log;
  };
  const Case cases[] = {{10800, 12240, "R:10800"}, {20000, 12240, "R:12240"},
                        {12240, 12240, "R:12240"}};
  for (const Case& c : cases) {
    Harness h(Hex("C1"));
    FilterFields::ps(h.f()).justify = 1;
    FilterFields::ps(h.f()).justifyPct = 100;
    FilterFields::ps(h.f()).rightMargin = c.rightMargin;
    FilterFields::ps(h.f()).pageWidth = c.pageWidth;
    LineBuffer& line = FreshLine(h);
    Compose(line, "AB CD");
    RDX_PPS_SetIBPos(FilterFields::doc(h.f()), 144, 1440);
    h.Forget();
    FilterFields::in(h.f()).cur = 0x15;
    h.f().FlushLine();
    EXPECT_THAT(h.log(), HasSubstr(std::string("\n---- Justify(L:1440,") + c.log + ",T:AB CD)"));
  }
}

// --- simple justify ----------------------------------------------------------------------

struct SimpleCase {
  const char* name;
  const char* text;
  // At 100 the table lets a blank grow to 8784; at 50 it stops at 3 x 144 = 432. The lower limit
  // of 72, half a character, holds for both settings.
  int32_t pct;
  int32_t x;
  int32_t right;
  // This is the value before the limits are applied, whereas the spacing field holds what is
  // really set. The two differ in the capped cases, such as 8784 logged and 432 set.
  const char* log;          // the computed value
  std::string spacing;      // the SVI or SIA call that spreads the line
  int32_t endsAt;           // inline position after the line
};

// With blanks inside the line, the blank width is 144 + (right - x - measured) / blanks: "A B C"
// up to 1001 gives 144 + 281 / 2 = 284. Without blanks the slack is divided among the gaps between
// characters: (1440 - 720) / 4 = 180 for "ABCDE". A single character has no gap to divide by and
// gets 1.
TEST(Justify, SimpleLineIsMeasuredAndSpread) {
  const SimpleCase cases[] = {
      // 720 measured, one blank of 144: slack 8640, blank 8784 reaches the edge.
      {"blank widened to the edge", "AB CD", 100, 1440, 10800, " SVI:8784", "RDX_PTX_SVI 8784",
       10800},
      {"setting 50 caps a blank at three characters", "AB CD", 50, 1440, 10800, " SVI:8784",
       "RDX_PTX_SVI 432", 1440 + 576 + 432},
      {"two blanks share the slack", "A B C", 100, 0, 1001, " SVI:284", "RDX_PTX_SVI 284",
       1001 - 1},
      {"a line wider than the space keeps half a character", "AB CD", 100, 0, 100, " SVI:-476",
       "RDX_PTX_SVI 72", 576 + 72},
      {"setting 50 still keeps the lower limit", "A B C", 50, 0, 0, " SVI:-216",
       "RDX_PTX_SVI 72", 432 + 144},
      {"no blanks: characters spaced", "ABCDE", 100, 0, 1440, " SIA:180", "RDX_PTX_SIA 180",
       1440},
      {"spacing drops the fraction", "ABCDE", 100, 0, 1443, " SIA:180", "RDX_PTX_SIA 180", 1440},
      {"one character gets spacing 1", "A", 100, 0, 1440, " SIA:1", "RDX_PTX_SIA 1", 144},
      {"trailing blanks are neither measured nor written", "ABCDEFGH  ", 100, 0, 1852,
       " SIA:100", "RDX_PTX_SIA 100", 1852},
  };
  for (const SimpleCase& c : cases) {
    Harness h("");
    LineBuffer& line = FreshLine(h);
    Compose(line, c.text);
    std::string written = c.text;
    // Cuts after the last character that is not a blank: "ABCDEFGH  " has it at 7, so 8 characters
    // stay and the width expected is 1152.
    written.erase(written.find_last_not_of(' ') + 1);
    line.Justify(c.pct, c.x, c.right, 144);
    // Tests for the prefix only. It selects which of the two spacings carries the slack; the other
    // one is then expected to be reset to 0 right after it.
    const bool widens = c.spacing.rfind("RDX_PTX_SVI", 0) == 0;
    std::vector<std::string> want = kJustifyStart;
    want.push_back("RDX_PTX_Measure \"" + written + "\" -> " +
                   std::to_string(144 * written.size()));
    if (widens) {
      // Only the widening path measures a blank, as it needs the natural width to add the slack
      // to.
      want.push_back("RDX_PTX_Measure \" \" -> 144");
      want.insert(want.end(), {c.spacing, "RDX_PTX_SIA 0"});
    } else {
      want.insert(want.end(), {c.spacing, "RDX_PTX_SVI 0"});
    }
    want.push_back("RDX_PPS_SetIBPos 144 " + std::to_string(c.x));
    want.push_back("RDX_PTX_Write \"" + written + "\"");
    EXPECT_EQ(h.Lines(), want) << c.name;
    EXPECT_THAT(h.log(), HasSubstr(c.log)) << c.name;
    EXPECT_EQ(h.doc().inlinePos(), c.endsAt) << c.name;
    EXPECT_EQ(LineFields::count(line), 0) << c.name;
  }
}

// numSpaces counts all three blanks and numTBlanks the two at the end, which leaves one to widen:
// 144 + (2000 - 432) / 1 = 1712. The width 432 covers "A B" alone.
TEST(Justify, SimpleLogNamesTheCounts) {
  Harness h("");
  LineBuffer& line = FreshLine(h);
  Compose(line, "A B  ");
  h.Forget();
  line.Justify(100, 0, 2000, 144);
  EXPECT_EQ(h.log(),
            "\n---- Justify(L:0,R:2000,T:A B  )"
            "\n----     simple justify numSpaces:3, numTBlanks(2), lWidth:432 SVI:1712");
}

// All three blanks are trailing ones, so no blank is left to widen and no character to space. The
// spacing comes out as 0, not the 1 a single character gets.
TEST(Justify, LineOfBlanksWritesNothing) {
  Harness h("");
  LineBuffer& line = FreshLine(h);
  Compose(line, "   ");
  line.Justify(100, 0, 2000, 144);
  EXPECT_THAT(h.Lines("RDX_PTX_Write"), ElementsAre());
  EXPECT_THAT(h.Lines(), Contains("RDX_PTX_SIA 0"));
  EXPECT_THAT(h.log(), HasSubstr(" SIA:0"));
  EXPECT_EQ(LineFields::count(line), 0) << "the line is emptied all the same";
}

TEST(Justify, SymbolAfterTrailingBlanksIsWritten) {
  // "AB " then SUB's hyphen: the blank is no longer trailing, so the whole
  // line is written; a symbol blank (a required space) stays uncounted.
  Harness h("");
  LineBuffer& line = FreshLine(h);
  Compose(line, "AB ");
  ASSERT_EQ(LineFields::trailingBlanks(line), 1);
  line.AddSym('-');
  EXPECT_EQ(LineFields::trailingBlanks(line), 0);
  // Unlike a blank from AddChar, this one does not raise the trailing count, so Justify does not
  // trim it and writes all five characters.
  line.AddSym(' ');
  EXPECT_EQ(LineFields::trailingBlanks(line), 0);
  line.Justify(100, 0, 2000, 144);
  EXPECT_THAT(h.Lines("RDX_PTX_Write"), ElementsAre("RDX_PTX_Write \"AB - \""));
}

TEST(Justify, EmptyLineDoesNothing) {
  Harness h("");
  LineBuffer& line = FreshLine(h);
  line.BeginUS();
  line.Justify(100, 0, 2000, 144);
  EXPECT_THAT(h.Lines(), ElementsAre());
  EXPECT_EQ(h.log(), "\n---- Justify(L:0,R:2000,T:)");
  // An empty line returns before the marks are cleared, so the underscore begun here still applies
  // to the text composed next.
  EXPECT_EQ(LineFields::marks(line)[0], MARK_BUS);
}

// --- mixed justify ---------------------------------------------------------------------------

TEST(Justify, MixedLineWidensBlanksFromTheAccumulatedWidths) {
  Harness h("");
  LineBuffer& line = FreshLine(h);
  Compose(line, "AB ");
  // Any mark after the start makes the line mixed, even when the font stays the same. The mixed
  // path uses the widths added up while composing, so no Measure call appears in the list below.
  line.SetCurrentFont(9, 144, 120, IdentityTable());  // a font mark, same font
  Compose(line, "CD");
  h.Forget();
  // The first run ends at 2 x 144 + 1424 = 1712, where the second one is placed, and that one ends
  // at 1712 + 288 = 2000, the right edge.
  line.Justify(100, 0, 2000, 144);
  // (144 x 1 blank - 720 - 0 + 2000) / 1
  EXPECT_EQ(h.Lines(),
            Join({kJustifyStart,
                  {"RDX_PTX_SVI 1424", "RDX_PTX_SIA 0", "RDX_SetEncoding 0",
                   "RDX_PPS_SetIBPos 144 0", "RDX_PTX_Write \"AB \"",
                   "RDX_PPS_GetIBPos -> 144 1712", "RDX_SetEncoding 0",
                   "RDX_PPS_SetIBPos 144 1712", "RDX_PTX_Write \"CD\"",
                   "RDX_PPS_GetIBPos -> 144 2000", "RDX_PPS_SetIBPos 144 2000"}}));
  // The mark between two runs appears twice: as eA of the run before it and as bA of the run after
  // it.
  EXPECT_EQ(h.log(),
            "\n---- Justify(L:0,R:2000,T:AB CD)"
            "\n----     mixed line justify numSpaces:1, numTBlanks(0), lWidth:720 SVI:1424"
            "\n----   Run(bA:0,eA:10,T:AB )\n----   Run(bA:10,eA:0,T:CD)");
}

// The limits are those of the simple line. At 50 the computed 1424 is cut to 432; with the edge at
// 500 the formula gives 144 - 720 + 500 = -76, which is raised to 72.
TEST(Justify, MixedLineLimitsTheBlankWidth) {
  struct Case {
    int32_t pct;
    int32_t right;
    const char* svi;
  };
  const Case cases[] = {{50, 2000, "RDX_PTX_SVI 432"}, {100, 500, "RDX_PTX_SVI 72"}};
  for (const Case& c : cases) {
    Harness h("");
    LineBuffer& line = FreshLine(h);
    Compose(line, "AB ");
    line.BeginUS();
    Compose(line, "CD");
    line.Justify(c.pct, 0, c.right, 144);
    EXPECT_THAT(h.Lines(), Contains(c.svi)) << c.pct;
  }
}

TEST(Justify, MixedLineWithoutBlanksSpacesEveryRunBoundary) {
  // "AB" takes 288 plus 100 between its letters, and RDX_PPS_RMI moves another 100, so "CD" starts
  // at 488. "CD" itself ends at 876; the move after the last run leaves the position at 976.
  Harness h("");
  LineBuffer& line = FreshLine(h);
  Compose(line, "AB");
  line.SetCurrentFont(9, 144, 120, IdentityTable());
  Compose(line, "CD");
  line.Justify(100, 0, 876, 144);
  // (876 - 0 - 576 - 0) / 3 = 100, added inside each run and after it.
  EXPECT_EQ(h.Lines(),
            Join({kJustifyStart,
                  {"RDX_PTX_SIA 100", "RDX_PTX_SVI 0", "RDX_SetEncoding 0",
                   "RDX_PPS_SetIBPos 144 0", "RDX_PTX_Write \"AB\"", "RDX_PPS_RMI 100",
                   "RDX_PPS_GetIBPos -> 144 488", "RDX_SetEncoding 0",
                   "RDX_PPS_SetIBPos 144 488", "RDX_PTX_Write \"CD\"", "RDX_PPS_RMI 100",
                   "RDX_PPS_GetIBPos -> 144 976", "RDX_PPS_SetIBPos 144 976"}}));
}

TEST(Justify, MixedSpacingDividesTowardZero) {
  Harness h("");
  LineBuffer& line = FreshLine(h);
  Compose(line, "AB");
  line.BeginOS();
  Compose(line, "CD");
  // x is 1 so that the dividend, -577, is not a multiple of 3. C++ integer division truncates,
  // which gives -192.
  line.Justify(100, 1, 0, 144);
  // (0 - 0 - 576 - 1) / 3 = -192.3: -192, not -193.
  EXPECT_THAT(h.log(), HasSubstr(" SIA:-192"));
  EXPECT_THAT(h.Lines(), Contains("RDX_PTX_SIA -192"));
}

TEST(Justify, MixedTrailingBlanksCountInTheSpacing) {
  Harness h("");
  LineBuffer& line = FreshLine(h);
  Compose(line, "AB");
  // Beginning and ending at the same position sets both marks on one slot, so there is a single
  // run boundary and two writes.
  line.BeginOS();
  line.EndOS();
  Compose(line, "CD  ");
  // The accumulated width of 864 covers all six characters, the two trailing blanks included, and
  // the formula takes off 144 x 2 besides.
  line.Justify(100, 0, 1176, 144);
  // (1176 - 144 x 2 - 864 - 0) / 3 = 8; the blanks are not written.
  EXPECT_THAT(h.Lines(), Contains("RDX_PTX_SIA 8"));
  EXPECT_THAT(h.Lines("RDX_PTX_Write"), ElementsAre("RDX_PTX_Write \"AB\"", "RDX_PTX_Write \"CD\""));
}

TEST(Justify, UnderscoreEndedAfterTheTrailingBlanksCarriesOver) {
  Harness h("");
  LineBuffer& line = FreshLine(h);
  Compose(line, "AB");
  line.BeginUS();
  Compose(line, "CD  ");
  line.EndUS();  // at 6, beyond the four characters written
  line.Justify(100, 0, 2000, 144);
  EXPECT_THAT(h.Lines("RDX_PTX_Write"), ElementsAre("RDX_PTX_Write \"AB\"", "RDX_PTX_Write \"CD\""));
  EXPECT_EQ(h.Lines("RDX_BOX_WriteRct").size(), 1u) << "drawn to the end of CD at the carry-over";
  // The underscore is still open when the written text ends, so its mark is set again at the start
  // of the emptied line, where the end mark has not been reached yet.
  EXPECT_EQ(LineFields::marks(line)[0], MARK_BUS);
  EXPECT_EQ(LineFields::lineMarks(line), MARK_BUS);
  EXPECT_EQ(LineFields::baseShift(line), 0);
}

TEST(Justify, SpacingStaysSetUntilTheNextLineResetsIt) {
  Harness h(Hex("C1"));
  FilterFields::ps(h.f()).justify = 1;
  FilterFields::ps(h.f()).justifyPct = 100;
  LineBuffer& line = FreshLine(h);
  Compose(line, "AB CD");
  RDX_PPS_SetIBPos(FilterFields::doc(h.f()), 144, 0);
  FilterFields::in(h.f()).cur = 0x15;
  h.f().FlushLine();
  // The second flush must go through Draw, since the reset under test is the one a drawn line
  // begins with. The spacing set by the justified line is still in force at this point.
  FilterFields::ps(h.f()).justify = 0;
  Compose(line, "EF GH");
  h.Forget();
  h.f().FlushLine();
  EXPECT_EQ(h.Output().front(), "RDX_PTX_SVI 0") << "a drawn line starts by resetting both";
  EXPECT_EQ(h.Output()[1], "RDX_PTX_SIA 0");
}

}  // namespace
