// /api/search of scsview serve --db: the pages of the archive's index among
// the files served, numbered as /api/files numbers them, paged through, and
// the answers to what is no query or no index.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <sstream>
#include <string>

#include "tests/serve_support.h"
#include "tests/test_files.h"
#include "viewer/archive/indexer.h"
#include "viewer/archive/sqlite_store.h"
#include "viewer/serve/background_index.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// These tests drive the /api/search endpoint of a viewer server running in the test's own process,
// over real HTTP on loopback. One fixture writes a ready index by hand and passes it to the server
// as `options.index`; the other lets the server build its own in a cache folder taken from the
// environment, so its tests poll until the answer reports completion. Answers are mostly compared
// as raw JSON text, which pins member order and the trailing newline as well as values. The last
// test calls the choice of cache folder directly, with no server.
const std::string kSamples = SAMPLES_DIR;

// Fixture whose index holds two real samples and two handmade records. The handmade ones give
// exact hit counts: "quarterly" has three extra hits in a file no test serves, and "ledger" has 60
// hits in many.scs.
class ServeSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folder. Within
    // one process the tests run in turn, and TearDown clears the folder between them.
    dir_ = ::testing::TempDir() + "serve_search_test_" + std::to_string(getpid());
    fs::create_directories(dir_);
    db_ = dir_ + "/archive.db";
    // A run that ended before TearDown may have left an index under the same process id; starting
    // without it keeps the counts below exact.
    fs::remove(db_);
    std::string error;
    // The store is local to SetUp, so it is gone before a test body starts a server on the same
    // file.
    auto store = scsarchive::OpenSqliteStore(db_, true, &error);
    ASSERT_TRUE(store) << error;
    scsarchive::IndexSettings settings;
    settings.files = {kSamples + "/report.scs", kSamples + "/invoice-ja.scs"};
    settings.jobs = 2;
    // A failed ASSERT here ends SetUp, and gtest then skips the test body, so no test runs on a
    // half-filled index.
    ASSERT_EQ(scsarchive::IndexFiles(*store, settings).indexed, 2);
    // A file the index holds and the server does not serve, its pages the
    // best hits of "quarterly".
    scsarchive::FileRecord other;
    other.path = "/elsewhere/other.scs";
    std::vector<scsarchive::PageRow> pages(3);
    for (int k = 0; k < 3; ++k) {
      pages[k].page = k + 1;
      pages[k].text = "quarterly quarterly quarterly";
    }
    store->PutFile(other, pages);
    // A file served whose record (made up: 60 pages, "ledger" on each, as
    // often as the page's number says) gives more hits than the first part
    // of a streamed answer carries.
    many_ = dir_ + "/many.scs";
    // The server needs a real file to serve, so many.scs is a copy of the report. The search text
    // comes from the record stored below, not from the copy's contents.
    fs::copy_file(kSamples + "/report.scs", many_, fs::copy_options::overwrite_existing);
    scsarchive::FileRecord record;
    // The record must be found again from the path the server is given, so its path goes through
    // RecordedPath instead of being stored as spelled here.
    record.path = scsarchive::RecordedPath(many_);
    std::vector<scsarchive::PageRow> rows(60);
    for (int k = 0; k < 60; ++k) {
      rows[k].page = k + 1;
      rows[k].text = "ledger page";
      // Page k + 1 holds the word 1 + k % 7 times: page 7 (k = 6) seven times, page 8 (k = 7) once
      // again. Sixty pages share seven counts, so eight or nine pages tie at each, and comparing
      // the order of hits covers ties too.
      for (int n = 0; n < k % 7; ++n) rows[k].text += " ledger";
    }
    store->PutFile(record, rows);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string dir_, db_, many_;
};

