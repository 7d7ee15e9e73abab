// The archive's index: the query language, the page text the index sees,
// the SQLite store (search of every kind, replacing and dropping files, a
// damaged, foreign or locked file, a writer killed part way) and the index
// run over real SCS files (new, changed, gone).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/search_cases.h"
#include "tests/test_files.h"
#include "viewer/archive/indexer.h"
#include "viewer/archive/page_text.h"
#include "viewer/archive/query.h"
#include "viewer/archive/sqlite_store.h"

namespace {

using scsarchive::Hit;
using scsarchive::PageRow;
using scsarchive::Query;
using scsarchive::QueryTerm;
using Kind = scsarchive::QueryTerm::Kind;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

std::string Dir() { return scstest::TestFolder("archive_test"); }

// ---- the query language ----

// A query written back compactly: groups by " | ", terms by " ", each as
// kind:text with a leading '!' when negated (w word, p prefix, "phrase",
// s substring).
std::string Shown(const Query& q) {
  std::string out;
  for (size_t g = 0; g < q.groups.size(); ++g) {
    if (g > 0) out += " | ";
    for (size_t t = 0; t < q.groups[g].terms.size(); ++t) {
      const QueryTerm& term = q.groups[g].terms[t];
      if (t > 0) out += ' ';
      if (term.negated) out += '!';
      switch (term.kind) {
        case Kind::kWord: out += "w:" + term.text; break;
        case Kind::kPrefix: out += "p:" + term.text; break;
        case Kind::kPhrase: out += "\"" + term.text + "\""; break;
        case Kind::kSubstring: out += "s:" + term.text; break;
      }
    }
  }
  return out;
}

struct QueryCase {
  const char* name;
  const char* text;
  const char* parsed;  // Shown, or the start of the error when it starts with "error: "
};

const QueryCase kQueryCases[] = {
    {"WordsAreAnded", "invoice  total", "w:invoice w:total"},
    {"AndWrittenOut", "invoice AND total", "w:invoice w:total"},
    {"Phrase", "\"net amount\" due", "\"net amount\" w:due"},
    {"Prefix", "inv*", "p:inv"},
    {"OrSplitsGroups", "a b OR c", "w:a w:b | w:c"},
    {"LowerCaseOrIsAWord", "a or b", "w:a w:or w:b"},
    {"DashNegates", "invoice -draft", "w:invoice !w:draft"},
    {"NotNegates", "invoice NOT draft", "w:invoice !w:draft"},
    {"NegatedPhrase", "-\"credit note\" x", "!\"credit note\" w:x"},
    {"CodeWithDashes", "INV-2024-0042", "s:INV-2024-0042"},
    {"Number", "4711", "s:4711"},
    {"CodePrefixIsASubstring", "INV-20*", "s:INV-20"},
    {"NegatedCode", "-4711", "!s:4711"},
    {"Cjk", "東京", "s:東京"},
    {"AccentedWord", "Müller", "w:Müller"},
    // Full-width forms are read as their ASCII forms are, and kept as typed.
    {"FullWidthCode", "ＩＮＶ－００４２", "s:ＩＮＶ－００４２"},
    {"FullWidthWord", "ＩＮＶＯＩＣＥ", "w:ＩＮＶＯＩＣＥ"},
    {"FullWidthPrefix", "ＩＮＶ*", "p:ＩＮＶ"},
    {"FullWidthNumber", "４７１１", "s:４７１１"},
    {"FullWidthBesideKana", "ＡＢカ", "s:ＡＢカ"},
    {"OnlyNegated", "NOT draft", "!w:draft"},
    {"LoneDashIsNoTerm", "-", "error: '-' holds no letter"},
    {"UnclosedQuote", "\"net amount", "error: an unclosed quote"},
    {"OrAtEnd", "a OR", "error: OR needs a term"},
    {"OrAtStart", "OR a", "error: OR needs a term"},
    {"NotAtEnd", "a NOT", "error: NOT needs a term"},
    {"Empty", "   ", "error: nothing to search for"},
    {"Parentheses", "(a OR b) c", "error: no parentheses"},
    {"SignsOnly", "a --", "error: '-' holds no letter"},
};

class QueryParse : public ::testing::TestWithParam<QueryCase> {};

TEST_P(QueryParse, ReadsAsExpected) {
  const QueryCase& c = GetParam();
  Query q;
  std::string error;
  const bool ok = scsarchive::ParseQuery(c.text, &q, &error);
  const std::string expected = c.parsed;
  if (expected.rfind("error: ", 0) == 0) {
    EXPECT_FALSE(ok) << Shown(q);
    EXPECT_THAT(error, HasSubstr(expected.substr(7)));
  } else {
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(Shown(q), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, QueryParse, ::testing::ValuesIn(kQueryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QueryParse, TermsAreLimited) {
  std::string text;
  for (size_t k = 0; k <= scsarchive::kMaxQueryTerms; ++k) text += "w" + std::to_string(k) + " ";
  Query q;
  std::string error;
  EXPECT_FALSE(scsarchive::ParseQuery(text, &q, &error));
  EXPECT_THAT(error, HasSubstr("more than 64 terms"));
}

// Where a hit's line shows the query: the line's own characters, whatever
// the width or case they are printed in, for the viewer and the terminal to
// mark.
TEST(QueryParse, FirstTermInTheLineIsFoundAsPrinted) {
  const struct {
    const char* query;
    const char* line;
    const char* shown;  // null: the line holds no term
  } kCases[] = {
      {"INV-0042", "Invoice ＩＮＶ－００４２ due", "ＩＮＶ－００４２"},
      {"ＩＮＶ－００４２", "Invoice INV-0042 due", "INV-0042"},
      {"invoice", "Total of INVOICE 7", "INVOICE"},
      {"-draft total", "draft total", "total"},
      {"müller OR 東京", "株式会社 東京商事", "東京"},
      {"absent", "a line without it", nullptr},
  };
  for (const auto& c : kCases) {
    Query q;
    std::string error;
    ASSERT_TRUE(scsarchive::ParseQuery(c.query, &q, &error)) << c.query << ": " << error;
    size_t start = 0, end = 0;
    const bool found = scsarchive::FirstTermIn(q, c.line, &start, &end);
    if (c.shown == nullptr) {
      EXPECT_FALSE(found) << c.query;
      continue;
    }
    ASSERT_TRUE(found) << c.query;
    EXPECT_EQ(std::string(c.line).substr(start, end - start), c.shown) << c.query;
  }
}

// ---- the text the index sees ----

TEST(PageText, SpacelessScriptsAreSpacedOthersKept) {
  std::string out;
  scsarchive::IndexedText("INV-2024 東京都 ｶﾀ x", &out);
  EXPECT_EQ(out, "INV-2024  東  京  都   ｶ  ﾀ  x");
  // A byte that is no UTF-8 goes through as it is, unspaced.
  scsarchive::IndexedText("a\xE6\x9D", &out);
  EXPECT_EQ(out, "a\xE6\x9D");
}

TEST(PageText, FoldsLettersOfEveryCaseScript) {
  std::string out;
  scsarchive::FoldedText("INVOICE Müller ÄÖÜ ΑΘΗΝΑ МОСКВА ＡＢ 東京 \xFF", &out);
  EXPECT_EQ(out, "invoice müller äöü αθηνα москва ab 東京 \xFF");
  scsarchive::FoldedText("ＩＮＶ－００４２／ｘ", &out);
  EXPECT_EQ(out, "inv-0042/x");
  // Where each folded byte's character stands in the text, for marking a
  // term found in the folded line on the line itself.
  std::vector<size_t> from;
  scsarchive::FoldedText("xÄＡ－1", &out, &from);
  EXPECT_EQ(out, "xäa-1");
  EXPECT_THAT(from, ElementsAre(0, 1, 1, 3, 6, 9, 10));
  scsarchive::FoldedText("", &out, &from);
  EXPECT_THAT(from, ElementsAre(0));
}

TEST(PageText, FullWidthFormsAreNarrowedToTheirAsciiOnly) {
  const struct {
    char32_t ch;
    char ascii;  // 0: not narrowed
  } kCases[] = {
      {0xFF0D, '-'}, {0xFF0F, '/'}, {0xFF10, '0'}, {0xFF19, '9'}, {0xFF21, 'A'}, {0xFF3A, 'Z'},
      {0xFF41, 'a'}, {0xFF5A, 'z'},
      // Their neighbours, other full-width signs and half-width katakana stay.
      {0xFF0C, 0}, {0xFF0E, 0}, {0xFF1A, 0}, {0xFF20, 0}, {0xFF3B, 0}, {0xFF40, 0}, {0xFF5B, 0},
      {0xFF01, 0}, {0xFF0A, 0}, {0xFF66, 0}, {0x3000, 0}, {'A', 0}, {'-', 0},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(scsarchive::NarrowForm(c.ch), c.ascii) << std::hex << static_cast<uint32_t>(c.ch);

  std::string out;
  // The CJK beside them is still spaced a character a token.
  scsarchive::IndexedText("品番ＡＢ／７７，ＩＮＶ－０１", &out);
  EXPECT_EQ(out, " 品  番 AB/77，INV-01");
  scsarchive::IndexedText("品番ＡＢ／７７", &out, scsarchive::Spelling::kAsTyped);
  EXPECT_EQ(out, " 品  番 ＡＢ／７７");
  scsarchive::NarrowText("ＡＢ／７７ 東 \xEF\xBC", &out);
  EXPECT_EQ(out, "AB/77 東 \xEF\xBC");
}

TEST(PageText, LineHoldingIsTheFirstAndTrimmed) {
  const std::string text = "  header\n   Total due  4711 \n total again\n";
  EXPECT_EQ(scsarchive::LineHolding(text, "total"), "Total due  4711");
  EXPECT_EQ(scsarchive::LineHolding(text, "missing"), "");
  EXPECT_EQ(scsarchive::FirstLine("\n   \n  first  \nsecond"), "first");
}

TEST(PageText, PagesOfTextSplitAtFormFeeds) {
  const std::vector<PageRow> rows = scsarchive::PagesOfText("one\ntwo\fthree\f", 3);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].page, 1);
  EXPECT_EQ(rows[0].text, "one\ntwo");
  EXPECT_EQ(rows[1].text, "three");
  EXPECT_EQ(rows[2].page, 3);
  EXPECT_EQ(rows[2].text, "");
  EXPECT_TRUE(scsarchive::PagesOfText("", 0).empty());
}

// ---- the SQLite store ----

std::unique_ptr<scsarchive::IndexStore> Open(const std::string& path, bool writable = true,
                                             const scsarchive::SqliteOptions& options = {}) {
  std::string error;
  auto store = scsarchive::OpenSqliteStore(path, writable, &error, options);
  EXPECT_TRUE(store) << error;
  return store;
}

using searchcases::FillArchive;
using searchcases::Found;
using searchcases::Pages;
using searchcases::Record;
using searchcases::SearchCase;

const SearchCase kSearchCases[] = {
    {"Word", "customer", {"/a/inv.scs:1", "/a/inv.scs:2"}},
    {"WordIsCaseFolded", "CUSTOMER müller", {"/a/inv.scs:1"}},
    {"DiacriticsIgnored", "muller", {"/a/inv.scs:1"}},
    {"WordIsWhole", "invoic", {}},
    {"Prefix", "stat*", {"/a/stmt.scs:1", "/a/stmt.scs:2"}},
    // Blanks between the words do not matter, their order does.
    {"Phrase", "\"net amount\"", {"/a/inv.scs:1", "/a/inv.scs:2"}},
    {"CodeWithDashes", "INV-2024-0042", {"/a/inv.scs:1", "/a/stmt.scs:1"}},
    {"CodeOfOneDigitMore", "INV-2024-0043", {"/a/inv.scs:2"}},
    {"CodeNotPrinted", "INV-2024-0044", {}},
    {"PartOfACode", "2024", {"/a/inv.scs:1", "/a/inv.scs:2", "/a/stmt.scs:1"}},
    {"CodeStart", "INV-2025-00", {"/a/inv.scs:3"}},
    // Exact characters: 4711 is in 47110 too, and not in 4712.
    {"Number", "4711", {"/a/inv.scs:1", "/a/stmt.scs:2"}},
    {"Cjk", "東京", {"/b/ja.scs:1"}},
    {"CjkRun", "東京商事", {"/b/ja.scs:1"}},
    {"CjkNotInARow", "東商", {}},
    {"Or", "schmidt OR statement", {"/a/inv.scs:2", "/a/stmt.scs:1", "/a/stmt.scs:2"}},
    {"Not", "invoice -draft", {"/a/inv.scs:1", "/a/inv.scs:3"}, "/a/inv.scs:3"},
    {"NotCode", "customer -INV-2024-0043", {"/a/inv.scs:1"}},
    {"OnlyNot", "NOT invoice NOT statement", {"/b/ja.scs:1", "/b/wide.scs:1"}},
    // The page with the word thrice ranks first.
    {"BestFirst", "invoice", {"/a/inv.scs:1", "/a/inv.scs:2", "/a/inv.scs:3"}, "/a/inv.scs:3"},
};

class SqliteStoreSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SqliteStoreSearch, FindsThePages) {
  const std::string dir = Dir();
  auto store = Open(dir + "/archive.db");
  ASSERT_TRUE(store);
  FillArchive(*store);
  const SearchCase& c = GetParam();
  std::vector<std::string> found = Found(*store, c.query);
  if (c.best != nullptr) {
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0], c.best);
  }
  // Pages of equal rank come in no order of their own.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, c.found);
}

