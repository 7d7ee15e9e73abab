// The index in PostgreSQL, against a real server: a throwaway one from
// Debian's postgresql package, made in the test's temporary folder and
// reached on a unix socket there only (no TCP), stopped at the end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/search_cases.h"
#include "viewer/archive/index_store.h"
#if SCS_WITH_PG
#include <libpq-fe.h>

#include "viewer/archive/pg_store.h"
#endif

namespace {

namespace fs = std::filesystem;
using scsarchive::FileRecord;
using scsarchive::Hit;
using scsarchive::PageRow;
using scsarchive::Query;
using scsarchive::QueryGroup;
using scsarchive::QueryTerm;
using ::testing::HasSubstr;
using ::testing::Not;
using Kind = QueryTerm::Kind;

#if SCS_WITH_PG

// Runs a command line; true when it exits 0.
bool Run(const std::string& line) {
  const int status = std::system(line.c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The newest server installed: /usr/lib/postgresql/VERSION/bin.
std::string ServerBin() {
  std::string best;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    const std::string bin = e.path().string() + "/bin";
    if (fs::exists(bin + "/initdb") && fs::exists(bin + "/pg_ctl") && bin > best) best = bin;
  }
  return best;
}

std::string Tail(const std::string& path) {
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

// A server of the test's own. initdb refuses to run as root: then the
// server runs as the postgres user (or nobody), in a folder it owns.
class Server {
 public:
  static std::unique_ptr<Server> Start(std::string* why) {
    auto s = std::unique_ptr<Server>(new Server);
    const std::string bin = ServerBin();
    if (bin.empty()) {
      *why = "no PostgreSQL server is installed (Debian: postgresql)";
      return nullptr;
    }
    s->dir_ = ::testing::TempDir() + "pg_store_test_" + std::to_string(getpid());
    fs::remove_all(s->dir_);
    fs::create_directories(s->dir_);
    std::string as;
    if (geteuid() == 0) {
      const char* user = getpwnam("postgres") != nullptr ? "postgres" : "nobody";
      if (!Run("chown -R " + std::string(user) + " '" + s->dir_ + "'")) {
        *why = "cannot give " + s->dir_ + " to " + user;
        return nullptr;
      }
      as = std::string("runuser -u ") + user + " -- ";
    }
    const std::string data = s->dir_ + "/data";
    if (!Run(as + "'" + bin + "/initdb' -D '" + data + "' -A trust -U scs -E UTF8 --locale=C.UTF-8 " +
             "--no-sync --no-instructions >'" + s->dir_ + "/initdb.log' 2>&1")) {
      *why = "initdb failed: " + Tail(s->dir_ + "/initdb.log");
      return nullptr;
    }
    // A unix socket in the test's folder, and no TCP at all.
    {
      std::ofstream conf(data + "/postgresql.conf", std::ios::app);
      conf << "listen_addresses = ''\nunix_socket_directories = '" << s->dir_
           << "'\nfsync = off\nmax_connections = 20\n";
    }
    s->stop_ = as + "'" + bin + "/pg_ctl' -D '" + data + "' -m immediate -w stop >>'" + s->dir_ +
               "/pg_ctl.log' 2>&1";
    if (!Run(as + "'" + bin + "/pg_ctl' -D '" + data + "' -l '" + s->dir_ + "/server.log' -w -t 60 start" +
             " >'" + s->dir_ + "/pg_ctl.log' 2>&1")) {
      *why = "the server did not start: " + Tail(s->dir_ + "/server.log");
      Run(s->stop_);
      s->stop_.clear();
      return nullptr;
    }
    s->url_ = "postgresql:///postgres?host=" + s->dir_ + "&user=scs";
    return s;
  }
  ~Server() {
    if (!stop_.empty()) Run(stop_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const std::string& url() const { return url_; }
  // The server's log: its messages as the tests' own server writes them.
  std::string log() const { return dir_ + "/server.log"; }
  // A database of its own for each test, so that none sees another's rows.
  std::string NewDatabase(const std::string& name) {
    PGconn* admin = PQconnectdb(url_.c_str());
    PQsetNoticeProcessor(admin, [](void*, const char*) {}, nullptr);  // "does not exist, skipping"
    for (const std::string& sql : {"DROP DATABASE IF EXISTS " + name, "CREATE DATABASE " + name}) {
      PGresult* r = PQexec(admin, sql.c_str());
      EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(admin);
      PQclear(r);
    }
    PQfinish(admin);
    return "postgresql:///" + name + "?host=" + dir_ + "&user=scs";
  }

 private:
  Server() = default;
  std::string dir_;
  std::string url_;
  std::string stop_;
};

Server* server = nullptr;
std::string skipped;

class PgStoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    server = Server::Start(&why).release();
    if (server == nullptr) skipped = why;
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (server == nullptr) GTEST_SKIP() << "no PostgreSQL server could start: " << skipped;
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::transform(name.begin(), name.end(), name.begin(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) ? std::tolower(static_cast<unsigned char>(c)) : '_';
    });
    url_ = server->NewDatabase("t_" + name);
    std::string error;
    store_ = scsarchive::OpenPgStore(url_, true, &error);
    ASSERT_NE(store_, nullptr) << error;
  }

  static FileRecord File(const std::string& path, int32_t pages) {
    FileRecord f;
    f.path = path;
    f.size = 1000 + pages;
    f.mtimeNs = 1767225600123456789;
    f.inode = (uint64_t{1} << 63) + 77;  // past what a signed number holds
    f.codePage = 273;
    f.pages = pages;
    return f;
  }

  // "path:page" of each hit, in the order given.
  std::vector<std::string> Found(const Query& q, int32_t limit = 100, int32_t offset = 0) {
    std::vector<std::string> found;
    for (const Hit& h : store_->Search(q, limit, offset)) found.push_back(h.path + ":" + std::to_string(h.page));
    return found;
  }
  static Query One(Kind kind, const std::string& text, bool negated = false) {
    Query q;
    q.groups.push_back(QueryGroup{{QueryTerm{kind, text, negated}}});
    return q;
  }

  std::string url_;
  std::unique_ptr<scsarchive::IndexStore> store_;
};

const std::vector<PageRow> kInvoices = {
    {1, "ACME GMBH\nInvoice no. INV-2024-0042\nNet amount 12.50\n", "INV-2024-0042"},
    {2, "continued\nwidget widget widget\nCustomer AB4711CD\n", "INV-2024-0042"},
    {3, "ACME GMBH\nInvoice no. INV-2024-0043\namount net 9.00\nwidget\n", "INV-2024-0043"},
};
const std::vector<PageRow> kJapanese = {
    {1, "\xe8\xab\x8b\xe6\xb1\x82\xe6\x9b\xb8\xe7\x95\xaa\xe5\x8f\xb7 4711\n", ""},  // 請求書番号 4711
    {2, "Backslash C:\\spool\\x and\ta tab\n100% done_ok\n", ""},
};

TEST_F(PgStoreTest, PutReplaceAndRemoveFiles) {
  const int64_t a = store_->PutFile(File("/archive/a.scs", 3), kInvoices);
  const int64_t b = store_->PutFile(File("/archive/b.scs", 2), kJapanese);
  EXPECT_GT(a, 0);
  EXPECT_NE(a, b);
  std::vector<FileRecord> files = store_->Files();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].path, "/archive/a.scs");
  EXPECT_EQ(files[0].id, a);
  EXPECT_EQ(files[0].size, 1003);
  EXPECT_EQ(files[0].mtimeNs, 1767225600123456789);
  EXPECT_EQ(files[0].inode, (uint64_t{1} << 63) + 77);
  EXPECT_EQ(files[0].codePage, 273);
  EXPECT_EQ(files[0].pages, 3);
  EXPECT_EQ(files[1].path, "/archive/b.scs");
  EXPECT_THAT(Found(One(Kind::kWord, "widget")), ::testing::UnorderedElementsAre("/archive/a.scs:2", "/archive/a.scs:3"));

