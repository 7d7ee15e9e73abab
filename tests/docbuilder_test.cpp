// The document builder driven through its RDX_ calls: the journal, position
// tracking, measurement and the page model.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <variant>

#include "host/rdx.h"
#include "viewer/docbuilder/document.h"

namespace {

using ::testing::ElementsAre;

// The RDX calls take bytes with a length of their own, so a literal goes in as a bare pointer; a
// NUL within the text, as in the escapes case, does not end it.
const uint8_t* U8(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// A document with its journal in a string.
struct Doc {
  // The sink captures this, so a Doc must stay where it was built: a copy or a move would leave
  // the lines going to the old object's journal. Country 1 reads each byte as one character; the
  // double-byte tests pass 81.
  explicit Doc(int32_t country = 1) {
    doc.SetCountry(country);
    doc.SetJournal([this](std::string_view line) { journal.append(line); });
  }
  DocHandle h() { return doc.handle(); }
  // Declares slot with height and selects it.
  void Select(uint16_t slot, int32_t height, uint16_t cpgid = 37) {
    // The second argument is the font id, then come the code page, the height in tenths of a point
    // and, last, the slot. Declaring a slot does not select it, hence the call that follows.
    RDX_FNT_Set(h(), 416, cpgid, 0, height, 0, slot);
    RDX_FNT_SCFL(h(), slot);
  }
  // The result has 16 bits, so long text comes back clamped; ClampsToSixteenBits holds that rule.
  uint16_t Measure(std::string_view text) {
    return RDX_PTX_Measure(h(), U8(text.data()), static_cast<int32_t>(text.size()));
  }
  void Write(std::string_view text) {
    RDX_PTX_Write(h(), U8(text.data()), static_cast<int32_t>(text.size()));
  }
  // Throws when the page or item does not exist, or when the item is a Rect and not a text run, so
  // a wrong index fails the test instead of reading garbage. The reference points into the model
  // and must not be used after TakeModel has moved the page out.
  const rdx::TextRun& Run(size_t page, size_t item) {
    return std::get<rdx::TextRun>(doc.model().pages.at(page).items.at(item));
  }
  // The run does not hold its bytes or cells itself: the page does, and the run says which part of
  // them is its own. The view is good as long as that page stays in the model.
  std::string_view Bytes(size_t page, size_t item) {
    return doc.model().pages.at(page).Bytes(Run(page, item));
  }
  std::span<const rdx::Cell> Cells(size_t page, size_t item) {
    return doc.model().pages.at(page).Cells(Run(page, item));
  }

  rdx::Document doc;
  std::string journal;
};

// ---- journal

struct JournalCase {
  const char* name;
  // Called unconditionally, so a case with nothing to prepare passes None: calling an empty
  // std::function would throw.
  std::function<void(DocHandle)> setup;  // runs before the journal is watched
  std::function<void(DocHandle)> call;
  const char* line;
};

void None(DocHandle) {}

const JournalCase kJournalCases[] = {
    {"DocBegin", None, [](DocHandle d) { RDX_DOC_Begin(d); }, "RDX_DOC_Begin"},
    {"DocEnd", None, [](DocHandle d) { RDX_DOC_End(d); }, "RDX_DOC_End"},
    {"Imaging", None, [](DocHandle d) { RDX_DOC_Imaging(d, 0); }, "RDX_DOC_Imaging 0"},
    {"PageBegin", None, [](DocHandle d) { RDX_PAG_Begin(d, 0); }, "RDX_PAG_Begin 0"},
    {"PageEndResult", None, [](DocHandle d) { RDX_PAG_End(d); }, "RDX_PAG_End -> 0"},
    {"Origin", None, [](DocHandle d) { RDX_MED_SetOrigin(d, 60, 60); },
     "RDX_MED_SetOrigin 60 60"},
    {"HUB", None, [](DocHandle d) { RDX_LMD_SetHUB(d, 1440); }, "RDX_LMD_SetHUB 1440"},
    {"VUB", None, [](DocHandle d) { RDX_LMD_SetVUB(d, 1440); }, "RDX_LMD_SetVUB 1440"},
    {"HLUpUB", None, [](DocHandle d) { RDX_LMD_SetHLUpUB(d, 720); }, "RDX_LMD_SetHLUpUB 720"},
    {"VLUpUB", None, [](DocHandle d) { RDX_LMD_SetVLUpUB(d, 720); }, "RDX_LMD_SetVLUpUB 720"},
    {"HExt", None, [](DocHandle d) { RDX_LMD_SetHExt(d, 19440); }, "RDX_LMD_SetHExt 19440"},
    {"VExtSigned", None, [](DocHandle d) { RDX_LMD_SetVExt(d, -5); }, "RDX_LMD_SetVExt -5"},
    {"SetPos", None, [](DocHandle d) { RDX_PPS_SetIBPos(d, 144, 0); },
     "RDX_PPS_SetIBPos 144 0"},
    {"GetPosShowsBoth", [](DocHandle d) { RDX_PPS_SetIBPos(d, 144, 720); },
     [](DocHandle d) {
       // Left unset on purpose to be filled by the call: the two numbers in the expected line come
       // from the setup's position, not from these variables.
       int32_t b, i;
       RDX_PPS_GetIBPos(d, &b, &i);
     },
     "RDX_PPS_GetIBPos -> 144 720"},
    {"AMI", None, [](DocHandle d) { RDX_PPS_AMI(d, 300); }, "RDX_PPS_AMI 300"},
    {"AMB", None, [](DocHandle d) { RDX_PPS_AMB(d, 400); }, "RDX_PPS_AMB 400"},
    {"RMINegative", None, [](DocHandle d) { RDX_PPS_RMI(d, -144); }, "RDX_PPS_RMI -144"},
    {"RMBMost", None, [](DocHandle d) { RDX_PPS_RMB(d, INT32_MIN); },
     "RDX_PPS_RMB -2147483648"},
    {"Write", None, [](DocHandle d) { RDX_PTX_Write(d, U8("HELLO\x85"), 6); },
     "RDX_PTX_Write \"HELLO\\x85\""},
    {"WriteQuotesEscapes", None,
     [](DocHandle d) { RDX_PTX_Write(d, U8("a\"b\\c\x00\x7f ~\x1f"), 10); },
     "RDX_PTX_Write \"a\\x22b\\x5cc\\x00\\x7f ~\\x1f\""},
    {"WriteHilited", None, [](DocHandle d) { RDX_PTX_WriteHilited(d, U8("\xc1\xff"), 2); },
     "RDX_PTX_WriteHilited \"\\xc1\\xff\""},
    {"WriteEmpty", None, [](DocHandle d) { RDX_PTX_Write(d, U8(""), 0); },
     "RDX_PTX_Write \"\""},
    {"MeasureResult", None, [](DocHandle d) { RDX_PTX_Measure(d, U8("N"), 1); },
     "RDX_PTX_Measure \"N\" -> 144"},
    {"SVI", None, [](DocHandle d) { RDX_PTX_SVI(d, 72); }, "RDX_PTX_SVI 72"},
    {"SIA", None, [](DocHandle d) { RDX_PTX_SIA(d, -3); }, "RDX_PTX_SIA -3"},
    {"Color", None, [](DocHandle d) { RDX_PTX_SetTextColor(d, 0); }, "RDX_PTX_SetTextColor 0"},
    {"Orientation", None, [](DocHandle d) { RDX_PTX_SetTextOrientation(d, 90, 135); },
     "RDX_PTX_SetTextOrientation 90 135"},
    {"Encoding", None, [](DocHandle d) { RDX_SetEncoding(d, 2); }, "RDX_SetEncoding 2"},
    {"FontSet", None, [](DocHandle d) { RDX_FNT_Set(d, 416, 37, 0, 75, 0, 1); },
     "RDX_FNT_Set 416 37 0 75 0 1"},
    {"FontSetUnsigned", None, [](DocHandle d) { RDX_FNT_Set(d, -1, 65535, 0, 120, 0, 65535); },
     "RDX_FNT_Set -1 65535 0 120 0 65535"},
    {"SelectSlot", None, [](DocHandle d) { RDX_FNT_SCFL(d, 9); }, "RDX_FNT_SCFL 9"},
    {"XlateShowsNoResult", None, [](DocHandle d) { RDX_FNT_GetXlate(d, 37); },
     "RDX_FNT_GetXlate 37"},
    {"FillType", None, [](DocHandle d) { RDX_BOX_SetFillType(d, 1); }, "RDX_BOX_SetFillType 1"},
    {"BoxX", None, [](DocHandle d) { RDX_BOX_SetXExt(d, 1440); }, "RDX_BOX_SetXExt 1440"},
    {"BoxY", None, [](DocHandle d) { RDX_BOX_SetYExt(d, -20); }, "RDX_BOX_SetYExt -20"},
    {"WriteRct", None, [](DocHandle d) { RDX_BOX_WriteRct(d); }, "RDX_BOX_WriteRct"},
    {"Country", None, [](DocHandle d) { RDX_GetCountryCode(d); }, "RDX_GetCountryCode -> 1"},
    {"DbcsTypeNameOnly", None, [](DocHandle d) { RDX_GetDbcsType(d); }, "RDX_GetDbcsType"},
    {"MemicmpBothStrings", None, [](DocHandle d) { RDX_fld_memicmp(d, U8("ab"), U8("AB"), 2); },
     "RDX_fld_memicmp \"ab\" \"AB\" -> 0"},
    {"MemicmpDiffers", None, [](DocHandle d) { RDX_fld_memicmp(d, U8("a"), U8("b"), 1); },
     "RDX_fld_memicmp \"a\" \"b\" -> -1"},
};

// GoogleTest finds this by argument-dependent lookup and names the case in its messages; otherwise
// it would dump the struct's bytes.
void PrintTo(const JournalCase& c, std::ostream* os) { *os << c.name; }

class JournalFormat : public ::testing::TestWithParam<JournalCase> {};

// Each call gives exactly its one line, '\n' included.
TEST_P(JournalFormat, OneLinePerCall) {
  // A bare Document and not a Doc, because Doc attaches its sink on construction and the lines of
  // the setup would then be in the journal too.
  rdx::Document doc;
  GetParam().setup(doc.handle());
  std::string journal;
  doc.SetJournal([&](std::string_view line) { journal.append(line); });
  GetParam().call(doc.handle());
  EXPECT_EQ(journal, std::string(GetParam().line) + "\n");
}

// The names become part of the test names, so they must be unique within the table and hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Calls, JournalFormat, ::testing::ValuesIn(kJournalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The first half shows that a call is journaled when a sink is set at that moment: of three calls,
// the middle one counts. Setting an empty function turns the journal off again. The second half
// compares a whole sequence, so a line missing, added or out of order fails it.
TEST(Journal, LinesInCallOrderAndOnlyWithSink) {
  rdx::Document doc;
  int lines = 0;
  RDX_PAG_Begin(doc.handle(), 0);  // no sink yet: nothing
  doc.SetJournal([&](std::string_view) { ++lines; });
  RDX_PPS_SetIBPos(doc.handle(), 1, 2);
  doc.SetJournal({});
  RDX_PPS_SetIBPos(doc.handle(), 3, 4);
  EXPECT_EQ(lines, 1);

  Doc d;
  RDX_PAG_Begin(d.h(), 0);
  RDX_MED_SetOrigin(d.h(), 60, 60);
  RDX_PPS_SetIBPos(d.h(), 144, 0);
  d.Select(1, 75);
  d.Write("AB");
  int32_t b, i;
  // Slot 1 at height 75 has a pitch of 84, so writing "AB" moves the inline position from 0 to
  // 168, while the baseline stays at 144.
  RDX_PPS_GetIBPos(d.h(), &b, &i);
  EXPECT_EQ(d.journal,
            "RDX_PAG_Begin 0\nRDX_MED_SetOrigin 60 60\nRDX_PPS_SetIBPos 144 0\n"
            "RDX_FNT_Set 416 37 0 75 0 1\nRDX_FNT_SCFL 1\nRDX_PTX_Write \"AB\"\n"
            "RDX_PPS_GetIBPos -> 144 168\n");
}

// ---- position

TEST(Position, MovesAbsoluteAndRelative) {
  Doc d;
  RDX_PPS_SetIBPos(d.h(), 1000, 500);
  // The relative moves add to the position, with a sign: 500 - 144 = 356 inline and 1000 + 240 =
  // 1240 for the baseline. AMI and AMB below replace it, each leaving the other coordinate alone.
  RDX_PPS_RMI(d.h(), -144);
  RDX_PPS_RMB(d.h(), 240);
  EXPECT_EQ(d.doc.baseline(), 1240);
  EXPECT_EQ(d.doc.inlinePos(), 356);
  RDX_PPS_AMI(d.h(), 7);
  RDX_PPS_AMB(d.h(), 9);
  int32_t b = 0, i = 0;
  // The baseline comes out first, then the inline position, the same order SetIBPos takes them in.
  RDX_PPS_GetIBPos(d.h(), &b, &i);
  EXPECT_EQ(b, 9);
  EXPECT_EQ(i, 7);
}

// ---- measurement

struct PitchCase {
  uint16_t slot;
  int32_t height;
  // The advance expected of one cell, in twips.
  int32_t pitch;
};

void PrintTo(const PitchCase& c, std::ostream* os) {
  *os << "slot " << c.slot << " height " << c.height;
}

class FixedPitch : public ::testing::TestWithParam<PitchCase> {};

// Takes a narrow and a wide character with a dot between them, so a slot that used the widths of
// its face would not give three equal cells. Measuring must agree with writing: the position moves
// by exactly what Measure answers.
TEST_P(FixedPitch, ThreeCellsAdvanceThreePitches) {
  Doc d;
  d.Select(GetParam().slot, GetParam().height);
  EXPECT_EQ(d.Measure("A.W"), 3 * GetParam().pitch);
  RDX_PPS_SetIBPos(d.h(), 0, 100);
  d.Write("A.W");
  EXPECT_EQ(d.doc.inlinePos(), 100 + 3 * GetParam().pitch);
}

// The pitch does not simply follow the height: slot 13 gives 288 at both 280 and 288, and slot 15
// gives 169 at 85. Slots 11 and 12 are not in the list; their widths are tested in
// ProportionalWidthsComeFromTheFace.
INSTANTIATE_TEST_SUITE_P(
    Slots, FixedPitch,
    ::testing::Values(PitchCase{1, 75, 84}, PitchCase{2, 75, 84}, PitchCase{3, 82, 96},
                      PitchCase{4, 82, 96}, PitchCase{5, 90, 108}, PitchCase{7, 100, 120},
                      PitchCase{9, 120, 144}, PitchCase{10, 120, 144},
                      PitchCase{13, 288, 288}, PitchCase{13, 280, 288},
                      PitchCase{14, 144, 144}, PitchCase{15, 85, 169}, PitchCase{17, 76, 80},
                      PitchCase{19, 70, 72}, PitchCase{21, 50, 54}, PitchCase{22, 50, 54}),
    [](const auto& info) {
      // The height is in the name because slot 13 stands twice in the list, and GoogleTest refuses
      // two tests of the same name.
      return "Slot" + std::to_string(info.param.slot) + "Height" +
             std::to_string(info.param.height);
    });

// Both cases fall back to slot 9's pitch of 144, so two characters make 288. Tests here that write
// without selecting a slot rely on this.
TEST(Measure, UnselectedOrUndeclaredSlotMeasuresAsSlot9) {
  Doc d;
  EXPECT_EQ(d.Measure("AB"), 288);  // nothing selected
  RDX_FNT_SCFL(d.h(), 3);           // selected, never declared
  EXPECT_EQ(d.Measure("AB"), 288);
}

TEST(Measure, DeclarationOutsideTheSlotsIsIgnored) {
  Doc d;
  d.Select(1, 75);
  // Slots 0 and 23 lie just outside the range 1 to 22, and 65535 is the largest value the type
  // holds. The declarations carry a font, code page and height unlike those of slot 1, so one that
  // landed there by mistake would show in the measure or in the run below.
  for (uint16_t slot : {0, 23, 65535}) RDX_FNT_Set(d.h(), 2308, 500, 0, 288, 0, slot);
  EXPECT_EQ(d.Measure("A B"), 3 * 84);
  RDX_PAG_Begin(d.h(), 0);
  d.Write("A");
  EXPECT_EQ(d.Run(0, 0).font, 416);
  EXPECT_EQ(d.Run(0, 0).cpgid, 37);
}

// With three characters there are two gaps, so an SIA of 10 adds 20: 144 + 60 + 144 + 20 = 368.
// Nothing is added after the last character.
TEST(Measure, BlankTakesSviAndSiaGoesBetweenCharacters) {
  Doc d;
  d.Select(9, 120);
  RDX_PTX_SVI(d.h(), 60);
  EXPECT_EQ(d.Measure("A B"), 144 + 60 + 144);
  RDX_PTX_SIA(d.h(), 10);
  EXPECT_EQ(d.Measure("A B"), 144 + 60 + 144 + 2 * 10);
  // Zero does not make blanks vanish: it lifts the override, and the blank takes the slot's pitch
  // of 144 again.
  RDX_PTX_SVI(d.h(), 0);
  EXPECT_EQ(d.Measure("A B"), 3 * 144 + 2 * 10);
  EXPECT_EQ(d.Measure(""), 0);
}

TEST(Measure, DoubleBytePairIsTwoCellsInFixedSlotAndOneEmInProportional) {
  Doc d(81);
  // The pairs need both a country with double-byte text, set by the constructor, and code page
  // 300; the bytes 88 ea are then one character.
  RDX_FNT_GetXlate(d.h(), 300);
  d.Select(13, 144, 300);
  EXPECT_EQ(d.Measure("\x88\xea"), 288);
  EXPECT_EQ(d.Measure("A\x88\xea"), 144 + 288);
  EXPECT_EQ(d.Measure("\x88"), 144);  // a lead byte at the end is one cell
  // Height 100 is 10 points, an em of 200 twips, and each pair takes one em in this slot.
  d.Select(11, 100, 300);
  EXPECT_EQ(d.Measure("\x88\xea\x88\xea"), 2 * 200);
}

// SIA lies between characters, not bytes: a pair takes one. The decoder of
// the text before (single-byte, already asked for) must not measure the
// pairs after the code page changes, nor the pairs' decoder the text after
// the country changes.
TEST(Measure, SiaCountsCharactersAcrossChangesOfTheCodePage) {
  // The order of the steps matters: each change of code page or country comes after a measurement,
  // so that a decoder kept from before would be found out. The same four bytes measure 586 as two
  // pairs with one gap and 606 as four single bytes with three gaps.
  Doc d(81);
  d.Select(13, 144, 300);
  RDX_PTX_SIA(d.h(), 10);
  RDX_FNT_GetXlate(d.h(), 37);
  EXPECT_EQ(d.Measure("AB"), 2 * 144 + 10);
  RDX_FNT_GetXlate(d.h(), 300);
  EXPECT_EQ(d.Measure("\x88\xea\x88\xea"), 4 * 144 + 10) << "two characters";
  EXPECT_EQ(d.Measure("A\x88\xea"), 3 * 144 + 10);
  d.doc.SetCountry(1);  // a country without double-byte text
  RDX_FNT_GetXlate(d.h(), 37);
  EXPECT_EQ(d.Measure("\x88\xea\x88\xea"), 4 * 144 + 3 * 10) << "four single bytes";
}

TEST(Measure, ProportionalWidthsComeFromTheFace) {
  Doc d;
  d.Select(11, 120);
  const uint16_t narrow = d.Measure("i");
  const uint16_t wide = d.Measure("W");
  EXPECT_LT(narrow, wide);
  EXPECT_GT(narrow, 0);
  // The widths simply add up; no kerning is applied between the two.
  EXPECT_EQ(d.Measure("iW"), narrow + wide);
  // DejaVu Sans 'N' is 1532/2048 em; 12 points is an em of 240 twips.
  EXPECT_EQ(d.Measure("N"), 180);
  // Twice the height gives 359 and not 2 * 180: the width is worked out at the real size and then
  // rounded. 1532 / 2048 * 480 is 359.06, while at 240 it is 179.53, rounded up to 180.
  d.Select(11, 240);
  EXPECT_EQ(d.Measure("N"), 359);

  Doc bold;
  bold.Select(12, 120);
  EXPECT_GT(bold.Measure("W"), wide);

  // A second document must give the same width, whatever was measured in others before it.
  Doc again;
  again.Select(11, 120);
  EXPECT_EQ(again.Measure("i"), narrow);
}

TEST(Measure, ClampsToSixteenBits) {
  Doc d;
  d.Select(13, 288);
  const std::string text(1000, 'W');  // 288000 twips
  // Cut to 16 bits without a clamp, 288000 would come back as 25856, which looks like a plausible
  // width.
  EXPECT_EQ(d.Measure(text), 65535);
}

// ---- page model

TEST(PageModel, RecordsTextRunWithItsState) {
  // Nearly each setting gets a value unlike the defaults and unlike its neighbours, so that two
  // fields swapped in the run show up. The state is set before the write because a run records
  // what is in force when it is written.
  Doc d;
  RDX_LMD_SetHExt(d.h(), 12240);
  RDX_LMD_SetVExt(d.h(), 15840);
  RDX_PAG_Begin(d.h(), 0);
  RDX_MED_SetOrigin(d.h(), 60, 30);
  RDX_FNT_Set(d.h(), 420, 37, 0, 120, 0, 10);
  RDX_FNT_SCFL(d.h(), 10);
  RDX_FNT_GetXlate(d.h(), 37);
  RDX_PTX_SIA(d.h(), 6);
  RDX_PTX_SVI(d.h(), 100);
  RDX_SetEncoding(d.h(), 2);
  RDX_PTX_SetTextOrientation(d.h(), 90, 135);
  RDX_PPS_SetIBPos(d.h(), 720, 360);
  RDX_PTX_WriteHilited(d.h(), U8("H \x85"), 3);

  ASSERT_EQ(d.doc.model().pages.size(), 1u);
  const rdx::Page& page = d.doc.model().pages[0];
  EXPECT_EQ(page.width, 12240);
  EXPECT_EQ(page.depth, 15840);
  EXPECT_EQ(page.originB, 60);
  EXPECT_EQ(page.originI, 30);
  const rdx::TextRun& run = d.Run(0, 0);
  EXPECT_EQ(run.b, 720);
  EXPECT_EQ(run.i, 360);
  EXPECT_EQ(run.slot, 10);
  EXPECT_EQ(run.font, 420);
  EXPECT_EQ(run.cpgid, 37);
  EXPECT_EQ(run.height, 120);
  EXPECT_EQ(d.Bytes(0, 0), "H \x85");
  const auto cells = d.Cells(0, 0);
  EXPECT_EQ(run.encoding, 2);
  EXPECT_EQ(run.svi, 100);
  EXPECT_EQ(run.sia, 6);
  EXPECT_EQ(run.orientI, 90);
  EXPECT_EQ(run.orientB, 135);
  EXPECT_TRUE(run.highlighted);
  EXPECT_TRUE(run.bold);
  EXPECT_FALSE(run.proportional);
  EXPECT_FALSE(run.doubleByte);
  // One cell for each character. The first two include the SIA of 6 (144 + 6 and 100 + 6, the
  // blank taking the SVI), the last does not, as no character follows it in the run.
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[0].ch, U'H');
  EXPECT_EQ(cells[0].advance, 144 + 6);
  EXPECT_EQ(cells[1].ch, U' ');
  EXPECT_EQ(cells[1].advance, 100 + 6);
  EXPECT_EQ(cells[2].ch, U'\u2026');  // CP1252 0x85
  EXPECT_EQ(cells[2].advance, 144);
  // The run's width is the sum of its cells' advances, 400, and the inline position moves by the
  // same amount, from 360 to 760.
  EXPECT_EQ(run.width, 150 + 106 + 144);
  EXPECT_EQ(run.pitch, 0) << "SVI and SIA give the cells advances of their own";
  EXPECT_EQ(d.doc.inlinePos(), 360 + 400);
}

TEST(PageModel, PlainWriteIsNotHighlightedAndProportionalIsMarked) {
  Doc d;
  RDX_PAG_Begin(d.h(), 0);
  d.Select(11, 120);
  d.Write("Wi");
  const rdx::TextRun& run = d.Run(0, 0);
  EXPECT_FALSE(run.highlighted);
  EXPECT_TRUE(run.proportional);
  EXPECT_FALSE(run.bold);
  const auto cells = d.Cells(0, 0);
  ASSERT_EQ(cells.size(), 2u);
  // Cells, run and Measure must agree; otherwise text would be drawn in one place and the next
  // write start in another.
  EXPECT_EQ(cells[0].advance + cells[1].advance, run.width);
  EXPECT_EQ(run.width, d.Measure("Wi"));
}

TEST(PageModel, DoubleByteRunDecodesPairsAsOneCell) {
  Doc d(81);
  RDX_PAG_Begin(d.h(), 0);
  d.Select(13, 144, 300);
  RDX_FNT_GetXlate(d.h(), 300);
  d.Write("A\x88\xea\xb1");  // A, U+4E00, halfwidth katakana A
  const rdx::TextRun& run = d.Run(0, 0);
  EXPECT_TRUE(run.doubleByte);
  EXPECT_EQ(run.cpgid, 300);
  const auto cells = d.Cells(0, 0);
  // Four bytes make three cells: the pair is one cell of two bytes, and b1 stands alone as a
  // single-byte katakana even in double-byte text. The pitch is 0 because the advances, 144 and
  // 288, differ.
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[0].ch, U'A');
  EXPECT_EQ(cells[1].ch, U'\u4E00');
  EXPECT_EQ(cells[1].bytes, 2);
  EXPECT_EQ(cells[1].advance, 288);
  EXPECT_EQ(cells[2].ch, U'\uFF71');
  EXPECT_EQ(run.width, 144 + 288 + 144);
  EXPECT_EQ(run.pitch, 0);