INSTANTIATE_TEST_SUITE_P(Cases, SqliteStoreSearch, ::testing::ValuesIn(kSearchCases),
                         searchcases::CaseName);
INSTANTIATE_TEST_SUITE_P(Widths, SqliteStoreSearch, ::testing::ValuesIn(searchcases::kWidthCases),
                         searchcases::CaseName);

TEST(SqliteStore, HitsTellTheLineWithTheTermAndPageThrough) {
  const std::string dir = Dir();
  auto store = Open(dir + "/archive.db");
  ASSERT_TRUE(store);
  FillArchive(*store);
  Query q;
  std::string error;
  ASSERT_TRUE(scsarchive::ParseQuery("4711", &q, &error));
  std::vector<Hit> hits = store->Search(q, 10, 0);
  ASSERT_EQ(hits.size(), 2u);
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.path < b.path; });
  EXPECT_EQ(hits[0].line, "Total 4711 EUR");
  EXPECT_EQ(hits[1].line, "item 47110");
  ASSERT_TRUE(scsarchive::ParseQuery("\"net amount\"", &q, &error));
  hits = store->Search(q, 10, 0);
  ASSERT_EQ(hits.size(), 2u);
  for (const Hit& h : hits) EXPECT_THAT(h.line, ::testing::StartsWith("net"));
  // The line of a term typed in ASCII and printed in full-width forms.
  ASSERT_TRUE(scsarchive::ParseQuery("AB/77", &q, &error));
  hits = store->Search(q, 10, 0);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].line, "品番 ＡＢ／７７ Ｋｏｎｔｏ");

  const std::vector<std::string> all = Found(*store, "invoice");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_THAT(Found(*store, "invoice", 2, 0), ElementsAre(all[0], all[1]));
  EXPECT_THAT(Found(*store, "invoice", 2, 2), ElementsAre(all[2]));
  EXPECT_TRUE(Found(*store, "invoice", 2, 3).empty());
  EXPECT_THAT(Found(*store, "schmidt OR statement", 1, 1), ::testing::SizeIs(1));
}

