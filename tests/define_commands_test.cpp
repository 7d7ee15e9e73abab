// Define commands (2B FD N type ...): grid lines, SIT, SFSS and SPCC.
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
using ::testing::Each;
using ::testing::ElementsAre;

using Lines = std::vector<std::string>;

// The left list comes in by value, so appending to it leaves the caller's list alone. The order of
// the operands matters: RunCommandCase compares the journal element by element, in order.
Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The calls that draw a vertical grid line at inline `at` from baseline
// `from`, `height` long, and go back to the text position (b, i).
Lines Vertical(int32_t at, int32_t from, int32_t height, int32_t b, int32_t i) {
  // The x extent of 2 is the line's thickness and the y extent its length. The closing SetIBPos
  // takes the baseline first, then the inline position, the reverse of this function's first two
  // parameters.
  return {"RDX_PPS_AMB " + std::to_string(from), "RDX_PPS_AMI " + std::to_string(at),
          "RDX_BOX_SetXExt 2", "RDX_BOX_SetYExt " + std::to_string(height),
          "RDX_BOX_SetFillType 1", "RDX_BOX_WriteRct",
          "RDX_PPS_SetIBPos " + std::to_string(b) + " " + std::to_string(i)};
}

// The calls that draw a rule `width` long from inline `at` on the current
// baseline b and go back to (b, i).
Lines Rule(int32_t at, int32_t width, int32_t b, int32_t i) {
  // No AMB call is expected, since the rule lies on the baseline where the text already stands.
  // The extents come in the opposite order to Vertical, y before x, and the ordered comparison
  // depends on that.
  return {"RDX_PPS_AMI " + std::to_string(at), "RDX_BOX_SetYExt 2",
          "RDX_BOX_SetXExt " + std::to_string(width), "RDX_BOX_SetFillType 1",
          "RDX_BOX_WriteRct", "RDX_PPS_SetIBPos " + std::to_string(b) + " " + std::to_string(i)};
}

// Lines start at x 144; the text stands at (1000, 300).
void FirstLine(ScsFilter& f) {
  // Offsets in a grid command count from x, not from the text position 300: offset 480 is drawn at
  // 144 + 480 = 624.
  FilterFields::ps(f).x = 144;
  PlaceAt(f, 1000, 300);
}

// Two vertical lines entered on the line at baseline 1000 and pending; the
// text now stands on a later line at (1480, 300), no grid command there yet.
void LaterLine(ScsFilter& f) {
  PageState& ps = FilterFields::ps(f);
  ps.x = 144;
  // A slot holds the offset as it came in the command, before x is added, and the baseline on
  // which the line was entered.
  ps.grid.slot[0] = {480, 1000};
  ps.grid.slot[1] = {720, 1000};
  // The two fields answer different questions: dglPending says that slots wait to be drawn,
  // dglCount how many grid commands this text line has met. Pending 1 with count 0 is what makes
  // the next vertical or rule command draw first.
  ps.dglPending = 1;
  ps.dglCount = 0;
  // The distance to the slots' baseline gives the length of the drawn lines: 1480 - 1000 = 480.
  PlaceAt(f, 1480, 300);
}

// As LaterLine, but a grid command was already met on this line.
void LaterLineSecondCommand(ScsFilter& f) {
  // LaterLine sets dglCount to 0, so it has to run before the count is raised.
  LaterLine(f);
  FilterFields::ps(f).dglCount = 1;
}

// Expands to two initializers with a comma between them, so it fits only inside a braced field
// list. The slot number is substituted before FIELD turns its argument into text, so a failure
// message names the actual slot.
#define SLOT(k, at, from) FIELD(ps.grid.slot[k].offset, at), FIELD(ps.grid.slot[k].baseline, from)
// A free slot is marked by offset -1, because 0 is a real offset: RuleWithVerticalEnds enters a
// line there.
#define FREE_SLOT(k) SLOT(k, -1, 0)

// Each line runs from baseline 1000 down 480 to 1480, at inline 624 and 864. This list has to be
// defined above kGrid, which copies it while the file's globals are initialized in order.
const Lines kTwoPendingDrawn =
    Vertical(144 + 480, 1000, 480, 1480, 300) + Vertical(144 + 720, 1000, 480, 1480, 300);

