// scsview index and search as a user meets them: the output, the exit
// codes, an update run, a damaged or locked index, and a run killed or
// interrupted part way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness.h"
#include "tests/test_files.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

using Result = scstest::CommandResult;

std::string Dir() { return scstest::TestFolder("archive_cli_test"); }

// scsview with these arguments, in dir, its output collected in files there;
// given seconds, killed after them (a hang is then a failure, not a stall).
Result Scsview(const std::vector<std::string>& args, const std::string& dir, int seconds = 0) {
  std::string command = "cd " + scstest::ShellQuoted(dir) + " && " +
                        (seconds > 0 ? "timeout -s KILL " + std::to_string(seconds) + " " : "") +
                        scstest::ShellQuoted(SCSVIEW_PATH);
  for (const std::string& a : args) command += " " + scstest::ShellQuoted(a);
  return scstest::RunShell(command, dir + "/.stdout", dir + "/.stderr");
}

// The files an index records, read straight from it; -1 when it cannot be.
int RecordedFiles(const std::string& db) {
  sqlite3* c = nullptr;
  int n = -1;
  if (sqlite3_open_v2(db.c_str(), &c, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(c, "SELECT count(*) FROM files", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
      n = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
  }
  sqlite3_close(c);
  return n;
}

const std::string kSamples = SAMPLES_DIR;

TEST(IndexCli, IndexesSearchesAndUpdates) {
  const std::string dir = Dir();
  fs::create_directories(dir + "/data/sub");
  scstest::WriteScs(dir + "/data/a.scs", {"INVOICE INV-2024-0042\nCustomer Alpha", "Total 4711 EUR"});
  scstest::WriteScs(dir + "/data/sub/b.scs", {"INVOICE INV-2024-0043\nCustomer Beta"});
  scstest::WriteScs(dir + "/data/notes.txt", {"Customer Alpha, not SCS by its name"});
  Result r = Scsview({"index", "data", "--db", "archive.db", "-v"}, dir);
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("index: 2 indexed (3 pages), 0 unchanged, 0 dropped"));

  const std::string a = fs::canonical(dir + "/data/a.scs").string();
  const std::string b = fs::canonical(dir + "/data/sub/b.scs").string();
  r = Scsview({"search", "archive.db", "INV-2024-0042"}, dir);
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, a + ":1: INVOICE INV-2024-0042\n");
  r = Scsview({"search", "archive.db", "4711"}, dir);
  EXPECT_EQ(r.out, a + ":2: Total 4711 EUR\n");
  r = Scsview({"search", "archive.db", "customer"}, dir);
  EXPECT_EQ(r.exit, 0);
  EXPECT_THAT(r.out, HasSubstr(a + ":1: Customer Alpha\n"));
  EXPECT_THAT(r.out, HasSubstr(b + ":1: Customer Beta\n"));
  r = Scsview({"search", "archive.db", "customer", "--limit", "1"}, dir);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
  r = Scsview({"search", "archive.db", "--json", "--", "-beta customer"}, dir);
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, "{\"hits\":[{\"file\":\"" + a +
                       "\",\"page\":1,\"line\":\"Customer Alpha\",\"key\":\"\",\"rank\":" +
                       r.out.substr(r.out.find("\"rank\":") + 7));
  r = Scsview({"search", "archive.db", "nowhere"}, dir);
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(r.out, "");

  // Unchanged: nothing read. Then one added, one changed, one removed.
  r = Scsview({"index", "data", "--db", "archive.db", "-v"}, dir);
  EXPECT_THAT(r.err, HasSubstr("index: 0 indexed (0 pages), 2 unchanged, 0 dropped"));
  scstest::WriteScs(dir + "/data/sub/c.scs", {"Customer Gamma"});
  scstest::WriteScs(dir + "/data/a.scs", {"INVOICE INV-2024-0099\nCustomer Alpha changed"});
  fs::remove(dir + "/data/sub/b.scs");
  r = Scsview({"index", "data", "--db", "archive.db", "-v"}, dir);
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("index: 2 indexed (2 pages), 0 unchanged, 1 dropped"));
  EXPECT_EQ(Scsview({"search", "archive.db", "beta"}, dir).exit, 1);
  EXPECT_EQ(Scsview({"search", "archive.db", "4711"}, dir).exit, 1);
  EXPECT_THAT(Scsview({"search", "archive.db", "gamma"}, dir).out, StartsWith(
      fs::canonical(dir + "/data/sub/c.scs").string() + ":1: Customer Gamma"));
  EXPECT_EQ(Scsview({"search", "archive.db", "INV-2024-0099"}, dir).out,
            a + ":1: INVOICE INV-2024-0099\n");
}