TEST(SqliteStore, AQueryFoundOnTooManyPagesIsListedInIndexOrder) {
  const std::string dir = Dir();
  scsarchive::SqliteOptions options;
  options.rankedMatches = 2;
  auto store = Open(dir + "/archive.db", true, options);
  ASSERT_TRUE(store);
  FillArchive(*store);
  // Three pages: more than ranked, in the order they were put.
  EXPECT_THAT(Found(*store, "invoice"), ElementsAre("/a/inv.scs:1", "/a/inv.scs:2", "/a/inv.scs:3"));
  EXPECT_THAT(Found(*store, "invoice", 1, 2), ElementsAre("/a/inv.scs:3"));
  Query q;
  std::string error;
  ASSERT_TRUE(scsarchive::ParseQuery("invoice", &q, &error));
  for (const Hit& h : store->Search(q, 10, 0)) EXPECT_EQ(h.rank, 0);
  // Two pages are ranked, the better first.
  ASSERT_TRUE(scsarchive::ParseQuery("customer", &q, &error));
  const std::vector<Hit> ranked = store->Search(q, 10, 0);
  ASSERT_EQ(ranked.size(), 2u);
  EXPECT_LT(ranked[0].rank, 0);
  EXPECT_LE(ranked[0].rank, ranked[1].rank);
  // The exact check still holds past the ranked count: 2024 is on three pages.
  EXPECT_THAT(Found(*store, "INV-2024"), ElementsAre("/a/inv.scs:1", "/a/inv.scs:2", "/a/stmt.scs:1"));
}