// The lines of a streamed answer.
std::vector<std::string> Lines(const std::string& body) {
  // getline drops the newline and adds no empty string after a final one, so the size of the
  // result is the number of lines sent.
  std::vector<std::string> lines;
  std::istringstream in(body);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The hit objects of an answer's "hits" arrays, in order: {"file":...}.
std::vector<std::string> HitObjects(const std::string& json) {
  std::vector<std::string> hits;
  // An object is taken to end at the first closing brace, which holds while a hit has no nested
  // object and no brace in its text. The "indexing" object begins with another member and is not
  // picked up.
  for (size_t at = json.find("{\"file\":"); at != std::string::npos;
       at = json.find("{\"file\":", at + 1))
    hits.push_back(json.substr(at, json.find('}', at) - at + 1));
  return hits;
}

TEST_F(ServeSearch, AStreamedAnswerSendsTheBestHitsFirstThenTheRest) {
  scsserve::ServerOptions options;
  options.index = db_;
  scstest::RunningServer server({many_, kSamples + "/report.scs"}, options);
  ASSERT_TRUE(server.bound()) << server.error();
  auto client = server.Client();
  // The index has 60 "ledger" hits and the first line carries at most 20. With limit 30 and offset
  // 10 the hits 11 to 40 are wanted: 20 go first, 10 follow, and 20 remain, so `more` is true.
  // With limit 200 all 60 come as 20 and 40, and nothing remains.
  const struct {
    const char* name;
    int limit, offset;
    size_t first, rest;  // hits of the first line and of the second (0: none)
    bool more;
  } cases[] = {
      {"fewer than the first part", 5, 0, 5, 0, true},
      {"exactly the first part", 20, 0, 20, 0, true},
      {"the first part and the rest", 50, 0, 20, 30, true},
      {"from an offset", 30, 10, 20, 10, true},
      {"the rest short of the limit", 200, 0, 20, 40, false},
      {"past the end", 20, 60, 0, 0, false},
  };
  for (const auto& c : cases) {
    const std::string params =
        "q=ledger&limit=" + std::to_string(c.limit) + "&offset=" + std::to_string(c.offset);
    auto whole = client->Get("/api/search?" + params);
    auto streamed = client->Get("/api/search?" + params + "&stream=1");
    ASSERT_TRUE(whole && streamed) << c.name;
    EXPECT_EQ(streamed->status, 200) << c.name;
    EXPECT_EQ(streamed->get_header_value("Content-Type"), "application/x-ndjson") << c.name;
    const std::vector<std::string> lines = Lines(streamed->body);
    // When nothing is left for a second part its line is omitted, not sent empty: the first line
    // and the end line always come, even with no hits at all.
    ASSERT_EQ(lines.size(), c.rest > 0 ? 3u : 2u) << c.name << ": " << streamed->body;
    EXPECT_THAT(lines[0], StartsWith("{\"q\":\"ledger\",\"hits\":[")) << c.name;
    EXPECT_EQ(HitObjects(lines[0]).size(), c.first) << c.name;
    if (c.rest > 0) {
      EXPECT_THAT(lines[1], StartsWith("{\"hits\":[")) << c.name;
      EXPECT_EQ(HitObjects(lines[1]).size(), c.rest) << c.name;
    }
    // Compared whole, so with a given index the end line has no "indexing" member, unlike in the
    // BackgroundSearch tests.
    EXPECT_EQ(lines.back(), std::string("{\"end\":true,\"more\":") + (c.more ? "true" : "false") + "}")
        << c.name;
    // The same hits, in the same order, as the answer in one piece.
    EXPECT_EQ(HitObjects(streamed->body), HitObjects(whole->body)) << c.name;
    EXPECT_THAT(whole->body, HasSubstr(std::string("\"more\":") + (c.more ? "true" : "false")))
        << c.name;
    for (const std::string& hit : HitObjects(streamed->body))
      EXPECT_THAT(hit, HasSubstr("\"name\":\"many.scs\"")) << c.name;
  }
}

TEST_F(ServeSearch, HitsOfTheFilesServedNumberedAsTheirList) {
  scsserve::ServerOptions options;
  options.index = db_;
  // invoice-ja.scs is file 0, report.scs file 1.
  scstest::RunningServer server({kSamples + "/invoice-ja.scs", kSamples + "/report.scs"}, options);
  ASSERT_TRUE(server.bound()) << server.error();
  auto client = server.Client();

  auto r = client->Get("/api/search?q=PAY3007");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // The file number is the place in the server's list, not anything from the index, where the
  // report was named first. "page" is 1-based.
  EXPECT_EQ(r->body,
            "{\"q\":\"PAY3007\",\"hits\":[{\"file\":1,\"name\":\"report.scs\",\"page\":3,"
            "\"line\":\"7. Batch job PAY3007 completed at 07:49     status OK\",\"key\":\"\","
            "\"mark\":\"PAY3007\"}],\"more\":false}\n");

  r = client->Get("/api/search?q=%E6%9D%B1%E4%BA%AC");  // 東京
  ASSERT_TRUE(r);
  EXPECT_THAT(r->body, HasSubstr("{\"file\":0,\"name\":\"invoice-ja.scs\",\"page\":1,"));

  // The unserved file's pages rank first and are passed over; the three
  // pages of the report are paged through.
  std::string pages;
  // Six pages match and the three unserved ones rank first, yet offset 0 must already give a page
  // of the report: offsets count only hits of served files. With a limit of 1, offsets 0 and 1
  // leave something over and offset 2 does not.
  for (int offset = 0; offset < 3; ++offset) {
    r = client->Get("/api/search?q=quarterly&limit=1&offset=" + std::to_string(offset));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_THAT(r->body, Not(HasSubstr("other.scs")));
    EXPECT_THAT(r->body, HasSubstr("\"file\":1,"));
    EXPECT_THAT(r->body, HasSubstr(offset < 2 ? "\"more\":true" : "\"more\":false"));
    const size_t at = r->body.find("\"page\":");
    // Must stop here when nothing is found: npos + 7 would wrap round to a small index and read an
    // unrelated character.
    ASSERT_NE(at, std::string::npos);
    // Seven is the length of the searched text, quotes and colon included. One character is enough
    // because the report's pages found are 1 to 3.
    pages += r->body.substr(at + 7, 1);
  }
  // The order in which the three pages rank is not what is tested. Sorted, "123" shows that paging
  // gave each page once, with no repeat and no gap.
  std::sort(pages.begin(), pages.end());
  EXPECT_EQ(pages, "123");
  r = client->Get("/api/search?q=quarterly&offset=3");
  ASSERT_TRUE(r);
  EXPECT_THAT(r->body, HasSubstr("\"hits\":[],\"more\":false"));
}

TEST_F(ServeSearch, WhatIsNoQueryIsRefused) {
  scsserve::ServerOptions options;
  options.index = db_;
  scstest::RunningServer server({kSamples + "/report.scs"}, options);
  ASSERT_TRUE(server.bound()) << server.error();
  auto client = server.Client();
  // A missing q is the page's question whether there is an index and gets 200, while an empty q is
  // a bad query and gets 400. The texts are matched as substrings, so some rows give only the
  // start of a message. The last row shows that a bad query is refused with a plain 400 even when
  // a stream was asked for.
  const struct {
    const char* target;
    int status;
    const char* error;
  } cases[] = {
      {"/api/search", 200, "{\"index\":true}"},
      {"/api/search?q=", 400, "q: nothing to search for"},
      {"/api/search?q=%22open", 400, "q: an unclosed quote"},
      {"/api/search?q=a&limit=0", 400, "limit must be a whole number from 1 to 200, not '0'"},
      {"/api/search?q=a&limit=201", 400, "limit must be a whole number from 1 to 200"},
      {"/api/search?q=a&offset=-1", 400, "offset must be a whole number from 0 to 10000"},
      {"/api/search?q=a&offset=x", 400, "offset must be a whole number"},
      {"/api/search?q=a&stream=2", 400, "stream must be a whole number from 0 to 1, not '2'"},
      {"/api/search?q=%22open&stream=1", 400, "q: an unclosed quote"},
  };
  for (const auto& c : cases) {
    auto r = client->Get(c.target);
    ASSERT_TRUE(r) << c.target;
    EXPECT_EQ(r->status, c.status) << c.target;
    EXPECT_THAT(r->body, HasSubstr(c.error)) << c.target;
  }
  // One byte over the limit of 1000.
  auto r = client->Get("/api/search?q=" + std::string(1001, 'a'));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_THAT(r->body, HasSubstr("q is longer than 1000 bytes"));

  // The index gone while the server runs: said, not a crash.
  fs::remove(db_);
  r = client->Get("/api/search?q=quarterly");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503);
  EXPECT_THAT(r->body, HasSubstr("archive.db: no such index"));
}