// What is no regular file is never read: named, a FIFO (which would wait
// for a writer) or a device is left out and said so, the other files are
// indexed; under a folder, FIFOs, devices, loops of links and links back
// up are passed over. Nothing hangs.
TEST(IndexCli, WhatIsNoRegularFileIsLeftOut) {
  struct Case {
    const char* name;
    std::vector<std::string> inputs;
    int exit;
    std::vector<std::string> said;  // on standard error
  };
  const Case cases[] = {
      {"AFifoNamed", {"data/pipe.scs", "data/a.scs"}, 2, {"data/pipe.scs: not a regular file"}},
      {"ADeviceNamed", {"data/a.scs", "data/null.scs"}, 2, {"data/null.scs: not a regular file"}},
      {"TheFolder", {"data"}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = Dir();
    fs::create_directories(dir + "/data");
    scstest::WriteScs(dir + "/data/a.scs", {"INVOICE INV-2024-0042"});
    ASSERT_EQ(mkfifo((dir + "/data/pipe.scs").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", dir + "/data/null.scs");
    fs::create_symlink("/dev/zero", dir + "/data/zero.scs");
    fs::create_symlink("loop.scs", dir + "/data/loop.scs");
    fs::create_symlink("..", dir + "/data/up");
    std::vector<std::string> args = {"index"};
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    args.insert(args.end(), {"--db", "archive.db", "-v"});
    const Result r = Scsview(args, dir, 60);
    EXPECT_EQ(r.exit, c.exit) << r.err;
    for (const std::string& s : c.said) EXPECT_THAT(r.err, HasSubstr(s));
    EXPECT_THAT(r.err, HasSubstr("index: 1 indexed (1 page"));
    EXPECT_EQ(RecordedFiles(dir + "/archive.db"), 1);
    EXPECT_EQ(Scsview({"search", "archive.db", "INV-2024-0042"}, dir, 60).out,
              fs::canonical(dir + "/data/a.scs").string() + ":1: INVOICE INV-2024-0042\n");
  }
}

TEST(IndexCli, CodePagesAreFoundPerFileAndCjkIsSearchable) {
  const std::string dir = Dir();
  Result r = Scsview({"index", kSamples + "/invoice-ja.scs", kSamples + "/scripts/greek.scs",
                      "--db", "archive.db"},
                     dir);
  ASSERT_EQ(r.exit, 0) << r.err;
  r = Scsview({"search", "archive.db", "東京商事"}, dir);
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("invoice-ja.scs:1: 株式会社  東京商事  御中"));
  r = Scsview({"search", "archive.db", "αθήνα"}, dir);  // found whatever the letters' case
  EXPECT_THAT(r.out, HasSubstr("greek.scs:1: "));
}

// Keys recorded at index time: a page without one belongs to the document
// before it, and search --documents answers with one hit a document.
TEST(IndexCli, KeysAnswerByDocument) {
  const std::string dir = Dir();
  fs::create_directories(dir + "/data");
  scstest::WriteScs(dir + "/data/run.scs", {"Invoice no. A1\nTotal 10", "Total 11",
                                   "Invoice no. B2\nTotal 20", "Total 21",
                                   "Invoice no. C3\nNothing"});
  const std::string run = fs::canonical(dir + "/data/run.scs").string();
  Result r = Scsview({"index", "data", "--db", "archive.db", "--key", "Invoice no\\. (\\S+)"}, dir);
  ASSERT_EQ(r.exit, 0) << r.err;
  r = Scsview({"search", "archive.db", "total", "--documents"}, dir);
  EXPECT_EQ(r.exit, 0) << r.err;
  // The best page of each: which one the ranking says, in the document.
  EXPECT_THAT(r.out, ::testing::MatchesRegex(run + ":[12]: A1: Total 1[01]\n" + run +
                                             ":[34]: B2: Total 2[01]\n|" + run +
                                             ":[34]: B2: Total 2[01]\n" + run +
                                             ":[12]: A1: Total 1[01]\n"));
  r = Scsview({"search", "archive.db", "21", "--json"}, dir);
  EXPECT_THAT(r.out, HasSubstr("\"page\":4,\"line\":\"Total 21\",\"key\":\"B2\""));
  EXPECT_EQ(Scsview({"index", "data", "--db", "archive.db", "--key", "no group"}, dir).exit, 64);
}

TEST(IndexCli, UsageErrors) {
  const std::string dir = Dir();
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"index", "."}, "index needs --db INDEX"},
      {{"index", "--db", "x.db"}, "index needs a DIR or FILE"},
      {{"search", "x.db"}, "search needs INDEX and QUERY"},
      {{"search", "x.db", "\"open"}, "QUERY: an unclosed quote"},
      {{"search", "x.db", "a", "--limit", "0"}, "bad limit '0'"},
  };
  for (const Case& c : cases) {
    const Result r = Scsview(c.args, dir);
    EXPECT_EQ(r.exit, 64) << c.message;
    EXPECT_THAT(r.err, HasSubstr(c.message));
  }
  // A server that is not there: an error that names the index, whether
  // this scsview has the PostgreSQL store or not.
  const std::string url = "postgresql:///db?host=" + dir + "/no-server";
  const Result pg = Scsview({"index", ".", "--db", url}, dir);
  EXPECT_EQ(pg.exit, 2);
  EXPECT_THAT(pg.err, HasSubstr("scsview: " + url + ": "));
  const Result r = Scsview({"search", "missing.db", "a"}, dir);
  EXPECT_EQ(r.exit, 2);
  EXPECT_THAT(r.err, HasSubstr("missing.db: no such index"));
  // serve --db wants the index there before it serves.
  const Result served = Scsview({"serve", kSamples + "/report.scs", "--db", "missing.db", "--port", "0"}, dir);
  EXPECT_EQ(served.exit, 2);
  EXPECT_THAT(served.err, HasSubstr("serve: missing.db: no such index ('scsview index DIR --db INDEX' makes it)"));
  EXPECT_FALSE(fs::exists(dir + "/missing.db"));
}