  // The same bytes in a single-byte country are three single characters.
  Doc latin;
  RDX_PAG_Begin(latin.h(), 0);
  latin.Select(9, 120);
  latin.Write("A\x88\xea");
  EXPECT_FALSE(latin.Run(0, 0).doubleByte);
  EXPECT_EQ(latin.Run(0, 0).pitch, 144) << "one advance for every cell";
  EXPECT_EQ(latin.Cells(0, 0).size(), 3u);
}

TEST(PageModel, ImagingOffRecordsNothingButTracksPosition) {
  Doc d;
  // Switching imaging off stops the recording, not the state: programs ask for the position after
  // writing, so it must move as before, here to 432.
  RDX_DOC_Imaging(d.h(), 0);
  RDX_PAG_Begin(d.h(), 0);
  RDX_PPS_SetIBPos(d.h(), 100, 0);
  d.Write("ABC");
  RDX_BOX_WriteRct(d.h());
  RDX_PAG_End(d.h());
  EXPECT_TRUE(d.doc.model().pages.empty());
  EXPECT_EQ(d.doc.inlinePos(), 3 * 144);

  // Recording starts again with the page begun after this; the page played with imaging off does
  // not turn up later.
  RDX_DOC_Imaging(d.h(), 1);
  RDX_PAG_Begin(d.h(), 0);
  d.Write("A");
  ASSERT_EQ(d.doc.model().pages.size(), 1u);
  EXPECT_EQ(d.doc.model().pages[0].items.size(), 1u);
}

