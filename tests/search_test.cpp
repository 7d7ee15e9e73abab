// Text search: the search driver and its twin dispatcher, the matching rule,
// highlighting while lines are written, and the viewer's search for the
// pages of a file that hold a text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "tests/harness.h"
#include "viewer/job/find.h"
#include "viewer/job/session.h"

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
  EXPECT_EQ(FilterFields::ps(h.f()).filePos, 9u) << "the NL that ended the line is consumed";
  EXPECT_EQ(FilterFields::ps(h.f()).lineNo, 0) << "but its advance is not carried out";
  EXPECT_THAT(h.Lines("RDX_PPS_RMB"), ElementsAre());
  EXPECT_EQ(FilterFields::search(h.f()).running, 0);
  EXPECT_EQ(LineFields::count(FilterFields::line(h.f())), 0);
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
  EXPECT_EQ(FilterFields::ps(h.f()).filePos, 3u) << "NUL does not search the line; HT does";
}

TEST(Search, SetSearchTextWithoutTextKeepsTheLength) {
  Harness h("");
  h.base().SetSearchText("ABC", 0);
  EXPECT_EQ(h.base().SetSearchText(nullptr, 1), 0);
  EXPECT_EQ(FilterFields::search(h.f()).text, nullptr);
  EXPECT_EQ(FilterFields::search(h.f()).flags, 1u);
  EXPECT_EQ(FilterFields::search(h.f()).len, 3);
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
  EXPECT_EQ(FilterFields::ps(goesOn.f()).eof, 1u);

  Harness stops(file);
  stops.Forget();
  EXPECT_EQ(stops.base().SCSSearch("ZZ", 0, 0), 0);
  EXPECT_EQ(stops.Lines("RDX_PAG_End").size(), 1u);
  EXPECT_EQ(FilterFields::ps(stops.f()).filePos, 3u) << "stopped at the first form feed";
  EXPECT_EQ(stops.base().SCSSearch("BB", 0, 0), 1) << "the next search starts after it";
}

TEST(Search, CarriageReturnSearchesThenReturns) {
  Harness h(Ebcdic("AB") + Hex("0D") + Ebcdic("CD") + Hex("15"));
  FilterFields::ps(h.f()).x = 720;
  h.Forget();
  EXPECT_EQ(h.base().SCSSearch("CD", 0, 0), 1);
  EXPECT_THAT(h.Output(), ElementsAre("RDX_PPS_AMI 720"));
}

