// Line output: plain lines, runs at marks, underscore and overstrike rules,
// baseline shifts, font changes and what carries over to the next line.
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
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// Checks the exact sequence of output calls that drawing a composed line produces, recorded by the
// harness as text lines. A test composes characters and marks into a line, draws it at an inline
// position and baseline, then compares the recorded calls and the marks left in slot 0 for the
// next line. Expected numbers rest on the starting font: characters 144 wide and 120 high, in slot
// 9. Baselines grow downwards, so a subscript adds to the baseline and a superscript subtracts
// from it.
constexpr int32_t kHeight = 120;

// The rule calls DrawUnderscore and DrawOverstrike make from `from` to the
// position at (b, i).
std::vector<std::string> Rule(int32_t b, int32_t i, int32_t top, int32_t from) {
  // The rule ends at the current inline position, so its width is i - from: from 1008 to 1440
  // gives 432, three characters. The last call puts the position back, because the text that
  // follows continues from there.
  return {"RDX_PPS_GetIBPos -> " + std::to_string(b) + " " + std::to_string(i),
          "RDX_PPS_SetIBPos " + std::to_string(top) + " " + std::to_string(from),
          "RDX_BOX_SetXExt " + std::to_string(i - from), "RDX_BOX_SetYExt 2",
          "RDX_BOX_WriteRct",
          "RDX_PPS_SetIBPos " + std::to_string(b) + " " + std::to_string(i)};
}

// Concatenates the parts in order. The result is compared as a whole sequence, so a missing, extra
// or reordered call fails the test.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The calls that open the drawing of a non-empty line, before the first positioning. The 9 is the
// slot the line's text begins in, even when a later font change has made another slot current.
const std::vector<std::string> kDrawStart = {"RDX_PTX_SVI 0", "RDX_PTX_SIA 0",
                                             "RDX_PTX_SetTextColor 0", "RDX_FNT_SCFL 9",
                                             "RDX_SetEncoding 2"};

// With no characters, Draw makes no output call and leaves the pending underscore mark in slot 0,
// so the underscore still applies to text composed later.
TEST(Draw, EmptyLineOnlyLogsAndKeepsItsMarks) {
  Harness h("");
  LineBuffer& line = FreshLine(h);
  line.BeginUS();
  line.Draw(0, 144);
  EXPECT_EQ(h.log(), "\n---- Draw(x:0, y:144, T:)");
  EXPECT_THAT(h.Lines(), ElementsAre());
  EXPECT_EQ(LineFields::marks(line)[0], MARK_BUS);
  EXPECT_EQ(LineFields::lineMarks(line), MARK_BUS);
}

// Without marks there is no splitting into runs and no reading back of the position: one
// positioning and one write. Drawing also empties the line, and five characters move the inline
// position from 720 to 1440.
TEST(Draw, LineWithoutMarksIsOneTextCall) {
  Harness h("");
  LineBuffer& line = FreshLine(h);
  Compose(line, "AB C ");
  // Drops anything recorded so far, so that the exact comparisons below see only what Draw does.
  h.Forget();
  line.Draw(720, 349);
  EXPECT_EQ(h.Lines(), Join({kDrawStart, {"RDX_PPS_SetIBPos 349 720", "RDX_PTX_Write \"AB C \""}}))
      << "trailing blanks are written too";
  EXPECT_EQ(h.log(), "\n---- Draw(x:720, y:349, T:AB C )");
  EXPECT_EQ(LineFields::count(line), 0);
  EXPECT_EQ(h.doc().inlinePos(), 720 + 5 * 144);
}