// In 2B FD 08 00 00 40 01E0 02D0 the count 08 includes itself, so 2 + 8 = 10 bytes are consumed.
// Type 00 follows, then one more byte, then the kind at offset 3 from the count: 40 enters
// vertical lines, 80 draws rules from start and end pairs, C0 does both, and 00 ends the grid if
// the byte after it is not zero. The offsets are 16-bit, high byte first: 01E0 is 480, 02D0 is
// 720.
const CommandCase kGrid[] = {
    {"VerticalLinesAreEnteredNotDrawn", "2B FD 08 00 00 40 01E0 02D0", FirstLine,
     {SLOT(0, 480, 1000), SLOT(1, 720, 1000), FREE_SLOT(2), FIELD(ps.dglCount, 1),
      FIELD(ps.dglPending, 1)},
     Lines{}, "\n---- ESCdef (DGL) ", 10},
    {"FirstCommandOfALaterLineDrawsThePending", "2B FD 08 00 00 40 01E0 02D0", LaterLine,
     {SLOT(0, 480, 1480), SLOT(1, 720, 1480), FREE_SLOT(2), FIELD(ps.dglCount, 1),
      FIELD(ps.dglPending, 1)},
     kTwoPendingDrawn, "\n---- ESCdef (DGL) ", 10},
    {"LaterCommandOnTheSameLineOnlyAdds", "2B FD 06 00 00 40 0090", LaterLineSecondCommand,
     {SLOT(0, 480, 1000), SLOT(1, 720, 1000), SLOT(2, 144, 1480), FIELD(ps.dglCount, 2)}, Lines{},
     "\n---- ESCdef (DGL) ", 8},
    {"KindWithoutValuesStillStartsTheLine", "2B FD 04 00 00 40", LaterLine,
     {FREE_SLOT(0), FREE_SLOT(1), FIELD(ps.dglCount, 1), FIELD(ps.dglPending, 0)},
     kTwoPendingDrawn, "\n---- ESCdef (DGL) ", 6},
    // Slots filled while the flag says nothing is pending (a page restored
    // from the index) are dropped undrawn.
    {"SlotsWithoutThePendingFlagAreDropped", "2B FD 06 00 00 40 0090",
     [](ScsFilter& f) {
       // LaterLine raises the pending flag, so the flag is cleared after it. The new line, 0090 or
       // 144, then takes slot 0, and slot 1 is freed with no drawing call in the journal.
       LaterLine(f);
       FilterFields::ps(f).dglPending = 0;
     },
     {SLOT(0, 144, 1480), FREE_SLOT(1), FIELD(ps.dglPending, 1)}, Lines{}, "\n---- ESCdef (DGL) ",
     8},
    {"EndTheGridDrawsThePending", "2B FD 05 00 00 00 01", LaterLineSecondCommand,
     {FREE_SLOT(0), FREE_SLOT(1), FIELD(ps.dglCount, 1), FIELD(ps.dglPending, 1)},
     kTwoPendingDrawn, "\n---- ESCdef (DGL) ", 7},
    {"EndWithoutAByteAtOffsetFourDoesNothing", "2B FD 04 00 00 00", LaterLine,
     {SLOT(0, 480, 1000), SLOT(1, 720, 1000), FIELD(ps.dglCount, 0)}, Lines{},
     "\n---- ESCdef (DGL) ", 6},
    {"EndWithZeroAtOffsetFourDoesNothing", "2B FD 05 00 00 00 00", LaterLine,
     {SLOT(0, 480, 1000), SLOT(1, 720, 1000)}, Lines{}, "\n---- ESCdef (DGL) ", 7},
    {"HorizontalRule", "2B FD 08 00 00 80 0000 05A0", FirstLine,
     {FREE_SLOT(0), FIELD(ps.dglCount, 1), FIELD(ps.dglPending, 0)}, Rule(144, 1440, 1000, 300),
     "\n---- ESCdef (DGL) ", 10},
    {"TwoRules", "2B FD 0C 00 00 80 0000 00F0 01E0 02D0", FirstLine, {FREE_SLOT(0)},
     Rule(144, 240, 1000, 300) + Rule(144 + 480, 240, 1000, 300), "\n---- ESCdef (DGL) ", 14},
    {"RuleWithVerticalEnds", "2B FD 08 00 00 C0 0000 05A0", FirstLine,
     {SLOT(0, 0, 1000), SLOT(1, 1440, 1000), FREE_SLOT(2), FIELD(ps.dglPending, 1)},
     Rule(144, 1440, 1000, 300), "\n---- ESCdef (DGL) ", 10},
    {"RuleNeedsStartBeforeEnd", "2B FD 0C 00 00 80 0100 0100 05A0 0000", FirstLine,
     {FREE_SLOT(0), FIELD(ps.dglCount, 1)}, Lines{}, "\n---- ESCdef (DGL) ", 14},
    {"VerticalEndsWithoutARule", "2B FD 08 00 00 C0 05A0 0000", FirstLine,
     {SLOT(0, 1440, 1000), SLOT(1, 0, 1000)}, Lines{}, "\n---- ESCdef (DGL) ", 10},
    {"IncompleteOffsetIsIgnored", "2B FD 07 00 00 40 01E0 02", FirstLine,
     {SLOT(0, 480, 1000), FREE_SLOT(1)}, Lines{}, "\n---- ESCdef (DGL) ", 9},
    {"IncompletePairIsIgnored", "2B FD 0B 00 00 80 0000 00F0 01E0 02", FirstLine, {},
     Rule(144, 240, 1000, 300), "\n---- ESCdef (DGL) ", 13},
    {"UnknownKindDoesNothing", "2B FD 05 00 00 20 00", LaterLine,
     {SLOT(0, 480, 1000), FIELD(ps.dglCount, 0), FIELD(ps.dglPending, 1)}, Lines{},
     "\n---- ESCdef (DGL) ", 7},
    {"NoKindDoesNothing", "2B FD 03 00 00", LaterLine,
     {SLOT(0, 480, 1000), FIELD(ps.dglCount, 0)}, Lines{}, "\n---- ESCdef (DGL) ", 5},
    // Offsets are unsigned from x; the sum wraps in 32 bits, never overflows.
    {"RuleFromAHugeLineStartWraps", "2B FD 08 00 00 80 0100 0200",
     [](ScsFilter& f) {
       FirstLine(f);
       // Set after FirstLine, which puts 144 here. 0x7FFFFF00 + 0x0100 is 0x80000000, which reads
       // as INT32_MIN when signed; the width, 0x0200 - 0x0100 = 256, is not affected by the wrap.
       FilterFields::ps(f).x = 0x7FFFFF00;
     },
     {}, Rule(INT32_MIN, 256, 1000, 300), "\n---- ESCdef (DGL) ", 10},
};