TEST(Search, ShiftInAddsItsSpacesAndNeverReportsAHit) {
  Harness h(Ebcdic("A") + Hex("0E 0F") + Ebcdic("B") + Hex("15"), Options{.country = 81});
  FilterFields::ps(h.f()).soSpaces = 2;
  EXPECT_EQ(h.base().SCSSearch("A  B", 0, 0), 1) << "no space at SO, two at SI";
  EXPECT_EQ(FilterFields::ps(h.f()).shift, 0);
  Harness empty(Hex("0E 0F 15"), Options{.country = 81});
  EXPECT_EQ(empty.base().SCSSearch("", 0, 0), 1);
  EXPECT_EQ(FilterFields::ps(empty.f()).filePos, 3u) << "only the NL searched the line";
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
  FilterFields::ps(h.f()).sfss = 2;
  FilterFields::ps(h.f()).soSpaces = 0;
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
  EXPECT_EQ(FilterFields::ps(h.f()).lineNo, 300);
  EXPECT_EQ(FilterFields::search(h.f()).running, 0);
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
  LineBuffer& line = FilterFields::line(h.f());
  line.Clear();
  std::copy(bytes.begin(), bytes.end(), LineFields::chars(line));
  LineFields::count(line) = static_cast<uint16_t>(bytes.size());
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
  EXPECT_EQ(LineFields::count(line), 0);
  line = LineWith(h, "xxA");
  EXPECT_FALSE(line.Find(U("AB"), 2, 0));
  EXPECT_EQ(LineFields::count(line), 0);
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

// --- finding pages: the viewer's search over a whole file ----------------------

namespace find {

// An input that counts the bytes the filter reads from it.
class CountedSource : public scsjob::MemorySource {
 public:
  using MemorySource::MemorySource;
  int32_t ReadAt(uint64_t offset, uint32_t count, void* dest) override {
    const int32_t got = MemorySource::ReadAt(offset, count, dest);
    if (got > 0) read += static_cast<uint64_t>(got);
    return got;
  }
  uint64_t read = 0;
};

constexpr int kLinesPerPage = 255;  // of the data-processing page, which ends by line count

// Pages of one-letter lines; `ends` says for each page whether a form feed
// ends it (true) or the line count does; the text stands on the lines given
// (page, line; 1-based pages).
std::string Document(const std::vector<bool>& ends, const std::vector<std::pair<int, int>>& at) {
  std::string bytes;
  for (int page = 1; page <= static_cast<int>(ends.size()); ++page) {
    const bool formFeed = ends[static_cast<size_t>(page - 1)];
    const int lines = formFeed ? 20 : kLinesPerPage;
    for (int line = 1; line <= lines; ++line) {
      const bool here = std::find(at.begin(), at.end(), std::pair{page, line}) != at.end();
      bytes += Ebcdic(here ? "TOTAL DUE" : "X") + Hex("15");
    }
    if (formFeed) bytes += Hex("0C");
  }
  return bytes;
}

struct Found {
  int32_t page;
  std::vector<std::string> lines;
  bool operator==(const Found&) const = default;
};

// The truth, page by page: every page converted and its lines looked at.
std::vector<Found> EveryPageConverted(std::shared_ptr<scsjob::InputSource> source,
                                      const std::vector<std::string>& needle) {
  scsjob::Session s;
  std::string error;
  EXPECT_TRUE(s.Start(source, {}, &error)) << error;
  const int32_t pages = s.Scan();
  std::vector<Found> found;
  for (int32_t p = 1; p <= pages; ++p) {
    s.ConvertPage(p, [&](const rdx::Page& page, int32_t n) {
      auto lines = scsjob::MatchingLines(s.document(), page, needle, false);
      if (!lines.empty()) found.push_back({n, lines});
      return true;
    });
  }
  return found;
}

struct FindCase {
  const char* name;
  std::vector<bool> ends;
  std::vector<std::pair<int, int>> at;
};

std::vector<bool> Ends(int pages, bool formFeed) { return std::vector<bool>(static_cast<size_t>(pages), formFeed); }

std::vector<bool> Mixed(int pages) {
  std::vector<bool> ends;
  for (int p = 0; p < pages; ++p) ends.push_back(p % 3 == 0);
  return ends;
}

// Each byte is searched once and each page converted once at most, whatever
// ends the pages: the filter reads the file a few times over, plus a window
// a jump. (Searching on from every page read it once a page: 200 pages by
// line count without the text read it about a hundred times.)
TEST(FindPages, EveryPageThatHoldsTheTextReadingTheFileAFewTimesOnly) {
  constexpr uint64_t kWindow = 16384;  // the filter's input window, read whole after a jump
  const FindCase cases[] = {
      {"line count, nowhere", Ends(200, false), {}},
      {"line count, the last line", Ends(200, false), {{200, kLinesPerPage}}},
      {"line count, a few pages", Ends(200, false), {{3, 1}, {4, 7}, {4, 9}, {150, 255}, {200, 1}}},
      {"line count, the first line of a page", Ends(200, false), {{101, 1}}},
      {"form feed, a few pages", Ends(200, true), {{1, 1}, {60, 20}, {199, 3}}},
      {"form feed, nowhere", Ends(200, true), {}},
      {"mixed, a few pages", Mixed(200), {{2, 255}, {3, 1}, {100, 20}, {170, 1}}},
  };
  const std::string needle = "TOTAL DUE";
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = Document(c.ends, c.at);
    const std::vector<Found> truth =
        EveryPageConverted(std::make_shared<scsjob::MemorySource>(bytes), {needle});
    std::vector<int32_t> placed, truthPages;
    for (const auto& [page, line] : c.at)
      if (placed.empty() || placed.back() != page) placed.push_back(page);
    for (const Found& f : truth) truthPages.push_back(f.page);
    ASSERT_EQ(truthPages, placed) << "the document is not laid out as meant";
    auto source = std::make_shared<CountedSource>(bytes);
    scsjob::Session s;
    std::string error;
    ASSERT_TRUE(s.Start(source, {}, &error)) << error;
    const int32_t pages = s.Scan();
    ASSERT_EQ(pages, 200);
    const uint64_t scanned = source->read;
    std::vector<Found> found;
    scsjob::FindPages(s, pages, {{1, pages}}, needle, false,
                      [&](int32_t page, const std::vector<std::string>& lines) {
                        found.push_back({page, lines});
                        return true;
                      });
    EXPECT_EQ(found.size(), truth.size());
    EXPECT_TRUE(found == truth);
    const uint64_t searched = source->read - scanned;
    EXPECT_LE(searched, 2 * bytes.size() + 2 * kWindow * (found.size() + 1))
        << "read " << searched << " bytes of a file of " << bytes.size();
  }
}

// Several forms of a text each keep their own search: a form shown on a page
// is searched for again after it while another's hit lies further on.
TEST(FindPages, EveryFormOfTheTextOnItsOwnPages) {
  std::string bytes;
  const char* const pages[][3] = {
      {"X", "AMOUNT", "X"}, {"X", "X", "X"},         {"TOTAL DUE", "X", "X"},
      {"X", "X", "AMOUNT"}, {"AMOUNT", "TOTAL DUE", "X"}, {"X", "X", "X"},
  };
  for (const auto& lines : pages) {
    for (const char* line : lines) bytes += Ebcdic(line) + Hex("15");
    bytes += Hex("0C");
  }
  const std::vector<std::string> needles = {"TOTAL DUE", "AMOUNT"};
  const std::vector<Found> truth =
      EveryPageConverted(std::make_shared<scsjob::MemorySource>(bytes), needles);
  std::vector<int32_t> truthPages;
  for (const Found& f : truth) truthPages.push_back(f.page);
  ASSERT_EQ(truthPages, (std::vector<int32_t>{1, 3, 4, 5})) << "the document is not laid out as meant";
  scsjob::Session s;
  std::string error;
  ASSERT_TRUE(s.Start(std::make_shared<scsjob::MemorySource>(bytes), {}, &error)) << error;
  const int32_t count = s.Scan();
  std::vector<Found> found;
  scsjob::FindPages(s, count, {{1, count}}, needles, false,
                    [&](int32_t page, const std::vector<std::string>& lines) {
                      found.push_back({page, lines});
                      return true;
                    });
  EXPECT_TRUE(found == truth);
}

// Hyphens and underscores print as symbols the filter's search leaves out
// of its lines: a text holding them is found as converting every page
// finds it, past pages that hold only part of it.
TEST(FindPages, TextWithHyphensAndUnderscores) {
  std::string bytes;
  const char* const pages[][2] = {
      {"BOLT-101", "NUT_10"}, {"X", "BOLT100"}, {"BOLT-100 A_B", "X"}, {"X", "X"}, {"NUT_100", "A-B"},
  };
  for (const auto& lines : pages) {
    for (const char* line : lines) bytes += Ebcdic(line) + Hex("15");
    bytes += Hex("0C");
  }
  const struct {
    const char* needle;
    std::vector<int32_t> pages;
  } cases[] = {
      {"BOLT-100", {3}}, {"A_B", {3}}, {"NUT_100", {5}}, {"-", {1, 3, 5}}, {"T-1", {1, 3}},
      {"BOLT100", {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.needle);
    const std::vector<Found> truth =
        EveryPageConverted(std::make_shared<scsjob::MemorySource>(bytes), {c.needle});
    std::vector<int32_t> truthPages;
    for (const Found& f : truth) truthPages.push_back(f.page);
    ASSERT_EQ(truthPages, c.pages) << "the document is not laid out as meant";
    scsjob::Session s;
    std::string error;
    ASSERT_TRUE(s.Start(std::make_shared<scsjob::MemorySource>(bytes), {}, &error)) << error;
    const int32_t count = s.Scan();
    std::vector<Found> found;
    scsjob::FindPages(s, count, {{1, count}}, c.needle, false,
                      [&](int32_t page, const std::vector<std::string>& lines) {
                        found.push_back({page, lines});
                        return true;
                      });
    EXPECT_TRUE(found == truth);
    EXPECT_EQ(found.size(), c.pages.size());
  }
}

// Pages asked for out of order and twice, with gaps: each range as given,
// a page found again where a range goes back.
TEST(FindPages, RangesAsGiven) {
  const std::string bytes = Document(Mixed(200), {{2, 255}, {3, 1}, {100, 20}, {170, 1}});
  const std::vector<Found> truth = EveryPageConverted(std::make_shared<scsjob::MemorySource>(bytes), {"TOTAL DUE"});
  ASSERT_EQ(truth.size(), 4u);
  scsjob::Session s;
  std::string error;
  ASSERT_TRUE(s.Start(std::make_shared<scsjob::MemorySource>(bytes), {}, &error)) << error;
  const int32_t pages = s.Scan();
  const std::vector<scsjob::PageRange> ranges = {{150, 200}, {1, 2}, {4, 99}, {2, 3}, {101, 169}, {100, 100}};
  std::vector<int32_t> found;
  scsjob::FindPages(s, pages, ranges, "TOTAL DUE", false,
                    [&](int32_t page, const std::vector<std::string>&) {
                      found.push_back(page);
                      return true;
                    });
  EXPECT_EQ(found, (std::vector<int32_t>{170, 2, 2, 3, 100}));
}

// The first page holding the text from one page toward another, either
// way, as converting every page finds it; the session's position and page
// end answer do not matter.
TEST(FindBetween, TheNearestPageEitherWay) {
  const std::string bytes = Document(Mixed(200), {{2, 255}, {3, 1}, {100, 20}, {170, 1}});
  const std::vector<Found> truth = EveryPageConverted(std::make_shared<scsjob::MemorySource>(bytes), {"TOTAL DUE"});
  scsjob::Session s;
  std::string error;
  ASSERT_TRUE(s.Start(std::make_shared<scsjob::MemorySource>(bytes), {}, &error)) << error;
  ASSERT_EQ(s.Scan(), 200);
  auto nearest = [&](int32_t from, int32_t to) {
    for (size_t k = 0; k < truth.size(); ++k) {
      const Found& f = from <= to ? truth[k] : truth[truth.size() - 1 - k];
      if (f.page >= std::min(from, to) && f.page <= std::max(from, to)) return f.page;
    }
    return 0;
  };
  const std::pair<int32_t, int32_t> stretches[] = {{1, 200}, {200, 1}, {4, 99}, {99, 4},  {100, 100},
                                                   {101, 169}, {169, 101}, {3, 2}, {171, 200}, {1, 1}};
  for (const auto& [from, to] : stretches) {
    s.ConvertPage(151, [](const rdx::Page&, int32_t) { return true; });  // anywhere
    EXPECT_EQ(scsjob::FindBetween(s, from, to, "TOTAL DUE", false), nearest(from, to))
        << from << " to " << to;
  }
}

}  // namespace find