// Marks split the line into three runs. The position is set twice at the start, once for the line
// and once for its first run, and set again after the last run. The rule is drawn after its text,
// since its right end is the position read back then: 1440, for a start at 1008.
TEST(Draw, UnderscoreInTheMiddleIsOneRuleUnderItsRun) {
  Harness h("");
  LineBuffer& line = FreshLine(h);
  Compose(line, "AB");
  line.BeginUS();
  Compose(line, "CDE");
  line.EndUS();
  Compose(line, "FGH");
  h.Forget();
  line.Draw(720, 144);
  EXPECT_EQ(h.Lines(),
            Join({kDrawStart,
                  {"RDX_PPS_SetIBPos 144 720", "RDX_PPS_SetIBPos 144 720", "RDX_PTX_Write \"AB\"",
                   "RDX_PPS_GetIBPos -> 144 1008", "RDX_PPS_SetIBPos 144 1008",
                   "RDX_PTX_Write \"CDE\"", "RDX_PPS_GetIBPos -> 144 1440"},
                  Rule(144, 1440, 144 + kHeight / 7, 1008),
                  {"RDX_PPS_SetIBPos 144 1440", "RDX_PTX_Write \"FGH\"",
                   "RDX_PPS_GetIBPos -> 144 1872", "RDX_PPS_SetIBPos 144 1872"}}));
  // In the log, bA and eA are the marks at which a run begins and ends, so the eA of one run is
  // the bA of the next; 0 stands at both ends of this line.
  EXPECT_EQ(h.log(),
            "\n---- Draw(x:720, y:144, T:ABCDEFGH)"
            "\n----   Run(bA:0,eA:2,T:AB)\n       SetPos(y:144,x:720)\n       GetPos(y:144,x:1008)"
            "\n----   Run(bA:2,eA:200,T:CDE)\n       SetPos(y:144,x:1008)\n       GetPos(y:144,x:1440)"
            "\n----   Run(bA:200,eA:0,T:FGH)\n       SetPos(y:144,x:1440)\n       GetPos(y:144,x:1872)");
  EXPECT_EQ(LineFields::count(line), 0);
  EXPECT_EQ(LineFields::marks(line)[0], 0) << "closed on this line: nothing carries over";
  EXPECT_EQ(LineFields::lineMarks(line), 0);
}

struct RuleCase {
  // False selects the overstrike.
  bool underscore;
  uint16_t height;
  int32_t offset;  // of the rule's top from the baseline
};

TEST(Rules, PlacedByHeightAndLeaveThePositionAlone) {
  // Both offsets use integer division: an underscore lies height / 7 below the baseline (120 gives
  // 17, 6 gives 0), an overstrike height / 2 above it (7 gives 3, not 4). 65535 is the largest
  // height the type holds, and must not wrap.
  const RuleCase cases[] = {
      {true, 120, 17}, {false, 120, -60}, {true, 144, 20}, {false, 144, -72},
      {true, 6, 0},    {false, 7, -3},    {true, 65535, 9362},
  };
  for (const RuleCase& c : cases) {
    Harness h("");
    LineBuffer& line = FreshLine(h);
    // The position's baseline, 500, differs on purpose from the 300 passed in. This shows that the
    // rule's top comes from the argument, while its right end, 1000, comes from the current
    // position.
    RDX_PPS_SetIBPos(FilterFields::doc(h.f()), 500, 1000);
    h.Forget();
    if (c.underscore)
      line.DrawUnderscore(400, 300, c.height);
    else
      line.DrawOverstrike(400, 300, c.height);
    EXPECT_EQ(h.Lines(), Rule(500, 1000, 300 + c.offset, 400)) << c.height;
    EXPECT_EQ(h.doc().baseline(), 500);
    EXPECT_EQ(h.doc().inlinePos(), 1000);
  }
}

// The text starts at 0 but the rule starts at 1, so it is 287 wide instead of 288. Starts other
// than zero are used unchanged, as the other tests show.
TEST(Draw, UnderscoreBegunAtInlineZeroStartsAtOne) {
  Harness h("");
  LineBuffer& line = FreshLine(h);
  line.BeginUS();
  Compose(line, "AB");
  line.EndUS();
  line.Draw(0, 144);
  EXPECT_EQ(h.Lines(),
            Join({kDrawStart,
                  {"RDX_PPS_SetIBPos 144 0", "RDX_PPS_SetIBPos 144 0", "RDX_PTX_Write \"AB\"",
                   "RDX_PPS_GetIBPos -> 144 288"},
                  Rule(144, 288, 161, 1),
                  {"RDX_PPS_SetIBPos 144 288"}}));
}