  // Replaced: the old pages are gone, the new ones found, under the same id.
  FileRecord changed = File("/archive/a.scs", 1);
  changed.size = 5;
  EXPECT_EQ(store_->PutFile(changed, std::vector<PageRow>{{1, "gadget only\n", ""}}), a);
  EXPECT_THAT(Found(One(Kind::kWord, "widget")), ::testing::IsEmpty());
  EXPECT_THAT(Found(One(Kind::kWord, "gadget")), ::testing::ElementsAre("/archive/a.scs:1"));
  files = store_->Files();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].size, 5);
  EXPECT_EQ(files[0].pages, 1);

  store_->RemoveFile("/archive/b.scs");
  store_->RemoveFile("/archive/never-there.scs");  // nothing to do
  files = store_->Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path, "/archive/a.scs");
  EXPECT_THAT(Found(One(Kind::kSubstring, "4711")), ::testing::IsEmpty());
}

struct QueryCase {
  const char* name;
  Query query;
  std::vector<std::string> found;  // in any order
};

Query Of(std::vector<std::vector<QueryTerm>> groups) {
  Query q;
  for (auto& g : groups) q.groups.push_back(QueryGroup{std::move(g)});
  return q;
}

const std::string A = "/archive/a.scs:", J = "/archive/j.scs:";