TEST(PageModel, WriteBeforeFirstPageMovesButIsNotRecorded) {
  Doc d;
  // Two cells of 144 move the position although there is no page to hold the run.
  d.Write("AB");
  EXPECT_EQ(d.doc.inlinePos(), 288);
  EXPECT_TRUE(d.doc.model().pages.empty());
}

TEST(PageModel, PageKeepsTheExtentInForceWhenItEnds) {
  Doc d;
  RDX_LMD_SetHExt(d.h(), 100);
  RDX_LMD_SetVExt(d.h(), 200);
  RDX_PAG_Begin(d.h(), 0);
  // Changed while the page is open, so the values the page began with, 100 by 200, are replaced by
  // 300 by 400. The depth of 400 then stays in force for the second page, which sets only its
  // width anew.
  RDX_LMD_SetHExt(d.h(), 300);
  RDX_LMD_SetVExt(d.h(), 400);
  RDX_PAG_End(d.h());
  RDX_LMD_SetHExt(d.h(), 500);  // between pages: the next page's
  RDX_PAG_Begin(d.h(), 0);
  d.Write("A");  // a page with something on it: an empty one would be left out
  RDX_DOC_End(d.h());  // ends the open page
  RDX_LMD_SetVExt(d.h(), 999);  // after the end: changes nothing recorded
  const auto& pages = d.doc.model().pages;
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].width, 300);
  EXPECT_EQ(pages[0].depth, 400);
  EXPECT_EQ(pages[1].width, 500);
  EXPECT_EQ(pages[1].depth, 400);
}