// Types 01, 02 and 03 with 16-bit values. cpi10 is the pitch times ten, so a start at 150 differs
// from both results, 210 and 100, and shows whether the command wrote anything. When SIT carries
// both values as zero, the second one wins and gives 100. SFSS and SPCC compare the whole word:
// 2001 is not taken as 2000, nor 0102 as 0002. An ignored value is still consumed.
const CommandCase kValues[] = {
    {"SitFirstValueZeroIsTwentyOnePitch", "2B FD 04 01 0000",
     [](ScsFilter& f) { FilterFields::ps(f).cpi10 = 150; }, {FIELD(ps.cpi10, 210)}, Lines{},
     "\n---- ESCdef (SIT) ", 6},
    {"SitSecondValueZeroIsTenPitch", "2B FD 06 01 0000 0000",
     [](ScsFilter& f) { FilterFields::ps(f).cpi10 = 150; }, {FIELD(ps.cpi10, 100)}, Lines{},
     "\n---- ESCdef (SIT) ", 8},
    {"SitSecondValueAloneIsTenPitch", "2B FD 06 01 0001 00F0",
     [](ScsFilter& f) { FilterFields::ps(f).cpi10 = 150; }, {FIELD(ps.cpi10, 100)}, Lines{},
     "\n---- ESCdef (SIT) ", 8},
    {"SitFirstValueNotZeroKeeps", "2B FD 04 01 0001",
     [](ScsFilter& f) { FilterFields::ps(f).cpi10 = 150; },
     {FIELD(ps.cpi10, 150)}, Lines{}, "\n---- ESCdef (SIT) ", 6},
    {"SitHalfASecondValueIsNotRead", "2B FD 05 01 0000 00",
     [](ScsFilter& f) { FilterFields::ps(f).cpi10 = 150; },
     {FIELD(ps.cpi10, 210)}, Lines{}, "\n---- ESCdef (SIT) ", 7},
    {"SitWithoutValues", "2B FD 03 01 00", [](ScsFilter& f) { FilterFields::ps(f).cpi10 = 150; },
     {FIELD(ps.cpi10, 150)}, Lines{}, "\n---- ESCdef (SIT) ", 5},
    {"SfssTwo", "2B FD 04 02 2000", nullptr, {FIELD(ps.sfss, 2)}, Lines{}, "\n---- ESCdef (SFSS) ",
     6},
    {"SfssOne", "2B FD 04 02 1000", nullptr, {FIELD(ps.sfss, 1)}, Lines{}, "\n---- ESCdef (SFSS) ",
     6},
    {"SfssZero", "2B FD 04 02 0000",
     [](ScsFilter& f) { FilterFields::ps(f).sfss = 2; }, {FIELD(ps.sfss, 0)},
     Lines{}, "\n---- ESCdef (SFSS) ", 6},
    {"SfssOtherValueKeeps", "2B FD 04 02 3000", [](ScsFilter& f) { FilterFields::ps(f).sfss = 1; },
     {FIELD(ps.sfss, 1)}, Lines{}, "\n---- ESCdef (SFSS) ", 6},
    {"SfssLowBitsCount", "2B FD 04 02 2001", [](ScsFilter& f) { FilterFields::ps(f).sfss = 1; },
     {FIELD(ps.sfss, 1)}, Lines{}, "\n---- ESCdef (SFSS) ", 6},
    {"SfssWithoutAValue", "2B FD 03 02 20", [](ScsFilter& f) { FilterFields::ps(f).sfss = 1; },
     {FIELD(ps.sfss, 1)}, Lines{}, "\n---- ESCdef (SFSS) ", 5},
    {"SpccTwo", "2B FD 04 03 0002", nullptr, {FIELD(ps.soSpaces, 2)}, Lines{},
     "\n---- ESCdef (SPCC) ", 6},
    {"SpccOtherIsOne", "2B FD 04 03 0007", [](ScsFilter& f) { FilterFields::ps(f).soSpaces = 2; },
     {FIELD(ps.soSpaces, 1)}, Lines{}, "\n---- ESCdef (SPCC) ", 6},
    {"SpccHighByteCounts", "2B FD 04 03 0102",
     [](ScsFilter& f) { FilterFields::ps(f).soSpaces = 2; },
     {FIELD(ps.soSpaces, 1)}, Lines{}, "\n---- ESCdef (SPCC) ", 6},
    {"SpccZeroKeeps", "2B FD 04 03 0000", [](ScsFilter& f) { FilterFields::ps(f).soSpaces = 2; },
     {FIELD(ps.soSpaces, 2)}, Lines{}, "\n---- ESCdef (SPCC) ", 6},
    {"SpccWithoutAValue", "2B FD 03 03 00", [](ScsFilter& f) { FilterFields::ps(f).soSpaces = 2; },
     {FIELD(ps.soSpaces, 2)}, Lines{}, "\n---- ESCdef (SPCC) ", 5},
};