TEST_F(PgStoreTest, EveryKindOfQuery) {
  store_->PutFile(File("/archive/a.scs", 3), kInvoices);
  store_->PutFile(File("/archive/j.scs", 2), kJapanese);
  const QueryCase cases[] = {
      {"WordFoldsCase", Of({{{Kind::kWord, "ACME"}}}), {A + "1", A + "3"}},
      {"WordIsWhole", Of({{{Kind::kWord, "widg"}}}), {}},
      {"Prefix", Of({{{Kind::kPrefix, "widg"}}}), {A + "2", A + "3"}},
      {"PrefixOfTwoWords", Of({{{Kind::kPrefix, "net am"}}}), {A + "1"}},
      {"PrefixOfNothing", Of({{{Kind::kPrefix, "*!?"}}}), {}},
      {"PhraseInOrder", Of({{{Kind::kPhrase, "net amount"}}}), {A + "1"}},
      {"PhraseOtherOrder", Of({{{Kind::kPhrase, "amount net"}}}), {A + "3"}},
      {"CodeWithDashes", Of({{{Kind::kSubstring, "INV-2024-0042"}}}), {A + "1"}},
      {"CodeOfOtherCase", Of({{{Kind::kSubstring, "inv-2024-004"}}}), {A + "1", A + "3"}},
      {"DigitsInsideAWord", Of({{{Kind::kSubstring, "4711"}}}), {A + "2", J + "1"}},
      {"Cjk", Of({{{Kind::kSubstring, "\xe6\xb1\x82\xe6\x9b\xb8"}}}), {J + "1"}},  // 求書
      {"LikeCharactersAreLiteral", Of({{{Kind::kSubstring, "100%"}}}), {J + "2"}},
      {"UnderscoreIsLiteral", Of({{{Kind::kSubstring, "e_o"}}}), {J + "2"}},
      {"PercentAloneMatchesOnlyPercent", Of({{{Kind::kSubstring, "%"}}}), {J + "2"}},
      {"BackslashAndTab", Of({{{Kind::kSubstring, "C:\\spool\\x and\ta"}}}), {J + "2"}},
      {"AndGroup", Of({{{Kind::kWord, "acme"}, {Kind::kWord, "widget"}}}), {A + "3"}},
      {"AndNot", Of({{{Kind::kWord, "acme"}, {Kind::kWord, "widget", true}}}), {A + "1"}},
      {"NotAlone", Of({{{Kind::kWord, "widget", true}}}), {A + "1", J + "1", J + "2"}},
      {"OrGroups", Of({{{Kind::kWord, "gadget"}}, {{Kind::kSubstring, "0043"}}, {{Kind::kWord, "tab"}}}),
       {A + "3", J + "2"}},
      {"EmptyQuery", Query{}, {}},
  };
  for (const QueryCase& c : cases)
    EXPECT_THAT(Found(c.query), ::testing::UnorderedElementsAreArray(c.found)) << c.name;
}