TEST(PageModel, PageEndAnswersTheSetting) {
  Doc d;
  // The program under the viewer sees this number as the result of RDX_PAG_End, and the journal
  // shows the same one. Without the setting the answer is 0, also when no page is open.
  d.doc.SetPageEndResult(1);
  RDX_PAG_Begin(d.h(), 0);
  EXPECT_EQ(RDX_PAG_End(d.h()), 1);
  EXPECT_THAT(d.journal, ::testing::EndsWith("RDX_PAG_End -> 1\n"));
  Doc plain;
  EXPECT_EQ(RDX_PAG_End(plain.h()), 0);
}

TEST(PageModel, DocEndClosesPageAndCountsEveryPass) {
  Doc d;
  EXPECT_EQ(d.doc.docEndCount(), 0u);
  // The model is not cleared between passes: each pass leaves its single page, kept though empty
  // because it is the only one, so two are there at the end.
  for (int pass = 1; pass <= 2; ++pass) {
    RDX_DOC_Begin(d.h());
    RDX_PAG_Begin(d.h(), 0);
    RDX_DOC_End(d.h());
    EXPECT_EQ(d.doc.docEndCount(), static_cast<uint32_t>(pass));
  }
  // The page ended by DOC_End is closed: a write after it is not recorded.
  d.Write("A");
  EXPECT_EQ(d.doc.model().pages.size(), 2u);
  EXPECT_TRUE(d.doc.model().pages[1].items.empty());
}