// Here the position matters most. When the data ends before the count is satisfied, reading
// resumes right after the count byte, at 3, so the remaining bytes are not swallowed; the tag is
// logged all the same. With no count byte at all, there is no tag and the position stays at 2.
const CommandCase kFraming[] = {
    {"UnknownTypeLogsNoTag", "2B FD 03 07 00", nullptr, {}, Lines{}, "\n---- ESCdef ", 5},
    {"EndOfDataAtTheCount", "2B FD", nullptr, {}, Lines{}, "\n---- ESCdef ", 2},
    // The byte after the count byte is the next one interpreted.
    {"CountZeroIsNotInterpreted", "2B FD 00 C1", LaterLine,
     {SLOT(0, 480, 1000), FIELD(ps.dglCount, 0)}, Lines{}, "\n---- ESCdef (DGL) ", 3},
    {"CommandCutShortIsNotInterpreted", "2B FD 08 00 00 40 01", FirstLine,
     {FREE_SLOT(0), FIELD(ps.dglCount, 0), FIELD(ps.dglPending, 0)}, Lines{},
     "\n---- ESCdef (DGL) ", 3},
    // A count of 1 carries no type: it reads as SIT without values.
    {"CountOneIsSitWithoutValues", "2B FD 01 C1",
     [](ScsFilter& f) { FilterFields::ps(f).cpi10 = 150; },
     {FIELD(ps.cpi10, 150)}, Lines{}, "\n---- ESCdef (SIT) ", 3},
};