TEST_F(ServeSearch, AServerWithoutAnIndexSaysSo) {
  // Default options set neither `index` nor `backgroundIndex`. A query then gets 404, but the bare
  // /api/search still gets 200, so the page can tell "no search here" from a failure.
  scstest::RunningServer server({kSamples + "/report.scs"});
  ASSERT_TRUE(server.bound()) << server.error();
  auto r = server.Client()->Get("/api/search?q=quarterly");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  EXPECT_THAT(r->body, HasSubstr("no index to search: serve with --db INDEX, or without --no-index"));
  // What the page asks before it offers the search.
  r = server.Client()->Get("/api/search");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "{\"index\":false}\n");
}

// serve without --db: the index kept of the folder served in the cache
// folder (XDG_CACHE_HOME, set to the test's own folder), searched while it
// is built and brought up to date as files come.
class BackgroundSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scstest::TestFolder("serve_search_test");
    served_ = dir_ + "/served";
    fs::create_directories(served_);
    fs::copy_file(kSamples + "/report.scs", served_ + "/report.scs");
    fs::copy_file(kSamples + "/invoice-ja.scs", served_ + "/invoice-ja.scs");
    // The value is copied before setenv below, which may invalidate the pointer getenv returned.
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr) savedCache_ = cache;
    // Kept apart from the value so that TearDown can tell a variable that was unset from one set
    // to an empty string.
    hadCache_ = cache != nullptr;
    // Has to be set before a test starts its server, since the options name no cache folder.
    // Servers are locals of the test bodies and so are stopped before TearDown puts the variable
    // back.
    setenv("XDG_CACHE_HOME", (dir_ + "/cache").c_str(), 1);
    options_.backgroundIndex = true;
    options_.rescan = {served_};
  }
  void TearDown() override {
    if (hadCache_) setenv("XDG_CACHE_HOME", savedCache_.c_str(), 1);
    else unsetenv("XDG_CACHE_HOME");
  }

  // /api/search asked until `done` holds of its answer, 20 s at most; the
  // last answer.
  static std::string AskUntil(httplib::Client& client, const std::string& target,
                              const std::function<bool(const std::string&)>& done) {
    // The status is put before the body, so one string can be compared for both. If `done` never
    // holds the last answer is still returned, so callers have to check it; a failure then shows
    // what the server last said.
    std::string body;
    // 400 pauses of 50 ms make the 20 s; the time the requests themselves take comes on top.
    for (int k = 0; k < 400; ++k) {
      auto r = client.Get(target);
      body = r ? std::to_string(r->status) + " " + r->body : "no answer";
      if (done(body)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return body;
  }
  static bool Complete(const std::string& body) {
    return body.find("\"complete\":true") != std::string::npos;
  }

  std::string dir_, served_, savedCache_;
  bool hadCache_ = false;
  scsserve::ServerOptions options_;
};

TEST_F(BackgroundSearch, TheFolderServedIsIndexedInTheCacheAndSearched) {
  scstest::RunningServer server({served_}, options_);
  ASSERT_TRUE(server.bound()) << server.error();
  auto client = server.Client();
  // Waiting for completion first is what allows the exact comparisons below, as the progress
  // counts are part of each answer.
  EXPECT_EQ(AskUntil(*client, "/api/search", Complete),
            "200 {\"index\":true,\"indexing\":{\"done\":2,\"total\":2,\"complete\":true}}\n");
  // invoice-ja.scs is file 0, report.scs file 1.
  auto r = client->Get("/api/search?q=PAY3007");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body,
            "{\"q\":\"PAY3007\",\"hits\":[{\"file\":1,\"name\":\"report.scs\",\"page\":3,"
            "\"line\":\"7. Batch job PAY3007 completed at 07:49     status OK\",\"key\":\"\","
            "\"mark\":\"PAY3007\"}],\"more\":false,"
            "\"indexing\":{\"done\":2,\"total\":2,\"complete\":true}}\n");
  r = client->Get("/api/search?q=%E6%9D%B1%E4%BA%AC&stream=1");  // 東京
  ASSERT_TRUE(r);
  const std::vector<std::string> lines = Lines(r->body);
  ASSERT_EQ(lines.size(), 2u) << r->body;
  EXPECT_THAT(lines[0], HasSubstr("{\"file\":0,\"name\":\"invoice-ja.scs\",\"page\":1,"));
  EXPECT_EQ(lines[1],
            "{\"end\":true,\"more\":false,\"indexing\":{\"done\":2,\"total\":2,\"complete\":true}}");

  // One index file, in a folder of the user's alone, named after the
  // folder served, however it is named.
  const std::string folder = dir_ + "/cache/scsview";
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions: all for the owner, none for group
  // or others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::vector<std::string> made;
  for (const auto& entry : fs::directory_iterator(folder)) made.push_back(entry.path().string());
  // The folder is listed while the server still runs, so any side file left next to the index
  // would fail this too.
  EXPECT_THAT(made, ElementsAre(scsserve::CachedIndexPath(folder, {served_})));
  // A trailing slash and a detour through the parent folder spell the same folder, so they must
  // lead to the same index. The checks after it show that another set of folders gets another
  // index, while the order in which they are given does not matter.
  EXPECT_EQ(scsserve::CachedIndexPath(folder, {served_ + "/", dir_ + "/../" + fs::path(dir_).filename().string() + "/served"}),
            made.at(0));
  EXPECT_NE(scsserve::CachedIndexPath(folder, {served_, kSamples}), made.at(0));
  EXPECT_EQ(scsserve::CachedIndexPath(folder, {served_, kSamples}),
            scsserve::CachedIndexPath(folder, {kSamples, served_}));
}