TEST(SqliteStore, PutFileReplacesAndRemoveFileDrops) {
  const std::string dir = Dir();
  auto store = Open(dir + "/archive.db");
  ASSERT_TRUE(store);
  FillArchive(*store);
  scsarchive::FileRecord changed = Record("/a/inv.scs");
  changed.size = 5;
  changed.codePage = 273;
  const int64_t id = store->PutFile(changed, Pages({"Rechnung INV-2024-0099"}));
  EXPECT_GT(id, 0);
  EXPECT_TRUE(Found(*store, "INV-2024-0043").empty());
  EXPECT_TRUE(Found(*store, "customer").empty());
  EXPECT_THAT(Found(*store, "rechnung"), ElementsAre("/a/inv.scs:1"));
  // The statement's own code is still found: only the file put was replaced.
  EXPECT_THAT(Found(*store, "INV-2024-0042"), ElementsAre("/a/stmt.scs:1"));

  store->RemoveFile("/a/stmt.scs");
  store->RemoveFile("/not/recorded.scs");  // nothing to drop
  EXPECT_TRUE(Found(*store, "statement").empty());
  const std::vector<scsarchive::FileRecord> files = store->Files();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].path, "/a/inv.scs");
  EXPECT_EQ(files[0].size, 5);
  EXPECT_EQ(files[0].codePage, 273);
  EXPECT_EQ(files[0].pages, 1);
  EXPECT_EQ(files[1].path, "/b/ja.scs");
  EXPECT_EQ(files[1].inode, 7u);
  EXPECT_EQ(files[2].path, "/b/wide.scs");

  // What a writer left is what a reader opened read-only sees, the file
  // alone (no write-ahead log beside it) once the writer is gone.
  store.reset();
  EXPECT_FALSE(fs::exists(dir + "/archive.db-wal"));
  auto reader = Open(dir + "/archive.db", /*writable=*/false);
  ASSERT_TRUE(reader);
  EXPECT_THAT(Found(*reader, "rechnung"), ElementsAre("/a/inv.scs:1"));
  EXPECT_THROW(reader->RemoveFile("/a/inv.scs"), scsarchive::StoreError);
}

// One value of an SQL statement on the file, as text ("" when none).
std::string SqlValue(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  std::string value;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0) != nullptr)
    value = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  sqlite3_finalize(s);
  sqlite3_close(db);
  return value;
}