TEST_F(PgStoreTest, HitsBestFirstWithTheirLineAndKeyPagedThrough) {
  store_->PutFile(File("/archive/a.scs", 3), kInvoices);
  const std::vector<Hit> hits = store_->Search(One(Kind::kWord, "widget"), 10, 0);
  ASSERT_EQ(hits.size(), 2u);
  // Three times on page 2, once on page 3.
  EXPECT_EQ(hits[0].page, 2);
  EXPECT_EQ(hits[1].page, 3);
  EXPECT_LT(hits[0].rank, hits[1].rank);
  EXPECT_EQ(hits[0].line, "widget widget widget");
  EXPECT_EQ(hits[0].key, "INV-2024-0042");
  EXPECT_EQ(hits[1].line, "widget");
  EXPECT_EQ(hits[1].key, "INV-2024-0043");
  EXPECT_EQ(store_->Search(One(Kind::kSubstring, "0043"), 10, 0).at(0).line, "Invoice no. INV-2024-0043");
  // Paging: the same order a page at a time.
  EXPECT_EQ(Found(One(Kind::kWord, "widget"), 1, 0), std::vector<std::string>{A + "2"});
  EXPECT_EQ(Found(One(Kind::kWord, "widget"), 1, 1), std::vector<std::string>{A + "3"});
  EXPECT_THAT(Found(One(Kind::kWord, "widget"), 1, 2), ::testing::IsEmpty());
  EXPECT_THAT(Found(One(Kind::kWord, "widget"), 0, 0), ::testing::IsEmpty());
}

// A term is text, whatever it holds: no SQL of it runs, no tsquery syntax
// of it is read, and the tables are there afterwards.
TEST_F(PgStoreTest, AnInjectionAttemptIsJustText) {
  const std::string attack = "x'); DROP TABLE scsview.pages; --";
  store_->PutFile(File("/archive/a.scs", 3), kInvoices);
  store_->PutFile(File("/archive/evil.scs", 1), std::vector<PageRow>{{1, "said " + attack + "\n", attack}});
  for (Kind kind : {Kind::kWord, Kind::kPrefix, Kind::kPhrase, Kind::kSubstring}) {
    for (const std::string& text : {attack, std::string("a' OR '1'='1"), std::string("!(a | b) & c:*"),
                                    std::string("\\'; SELECT pg_sleep(0); --")}) {
      EXPECT_NO_THROW(store_->Search(One(kind, text), 10, 0)) << text;
    }
  }
  const std::vector<Hit> hits = store_->Search(One(Kind::kSubstring, attack), 10, 0);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].path, "/archive/evil.scs");
  EXPECT_EQ(hits[0].key, attack);
  EXPECT_THAT(Found(One(Kind::kSubstring, "a' OR '1'='1")), ::testing::IsEmpty());
  EXPECT_EQ(store_->Files().size(), 2u);
  EXPECT_THAT(Found(One(Kind::kWord, "widget")), ::testing::SizeIs(2));
}

TEST_F(PgStoreTest, ReadersOpenReadOnlyAndOnlyAnIndex) {
  store_->PutFile(File("/archive/a.scs", 3), kInvoices);
  std::string error;
  auto reader = scsarchive::OpenPgStore(url_, false, &error);
  ASSERT_NE(reader, nullptr) << error;
  EXPECT_EQ(reader->Search(One(Kind::kWord, "widget"), 10, 0).size(), 2u);
  EXPECT_THROW(reader->PutFile(File("/archive/b.scs", 1), kJapanese), scsarchive::StoreError);
  EXPECT_THROW(reader->RemoveFile("/archive/a.scs"), scsarchive::StoreError);
  EXPECT_EQ(store_->Files().size(), 1u);  // nothing lost
  // The reader goes on after a refused write.
  EXPECT_EQ(reader->Files().size(), 1u);

  const std::string empty = server->NewDatabase("t_empty");
  EXPECT_EQ(scsarchive::OpenPgStore(empty, false, &error), nullptr);
  EXPECT_THAT(error, HasSubstr("holds no index"));
  EXPECT_THAT(error, HasSubstr("t_empty"));
}