TEST_F(BackgroundSearch, AFileAddedAfterTheStartIsIndexedAndOneGoneIsNotFound) {
  scstest::RunningServer server({served_}, options_);
  ASSERT_TRUE(server.bound()) << server.error();
  auto client = server.Client();
  // The first build must be over before the copy, or late.scs could be picked up as one of the
  // initial files.
  ASSERT_TRUE(Complete(AskUntil(*client, "/api/search", Complete)));
  fs::copy_file(kSamples + "/report.scs", served_ + "/late.scs");
  // No list asked for: the search collects the folder again itself.
  const std::string found = AskUntil(*client, "/api/search?q=PAY3007", [](const std::string& b) {
    return b.find("late.scs") != std::string::npos && Complete(b);
  });
  // By name late.scs would come between invoice-ja.scs and report.scs, yet it gets number 2 and
  // the report keeps 1: a file added later does not shift the numbers already given out.
  EXPECT_THAT(found, HasSubstr("{\"file\":2,\"name\":\"late.scs\",\"page\":3,"));
  EXPECT_THAT(found, HasSubstr("{\"file\":1,\"name\":\"report.scs\",\"page\":3,"));
  EXPECT_THAT(found, HasSubstr("\"indexing\":{\"done\":3,\"total\":3,\"complete\":true}"));

  fs::remove(served_ + "/report.scs");
  const std::string after = AskUntil(*client, "/api/search?q=PAY3007", [](const std::string& b) {
    return b.find("\"name\":\"report.scs\"") == std::string::npos && Complete(b);
  });
  // late.scs stays file 2 although file 1 is gone, so a number a client holds does not come to
  // mean another file.
  EXPECT_THAT(after, HasSubstr("\"hits\":[{\"file\":2,\"name\":\"late.scs\",\"page\":3,"));
  EXPECT_THAT(after, Not(HasSubstr("report.scs")));
  EXPECT_THAT(after, HasSubstr("\"indexing\":{\"done\":2,\"total\":2,\"complete\":true}"));
}