// An underscore without an end mark is closed at the end of the line, here from 288 to 576. Its
// begin mark is then put in slot 0, which makes the next line take the path with runs although it
// was given no marks itself.
TEST(Draw, OpenUnderscoreIsDrawnToTheEndAndCarriedToTheNextLine) {
  Harness h("");
  LineBuffer& line = FreshLine(h);
  Compose(line, "AB");
  line.BeginUS();
  Compose(line, "CD");
  line.Draw(0, 144);
  EXPECT_EQ(h.Lines(),
            Join({kDrawStart,
                  {"RDX_PPS_SetIBPos 144 0", "RDX_PPS_SetIBPos 144 0", "RDX_PTX_Write \"AB\"",
                   "RDX_PPS_GetIBPos -> 144 288", "RDX_PPS_SetIBPos 144 288",
                   "RDX_PTX_Write \"CD\"", "RDX_PPS_GetIBPos -> 144 576"},
                  Rule(144, 576, 161, 288),
                  {"RDX_PPS_SetIBPos 144 576"}}));
  EXPECT_EQ(LineFields::marks(line)[0], MARK_BUS);
  EXPECT_EQ(LineFields::lineMarks(line), MARK_BUS);

  // The next line has no marks of its own, and is underscored from its start.
  h.Forget();
  Compose(line, "EF");
  line.Draw(720, 349);
  EXPECT_EQ(h.Lines(),
            Join({kDrawStart,
                  {"RDX_PPS_SetIBPos 349 720", "RDX_PPS_SetIBPos 349 720", "RDX_PTX_Write \"EF\"",
                   "RDX_PPS_GetIBPos -> 349 1008"},
                  Rule(349, 1008, 366, 720),
                  {"RDX_PPS_SetIBPos 349 1008"}}));
  EXPECT_EQ(LineFields::marks(line)[0], MARK_BUS) << "still open";
}

// Both marks fall on the same slot and are combined, so B is one run that is lowered and struck
// through. The rule's top follows the shifted baseline: 144 + 60 = 204, less 60 is 144.
TEST(Draw, OpenOverstrikeAndSubscriptCarryOver) {
  Harness h("");
  LineBuffer& line = FreshLine(h);
  Compose(line, "A");
  line.BeginOS();
  line.BeginSUB();
  Compose(line, "B");
  line.Draw(0, 144);
  // B is 60 lower; the overstrike lies half a height above its baseline.
  EXPECT_EQ(h.Lines(),
            Join({kDrawStart,
                  {"RDX_PPS_SetIBPos 144 0", "RDX_PPS_SetIBPos 144 0", "RDX_PTX_Write \"A\"",
                   "RDX_PPS_GetIBPos -> 144 144", "RDX_PPS_SetIBPos 204 144",
                   "RDX_PTX_Write \"B\"", "RDX_PPS_GetIBPos -> 204 288"},
                  Rule(204, 288, 204 - 60, 144),
                  {"RDX_PPS_SetIBPos 144 288"}}));
  EXPECT_EQ(LineFields::marks(line)[0], MARK_BOS | MARK_SBS);
  EXPECT_EQ(LineFields::lineMarks(line), MARK_BOS | MARK_SBS);
  // Only the mark carries over, not the shift. The next line works its shift out afresh, so a
  // changed font height counts.
  EXPECT_EQ(LineFields::baseShift(line), 0);

  // Lowered by half the height of the next line's own first character.
  h.Forget();
  // Set before any character is composed, so the height of 200 belongs to the first one: 349 + 200
  // / 2 = 449.
  line.SetCurrentFont(9, 144, 200, IdentityTable());
  Compose(line, "C");
  line.Draw(0, 349);
  EXPECT_THAT(h.Lines(), Contains("RDX_PPS_SetIBPos 449 0"));
  EXPECT_THAT(h.Lines(), Contains("RDX_PPS_SetIBPos 349 144")) << "back on the baseline";
}