TEST(SqliteStore, AnIndexOfSchemaOneIsReadAsItWasAndRespeltByItsNextWriter) {
  const std::string dir = Dir();
  const std::string path = dir + "/archive.db";
  {
    auto store = Open(path);
    ASSERT_TRUE(store);
    FillArchive(*store);
  }
  // The index as schema 1 left it: the full-width page given to FTS5 as
  // printed.
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* row = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT p.id, p.text FROM pages p JOIN files f ON f.id = "
                                 "p.file_id WHERE f.path = '/b/wide.scs'",
                                 -1, &row, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(row), SQLITE_ROW);
    const int64_t id = sqlite3_column_int64(row, 0);
    const std::string text = reinterpret_cast<const char*>(sqlite3_column_text(row, 1));
    sqlite3_finalize(row);
    std::string narrow, typed;
    scsarchive::IndexedText(text, &narrow);
    scsarchive::IndexedText(text, &typed, scsarchive::Spelling::kAsTyped);
    for (const auto& [sql, body] :
         {std::pair<const char*, const std::string*>{
              "INSERT INTO page_words(page_words, rowid, body) VALUES('delete', ?1, ?2)", &narrow},
          {"INSERT INTO page_words(rowid, body) VALUES(?1, ?2)", &typed}}) {
      sqlite3_stmt* s = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK);
      sqlite3_bind_int64(s, 1, id);
      sqlite3_bind_text(s, 2, body->c_str(), -1, SQLITE_TRANSIENT);
      EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
      sqlite3_finalize(s);
    }
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=1", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  // Read as it was: each width finds the pages printed in it alone.
  {
    auto reader = Open(path, /*writable=*/false);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(Found(*reader, "INV-2026-0512").empty());
    EXPECT_TRUE(Found(*reader, "konto").empty());
    EXPECT_THAT(Found(*reader, "ＩＮＶ－２０２６－０５１２"), ElementsAre("/b/wide.scs:1"));
    EXPECT_THAT(Found(*reader, "ｋｏｎｔｏ"), ElementsAre("/b/wide.scs:1"));
    EXPECT_TRUE(Found(*reader, "ＩＮＶ－２０２５－０００１").empty());
    EXPECT_THAT(Found(*reader, "INV-2024-0043"), ElementsAre("/a/inv.scs:2"));
  }
  EXPECT_EQ(SqlValue(path, "PRAGMA user_version"), "1");
  // The next writer gives the page again in ASCII, and takes the rows it
  // had out of the index whole: no term of the full-width spelling is left.
  {
    auto writer = Open(path);
    ASSERT_TRUE(writer);
    EXPECT_THAT(Found(*writer, "INV-2026-0512"), ElementsAre("/b/wide.scs:1"));
  }
  EXPECT_EQ(SqlValue(path, "PRAGMA user_version"), "2");
  {
    auto reader = Open(path, /*writable=*/false);
    ASSERT_TRUE(reader);
    EXPECT_THAT(Found(*reader, "ＩＮＶ－２０２６－０５１２"), ElementsAre("/b/wide.scs:1"));
    EXPECT_THAT(Found(*reader, "konto"), ElementsAre("/b/wide.scs:1"));
    EXPECT_THAT(Found(*reader, "customer"), ::testing::SizeIs(2));
    EXPECT_THAT(Found(*reader, "請求番号"), ElementsAre("/b/wide.scs:1"));
  }
  // The index's own terms, as FTS5 lists them (a table of this connection).
  sqlite3* check = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &check), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(check, "CREATE VIRTUAL TABLE temp.v USING fts5vocab(main, page_words, row)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  for (const char* term : {"ｉｎｖ", "ｋｏｎｔｏ", "２０２６"}) {
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(check, "SELECT count(*) FROM temp.v WHERE term = ?1", -1, &s,
                                 nullptr),
              SQLITE_OK);
    sqlite3_bind_text(s, 1, term, -1, SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), 0) << term;
    sqlite3_finalize(s);
  }
  for (const char* term : {"inv", "konto", "2026"}) {
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(check, "SELECT doc FROM temp.v WHERE term = ?1", -1, &s, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(s, 1, term, -1, SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW) << term;
    EXPECT_GE(sqlite3_column_int(s, 0), 1) << term;
    sqlite3_finalize(s);
  }
  sqlite3_close(check);
}

// A batch's full-text writes wait for its end, in order: a file put twice
// in one batch takes its first pages out of the index before its second
// go in, on the same row ids (the last ones, given again).
TEST(SqliteStore, AFilePutTwiceInOneBatchKeepsOnlyItsLastPages) {
  const std::string dir = Dir();
  auto store = Open(dir + "/archive.db");
  ASSERT_TRUE(store);
  store->PutFile(Record("/a.scs"), Pages({"alpha first", "beta second", "gamma third"}));
  store->PutFile(Record("/a.scs"), Pages({"delta only", "alpha again"}));
  store->PutFile(Record("/b.scs"), Pages({"alpha elsewhere"}));
  store->RemoveFile("/b.scs");
  store->PutFile(Record("/c.scs"), Pages({"gamma last"}));
  for (const bool writable : {true, false}) {
    if (!writable) {
      store.reset();
      store = Open(dir + "/archive.db", false);
      ASSERT_TRUE(store);
    }
    EXPECT_THAT(Found(*store, "alpha"), ElementsAre("/a.scs:2"));
    EXPECT_TRUE(Found(*store, "beta").empty());
    EXPECT_THAT(Found(*store, "gamma"), ElementsAre("/c.scs:1"));
    EXPECT_THAT(Found(*store, "delta"), ElementsAre("/a.scs:1"));
    EXPECT_TRUE(Found(*store, "elsewhere").empty());
    EXPECT_EQ(store->Files().size(), 2u);
  }
}

// Segments of the full-text index, as FTS5 lists them.
int Segments(const std::string& path) {
  return std::stoi(SqlValue(path, "SELECT count(DISTINCT segid) FROM page_words_idx"));
}

TEST(SqliteStore, MergeLeavesFewerSegmentsAndTheSameHits) {
  const std::string dir = Dir();
  const std::string path = dir + "/archive.db";
  auto store = Open(path);
  ASSERT_TRUE(store);
  // A batch a segment: 40 batches of one file each.
  for (int k = 0; k < 40; ++k) {
    store->PutFile(Record("/f" + std::to_string(k) + ".scs"),
                   Pages({("common word" + std::to_string(k) + " INV-2024-" +
                           std::to_string(1000 + k)).c_str()}));
    store->Flush();
  }
  const int before = Segments(path);
  int steps = 0;
  while (store->Merge(50) && steps < 1000) ++steps;
  EXPECT_LT(steps, 1000);
  const int after = Segments(path);
  EXPECT_LT(after, before);
  EXPECT_LE(after, 3);
  EXPECT_FALSE(store->Merge(50));  // nothing left to merge
  EXPECT_EQ(Found(*store, "common").size(), 40u);
  EXPECT_THAT(Found(*store, "INV-2024-1039"), ElementsAre("/f39.scs:1"));
  EXPECT_THAT(Found(*store, "word17"), ElementsAre("/f17.scs:1"));
  store.reset();
  // A reader merges nothing.
  auto reader = Open(path, false);
  ASSERT_TRUE(reader);
  EXPECT_FALSE(reader->Merge(50));
}

