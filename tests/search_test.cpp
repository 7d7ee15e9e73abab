// Text search: the search driver and its twin dispatcher, the matching rule,
// and highlighting while lines are written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "tests/harness.h"

namespace {

using scstest::Ebcdic;
using scstest::Harness;
using scstest::Hex;
using scstest::Options;
using ::testing::ElementsAre;

// --- the search driver ------------------------------------------------------

TEST(Search, HitOnTheFirstLineStopsAtItsNewLine) {
  Harness h(Ebcdic("TOTAL 12") + Hex("15") + Ebcdic("NEXT"));
  h.Forget();
  EXPECT_EQ(h.base().SCSSearch("TOTAL", 0, 0), 1);
  EXPECT_EQ(h.f().ps.filePos, 9u) << "the NL that ended the line is consumed";
  EXPECT_EQ(h.f().ps.lineNo, 0) << "but its advance is not carried out";
  EXPECT_THAT(h.Lines("RDX_PPS_RMB"), ElementsAre());
  EXPECT_EQ(h.f().search.running, 0);
  EXPECT_EQ(h.f().line.count, 0);
  EXPECT_NE(h.log().find("\n <Searched Text> TOTAL 12\n"), std::string::npos) << h.log();
  // The next search goes on after the hit.
  EXPECT_EQ(h.base().SCSSearch("TOTAL", 0, 0), 0);
}

TEST(Search, EachLineIsComparedOnItsOwn) {
  Harness h(Ebcdic("AB") + Hex("15") + Ebcdic("CD") + Hex("15"));
  h.Forget();
  EXPECT_EQ(h.base().SCSSearch("BC", 0, 0), 0);
  EXPECT_THAT(h.Lines("RDX_PAG_End"), ElementsAre("RDX_PAG_End -> 0")) << "one page end at the end";
}

TEST(Search, EmptyTextIsFoundAtTheFirstControlThatSearches) {
  Harness h(Hex("00") + Ebcdic("A") + Hex("05"));
  EXPECT_EQ(h.base().SCSSearch("", 0, 0), 1);
  EXPECT_EQ(h.f().ps.filePos, 3u) << "NUL does not search the line; HT does";
}

TEST(Search, SetSearchTextWithoutTextKeepsTheLength) {
  Harness h("");
  h.base().SetSearchText("ABC", 0);
  EXPECT_EQ(h.base().SetSearchText(nullptr, 1), 0);
  EXPECT_EQ(h.f().search.text, nullptr);
  EXPECT_EQ(h.f().search.flags, 1u);
  EXPECT_EQ(h.f().search.len, 3);
  // A search without text finds nothing and reads nothing through null.
  Harness s(Ebcdic("ABC") + Hex("15"));
  s.base().SetSearchText("ABC", 0);
  EXPECT_EQ(s.base().SCSSearch(nullptr, 0, 0), 0);
}

TEST(Search, FormFeedGoesOnOrStopsByThePageEndAnswer) {
  const std::string file = Ebcdic("AA") + Hex("0C") + Ebcdic("BB") + Hex("0C");
  Harness goesOn(file, Options{.pageEndResult = 1});
  goesOn.Forget();
  EXPECT_EQ(goesOn.base().SCSSearch("ZZ", 0, 0), 0);
  EXPECT_EQ(goesOn.Lines("RDX_PAG_End").size(), 3u) << "two form feeds, then the end";
  EXPECT_EQ(goesOn.f().ps.eof, 1u);

  Harness stops(file);
  stops.Forget();
  EXPECT_EQ(stops.base().SCSSearch("ZZ", 0, 0), 0);
  EXPECT_EQ(stops.Lines("RDX_PAG_End").size(), 1u);
  EXPECT_EQ(stops.f().ps.filePos, 3u) << "stopped at the first form feed";
  EXPECT_EQ(stops.base().SCSSearch("BB", 0, 0), 1) << "the next search starts after it";
}

TEST(Search, CarriageReturnSearchesThenReturns) {
  Harness h(Ebcdic("AB") + Hex("0D") + Ebcdic("CD") + Hex("15"));
  h.f().ps.x = 720;
  h.Forget();
  EXPECT_EQ(h.base().SCSSearch("CD", 0, 0), 1);
  EXPECT_THAT(h.Output(), ElementsAre("RDX_PPS_AMI 720"));
}

TEST(Search, ShiftInAddsItsSpacesAndNeverReportsAHit) {
  Harness h(Ebcdic("A") + Hex("0E 0F") + Ebcdic("B") + Hex("15"), Options{.country = 81});
  h.f().ps.soSpaces = 2;
  EXPECT_EQ(h.base().SCSSearch("A  B", 0, 0), 1) << "no space at SO, two at SI";
  EXPECT_EQ(h.f().ps.shift, 0);
  Harness empty(Hex("0E 0F 15"), Options{.country = 81});
  EXPECT_EQ(empty.base().SCSSearch("", 0, 0), 1);
  EXPECT_EQ(empty.f().ps.filePos, 3u) << "only the NL searched the line";
}

TEST(Search, RequiredSpaceIsNotABlankWhileSearching) {
  // In code page 37 0x41 is the required space: the converted page shows a
  // blank, but the searched line holds the two words side by side.
  Harness required(Ebcdic("A") + Hex("41") + Ebcdic("B") + Hex("15"));
  EXPECT_EQ(required.base().SCSSearch("A B", 0, 0), 0);
  Harness again(Ebcdic("A") + Hex("41") + Ebcdic("B") + Hex("15"));
  EXPECT_EQ(again.base().SCSSearch("AB", 0, 0), 1);
  Harness ordinary(Ebcdic("A B") + Hex("15"));
  EXPECT_EQ(ordinary.base().SCSSearch("A B", 0, 0), 1);
}

TEST(Search, NoDoubleByteSpacingWhileSearching) {
  // Two double-byte characters shifted out with sfss 2: the conversion puts
  // a blank before each byte, the search does not.
  Harness h(Hex("0E 4541 4542 0F 15"), Options{.country = 81});
  h.f().ps.sfss = 2;
  h.f().ps.soSpaces = 0;
  const uint16_t* table = RDX_FNT_GetXlate(h.doc().handle(), 300);
  std::string both;
  for (uint16_t code : {0x4541, 0x4542}) {
    const uint16_t v = table[code - 0x4140];
    both += static_cast<char>(v >> 8);
    both += static_cast<char>(v & 0xFF);
  }
  EXPECT_EQ(h.base().SCSSearch(both.c_str(), 0, 0), 1);
}

TEST(Search, LineCountNeverEndsThePageWhileSearching) {
  std::string file;
  for (int k = 0; k < 300; ++k) file += Ebcdic("X") + Hex("15");
  file += Ebcdic("NEEDLE") + Hex("15");
  Harness h(file);
  h.Forget();
  EXPECT_EQ(h.base().SCSSearch("NEEDLE", 0, 0), 1);
  EXPECT_THAT(h.Lines("RDX_PAG_End"), ElementsAre());
  EXPECT_EQ(h.f().ps.lineNo, 300);
  EXPECT_EQ(h.f().search.running, 0);
  h.Forget();
  EXPECT_EQ(h.f().AdvanceLine(1), Step::kStop) << "the page ends by count again once the search is over";
  EXPECT_THAT(h.Lines("RDX_PAG_End"), ElementsAre("RDX_PAG_End -> 0"));
}

TEST(Search, TheLastLineBeforeTheEndOfTheDataIsCompared) {
  Harness h(Ebcdic("FIRST") + Hex("15") + Ebcdic("LAST LINE"));
  h.Forget();
  EXPECT_EQ(h.base().SCSSearch("LAST", 0, 0), 1);
  EXPECT_THAT(h.Lines("RDX_PAG_End"), ElementsAre());
  // Standing at the end, a further search finds nothing, even an empty text.
  EXPECT_EQ(h.base().SCSSearch("", 0, 0), 0);
  EXPECT_THAT(h.Lines("RDX_PAG_End"), ElementsAre("RDX_PAG_End -> 0"));
}

TEST(Search, TextAfterAFullLineIsStillSearched) {
  std::string file(kLineSlots, '\xC1');  // 512 A
  file += Ebcdic("NEEDLE") + Hex("15");
  Harness h(file);
  EXPECT_EQ(h.base().SCSSearch("NEEDLE", 0, 0), 1);
}

TEST(Search, CaseIsFoldedOnlyWhenAsked) {
  Harness exact(Ebcdic("Grand Total") + Hex("15"));
  EXPECT_EQ(exact.base().SCSSearch("grand total", 0, 0), 0);
  Harness folded(Ebcdic("Grand Total") + Hex("15"));
  EXPECT_EQ(folded.base().SCSSearch("grand total", 1, 0), 1);
  EXPECT_FALSE(folded.Lines("RDX_fld_memicmp").empty());
}

TEST(Search, FollowingConversionsHighlightTheSameText) {
  Harness h(Ebcdic("AB CD AB") + Hex("0C") + Ebcdic("AB"));
  std::string needle = "AB";  // the caller keeps it alive
  h.base().SCSScnFile();
  h.base().SCSSetPos(0, 0);
  EXPECT_EQ(h.base().SCSSearch(needle.c_str(), 0, 0), 1);
  h.base().SCSSetPos(0, 0);
  h.Forget();
  h.ConvertAll();
  EXPECT_THAT(h.Lines("RDX_PTX_"), ::testing::IsSupersetOf({"RDX_PTX_WriteHilited \"AB\"",
                                                           "RDX_PTX_Write \" CD \""}));
  EXPECT_EQ(h.Lines("RDX_PTX_WriteHilited").size(), 3u) << "two on page 1, one on page 2";
}

// --- matching and highlighting within a line ----------------------------------

LineBuffer& LineWith(Harness& h, std::string_view bytes) {
  LineBuffer& line = h.f().line;
  line.Clear();
  std::copy(bytes.begin(), bytes.end(), line.chars);
  line.count = static_cast<uint16_t>(bytes.size());
  h.Forget();
  return line;
}

const uint8_t* U(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

TEST(Highlight, StretchesAreWrittenPlainAndHighlightedInOrder) {
  struct Case {
    const char* name;
    const char* text;
    const char* stretch;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"two hits", "AB", "xxABxxAB",
       {"RDX_PTX_Write \"xx\"", "RDX_PTX_WriteHilited \"AB\"", "RDX_PTX_Write \"xx\"",
        "RDX_PTX_WriteHilited \"AB\""}},
      {"no overlap", "aa", "aaa", {"RDX_PTX_WriteHilited \"aa\"", "RDX_PTX_Write \"a\""}},
      {"stretch shorter than the text", "ABC", "AB", {"RDX_PTX_Write \"AB\""}},
      {"no hit", "Q", "xyz", {"RDX_PTX_Write \"xyz\""}},
      {"empty text", "", "xyz", {"RDX_PTX_Write \"xyz\""}},
  };
  for (const Case& c : cases) {
    Harness h("");
    LineBuffer& line = LineWith(h, "");
    line.SetHighlight(U(c.text), static_cast<uint16_t>(std::strlen(c.text)), 0);
    line.WriteText(U(c.stretch), static_cast<int32_t>(std::strlen(c.stretch)));
    EXPECT_EQ(h.Lines(), c.calls) << c.name;
  }
}

TEST(Highlight, CaseFlagGoesThroughTheBuilder) {
  Harness h("");
  LineBuffer& line = LineWith(h, "");
  line.SetHighlight(U("ab"), 2, 1);
  line.WriteText(U("xAB"), 3);
  EXPECT_THAT(h.Output(), ElementsAre("RDX_PTX_Write \"x\"", "RDX_PTX_WriteHilited \"AB\""));
  h.Forget();
  line.SetHighlight(U("ab"), 2, 0);
  line.WriteText(U("xAB"), 3);
  EXPECT_THAT(h.Output(), ElementsAre("RDX_PTX_Write \"xAB\""));
}

TEST(Highlight, AMatchNeverStartsInsideATwoByteCharacter) {
  // In a Japanese document 0x88 leads a two-byte character; its second byte
  // 0x41 is not the letter A.
  Harness h("", Options{.country = 81});
  LineBuffer& line = LineWith(h, "\x88\x41");
  EXPECT_FALSE(line.Find(U("A"), 1, 0));
  line = LineWith(h, "\x88\x41" "A");
  EXPECT_TRUE(line.Find(U("A"), 1, 0));
  line.SetHighlight(U("A"), 1, 0);
  line.WriteText(U("\x88\x41" "A\x88"), 4);
  EXPECT_THAT(h.Lines(), ElementsAre("RDX_PTX_Write \"\\x88A\"", "RDX_PTX_WriteHilited \"A\"",
                                     "RDX_PTX_Write \"\\x88\""));
}

TEST(Highlight, FindEmptiesTheLineEitherWay) {
  Harness h("");
  LineBuffer& line = LineWith(h, "xxAB");
  EXPECT_TRUE(line.Find(U("AB"), 2, 0));
  EXPECT_EQ(line.count, 0);
  line = LineWith(h, "xxA");
  EXPECT_FALSE(line.Find(U("AB"), 2, 0));
  EXPECT_EQ(line.count, 0);
  EXPECT_TRUE(line.Find(U(""), 0, 0)) << "an empty text matches an empty line";
}

TEST(Highlight, AnOccurrenceCutByARunBoundaryIsNotHighlighted) {
  // An underscore beginning inside "AB" splits the line into runs.
  Harness h(Ebcdic("xA") + Hex("2B D4 03 0A 00") + Ebcdic("Bx") + Hex("2B D4 03 0E 00 15"));
  h.f().SetSearchText("AB", 0);
  h.ConvertAll();
  EXPECT_THAT(h.Lines("RDX_PTX_WriteHilited"), ElementsAre());
  EXPECT_THAT(h.Lines("RDX_PTX_Write"), ElementsAre("RDX_PTX_Write \"xA\"", "RDX_PTX_Write \"Bx\""));
}

}  // namespace