// Counts what an observer is told.
struct PageCounter : rdx::PageObserver {
  // Told for each page that begins, even one later left out, so begun can be greater than ended.
  void PageBegins(const rdx::PageStart&) override { ++begun; }
  void PageEnds(const rdx::PageSummary&) override { ++ended; }
  int begun = 0;
  int ended = 0;
};

// A page still open at RDX_DOC_End that holds nothing to see is left out,
// unless it is the only page of the pass; a page ended by RDX_PAG_End stays.
struct EndCase {
  const char* name;
  // D DOC_Begin, [ PAG_Begin, ] PAG_End, E DOC_End; a writes "A", _ writes
  // "  ", h writes " " highlighted, r writes a rectangle; o imaging off.
  const char* calls;
  size_t pages;     // in the model
  // Counted over the whole life of the document, not for each pass.
  uint32_t dropped;
  // Not the same as pages: with imaging off the model stays empty, yet the observer still hears of
  // the pages that are kept.
  int ended;        // pages the observer is told ended
};

// In "D[a][E" the first page is ended with text on it and the second is open and empty at the end,
// so one page is kept, one dropped and one told as ended. In "D[a][E[_E" the page after the first
// E needs no new DOC_Begin to count as the first of its pass, so its blanks do not get it dropped.
const EndCase kEndCases[] = {
    {"FormFeedThenTheEnd", "D[a][E", 1, 1, 1},
    {"BlanksOnlyThenTheEnd", "D[a][_E", 1, 1, 1},
    {"TextIsKept", "D[a][_aE", 2, 0, 2},
    {"HighlightedBlankIsKept", "D[a][hE", 2, 0, 2},
    {"RectangleIsKept", "D[a][rE", 2, 0, 2},
    {"EndedByPageEndIsKept", "D[a][_]E", 2, 0, 2},
    {"OnlyPageOfThePassIsKept", "D[E", 1, 0, 1},
    {"OnlyPageOfEachPassIsKept", "D[a]E D[E", 2, 0, 2},
    // After the document ended, a page reached by a jump is the first again.
    {"FirstPageAfterTheEndIsKept", "D[a][E[_E", 2, 1, 2},
    {"ThreePagesTheLastEmpty", "D[a][a][E", 2, 1, 2},
    {"ImagingOffStillLeavesItOut", "oD[a][_E", 0, 1, 1},
    {"ImagingOffKeepsAMarkedPage", "oD[a][rE", 0, 0, 2},
    {"ImagingOffKeepsAPageWithText", "oD[a][__aE", 0, 0, 2},
};