// A subscript mark met while raised cancels the superscript instead of lowering the text: the
// baseline goes 144, 84, 144.
TEST(Draw, SuperscriptRaisesBySubscriptReturns) {
  Harness h("");
  LineBuffer& line = FreshLine(h);
  Compose(line, "ABC");
  line.BeginSUP();
  Compose(line, "DE");
  line.BeginSUB();
  Compose(line, "FG");
  line.Draw(0, 144);
  EXPECT_EQ(h.Lines("RDX_PPS_SetIBPos"),
            std::vector<std::string>({"RDX_PPS_SetIBPos 144 0", "RDX_PPS_SetIBPos 144 0",
                                      "RDX_PPS_SetIBPos 84 432", "RDX_PPS_SetIBPos 144 720",
                                      "RDX_PPS_SetIBPos 144 1008"}));
  EXPECT_THAT(h.Lines("RDX_PTX_Write"),
              ElementsAre("RDX_PTX_Write \"ABC\"", "RDX_PTX_Write \"DE\"", "RDX_PTX_Write \"FG\""));
  EXPECT_EQ(LineFields::marks(line)[0], 0) << "back on the baseline: nothing carries over";
}

// The second mark still starts a run, hence the extra positioning at 288, but the baseline stays
// at 84 and does not rise to 24. The line ends back on 144, with the superscript left open for the
// next line.
TEST(Draw, SecondSuperscriptWhileRaisedChangesNothingAndCarriesOver) {
  Harness h("");
  LineBuffer& line = FreshLine(h);
  Compose(line, "A");
  line.BeginSUP();
  Compose(line, "B");
  line.BeginSUP();
  Compose(line, "C");
  line.Draw(0, 144);
  EXPECT_EQ(h.Lines("RDX_PPS_SetIBPos"),
            std::vector<std::string>({"RDX_PPS_SetIBPos 144 0", "RDX_PPS_SetIBPos 144 0",
                                      "RDX_PPS_SetIBPos 84 144", "RDX_PPS_SetIBPos 84 288",
                                      "RDX_PPS_SetIBPos 144 432"}));
  EXPECT_EQ(LineFields::marks(line)[0], MARK_SPS);
  EXPECT_EQ(LineFields::lineMarks(line), MARK_SPS);
}

// Shifts do not nest: after two subscripts a single superscript brings D back to 144, and nothing
// is left open.
TEST(Draw, SecondSubscriptWhileLoweredChangesNothingSuperscriptReturns) {
  Harness h("");
  LineBuffer& line = FreshLine(h);
  Compose(line, "A");
  line.BeginSUB();
  Compose(line, "B");
  line.BeginSUB();
  Compose(line, "C");
  line.BeginSUP();
  Compose(line, "D");
  line.Draw(0, 144);
  EXPECT_EQ(h.Lines("RDX_PPS_SetIBPos"),
            std::vector<std::string>({"RDX_PPS_SetIBPos 144 0", "RDX_PPS_SetIBPos 144 0",
                                      "RDX_PPS_SetIBPos 204 144", "RDX_PPS_SetIBPos 204 288",
                                      "RDX_PPS_SetIBPos 144 432", "RDX_PPS_SetIBPos 144 576"}));
  EXPECT_EQ(LineFields::marks(line)[0], 0);
}

