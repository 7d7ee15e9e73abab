// Outputs written beside their names and renamed into place: several files
// committed together are all renamed or none, the files they would replace
// kept until then; what is no regular file is written directly.
#include <gmock/gmock.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/test_files.h"
#include "viewer/job/output_file.h"

namespace {

using scstest::Slurp;
using scstest::Spit;
namespace fs = std::filesystem;

// A folder of this test's own, emptied for every test.
std::string Dir() { return scstest::TestFolder("output_file_test"); }

std::vector<std::string> Files(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Outputs a, b, c, d, each written "new NAME" and left for the commit.
std::vector<std::unique_ptr<scsjob::OutputFile>> Written(const std::string& dir) {
  std::vector<std::unique_ptr<scsjob::OutputFile>> files;
  for (const char* name : {"a", "b", "c", "d"}) {
    auto f = std::make_unique<scsjob::OutputFile>();
    std::string reason;
    EXPECT_TRUE(f->Open(dir + "/" + name, &reason)) << reason;
    const std::string text = std::string("new ") + name;
    EXPECT_TRUE(f->Write(text.data(), text.size()));
    files.push_back(std::move(f));
  }
  return files;
}

struct CommitCase {
  const char* name;
  std::vector<std::string> old;  // of a..d, those there before, holding "old NAME"
  const char* blocked;           // the one a folder takes meanwhile, so its rename fails; or null
};

void PrintTo(const CommitCase& c, std::ostream* os) { *os << c.name; }

class CommitTogether : public ::testing::TestWithParam<CommitCase> {};

// Whether the file system of the folder swaps two names (RENAME_EXCHANGE),
// which taking back a replaced file needs.
bool SwapsNames(const std::string& dir) {
  Spit(dir + "/.x", "x");
  Spit(dir + "/.y", "y");
  const bool swaps = renameat2(AT_FDCWD, (dir + "/.x").c_str(), AT_FDCWD, (dir + "/.y").c_str(),
                               RENAME_EXCHANGE) == 0;
  fs::remove(dir + "/.x");
  fs::remove(dir + "/.y");
  return swaps;
}

TEST_P(CommitTogether, EveryFileOrNone) {
  const CommitCase& c = GetParam();
  const std::string dir = Dir();
  if (!SwapsNames(dir)) GTEST_SKIP() << "the file system of " << dir << " cannot swap two names";
  for (const std::string& name : c.old) Spit(dir + "/" + name, "old " + name);
  std::vector<std::unique_ptr<scsjob::OutputFile>> files = Written(dir);
  // A folder where the file goes, made after the output was opened (which
  // refuses a folder), so that only the rename finds it.
  if (c.blocked != nullptr) fs::create_directories(dir + "/" + c.blocked + "/inside");

  std::string path, reason;
  const bool ok = scsjob::CommitTogether(files, &path, &reason);

  // As it returns, before the caller discards: an interrupt may end the
  // run at once after it.
  std::vector<std::string> expected;
  for (const char* name : {"a", "b", "c", "d"}) {
    SCOPED_TRACE(name);
    const std::string file = dir + "/" + name;
    const bool wasThere = std::find(c.old.begin(), c.old.end(), name) != c.old.end();
    if (c.blocked != nullptr && c.blocked == std::string(name)) {
      EXPECT_TRUE(fs::is_directory(file));
      expected.push_back(name);
    } else if (ok) {
      EXPECT_EQ(Slurp(file), std::string("new ") + name);
      expected.push_back(name);
    } else if (wasThere) {
      EXPECT_EQ(Slurp(file), std::string("old ") + name) << "the file replaced came back";
      expected.push_back(name);
    }
  }
  if (c.blocked == nullptr) {
    EXPECT_TRUE(ok) << path << ": " << reason;
  } else {
    EXPECT_FALSE(ok);
    EXPECT_EQ(path, dir + "/" + c.blocked);
    EXPECT_EQ(reason, "Is a directory");
  }
  // Nothing else once the caller has discarded them (nothing to discard
  // after a success): no temporary file, no file swapped out.
  for (auto& f : files) f->Discard();
  files.clear();
  EXPECT_EQ(Files(dir), expected);
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommitTogether,
    ::testing::Values(CommitCase{"AllNew", {}, nullptr},
                      CommitCase{"SomeReplaced", {"b", "d"}, nullptr},
                      CommitCase{"AllReplaced", {"a", "b", "c", "d"}, nullptr},
                      CommitCase{"TheFirstFails", {"b"}, "a"},
                      CommitCase{"TheLastFailsAfterNewAndReplaced", {"a", "c"}, "d"},
                      CommitCase{"OneInTheMiddleFails", {"a", "b", "d"}, "c"}),
    [](const auto& info) { return std::string(info.param.name); });

// A single Commit replaces a file as before, with nothing left beside it.
TEST(OutputFile, CommitReplacesAndLeavesNothingBeside) {
  const std::string dir = Dir();
  Spit(dir + "/out", "old");
  scsjob::OutputFile f;
  std::string reason;
  ASSERT_TRUE(f.Open(dir + "/out", &reason)) << reason;
  ASSERT_TRUE(f.Write("new", 3));
  ASSERT_TRUE(f.Commit(&reason)) << reason;
  EXPECT_EQ(Slurp(dir + "/out"), "new");
  EXPECT_EQ(Files(dir), std::vector<std::string>{"out"});
  // One that is discarded leaves the old file as it was.
  scsjob::OutputFile g;
  ASSERT_TRUE(g.Open(dir + "/out", &reason)) << reason;
  ASSERT_TRUE(g.Write("newer", 5));
  g.Discard();
  EXPECT_EQ(Slurp(dir + "/out"), "new");
  EXPECT_EQ(Files(dir), std::vector<std::string>{"out"});
  fs::remove_all(dir);
}

TEST(OutputFile, WhatIsWrittenDirectly) {
  const std::string dir = Dir();
  Spit(dir + "/file", "x");
  fs::create_directory(dir + "/folder");
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  fs::create_symlink("fifo", dir + "/to-fifo");
  fs::create_symlink("file", dir + "/to-file");
  fs::create_symlink("nowhere", dir + "/dangling");
  const struct {
    const char* name;
    bool direct;
  } cases[] = {{"file", false},   {"folder", false},  {"missing", false}, {"fifo", true},
               {"to-fifo", true}, {"to-file", false}, {"dangling", false}};
  for (const auto& c : cases)
    EXPECT_EQ(scsjob::WritesDirectly(dir + "/" + c.name), c.direct) << c.name;
  EXPECT_TRUE(scsjob::WritesDirectly("-"));
  fs::remove_all(dir);
}

// A write that fails only when the buffer is flushed (a full device) is a
// failure of every later Close and Commit too, not of the first alone.
TEST(OutputFile, AFailedCloseStaysFailed) {
  const std::string dir = Dir();
  if (mknod((dir + "/full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
    GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
  scsjob::OutputFile out;
  std::string reason;
  ASSERT_TRUE(out.Open(dir + "/full", &reason)) << reason;
  EXPECT_TRUE(out.direct());
  EXPECT_TRUE(out.Write("abc", 3));  // still in the buffer
  EXPECT_FALSE(out.Close(&reason));
  EXPECT_EQ(reason, std::strerror(ENOSPC));
  reason.clear();
  EXPECT_FALSE(out.Close(&reason));
  EXPECT_EQ(reason, std::strerror(ENOSPC));
  reason.clear();
  EXPECT_FALSE(out.Commit(&reason));
  EXPECT_EQ(reason, std::strerror(ENOSPC));
  fs::remove_all(dir);
}

}  // namespace