class EndOfDocument : public ::testing::TestWithParam<EndCase> {};

void Play(Doc& d, const char* calls) {
  // A rectangle drawn by 'r' needs extents. These two calls write two journal lines of their own,
  // the + 2 in EmptyLastPage; a call added here changes that count.
  RDX_BOX_SetXExt(d.h(), 100);
  RDX_BOX_SetYExt(d.h(), 2);
  for (const char* k = calls; *k != 0; ++k) {
    switch (*k) {
      case 'D': RDX_DOC_Begin(d.h()); break;
      case '[': RDX_PAG_Begin(d.h(), 0); break;
      case ']': RDX_PAG_End(d.h()); break;
      case 'E': RDX_DOC_End(d.h()); break;
      case 'a': d.Write("A"); break;
      case '_': d.Write("  "); break;
      case 'h': RDX_PTX_WriteHilited(d.h(), U8(" "), 1); break;
      case 'r': RDX_BOX_WriteRct(d.h()); break;
      case 'o': RDX_DOC_Imaging(d.h(), 0); break;
      // The blank between two passes in a case is there for the reader and makes no call.
      default: break;
    }
  }
}

TEST_P(EndOfDocument, EmptyLastPage) {
  const EndCase& c = GetParam();
  Doc d;
  PageCounter counter;
  d.doc.SetObserver(&counter);
  Play(d, c.calls);
  EXPECT_EQ(d.doc.model().pages.size(), c.pages);
  EXPECT_EQ(d.doc.droppedPageCount(), c.dropped);
  EXPECT_EQ(counter.ended, c.ended);
  // Each '[' must reach the observer once, whether or not the page is dropped afterwards.
  EXPECT_EQ(counter.begun, static_cast<int>(std::count(c.calls, c.calls + std::strlen(c.calls), '[')));
  // The journal says every call, whatever the model keeps.
  EXPECT_EQ(std::count(d.journal.begin(), d.journal.end(), '\n'),
            std::count_if(c.calls, c.calls + std::strlen(c.calls),
                          [](char k) { return k != ' '; }) + 2)
      << "one line per call, the two box extents included";
}