TEST(IndexCli, ADamagedIndexIsToldAndLeftAsItIs) {
  const std::string dir = Dir();
  scstest::WriteScs(dir + "/a.scs", {"Alpha"});
  const std::string bytes(10000, '\x5A');
  scstest::Spit(dir + "/archive.db", bytes);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"index", "a.scs", "--db", "archive.db"},
        std::vector<std::string>{"search", "archive.db", "alpha"}}) {
    const Result r = Scsview(args, dir);
    EXPECT_EQ(r.exit, 2) << args[0];
    EXPECT_THAT(r.err, HasSubstr("archive.db: the index is damaged or no index")) << args[0];
  }
  EXPECT_TRUE(scstest::Slurp(dir + "/archive.db") == bytes);
}

TEST(IndexCli, ALockedIndexIsToldAndKeepsWhatItHolds) {
  const std::string dir = Dir();
  scstest::WriteScs(dir + "/a.scs", {"Alpha"});
  scstest::WriteScs(dir + "/b.scs", {"Beta"});
  ASSERT_EQ(Scsview({"index", "a.scs", "--db", "archive.db"}, dir).exit, 0);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((dir + "/archive.db").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA journal_mode=WAL; BEGIN IMMEDIATE", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  Result r = Scsview({"index", "b.scs", "--db", "archive.db"}, dir);
  EXPECT_EQ(r.exit, 2);
  EXPECT_THAT(r.err, HasSubstr("archive.db: the index is locked by another process"));
  EXPECT_THAT(r.err, HasSubstr("the files indexed before are kept"));
  // A search does not wait for the lock.
  r = Scsview({"search", "archive.db", "alpha"}, dir);
  EXPECT_EQ(r.exit, 0) << r.err;
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  ASSERT_EQ(Scsview({"index", "b.scs", "--db", "archive.db"}, dir).exit, 0);
  EXPECT_EQ(Scsview({"search", "archive.db", "alpha OR beta"}, dir).out.size() > 0, true);
  EXPECT_EQ(RecordedFiles(dir + "/archive.db"), 2);
}

// Many files to index on one thread, so that a signal comes mid-way: the
// first batch is committed after 5,000 pages or two seconds, the whole
// (2,500 files of 3 pages) takes more than one batch.
std::vector<std::string> ManyFiles(const std::string& data, int n) {
  fs::create_directories(data);
  const std::string report = scstest::Slurp(kSamples + "/report.scs");
  std::vector<std::string> files;
  for (int k = 0; k < n; ++k) {
    files.push_back(data + "/r" + std::to_string(1000 + k) + ".scs");
    scstest::Spit(files.back(), report);
  }
  return files;
}

// scsview index started, and the signal sent once the index records a file.
int IndexSignalled(const std::string& dir, int signo) {
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(100);
    freopen(".stderr", "w", stderr);
    execl(SCSVIEW_PATH, SCSVIEW_PATH, "index", "data", "--db", "archive.db", "--jobs", "1",
          static_cast<char*>(nullptr));
    _exit(101);
  }
  // At most 30 s of 10 ms looks.
  for (int k = 0; k < 3000 && RecordedFiles(dir + "/archive.db") < 1; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  kill(child, signo);
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

TEST(IndexCli, ARunKilledPartWayLeavesAUsableIndex) {
  const std::string dir = Dir();
  const int kFiles = 2500;
  ManyFiles(dir + "/data", kFiles);
  const int status = IndexSignalled(dir, SIGKILL);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was killed";
  const int done = RecordedFiles(dir + "/archive.db");
  EXPECT_GE(done, 1);
  EXPECT_LT(done, kFiles);
  Result r = Scsview({"search", "archive.db", "quarterly", "--limit", std::to_string(kFiles)}, dir);
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_GE(std::count(r.out.begin(), r.out.end(), '\n'), done);
  // The next run does the rest.
  r = Scsview({"index", "data", "--db", "archive.db", "-v"}, dir);
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("index: " + std::to_string(kFiles - done) + " indexed"));
  EXPECT_EQ(RecordedFiles(dir + "/archive.db"), kFiles);
}

TEST(IndexCli, AnInterruptKeepsTheFilesDone) {
  const std::string dir = Dir();
  const int kFiles = 2500;
  ManyFiles(dir + "/data", kFiles);
  const int status = IndexSignalled(dir, SIGTERM);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 143);
  EXPECT_THAT(scstest::Slurp(dir + "/.stderr"), HasSubstr("index: interrupted; the "));
  const int done = RecordedFiles(dir + "/archive.db");
  EXPECT_GE(done, 1);
  EXPECT_LT(done, kFiles);
  EXPECT_FALSE(fs::exists(dir + "/archive.db-wal"));
  const Result r = Scsview({"index", "data", "--db", "archive.db", "-v"}, dir);
  EXPECT_THAT(r.err, HasSubstr(std::to_string(done) + " unchanged"));
}

}  // namespace