TEST(SqliteStore, WhatIsNoIndexIsRefusedAndLeftAsItIs) {
  const std::string dir = Dir();
  std::string error;
  // A reader finds no index where there is none, and makes none.
  EXPECT_FALSE(scsarchive::OpenSqliteStore(dir + "/missing.db", false, &error));
  EXPECT_THAT(error, HasSubstr("missing.db: no such index"));
  EXPECT_FALSE(fs::exists(dir + "/missing.db"));

  // Bytes that are no database at all.
  const std::string garbage = dir + "/garbage.db";
  const std::string bytes(8192, 'x');
  scstest::Spit(garbage, bytes);
  for (const bool writable : {true, false}) {
    EXPECT_FALSE(scsarchive::OpenSqliteStore(garbage, writable, &error));
    EXPECT_THAT(error, HasSubstr("garbage.db: the index is damaged or no index"));
  }
  EXPECT_TRUE(scstest::Slurp(garbage) == bytes);

  // A database of something else.
  const std::string other = dir + "/other.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1)", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const std::string before = scstest::Slurp(other);
  EXPECT_FALSE(scsarchive::OpenSqliteStore(other, true, &error));
  EXPECT_THAT(error, HasSubstr("other.db: a database, but not an index of scsview"));
  EXPECT_TRUE(scstest::Slurp(other) == before);
}

TEST(SqliteStore, ADamagedIndexSaysSoAndIsNotWrittenOver) {
  const std::string dir = Dir();
  const std::string path = dir + "/archive.db";
  {
    auto store = Open(path);
    ASSERT_TRUE(store);
    FillArchive(*store);
  }
  // The pages past the header overwritten: the schema still reads, the
  // tables do not.
  std::string bytes = scstest::Slurp(path);
  ASSERT_GT(bytes.size(), 8192u);
  for (size_t k = 4096; k < bytes.size(); ++k) bytes[k] = static_cast<char>(0xA5);
  scstest::Spit(path, bytes);
  std::string error;
  auto store = scsarchive::OpenSqliteStore(path, true, &error);
  if (store) {
    // The damage shows on first use instead, as an error to tell.
    EXPECT_THROW(
        {
          store->Files();
          store->PutFile(Record("/c.scs"), Pages({"x"}));
        },
        scsarchive::StoreError);
    store.reset();
  } else {
    EXPECT_THAT(error, HasSubstr("damaged"));
  }
  EXPECT_TRUE(scstest::Slurp(path) == bytes) << "the damaged file was written to";
}

TEST(SqliteStore, ALockedIndexFailsClearlyAndKeepsWhatItHolds) {
  const std::string dir = Dir();
  const std::string path = dir + "/archive.db";
  {
    auto store = Open(path);
    ASSERT_TRUE(store);
    FillArchive(*store);
  }
  // Another connection (another process, as far as SQLite can tell) holds
  // the write lock.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA journal_mode=WAL; BEGIN IMMEDIATE", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  scsarchive::SqliteOptions quick;
  quick.busyMilliseconds = 50;
  std::string error;
  auto store = scsarchive::OpenSqliteStore(path, true, &error, quick);
  ASSERT_TRUE(store) << error;
  try {
    store->PutFile(Record("/a/inv.scs"), Pages({"replaced"}));
    ADD_FAILURE() << "written under another's lock";
  } catch (const scsarchive::StoreError& e) {
    EXPECT_THAT(e.what(), HasSubstr("archive.db: the index is locked by another process"));
  }
  // Readers are not held up by the writer.
  auto reader = Open(path, false);
  ASSERT_TRUE(reader);
  EXPECT_THAT(Found(*reader, "schmidt"), ElementsAre("/a/inv.scs:2"));
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // Once the lock is gone the same store writes.
  store->PutFile(Record("/c.scs"), Pages({"later"}));
  EXPECT_THAT(Found(*store, "schmidt"), ElementsAre("/a/inv.scs:2"));
  EXPECT_THAT(Found(*store, "later"), ElementsAre("/c.scs:1"));
}

TEST(SqliteStore, AWriterKilledPartWayLeavesTheFileAsItWas) {
  const std::string dir = Dir();
  const std::string path = dir + "/archive.db";
  {
    auto store = Open(path);
    ASSERT_TRUE(store);
    FillArchive(*store);
  }
  // A child replaces inv.scs and dies in the midst of it, with pages of
  // the new text written but not committed.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    scsarchive::SqliteOptions options;
    options.afterPageRow = [](int32_t page) {
      if (page == 2) _exit(7);
    };
    std::string error;
    auto store = scsarchive::OpenSqliteStore(path, true, &error, options);
    if (!store) _exit(1);
    store->PutFile(Record("/a/inv.scs"), Pages({"half one", "half two", "half three"}));
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 7);
  for (const bool writable : {false, true}) {
    auto store = Open(path, writable);
    ASSERT_TRUE(store);
    EXPECT_TRUE(Found(*store, "half").empty());
    EXPECT_THAT(Found(*store, "schmidt"), ElementsAre("/a/inv.scs:2"));
    EXPECT_EQ(store->Files().size(), 4u);
  }
  // And the index takes new files again.
  auto store = Open(path);
  store->PutFile(Record("/a/inv.scs"), Pages({"whole"}));
  EXPECT_THAT(Found(*store, "whole"), ElementsAre("/a/inv.scs:1"));
}

