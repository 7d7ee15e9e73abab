// Allocations that fail: GetSCSFlt when the filter object cannot be
// allocated, and a conversion on several workers whose own thread runs out
// of memory part way. This suite replaces operator new of its own program,
// so it lives alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/test_files.h"
#include "viewer/job/convert.h"

// fontconfig keeps what it loads for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

bool failNothrowNew = false;

// The throwing operator new of the thread that armed it: it counts that
// thread's calls and fails the one numbered failAt, or every one from
// there on. Other threads (a pool's workers) allocate as usual.
thread_local bool armed = false;
long allocations = 0;  // of the armed thread
long failAt = -1;      // -1: none fails
bool failFromThenOn = false;
long failed = 0;

}  // namespace

void* operator new(std::size_t size) {
  if (armed) {
    const long n = allocations++;
    if (failAt >= 0 && (n == failAt || (failFromThenOn && n > failAt))) {
      ++failed;
      throw std::bad_alloc();
    }
  }
  if (void* p = std::malloc(size > 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
// What this operator new gives comes from malloc, which the compiler
// cannot see from inside the matching deletes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

// Fails on request; otherwise defers to the ordinary allocation so that the
// matching delete (and any sanitizer's bookkeeping) stays consistent.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (failNothrowNew) return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

TEST(EntryPoint, ReturnsNullWhenTheObjectCannotBeAllocated) {
  rdx::Document doc;
  svc::Mapper mapper;
  failNothrowNew = true;
  FilterBase* filter = GetSCSFlt(1, doc.handle(), mapper.handle(), scstest::MemoryFile::Stream());
  failNothrowNew = false;
  EXPECT_EQ(filter, nullptr);
}

TEST(EntryPoint, ReturnsAFilterWhenMemoryIsThere) {
  rdx::Document doc;
  svc::Mapper mapper;
  FilterBase* filter = GetSCSFlt(1, doc.handle(), mapper.handle(), scstest::MemoryFile::Stream());
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->GetFilterType(), 9);
  delete filter;
}

std::string Pages(int n) {
  std::string bytes;
  for (int k = 1; k <= n; ++k) {
    for (int line = 0; line < 20; ++line)
      bytes += scstest::Ebcdic("PAGE " + std::to_string(k) + " LINE " + std::to_string(line) +
                               " AMOUNT 12.50") +
               scstest::Hex("15");
    bytes += scstest::Hex("0C");
  }
  return bytes;
}

// What is left in a folder.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// The thread that adds the pages in order runs out of memory while the
// workers still make pages with what the conversion holds: the conversion
// must wait for them before its state goes, and end with an error, no file
// and no temporary file left. (It used to unwind under the workers' feet:
// use after free, or workers blocked on a mutex of the dead frame.)
TEST(Conversion, OutOfMemoryOnTheAddingThreadWhileWorkersRun) {
  const std::string dir =
      ::testing::TempDir() + "alloc_failure_test_" + std::to_string(getpid());
  fs::create_directories(dir);
  auto source = std::make_shared<scsjob::MemorySource>(Pages(400), "pages.scs");
  scsjob::WorkerPool pool(4);
  struct Path {
    const char* name;
    scsjob::Format format;
    const char* pages;  // every page: while scanning; a list: after the scan
  };
  const Path paths[] = {{"pdf, every page", scsjob::Format::kPdf, ""},
                        {"pdf, a page list", scsjob::Format::kPdf, "2-399"},
                        {"text, every page", scsjob::Format::kText, ""},
                        {"text, a page list", scsjob::Format::kText, "2-399"}};
  for (const Path& path : paths) {
    scsjob::ConvertRequest r;
    r.input = source;
    r.format = path.format;
    r.jobs = 4;
    r.output = dir + "/out." + scsjob::ExtensionOf(path.format);
    std::string why;
    if (*path.pages != '\0') {
      ASSERT_TRUE(scsjob::PageSelection::Parse(path.pages, &r.pages, &why)) << why;
    }
    // The allocations of a conversion that succeeds, to fail some among them.
    armed = true;
    allocations = 0;
    failAt = -1;
    const scsjob::ConvertResult whole = scsjob::Convert(r, &pool);
    armed = false;
    ASSERT_TRUE(whole.ok) << path.name << ": " << whole.error;
    const std::string expected = scstest::Slurp(r.output);
    ASSERT_TRUE(fs::remove(r.output)) << path.name;
    const long total = allocations;
    ASSERT_GT(total, 100) << path.name;
    for (const bool fromThenOn : {false, true}) {
      for (const long at : {total / 10, total / 3, total / 2, total * 2 / 3, total * 9 / 10}) {
        const std::string what = std::string(path.name) + (fromThenOn ? ", every one from " : ", one: ") +
                                 std::to_string(at) + " of " + std::to_string(total);
        bool ok = false;
        std::string error;
        bool thrown = false;
        armed = true;
        allocations = 0;
        failAt = at;
        failFromThenOn = fromThenOn;
        failed = 0;
        try {
          const scsjob::ConvertResult result = scsjob::Convert(r, &pool);
          ok = result.ok;
          if (!ok) error = result.error;  // copied while allocations may still fail
        } catch (const std::bad_alloc&) {
          thrown = true;  // no memory left even to say so
        }
        armed = false;
        failAt = -1;
        EXPECT_GT(failed, 0) << what << ": no allocation failed";
        if (ok) {
          // A failure some part could do without: the output is whole.
          EXPECT_EQ(Entries(dir), std::vector<std::string>{fs::path(r.output).filename()}) << what;
          EXPECT_TRUE(scstest::Slurp(r.output) == expected) << what << ": not the same bytes";
        } else {
          if (!fromThenOn) EXPECT_THAT(error, StartsWith("pages.scs: not enough memory")) << what;
          else EXPECT_TRUE(thrown || !error.empty()) << what;
          EXPECT_EQ(Entries(dir), std::vector<std::string>()) << what;
        }
        fs::remove_all(dir);
        fs::create_directories(dir);
      }
    }
  }
  // The pool is still sound: the next conversion succeeds.
  scsjob::ConvertRequest r;
  r.input = source;
  r.format = scsjob::Format::kText;
  r.jobs = 4;
  r.output = dir + "/after.txt";
  const scsjob::ConvertResult after = scsjob::Convert(r, &pool);
  EXPECT_TRUE(after.ok) << after.error;
  EXPECT_EQ(after.pages, 400);
  fs::remove_all(dir);
}

}  // namespace
