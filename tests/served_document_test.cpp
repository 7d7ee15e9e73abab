// A served document while its scan runs, held still: the scan's reads stop
// at a gate in the file, and every page the document then says can be
// converted must convert to the page a conversion from the start makes.
// What the gate holds back is known only once it opens.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/generator/report_generator.h"
#include "tests/serve_support.h"
#include "viewer/serve/page_output.h"
#include "viewer/serve/served_document.h"

// fontconfig leaks a little of the configuration it parses on first use
// (inside FcInitLoadConfigAndFonts); not ours to fix, so LeakSanitizer
// builds do not count it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

constexpr int32_t kPages = 400;
constexpr int kWaitSeconds = 60;

std::string Generated() {
  std::string bytes;
  scsgen::Target target;
  target.pages = kPages;
  target.seed = 3;
  scsgen::Generate(target, [&bytes](const uint8_t* data, size_t n) {
    bytes.append(reinterpret_cast<const char*>(data), n);
    return true;
  });
  return bytes;
}

// Bytes in memory whose reads on one thread (the scan's) wait at the gate
// until it opens; reads on other threads (the followers') go through.
class GatedSource : public scsjob::InputSource {
 public:
  GatedSource(std::string bytes, uint64_t gate) : bytes_(std::move(bytes)), gate_(gate) {
    name_ = "gated";
  }
  void HoldThread(std::thread::id id) { held_ = id; }
  int32_t ReadAt(uint64_t offset, uint32_t count, void* dest) override {
    if (std::this_thread::get_id() == held_ && offset + count > gate_) {
      std::unique_lock<std::mutex> lock(mutex_);
      waiting_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
    }
    if (offset >= bytes_.size()) return 0;
    const size_t n = std::min<uint64_t>(count, bytes_.size() - offset);
    std::memcpy(dest, bytes_.data() + offset, n);
    return static_cast<int32_t>(n);
  }
  uint64_t size() const override { return bytes_.size(); }
  // Whether the held thread came to the gate within the time given.
  bool WaitUntilHeld(int seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(seconds), [this] { return waiting_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  const std::string bytes_;
  const uint64_t gate_;
  std::thread::id held_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool waiting_ = false;
  bool open_ = false;
};

std::string TextOn(scsserve::ServedDocument& doc, int32_t n) {
  std::string error, text;
  scsserve::ServedDocument::Lease session = doc.Borrow(&error);
  if (!session) return "no session: " + error;
  scsserve::PageAsked asked;
  asked.page = n;
  asked.format = scsjob::Format::kText;
  if (!scsserve::MakePage(*session, asked, {}, &text, &error)) return "not made: " + error;
  return text;
}

class HeldScan : public ::testing::TestWithParam<double> {};

// The gate at a share of the file: early, in the middle, near the end.
TEST_P(HeldScan, EveryPageItCountsConvertsAsFromTheStart) {
  const std::string bytes = Generated();
  std::vector<std::string> expected;
  {
    scsjob::Session s;
    std::string error;
    ASSERT_TRUE(s.Start(std::make_shared<scsjob::MemorySource>(bytes), {}, &error)) << error;
    ASSERT_EQ(s.Scan(), kPages);
    for (int32_t n = 1; n <= kPages; ++n) {
      std::string text;
      s.ConvertPage(n, [&text](const rdx::Page& page, int32_t) {
        text = scsrender::PageText(page);
        return true;
      });
      expected.push_back(text);
    }
  }

  const auto gate = static_cast<uint64_t>(GetParam() * static_cast<double>(bytes.size()));
  auto source = std::make_shared<GatedSource>(bytes, gate);
  std::string error;
  std::shared_ptr<scsserve::ServedDocument> doc =
      scsserve::ServedDocument::Open(source, scsserve::Reading{}, 2, &error);
  ASSERT_TRUE(doc) << error;
  scsjob::WorkerPool scans(1);
  // However the test ends, the gate opens before the pool waits for its scan.
  struct OpenAtEnd {
    GatedSource* source;
    ~OpenAtEnd() { source->Open(); }
  } openAtEnd{source.get()};
  source->HoldThread(scans.Submit([] { return std::this_thread::get_id(); }).get());
  doc->StartScan(scans);
  ASSERT_TRUE(source->WaitUntilHeld(kWaitSeconds)) << "the scan never came to the gate";

  bool complete = true;
  const int32_t pages = doc->pages(&complete);
  EXPECT_FALSE(complete);
  EXPECT_GT(pages, 0) << "pages before the gate are known";
  EXPECT_LT(pages, kPages);
  // From the last down: a session that just made page n stands at n + 1,
  // where a jump that finds no record would leave it, and could hide one.
  for (int32_t n = pages; n >= 1; --n)
    ASSERT_EQ(TextOn(*doc, n), expected[size_t(n - 1)]) << "page " << n << " of " << pages;

  // Waited for a bounded time, a page past the gate is not there yet, and
  // one before it is at once.
  using Wait = scsserve::ServedDocument::PageWait;
  EXPECT_EQ(doc->WaitForPage(pages + 1, std::chrono::milliseconds(50)), Wait::kNotYet);
  EXPECT_EQ(doc->WaitForPage(kPages + 1, std::chrono::milliseconds(0)), Wait::kNotYet);
  EXPECT_EQ(doc->WaitForPage(pages, std::chrono::milliseconds(0)), Wait::kThere);
  EXPECT_EQ(doc->pages(&complete), pages) << "the scan is still held";
  EXPECT_FALSE(scsserve::ServedDocument::OnScanThread());

  // A page past the gate is waited for, and comes once it opens.
  auto later = std::async(std::launch::async, [&] { return doc->WaitForPage(pages + 1); });
  source->Open();
  ASSERT_EQ(later.wait_for(std::chrono::seconds(kWaitSeconds)), std::future_status::ready);
  EXPECT_TRUE(later.get());
  EXPECT_EQ(TextOn(*doc, pages + 1), expected[size_t(pages)]);
  EXPECT_EQ(doc->WaitForEnd(), kPages);
  EXPECT_FALSE(doc->WaitForPage(kPages + 1));
  // Once the scan has ended, a bounded wait knows at once.
  EXPECT_EQ(doc->WaitForPage(kPages + 1, std::chrono::milliseconds(0)), Wait::kNone);
  EXPECT_EQ(doc->WaitForPage(kPages, std::chrono::milliseconds(0)), Wait::kThere);
  EXPECT_EQ(doc->WaitForPage(0, std::chrono::milliseconds(0)), Wait::kNone);
  EXPECT_EQ(TextOn(*doc, kPages), expected.back());
}

INSTANTIATE_TEST_SUITE_P(Gates, HeldScan, ::testing::Values(0.05, 0.5, 0.95),
                         [](const auto& info) {
                           return "At" + std::to_string(int(info.param * 100)) + "Percent";
                         });

}  // namespace