// Without a journal and an observer of the text (a scan), text writes take
// a shorter way; the pages kept and left out are the same.
TEST_P(EndOfDocument, SameWithoutJournalOrTextObserver) {
  struct QuietCounter : PageCounter {
    // Tells the document that this observer has no use for the text. Both this and the missing
    // journal are needed to reach the shorter way, which must still notice whether a page holds
    // anything to see.
    bool WantsTextSummary() const override { return false; }
  };
  const EndCase& c = GetParam();
  Doc d;
  d.doc.SetJournal({});
  QuietCounter counter;
  d.doc.SetObserver(&counter);
  Play(d, c.calls);
  EXPECT_EQ(d.doc.model().pages.size(), c.pages);
  EXPECT_EQ(d.doc.droppedPageCount(), c.dropped);
  EXPECT_EQ(counter.ended, c.ended);
  EXPECT_TRUE(d.journal.empty());
}

INSTANTIATE_TEST_SUITE_P(PageModel, EndOfDocument, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase>& info) {
                           return std::string(info.param.name);
                         });

// The page left out goes back to the spares: the next page reuses it and
// nothing of it shows there.
TEST(PageModel, LeftOutPageLeavesNothingBehind) {
  Doc d;
  RDX_DOC_Begin(d.h());
  RDX_PAG_Begin(d.h(), 0);
  d.Write("A");
  RDX_PAG_End(d.h());
  RDX_PAG_Begin(d.h(), 0);
  // A blank is recorded on the page but is nothing to see, so the page is dropped with an item and
  // a byte still in it: just what could leak into the next page.
  d.Write(" ");
  RDX_DOC_End(d.h());
  ASSERT_EQ(d.doc.model().pages.size(), 1u);
  RDX_DOC_Begin(d.h());
  RDX_PAG_Begin(d.h(), 0);
  d.Write("B");
  ASSERT_EQ(d.doc.model().pages.size(), 2u);
  // Read through the run's place in the page's bytes, so an old blank left at the front would show
  // here as " ".
  EXPECT_EQ(d.Bytes(1, 0), "B");
  EXPECT_EQ(d.doc.model().pages[1].items.size(), 1u);
}