// A page far larger than print makes (a hostile file's) is stored whole:
// its words from its start, its substrings from all of it.
TEST_F(PgStoreTest, APageLargerThanATsvectorHolds) {
  std::string text;
  for (int k = 0; text.size() < (4u << 20); ++k) text += "word" + std::to_string(k) + " x\n";
  text += "THE-END-CODE\n";
  store_->PutFile(File("/archive/huge.scs", 1), std::vector<PageRow>{{1, text, ""}});
  EXPECT_THAT(Found(One(Kind::kWord, "word7")), ::testing::ElementsAre("/archive/huge.scs:1"));
  EXPECT_THAT(Found(One(Kind::kSubstring, "the-end-code")), ::testing::ElementsAre("/archive/huge.scs:1"));
}

TEST_F(PgStoreTest, AFailedPutLeavesTheOldPages) {
  store_->PutFile(File("/archive/a.scs", 3), kInvoices);
  // Text that is no UTF-8 is refused by the server part way through.
  const std::vector<PageRow> bad = {{1, "fine\n", ""}, {2, "bad \xff\xfe\n", ""}};
  EXPECT_THROW(store_->PutFile(File("/archive/a.scs", 2), bad), scsarchive::StoreError);
  EXPECT_THAT(Found(One(Kind::kWord, "widget")), ::testing::SizeIs(2));
  EXPECT_THAT(Found(One(Kind::kWord, "fine")), ::testing::IsEmpty());
  EXPECT_EQ(store_->Files().at(0).pages, 3);
  // And the store works on.
  EXPECT_GT(store_->PutFile(File("/archive/c.scs", 1), std::vector<PageRow>{{1, "fine\n", ""}}), 0);
  EXPECT_THAT(Found(One(Kind::kWord, "fine")), ::testing::ElementsAre("/archive/c.scs:1"));
}

// Machines that share the archive open a new database at once: the schema
// is made once, and each writer's files are there.
TEST_F(PgStoreTest, WritersOpeningANewDatabaseAtOnce) {
  const std::string fresh = server->NewDatabase("t_fresh");
  std::vector<std::string> errors(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < errors.size(); ++t)
    threads.emplace_back([&, t] {
      std::string error;
      auto writer = scsarchive::OpenPgStore(fresh, true, &error);
      if (!writer) {
        errors[t] = error;
        return;
      }
      try {
        writer->PutFile(File("/archive/" + std::to_string(t) + ".scs", 3), kInvoices);
      } catch (const scsarchive::StoreError& e) {
        errors[t] = e.what();
      }
    });
  for (std::thread& th : threads) th.join();
  for (const std::string& e : errors) EXPECT_EQ(e, "");
  std::string error;
  auto reader = scsarchive::OpenPgStore(fresh, false, &error);
  ASSERT_NE(reader, nullptr) << error;
  EXPECT_EQ(reader->Files().size(), 4u);
  EXPECT_EQ(reader->Search(One(Kind::kWord, "widget"), 100, 0).size(), 8u);
}

// The searches every store answers alike, on the same archive.
class PgStoreSearch : public PgStoreTest, public ::testing::WithParamInterface<searchcases::SearchCase> {};

TEST_P(PgStoreSearch, FindsThePages) {
  searchcases::FillArchive(*store_);
  const searchcases::SearchCase& c = GetParam();
  std::vector<std::string> found = searchcases::Found(*store_, c.query);
  if (c.best != nullptr) {
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0], c.best);
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, c.found);
}

INSTANTIATE_TEST_SUITE_P(Widths, PgStoreSearch, ::testing::ValuesIn(searchcases::kWidthCases),
                         searchcases::CaseName);

// One SQL statement on the database; its first value ("" when none).
std::string SqlValue(const std::string& url, const std::string& sql) {
  PGconn* conn = PQconnectdb(url.c_str());
  PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
  PGresult* r = PQexec(conn, sql.c_str());
  const ExecStatusType status = PQresultStatus(r);
  EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << sql << ": " << PQerrorMessage(conn);
  std::string value;
  if (status == PGRES_TUPLES_OK)
    for (int k = 0; k < PQntuples(r); ++k) value += std::string(k > 0 ? "\n" : "") + PQgetvalue(r, k, 0);
  PQclear(r);
  PQfinish(conn);
  return value;
}