// The new slot is selected before the second run is positioned. Its characters are 120 wide, so
// the line ends at 288 + 2 * 120 = 528. A font change leaves no mark in slot 0.
TEST(Draw, FontChangeStartsARunInTheNewSlot) {
  Harness h("");
  LineBuffer& line = FreshLine(h);
  Compose(line, "AB");
  line.SetCurrentFont(7, 120, 100, IdentityTable());
  Compose(line, "CD");
  line.Draw(0, 144);
  EXPECT_EQ(h.Lines(),
            Join({kDrawStart,
                  {"RDX_PPS_SetIBPos 144 0", "RDX_PPS_SetIBPos 144 0", "RDX_PTX_Write \"AB\"",
                   "RDX_PPS_GetIBPos -> 144 288", "RDX_FNT_SCFL 7", "RDX_PPS_SetIBPos 144 288",
                   "RDX_PTX_Write \"CD\"", "RDX_PPS_GetIBPos -> 144 528",
                   "RDX_PPS_SetIBPos 144 528"}}));
  EXPECT_EQ(LineFields::marks(line)[0], 0);
}

// A rule has a single height, so the underscore is drawn once per run: at 144 + 17 = 161 under B
// and at 84 + 17 = 101 under C. Ending it does not end the superscript; D stays raised, and only
// that mark carries over.
TEST(Draw, BaselineChangeInsideAnUnderscoreDrawsItInPieces) {
  Harness h("");
  LineBuffer& line = FreshLine(h);
  Compose(line, "A");
  line.BeginUS();
  Compose(line, "B");
  line.BeginSUP();
  Compose(line, "C");
  line.EndUS();
  Compose(line, "D");
  line.Draw(0, 144);
  EXPECT_EQ(h.Lines(),
            Join({kDrawStart,
                  {"RDX_PPS_SetIBPos 144 0", "RDX_PPS_SetIBPos 144 0", "RDX_PTX_Write \"A\"",
                   "RDX_PPS_GetIBPos -> 144 144", "RDX_PPS_SetIBPos 144 144",
                   "RDX_PTX_Write \"B\"", "RDX_PPS_GetIBPos -> 144 288"},
                  Rule(144, 288, 161, 144),
                  {"RDX_PPS_SetIBPos 84 288", "RDX_PTX_Write \"C\"", "RDX_PPS_GetIBPos -> 84 432"},
                  Rule(84, 432, 101, 288),
                  {"RDX_PPS_SetIBPos 84 432", "RDX_PTX_Write \"D\"", "RDX_PPS_GetIBPos -> 84 576",
                   "RDX_PPS_SetIBPos 144 576"}}));
  EXPECT_EQ(LineFields::marks(line)[0], MARK_SPS);
}

TEST(Draw, UnderscoreEndedOnAFullLineClosesAtItsEnd) {
  // The end mark of a full line sits at position 512, one past the slots.
  Harness h("");
  LineBuffer& line = FreshLine(h);
  line.BeginUS();
  Compose(line, std::string(kLineSlots, 'x'));
  line.EndUS();
  // Stops here if the end mark is not in the extra position, since the checks below would then be
  // testing something else.
  ASSERT_EQ(LineFields::marks(line)[kLineSlots], MARK_EUS);
  line.Draw(0, 144);
  const int32_t end = kLineSlots * 144;
  // One less than the full width, because an underscore begun at inline zero starts at 1.
  EXPECT_THAT(h.Lines(), Contains("RDX_BOX_SetXExt " + std::to_string(end - 1)));
  EXPECT_EQ(h.Lines("RDX_BOX_WriteRct").size(), 1u);
  EXPECT_EQ(LineFields::marks(line)[0], 0) << "closed, so not carried over";
  EXPECT_EQ(LineFields::lineMarks(line), 0);
}

// Here no end mark follows the last slot. The underscore must still be drawn just once, and
// reaching the end of the slots must not produce a further run with empty text.
TEST(Draw, OpenUnderscoreOnAFullLineIsCarriedOver) {
  Harness h("");
  LineBuffer& line = FreshLine(h);
  line.BeginUS();
  Compose(line, std::string(kLineSlots, 'x'));
  line.Draw(0, 144);
  EXPECT_EQ(h.Lines("RDX_BOX_WriteRct").size(), 1u);
  EXPECT_EQ(LineFields::marks(line)[0], MARK_BUS);
  EXPECT_THAT(h.Lines(), Not(Contains("RDX_PTX_Write \"\"")));
}

}  // namespace