// ---- the index run over SCS files ----

scsarchive::IndexReport IndexRunOf(scsarchive::IndexStore& store, const std::string& dir,
                            std::vector<std::string> files) {
  scsarchive::IndexSettings s;
  s.files = std::move(files);
  s.roots = {dir};
  s.jobs = 3;
  return scsarchive::IndexFiles(store, s);
}

std::vector<std::string> ScsFiles(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().extension() == ".scs") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(IndexRun, NewChangedAndGoneFiles) {
  const std::string dir = Dir();
  const std::string data = dir + "/data";
  fs::create_directories(data + "/2024");
  scstest::WriteScs(data + "/2024/a.scs", {"INVOICE INV-2024-0001\nCustomer Alpha", "page two of alpha"});
  scstest::WriteScs(data + "/2024/b.scs", {"INVOICE INV-2024-0002\nCustomer Beta"});
  scstest::WriteScs(data + "/c.scs", {"STATEMENT Gamma"});
  auto store = Open(dir + "/archive.db");
  ASSERT_TRUE(store);

  scsarchive::IndexReport r = IndexRunOf(*store, data, ScsFiles(data));
  EXPECT_EQ(r.indexed, 3);
  EXPECT_EQ(r.pages, 4);
  EXPECT_EQ(r.failed, 0);
  EXPECT_THAT(Found(*store, "alpha"),
              ::testing::UnorderedElementsAre(data + "/2024/a.scs:1", data + "/2024/a.scs:2"));
  EXPECT_THAT(Found(*store, "INV-2024-0002"), ElementsAre(data + "/2024/b.scs:1"));
  for (const scsarchive::FileRecord& f : store->Files()) {
    struct stat st {};
    ASSERT_EQ(::stat(f.path.c_str(), &st), 0) << f.path;
    EXPECT_EQ(f.size, st.st_size);
    EXPECT_EQ(f.inode, st.st_ino);
    EXPECT_EQ(f.codePage, 37) << f.path;
  }

  // Nothing changed: nothing read.
  r = IndexRunOf(*store, data, ScsFiles(data));
  EXPECT_EQ(r.indexed, 0);
  EXPECT_EQ(r.unchanged, 3);

  // One added, one changed (its size the same), one removed.
  scstest::WriteScs(data + "/2024/d.scs", {"INVOICE INV-2024-0004\nCustomer Delta"});
  scstest::WriteScs(data + "/2024/b.scs", {"INVOICE INV-2024-0003\nCustomer Bravo"});
  struct stat st {};
  ASSERT_EQ(::stat((data + "/2024/b.scs").c_str(), &st), 0);
  const timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + 10, st.st_mtim.tv_nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, (data + "/2024/b.scs").c_str(), times, 0), 0);
  fs::remove(data + "/c.scs");
  r = IndexRunOf(*store, data, ScsFiles(data));
  EXPECT_EQ(r.indexed, 2);
  EXPECT_EQ(r.unchanged, 1);
  EXPECT_EQ(r.removed, 1);
  EXPECT_THAT(Found(*store, "delta"), ElementsAre(data + "/2024/d.scs:1"));
  EXPECT_THAT(Found(*store, "bravo"), ElementsAre(data + "/2024/b.scs:1"));
  EXPECT_TRUE(Found(*store, "beta").empty());
  EXPECT_TRUE(Found(*store, "gamma").empty());
  EXPECT_EQ(store->Files().size(), 3u);

  // A code page given that is not the one a file was read in reads it again.
  scsarchive::IndexSettings again;
  again.files = ScsFiles(data);
  again.roots = {data};
  again.codePage = 273;
  r = scsarchive::IndexFiles(*store, again);
  EXPECT_EQ(r.indexed, 3);
  for (const scsarchive::FileRecord& f : store->Files()) EXPECT_EQ(f.codePage, 273) << f.path;
  EXPECT_EQ(scsarchive::IndexFiles(*store, again).unchanged, 3);

  // A run over one folder keeps the records of another that is still there.
  const std::string more = dir + "/more";
  fs::create_directories(more);
  scstest::WriteScs(more + "/e.scs", {"Epsilon"});
  r = IndexRunOf(*store, more, ScsFiles(more));
  EXPECT_EQ(r.indexed, 1);
  EXPECT_EQ(r.removed, 0);
  EXPECT_EQ(store->Files().size(), 4u);
}

