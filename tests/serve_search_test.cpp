// /api/search of scsview serve --db: the pages of the archive's index among
// the files served, numbered as /api/files numbers them, paged through, and
// the answers to what is no query or no index.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/serve_support.h"
#include "viewer/archive/indexer.h"
#include "viewer/archive/sqlite_store.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

const std::string kSamples = SAMPLES_DIR;

class ServeSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ::testing::TempDir() + "serve_search_test_" + std::to_string(getpid());
    fs::create_directories(dir_);
    db_ = dir_ + "/archive.db";
    fs::remove(db_);
    std::string error;
    auto store = scsarchive::OpenSqliteStore(db_, true, &error);
    ASSERT_TRUE(store) << error;
    scsarchive::IndexSettings settings;
    settings.files = {kSamples + "/report.scs", kSamples + "/invoice-ja.scs"};
    settings.jobs = 2;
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
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string dir_, db_;
};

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
  for (int offset = 0; offset < 3; ++offset) {
    r = client->Get("/api/search?q=quarterly&limit=1&offset=" + std::to_string(offset));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_THAT(r->body, Not(HasSubstr("other.scs")));
    EXPECT_THAT(r->body, HasSubstr("\"file\":1,"));
    EXPECT_THAT(r->body, HasSubstr(offset < 2 ? "\"more\":true" : "\"more\":false"));
    const size_t at = r->body.find("\"page\":");
    ASSERT_NE(at, std::string::npos);
    pages += r->body.substr(at + 7, 1);
  }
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
  };
  for (const auto& c : cases) {
    auto r = client->Get(c.target);
    ASSERT_TRUE(r) << c.target;
    EXPECT_EQ(r->status, c.status) << c.target;
    EXPECT_THAT(r->body, HasSubstr(c.error)) << c.target;
  }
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
  scstest::RunningServer server({kSamples + "/report.scs"});
  ASSERT_TRUE(server.bound()) << server.error();
  auto r = server.Client()->Get("/api/search?q=quarterly");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  EXPECT_THAT(r->body, HasSubstr("no index to search: serve with --db INDEX"));
  // What the page asks before it offers the search.
  r = server.Client()->Get("/api/search");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "{\"index\":false}\n");
}

}  // namespace