// A hit shows its line as printed, found by a term of the other width.
TEST_F(PgStoreTest, AHitShowsTheLineAsPrinted) {
  searchcases::FillArchive(*store_);
  for (const char* query : {"AB/77", "ｋｏｎｔｏ", "\"ab/77 konto\""}) {
    Query q;
    std::string error;
    ASSERT_TRUE(scsarchive::ParseQuery(query, &q, &error)) << error;
    const std::vector<Hit> hits = store_->Search(q, 10, 0);
    ASSERT_EQ(hits.size(), 1u) << query;
    EXPECT_EQ(hits[0].line, "品番 ＡＢ／７７ Ｋｏｎｔｏ") << query;
  }
  Query q;
  std::string error;
  ASSERT_TRUE(scsarchive::ParseQuery("ＩＮＶ－２０２４－００４３", &q, &error)) << error;
  const std::vector<Hit> hits = store_->Search(q, 10, 0);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].line, "INVOICE INV-2024-0043");
}

// The trigram index is of the narrowed text, in place of the printed one,
// and the store's searches are planned through its indexes: each plan,
// with reading every page ruled out, as the server logs it.
TEST_F(PgStoreTest, SearchesUseTheIndexesOfTheNarrowedText) {
  searchcases::FillArchive(*store_);
  const std::string definitions = SqlValue(
      url_, "SELECT pg_get_indexdef(indexrelid) FROM pg_index WHERE indrelid = 'scsview.pages'::regclass "
            "AND pg_get_indexdef(indexrelid) LIKE '%gin_trgm_ops%'");
  EXPECT_THAT(definitions, HasSubstr("pages_narrow_trigrams"));
  EXPECT_THAT(definitions, HasSubstr("translate(text"));
  EXPECT_THAT(definitions, Not(HasSubstr("\n")));  // the one trigram index
  store_.reset();
  const std::string database = url_.substr(url_.find("///") + 3, url_.find('?') - url_.find("///") - 3);
  SqlValue(url_, "ALTER DATABASE " + database + " SET session_preload_libraries = 'auto_explain';"
                 "ALTER DATABASE " + database + " SET auto_explain.log_min_duration = 0;"
                 "ALTER DATABASE " + database + " SET enable_seqscan = off");
  std::string error;
  auto reader = scsarchive::OpenPgStore(url_, false, &error);
  ASSERT_NE(reader, nullptr) << error;
  const struct {
    const char* query;
    const char* index;
  } cases[] = {{"ＩＮＶ－２０２６－０５１２", "pages_narrow_trigrams"}, {"ab/77", "pages_narrow_trigrams"},
               {"ｋｏｎｔｏ", "pages_words"}};
  for (const auto& c : cases) {
    const auto before = fs::file_size(server->log());
    EXPECT_THAT(searchcases::Found(*reader, c.query), ::testing::ElementsAre("/b/wide.scs:1")) << c.query;
    std::ifstream in(server->log());
    in.seekg(static_cast<std::streamoff>(before));
    const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_THAT(logged, HasSubstr("Bitmap Index Scan on " + std::string(c.index))) << c.query;
  }
}