TEST(PageModel, BoxAtPositionWithNormalisedExtents) {
  Doc d;
  RDX_PAG_Begin(d.h(), 0);
  RDX_PPS_SetIBPos(d.h(), 1000, 2000);
  RDX_BOX_SetFillType(d.h(), 1);
  RDX_BOX_SetXExt(d.h(), 1440);
  RDX_BOX_SetYExt(d.h(), 20);
  RDX_BOX_WriteRct(d.h());
  RDX_BOX_SetXExt(d.h(), -100);
  RDX_BOX_SetYExt(d.h(), -50);
  RDX_BOX_WriteRct(d.h());
  // The most negative extent has no positive twin: the box stays as wide
  // as 32 bits allow (under the sanitizers this also shows no overflow).
  RDX_BOX_SetXExt(d.h(), INT32_MIN);
  RDX_BOX_WriteRct(d.h());
  // Drawing a box does not move the position, unlike writing text, so the three boxes share the
  // corner 1000, 2000.
  EXPECT_EQ(d.doc.baseline(), 1000);
  EXPECT_EQ(d.doc.inlinePos(), 2000);
  const auto& items = d.doc.model().pages.at(0).items;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(std::get<rdx::Rect>(items[2]).width, INT32_MAX);
  const rdx::Rect& a = std::get<rdx::Rect>(items[0]);
  EXPECT_EQ(a.b, 1000);
  EXPECT_EQ(a.i, 2000);
  EXPECT_EQ(a.width, 1440);
  EXPECT_EQ(a.height, 20);
  // Negative extents reach back from the position: the box starts at 1000 - 50 = 950 and 2000 -
  // 100 = 1900, and its sizes are stored as positive numbers.
  const rdx::Rect& r = std::get<rdx::Rect>(items[1]);
  EXPECT_EQ(r.b, 950);
  EXPECT_EQ(r.i, 1900);
  EXPECT_EQ(r.width, 100);
  EXPECT_EQ(r.height, 50);
}

TEST(PageModel, TakeModelMovesFinishedPagesAndKeepsTheOpenOne) {
  Doc d;
  for (int k = 0; k < 2; ++k) {
    RDX_PAG_Begin(d.h(), 0);
    d.Write("A");
    RDX_PAG_End(d.h());
  }
  RDX_PAG_Begin(d.h(), 0);
  d.Write("B");
  // The open page stays behind and becomes page 0 of the document's model. Writing goes on in it,
  // so "C" lands after "B" in the same page, and the next TakeModel hands it over once it has
  // ended.
  rdx::PageModel taken = d.doc.TakeModel();
  EXPECT_EQ(taken.pages.size(), 2u);
  ASSERT_EQ(d.doc.model().pages.size(), 1u);
  d.Write("C");
  RDX_PAG_End(d.h());
  EXPECT_EQ(d.Bytes(0, 0), "B");
  EXPECT_EQ(d.Bytes(0, 1), "C");
  EXPECT_EQ(d.doc.TakeModel().pages.size(), 1u);
  EXPECT_TRUE(d.doc.model().pages.empty());
}

TEST(Settings, CountryCodeDefaultsToOne) {
  Doc plain;
  EXPECT_EQ(RDX_GetCountryCode(plain.h()), 1);
  Doc korea(82);
  EXPECT_EQ(RDX_GetCountryCode(korea.h()), 82);
  EXPECT_EQ(korea.doc.country(), 82);
  EXPECT_THAT(korea.journal, ::testing::EndsWith("RDX_GetCountryCode -> 82\n"));
}

}  // namespace