TEST_F(BackgroundSearch, AQueryWhileIndexingIsAnsweredAndSaysHowFar) {
  // The index held after its first file until the test lets it go on
  // (30 s at most, so that a failing test still ends).
  std::promise<void> go;
  std::shared_future<void> going = go.get_future().share();
  std::promise<void> held;
  std::atomic<bool> once{false};
  options_.indexedFile = [&](int64_t done, int64_t) {
    // Setting a promise twice throws, so the exchange lets only the first call with a count of 1
    // through.
    if (done == 1 && !once.exchange(true)) {
      held.set_value();
      // If an assertion fails, `go` is never set before the server is torn down; the time limit
      // then frees the indexing thread.
      going.wait_for(std::chrono::seconds(30));
    }
  };
  scstest::RunningServer server({served_}, options_);
  ASSERT_TRUE(server.bound()) << server.error();
  // From here the indexer sits in the callback, so the count stays at 1 of 2 and can be compared
  // exactly.
  ASSERT_EQ(held.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto client = server.Client();
  auto r = client->Get("/api/search");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "{\"index\":true,\"indexing\":{\"done\":1,\"total\":2,\"complete\":false}}\n");
  for (const char* target : {"/api/search?q=PAY3007", "/api/search?q=PAY3007&stream=1"}) {
    r = client->Get(target);
    ASSERT_TRUE(r) << target;
    EXPECT_EQ(r->status, 200) << target;
    // Whether PAY3007 is found yet depends on which file was indexed first, so only the progress
    // and `more` are checked here. The hit itself is checked once the index is complete.
    EXPECT_THAT(r->body, HasSubstr("\"indexing\":{\"done\":1,\"total\":2,\"complete\":false}"))
        << target;
    EXPECT_THAT(r->body, HasSubstr("\"more\":false")) << target;
  }
  go.set_value();
  const std::string found = AskUntil(*client, "/api/search?q=PAY3007", Complete);
  EXPECT_THAT(found, HasSubstr("{\"file\":1,\"name\":\"report.scs\",\"page\":3,"));
  EXPECT_THAT(found, HasSubstr("\"indexing\":{\"done\":2,\"total\":2,\"complete\":true}"));
}