// Adds no state of its own: RunCommandCase builds a new Harness for each case, so the order of the
// rows does not matter.
class Define : public ::testing::TestWithParam<CommandCase> {};

// RunCommandCase fetches 2B and checks it before the call; ProcessEscape reads FD, the count and
// the rest by itself.
TEST_P(Define, Command) { scstest::RunCommandCase(GetParam(), 0x2B, &ScsFilter::ProcessEscape); }

// GoogleTest needs case names that are unique within one instantiation and made of letters, digits
// and underscores. The prefix keeps the three tables apart.
INSTANTIATE_TEST_SUITE_P(Dgl, Define, ::testing::ValuesIn(kGrid), scstest::CaseName);
INSTANTIATE_TEST_SUITE_P(Values, Define, ::testing::ValuesIn(kValues), scstest::CaseName);
INSTANTIATE_TEST_SUITE_P(Framing, Define, ::testing::ValuesIn(kFraming), scstest::CaseName);

// Runs one command from the current file position, so repeated calls walk through commands laid
// end to end. EXPECT is used because an ASSERT cannot stand in a function that returns a value.
Step RunDefine(Harness& h) {
  EXPECT_EQ(h.f().Fetch(1), 0);
  return h.f().ProcessEscape();
}

// Second values of SIT: 0 and 218 to 287 are 10 pitch; the others keep the
// pitch, 193 to 216 included.
TEST(DefineSit, SecondValueRanges) {
  struct Case {
    uint16_t value;
    int32_t cpi10;
  };
  // The values sit on both sides of each edge: 192 and 193, 216 and 217, 217 and 218, 287 and 288,
  // then the largest 16-bit value.
  const Case cases[] = {{0, 100},   {1, 150},   {192, 150}, {193, 150}, {216, 150},
                        {217, 150}, {218, 100}, {240, 100}, {287, 100}, {288, 150},
                        {0xFFFF, 150}};
  for (const Case& c : cases) {
    // The first value is 0001, so it cannot set 21 pitch itself. The count 06 already includes the
    // two bytes appended below.
    std::string bytes = Hex("2B FD 06 01 0001");
    // High byte first: 218 becomes 00 DA.
    bytes += static_cast<char>(c.value >> 8);
    bytes += static_cast<char>(c.value & 0xFF);
    Harness h(bytes);
    FilterFields::ps(h.f()).cpi10 = 150;
    EXPECT_EQ(RunDefine(h), Step::kGoOn);
    EXPECT_EQ(FilterFields::ps(h.f()).cpi10, c.cpi10) << c.value;
  }
}

// 21 pitch is no font: the next selection falls back to 10 pitch.
TEST(DefineSit, NextFontSelectionFallsBackToTenPitch) {
  Harness h(Hex("2B FD 04 01 0000"));
  FilterFields::ps(h.f()).fontBase = 1;
  RunDefine(h);
  // Stops here unless the command itself left 210; otherwise the 100 below would not prove that
  // SetFnt made the change.
  ASSERT_EQ(FilterFields::ps(h.f()).cpi10, 210);
  h.f().SetFnt(0);
  const PageState& ps = FilterFields::ps(h.f());
  EXPECT_EQ(ps.cpi10, 100);
  EXPECT_EQ(ps.fontSlot, 9);
  // 10 characters to an inch of 1440 twips are 144 twips each.
  EXPECT_EQ(ps.charWidth, 144);
}