// An index of schema 1 (the page's words and trigrams as printed) is read
// as it was made; its next writer makes them of the narrowed text.
TEST_F(PgStoreTest, AnIndexOfSchemaOneIsReadAsItWasAndRespeltByItsNextWriter) {
  searchcases::FillArchive(*store_);
  store_.reset();
  SqlValue(url_,
           "ALTER TABLE scsview.pages DROP COLUMN words;"
           "ALTER TABLE scsview.pages ADD COLUMN words tsvector GENERATED ALWAYS AS "
           "(to_tsvector('simple'::regconfig, left(text, 262144))) STORED;"
           "CREATE INDEX pages_words ON scsview.pages USING gin (words);"
           "DROP INDEX scsview.pages_narrow_trigrams;"
           "CREATE INDEX pages_trigrams ON scsview.pages USING gin (text gin_trgm_ops);"
           "UPDATE scsview.meta SET value = '1' WHERE name = 'schema'");
  const char* kTrigramIndexes =
      "SELECT indexrelid::regclass::text FROM pg_index WHERE indrelid = 'scsview.pages'::regclass "
      "AND pg_get_indexdef(indexrelid) LIKE '%gin_trgm_ops%'";
  std::string error;
  {
    auto reader = scsarchive::OpenPgStore(url_, false, &error);
    ASSERT_NE(reader, nullptr) << error;
    // Each width finds the pages printed in it alone.
    EXPECT_TRUE(searchcases::Found(*reader, "INV-2026-0512").empty());
    EXPECT_TRUE(searchcases::Found(*reader, "konto").empty());
    EXPECT_THAT(searchcases::Found(*reader, "ＩＮＶ－２０２６－０５１２"), ::testing::ElementsAre("/b/wide.scs:1"));
    EXPECT_THAT(searchcases::Found(*reader, "ｋｏｎｔｏ"), ::testing::ElementsAre("/b/wide.scs:1"));
    EXPECT_TRUE(searchcases::Found(*reader, "ＩＮＶ－２０２５－０００１").empty());
    EXPECT_THAT(searchcases::Found(*reader, "INV-2024-0043"), ::testing::ElementsAre("/a/inv.scs:2"));
  }
  EXPECT_EQ(SqlValue(url_, "SELECT value FROM scsview.meta WHERE name = 'schema'"), "1");
  {
    auto writer = scsarchive::OpenPgStore(url_, true, &error);
    ASSERT_NE(writer, nullptr) << error;
    EXPECT_THAT(searchcases::Found(*writer, "INV-2026-0512"), ::testing::ElementsAre("/b/wide.scs:1"));
  }
  EXPECT_EQ(SqlValue(url_, "SELECT value FROM scsview.meta WHERE name = 'schema'"), "2");
  EXPECT_EQ(SqlValue(url_, kTrigramIndexes), "scsview.pages_narrow_trigrams");
  // The words are the narrowed ones: no full-width word is left.
  EXPECT_EQ(SqlValue(url_, "SELECT count(*) FROM scsview.pages WHERE words @@ 'ｋｏｎｔｏ'::tsquery"), "0");
  EXPECT_EQ(SqlValue(url_, "SELECT count(*) FROM scsview.pages WHERE words @@ 'konto'::tsquery"), "1");
  auto reader = scsarchive::OpenPgStore(url_, false, &error);
  ASSERT_NE(reader, nullptr) << error;
  for (const searchcases::SearchCase& c : searchcases::kWidthCases) {
    std::vector<std::string> found = searchcases::Found(*reader, c.query);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.found) << c.name;
  }
  EXPECT_THAT(searchcases::Found(*reader, "customer"), ::testing::SizeIs(2));

  // A version this scsview does not know is refused, and left as it is.
  SqlValue(url_, "UPDATE scsview.meta SET value = '3' WHERE name = 'schema'");
  for (bool writable : {true, false}) {
    EXPECT_EQ(scsarchive::OpenPgStore(url_, writable, &error), nullptr);
    EXPECT_THAT(error, HasSubstr("another version (3)"));
  }
  EXPECT_EQ(SqlValue(url_, "SELECT value FROM scsview.meta WHERE name = 'schema'"), "3");
}

TEST(PgStoreOpen, NoServerThereSaysSoWithoutThePassword) {
  std::string error;
  const std::string dir = ::testing::TempDir() + "pg_store_test_none_" + std::to_string(getpid());
  fs::create_directories(dir);
  EXPECT_EQ(scsarchive::OpenPgStore("postgresql://scs:secret@/archive?host=" + dir, true, &error), nullptr);
  EXPECT_THAT(error, HasSubstr("postgresql://scs:***@/archive?host=" + dir + ": "));
  EXPECT_THAT(error, Not(HasSubstr("secret")));
  fs::remove_all(dir);
  EXPECT_EQ(scsarchive::RedactedUrl("postgres://u:p@db.example:5432/a"), "postgres://u:***@db.example:5432/a");
  EXPECT_EQ(scsarchive::RedactedUrl("postgresql://u@db/a"), "postgresql://u@db/a");
  EXPECT_EQ(scsarchive::RedactedUrl("postgresql:///a?host=/x"), "postgresql:///a?host=/x");
}

#else

TEST(PgStore, NotBuilt) { GTEST_SKIP() << "built without SCS_WITH_PG (libpq)"; }

#endif

}  // namespace