TEST_F(BackgroundSearch, ACacheThatCannotBeWrittenLeavesTheViewerWorkingAndTheSearchSaysWhy) {
  // A file where the cache folder should be: no folder can be made in it,
  // whoever runs the test.
  scstest::Spit(dir_ + "/cache", "not a folder");
  scstest::RunningServer server({served_}, options_);
  ASSERT_TRUE(server.bound()) << server.error();
  auto client = server.Client();
  // XDG_CACHE_HOME names the plain file, so making "scsview" under it fails with the system's "Not
  // a directory", which is passed on in the message.
  const std::string why =
      "the index cannot be kept: cannot make " + dir_ + "/cache/scsview: Not a directory";
  // The bare question still gets 200 and "index":true, with the reason inside "indexing". Queries
  // below get 503 with the same reason, and a streamed one too, before any line of hits is sent.
  EXPECT_EQ(AskUntil(*client, "/api/search",
                     [](const std::string& b) { return b.find("error") != std::string::npos; }),
            "200 {\"index\":true,\"indexing\":{\"done\":0,\"total\":0,\"complete\":false,"
            "\"error\":\"" + why + "\"}}\n");
  for (const char* target : {"/api/search?q=PAY3007", "/api/search?q=PAY3007&stream=1"}) {
    auto r = client->Get(target);
    ASSERT_TRUE(r) << target;
    EXPECT_EQ(r->status, 503) << target;
    EXPECT_EQ(r->body, "{\"error\":\"" + why + "\"}\n") << target;
  }
  // The files are served all the same.
  auto r = client->Get("/api/files");
  ASSERT_TRUE(r);
  EXPECT_THAT(r->body, HasSubstr("\"name\":\"report.scs\""));
  // The page may not have been scanned yet when first asked for, which gives 202, so the request
  // is repeated until the scan has reached it.
  r = scstest::GetAfterScan(*client, "/api/page?file=1&n=3&format=text");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_THAT(r->body, HasSubstr("PAY3007"));
}

TEST(IndexCacheFolder, FromTheEnvironment) {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  // Copies are needed because the loop changes both variables. Afterwards the two pointers are
  // only tested for null, to tell unset from empty, and never read through.
  const std::string savedCache = cache ? cache : "", savedHome = home ? home : "";
  const struct {
    const char* cache;  // null: unset
    const char* home;
    const char* folder;  // empty: none, with the error
  } cases[] = {
      {"/c", "/h", "/c/scsview"},
      {nullptr, "/h", "/h/.cache/scsview"},
      {"", "/h", "/h/.cache/scsview"},
      {"relative/cache", "/h", "/h/.cache/scsview"},  // only an absolute one counts
      {nullptr, nullptr, ""},
      {nullptr, "relative", ""},
  };
  // Only EXPECT is used in the loop: an ASSERT would return early and leave the changed variables
  // to the tests that follow.
  for (const auto& c : cases) {
    if (c.cache) setenv("XDG_CACHE_HOME", c.cache, 1);
    else unsetenv("XDG_CACHE_HOME");
    if (c.home) setenv("HOME", c.home, 1);
    else unsetenv("HOME");
    std::string error;
    EXPECT_EQ(scsserve::IndexCacheFolder(&error), c.folder) << (c.cache ? c.cache : "-");
    // An empty expected folder stands for failure and calls for the message; in the other rows
    // `error` must stay untouched. A relative HOME gives the same message as a missing one.
    EXPECT_EQ(error, c.folder[0] ? "" : "no cache folder: neither XDG_CACHE_HOME nor HOME is set")
        << (c.cache ? c.cache : "-");
  }
  if (cache) setenv("XDG_CACHE_HOME", savedCache.c_str(), 1);
  else unsetenv("XDG_CACHE_HOME");
  if (home) setenv("HOME", savedHome.c_str(), 1);
  else unsetenv("HOME");
}

}  // namespace