// 66 vertical lines on one line: the first 64 are kept, in order; ending
// the grid draws exactly those.
TEST(DefineDgl, SixtyFifthPendingLineIsDropped) {
  std::string bytes;
  for (int k = 0; k < 33; ++k) {
    bytes += Hex("2B FD 08 00 00 40");
    // Command k carries 20k and 20k + 10, so the whole run offers 0, 10, 20 up to 650. Slot s
    // should then hold 10 * s, and 640 and 650 find no slot.
    for (int v : {20 * k, 20 * k + 10})
      bytes += std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
  }
  bytes += Hex("2B FD 05 00 00 00 01");
  Harness h(bytes);
  PlaceAt(h.f(), 1000, 0);
  for (int k = 0; k < 33; ++k) RunDefine(h);
  for (int s = 0; s < kGridSlots; ++s) {
    EXPECT_EQ(FilterFields::ps(h.f()).grid.slot[s].offset, 10 * s) << s;
    EXPECT_EQ(FilterFields::ps(h.f()).grid.slot[s].baseline, 1000) << s;
  }
  // Counts commands, not lines, and includes the last one, whose two lines were dropped.
  EXPECT_EQ(FilterFields::ps(h.f()).dglCount, 33);
  EXPECT_TRUE(h.Lines("RDX_BOX_WriteRct").empty());
  // Moves the text 240 down without a new line command, so dglCount stays at 33. Ending the grid
  // draws regardless of that count.
  PlaceAt(h.f(), 1240, 0);
  h.Forget();
  RunDefine(h);
  EXPECT_EQ(h.Lines("RDX_BOX_WriteRct").size(), static_cast<size_t>(kGridSlots));
  const Lines heights = h.Lines("RDX_BOX_SetYExt");
  EXPECT_THAT(heights, Each(std::string("RDX_BOX_SetYExt 240")));
  const Lines at = h.Lines("RDX_PPS_AMI");
  ASSERT_EQ(at.size(), static_cast<size_t>(kGridSlots));
  // x is still 0 here, so the inline position equals the offset: slot 63 holds 10 * 63 = 630.
  EXPECT_EQ(at.back(), "RDX_PPS_AMI 630") << "the 64th line is the last one drawn";
  for (const GridSlot& slot : FilterFields::ps(h.f()).grid.slot) EXPECT_EQ(slot.offset, -1);
}

// Through the real dispatcher: lines entered on one line are drawn down to
// the next line's baseline by its first grid command; NL resets the count.
TEST(DefineEndToEnd, VerticalLinesReachTheNextLine) {
  const std::string grid = Hex("2B FD 08 00 00 40 01E0 02D0");
  Harness h(grid + Hex("15") + grid);
  // Runs the whole input, including the 15 between the two grid commands. If the count were not
  // reset there, the second command would only add its lines to slots 2 and 3 and draw nothing.
  h.base().SCSCvtFile();
  // Mode 0: lines start at x 0, the first baseline 144, 205 twips apart.
  EXPECT_THAT(h.Lines("RDX_BOX_SetYExt"),
              ElementsAre("RDX_BOX_SetYExt 205", "RDX_BOX_SetYExt 205"));
  // Both drawn lines start at the first baseline and are 349 - 144 = 205 long. The pair entered by
  // the second command is still in its slots when the data ends, so no further drawing shows up.
  EXPECT_THAT(h.Lines("RDX_PPS_AMB"), ElementsAre("RDX_PPS_AMB 144", "RDX_PPS_AMB 144"));
  const PageState& ps = FilterFields::ps(h.f());
  EXPECT_EQ(ps.grid.slot[0].offset, 480);
  EXPECT_EQ(ps.grid.slot[0].baseline, 349);
  EXPECT_EQ(ps.grid.slot[1].offset, 720);
  EXPECT_EQ(ps.grid.slot[2].offset, -1);
}

}  // namespace