TEST(IndexRun, ListsAsServeDoesWithoutACapAndDropsOnlyWhatWasListed) {
  const std::string dir = Dir();
  const std::string data = dir + "/data";
  fs::create_directories(data + "/.hidden");
  fs::create_directories(dir + "/outside");
  scstest::WriteScs(data + "/b.SCS", {"Beta"});
  scstest::WriteScs(data + "/a.scs", {"Alpha"});
  scstest::WriteScs(data + "/notes.txt", {"not by its name"});
  scstest::WriteScs(data + "/.hidden/h.scs", {"hidden"});
  scstest::WriteScs(dir + "/outside/o.scs", {"outside"});
  fs::create_symlink(dir + "/outside/o.scs", data + "/link.scs");
  fs::create_symlink(dir + "/outside", data + "/linkdir");
  scstest::WriteScs(dir + "/named.txt", {"named whatever its name"});
  scsarchive::IndexSettings s;
  std::vector<std::string> problems;
  EXPECT_TRUE(scsarchive::ListInputs({data, dir + "/named.txt"}, &s, &problems));
  EXPECT_THAT(s.files, ElementsAre(data + "/a.scs", data + "/b.SCS", dir + "/named.txt"));
  EXPECT_THAT(s.roots, ElementsAre(data, dir + "/named.txt"));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_THAT(problems[0], HasSubstr("link.scs: left out: a link to a file outside"));

  auto store = Open(dir + "/archive.db");
  ASSERT_TRUE(store);
  s.jobs = 2;
  EXPECT_EQ(scsarchive::IndexFiles(*store, s).indexed, 3);
  // The folder not there (a disk not mounted): an error, and nothing of
  // it dropped. A file named that is gone is dropped.
  fs::rename(data, dir + "/away");
  fs::remove(dir + "/named.txt");
  scstest::WriteScs(dir + "/gone.scs", {"Gone"});
  scsarchive::IndexSettings again;
  again.files = {dir + "/gone.scs"};
  EXPECT_EQ(scsarchive::IndexFiles(*store, again).indexed, 1);
  fs::remove(dir + "/gone.scs");
  scsarchive::IndexSettings later;
  problems.clear();
  EXPECT_FALSE(scsarchive::ListInputs({data, dir + "/gone.scs"}, &later, &problems));
  EXPECT_THAT(later.roots, ElementsAre(dir + "/gone.scs"));
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_THAT(problems[0], HasSubstr("data: No such file or directory"));
  const scsarchive::IndexReport r = scsarchive::IndexFiles(*store, later);
  EXPECT_EQ(r.removed, 1);
  EXPECT_EQ(Found(*store, "alpha").size(), 1u);
  EXPECT_TRUE(Found(*store, "gone").empty());
  // named.txt was named as a file: only naming it again drops it.
  EXPECT_EQ(Found(*store, "named").size(), 1u);
}

TEST(IndexRun, AFileThatCannotBeReadIsToldAndTheOthersIndexed) {
  const std::string dir = Dir();
  scstest::WriteScs(dir + "/a.scs", {"Alpha"});
  auto store = Open(dir + "/archive.db");
  ASSERT_TRUE(store);
  const scsarchive::IndexReport r = IndexRunOf(*store, dir, {dir + "/a.scs", dir + "/missing.scs"});
  EXPECT_EQ(r.indexed, 1);
  EXPECT_EQ(r.failed, 1);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_THAT(r.problems[0], HasSubstr("missing.scs"));
}

TEST(IndexRun, AStopEndsTheRunWithWhatIsWrittenKept) {
  const std::string dir = Dir();
  std::vector<std::string> files;
  for (int k = 0; k < 12; ++k) {
    files.push_back(dir + "/f" + std::to_string(k) + ".scs");
    scstest::WriteScs(files.back(), {"File number " + std::to_string(k) + " common"});
  }
  auto store = Open(dir + "/archive.db");
  ASSERT_TRUE(store);
  std::atomic<bool> stop{false};
  scsarchive::IndexSettings s;
  s.files = files;
  s.roots = {dir};
  s.jobs = 2;
  s.stop = &stop;
  s.progress = [&](const scsarchive::IndexProgress& p) {
    if (p.filesDone == 4) stop.store(true);
  };
  scsarchive::IndexReport r = scsarchive::IndexFiles(*store, s);
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.indexed, 4);
  EXPECT_EQ(Found(*store, "common").size(), 4u);
  // The next run goes on with the rest.
  r = IndexRunOf(*store, dir, files);
  EXPECT_EQ(r.indexed, 8);
  EXPECT_EQ(r.unchanged, 4);
  EXPECT_EQ(Found(*store, "common").size(), 12u);
}

// A run over files mostly recorded tells its progress from the start: the
// unchanged ones counted before the first file is read, then file by file.
TEST(IndexRun, ProgressCountsTheUnchangedFilesFirst) {
  const std::string dir = Dir();
  std::vector<std::string> files;
  for (int k = 0; k < 3; ++k) {
    files.push_back(dir + "/f" + std::to_string(k) + ".scs");
    scstest::WriteScs(files.back(), {"File number " + std::to_string(k)});
  }
  auto store = Open(dir + "/archive.db");
  ASSERT_TRUE(store);
  const auto told = [&](const std::vector<std::string>& run) {
    std::vector<std::pair<int64_t, int64_t>> calls;
    scsarchive::IndexSettings s;
    s.files = run;
    s.roots = {dir};
    s.progress = [&](const scsarchive::IndexProgress& p) {
      calls.emplace_back(p.filesDone, p.filesTotal);
    };
    scsarchive::IndexFiles(*store, s);
    return calls;
  };
  using Calls = std::vector<std::pair<int64_t, int64_t>>;
  // Nothing recorded yet: only after each file.
  EXPECT_EQ(told({files[0], files[1]}), (Calls{{1, 2}, {2, 2}}));
  // Two recorded, one new: the two at once.
  EXPECT_EQ(told(files), (Calls{{2, 3}, {3, 3}}));
  // Nothing to read: nothing told.
  EXPECT_EQ(told(files), Calls{});
}

}  // namespace
