// A bounded load on the server: 16 clients at once, 200 requests each, of
// pages (SVG, text, PNG thumbnails, pages with hits marked), searches both
// ways and info, on a generated file of 5,000 pages, from the moment the
// server starts (so the first requests meet a scan still running, and ask
// again, as the page does, while a page it has yet to reach answers 202). Every
// answer must be the very bytes one client alone gets from a server of its
// own, no request may fail, and memory must stay bounded: the cache within
// its limit, the idle sessions within theirs, and the process's memory not
// growing from the first half of the load to the second. Loopback only; it
// stops by itself. Built and run under ThreadSanitizer too (scripts/test).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/generator/report_generator.h"
#include "tests/serve_support.h"

// fontconfig leaks a little of the configuration it parses on first use
// (inside FcInitLoadConfigAndFonts); not ours to fix, so LeakSanitizer
// builds do not count it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

namespace fs = std::filesystem;

constexpr int kClients = 16;
constexpr int kRequestsEach = 200;
constexpr int32_t kPages = 5000;
// Distinct requests the clients draw from: each made once by the reference
// client, so the check costs a fraction of the load.
constexpr int kDistinct = 360;
// Small, so that pages are made again and again rather than only served
// from the cache.
constexpr size_t kCacheBytes = 4u << 20;
constexpr int kJobs = 8;
// The process may hold this much more at the end of the load than after
// its first half: what the cache, the sessions and the allocator keep is
// there by then; a leak of a few kilobytes a request is not.
constexpr long kMaxGrowthKiB = 48 * 1024;

bool Sanitized() {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}

// The distinct requests, the same every run.
std::vector<std::string> Requests() {
  std::mt19937 random(20260101);
  auto pageIn = [&](int32_t first, int32_t last) {
    return std::to_string(std::uniform_int_distribution<int32_t>(first, last)(random));
  };
  auto page = [&] { return pageIn(1, kPages); };
  const char* const words[] = {"ledger", "Denver", "TRIAL%20BALANCE", "PAGE%2017", "warehouse",
                               "Payroll", "interest"};
  std::vector<std::string> asks;
  for (int k = 0; k < 120; ++k) asks.push_back("/api/page?file=0&format=svg&n=" + page());
  for (int k = 0; k < 80; ++k) asks.push_back("/api/page?file=0&format=text&n=" + page());
  for (int k = 0; k < 60; ++k) asks.push_back("/api/page?file=0&format=png&dpi=12&n=" + page());
  for (int k = 0; k < 6; ++k) asks.push_back("/api/page?file=0&format=png&n=" + page());
  for (int k = 0; k < 30; ++k)
    asks.push_back("/api/page?file=0&format=svg&find=ledger&n=" + page());
  // A text found nowhere, searched for from near either end: "not found"
  // after a few stretches, not after the whole file each time.
  for (int k = 0; k < 2; ++k) {
    asks.push_back("/api/find?file=0&text=OVERDUE&from=" + pageIn(kPages - 300, kPages));
    asks.push_back("/api/find?file=0&text=OVERDUE&dir=prev&from=" + pageIn(1, 300));
  }
  while (asks.size() < size_t(kDistinct)) {
    const std::string word = words[std::uniform_int_distribution<size_t>(0, 6)(random)];
    const bool prev = random() % 2 == 0;
    asks.push_back("/api/find?file=0&text=" + word + "&from=" + page() + (prev ? "&dir=prev" : "") +
                    (random() % 4 == 0 ? "&case=1" : ""));
  }
  return asks;
}

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

struct Failures {
  std::atomic<int> count{0};
  std::mutex mutex;
  std::vector<std::string> first;
  void Add(const std::string& what) {
    ++count;
    std::lock_guard<std::mutex> lock(mutex);
    if (first.size() < 10) first.push_back(what);
  }
};

class ServeLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "serve_load_test_XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    path_ = dir_ + "/month-end.scs";
    std::ofstream out(path_, std::ios::binary);
    scsgen::Target target;
    target.pages = kPages;
    const scsgen::Generated made = scsgen::Generate(target, [&out](const uint8_t* data, size_t n) {
      out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
      return bool(out);
    });
    out.close();
    ASSERT_TRUE(made.ok);
    ASSERT_EQ(made.pages, uint32_t(kPages));
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string dir_, path_;
};

// Exports streamed to several clients at once from the server's first
// request on, each the bytes one client alone gets after. First in the
// suite: under ThreadSanitizer, the HTTP library's lazily made statics are
// first touched here by several threads at once.
TEST_F(ServeLoad, ExportsAtOnceGetWhatOneAtATimeGets) {
  constexpr int kExporters = 8;
  scsserve::ServerOptions options;
  options.jobs = kJobs;
  scstest::RunningServer server({path_}, options);
  ASSERT_TRUE(server.bound()) << server.error();
  auto target = [](int c) {
    const int first = 1 + c * 600;
    return std::string("/api/export?file=0&format=") + (c % 2 == 0 ? "pdf" : "text") +
           "&pages=" + std::to_string(first) + "-" + std::to_string(first + 24);
  };
  std::vector<std::string> got(kExporters);
  std::vector<std::thread> clients;
  for (int c = 0; c < kExporters; ++c) {
    clients.emplace_back([&, c] {
      // Asked again while the scan has yet to reach the pages (202).
      httplib::Result r = scstest::GetAfterScan(*server.Client(300), target(c));
      got[c] = !r ? "no answer: " + httplib::to_string(r.error())
               : r->status != 200 ? "status " + std::to_string(r->status) + " " + r->body
                                  : r->body;
    });
  }
  for (std::thread& t : clients) t.join();
  for (int c = 0; c < kExporters; ++c) {
    httplib::Result alone = server.Client(300)->Get(target(c).c_str());
    ASSERT_TRUE(alone) << target(c);
    ASSERT_EQ(alone->status, 200) << target(c);
    EXPECT_GT(alone->body.size(), 1000u) << target(c);
    EXPECT_TRUE(got[c] == alone->body)
        << target(c) << ": " << got[c].size() << " bytes at once, " << alone->body.size()
        << " alone; " << got[c].substr(0, 200);
  }
}

TEST_F(ServeLoad, SixteenClientsGetWhatOneClientGets) {
  const std::vector<std::string> asks = Requests();

  // The reference: one client alone, one request at a time, on a server of
  // its own.
  std::vector<std::string> expected(asks.size());
  {
    scsserve::ServerOptions options;
    options.jobs = kJobs;
    scstest::RunningServer reference({path_}, options);
    ASSERT_TRUE(reference.bound()) << reference.error();
    auto client = reference.Client(300);
    for (size_t k = 0; k < asks.size(); ++k) {
      httplib::Result r = scstest::GetAfterScan(*client, asks[k]);
      ASSERT_TRUE(r) << asks[k] << ": " << httplib::to_string(r.error());
      ASSERT_EQ(r->status, 200) << asks[k] << ": " << r->body;
      expected[k] = r->body;
    }
  }

  scsserve::ServerOptions options;
  options.jobs = kJobs;
  options.cacheBytes = kCacheBytes;
  scstest::RunningServer server({path_}, options);
  ASSERT_TRUE(server.bound()) << server.error();

  Failures failures;
  std::atomic<int> answered{0};
  std::atomic<int> halfway{0};
  std::atomic<long> halfwayKiB{0};
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      auto client = server.Client(300);
      std::mt19937 random(uint32_t(1000 + c));
      int32_t pagesSeen = 0;
      for (int n = 0; n < kRequestsEach; ++n) {
        if (n == kRequestsEach / 2 && ++halfway == kClients) halfwayKiB = ResidentKiB();
        // Now and then the scan's progress, as the page polls it.
        if (n % 10 == 0) {
          httplib::Result r = client->Get("/api/info?file=0");
          if (!r || r->status != 200) {
            failures.Add("info: " +
                         (r ? std::to_string(r->status) : httplib::to_string(r.error())));
            continue;
          }
          const size_t at = r->body.find("\"pages\":");
          const int32_t pages = at == std::string::npos ? -1 : std::atoi(r->body.c_str() + at + 8);
          const bool complete = r->body.find("\"complete\":true") != std::string::npos;
          if (pages < pagesSeen || pages > kPages || (complete && pages != kPages))
            failures.Add("info went from " + std::to_string(pagesSeen) + " pages to: " + r->body);
          pagesSeen = std::max(pagesSeen, pages);
          ++answered;
          continue;
        }
        const size_t k = std::uniform_int_distribution<size_t>(0, asks.size() - 1)(random);
        httplib::Result r = scstest::GetAfterScan(*client, asks[k]);
        if (!r) {
          failures.Add(asks[k] + ": " + httplib::to_string(r.error()));
          continue;
        }
        if (r->status != 200)
          failures.Add(asks[k] + ": status " + std::to_string(r->status) + " " + r->body);
        else if (r->body != expected[k])
          failures.Add(asks[k] + ": " + std::to_string(r->body.size()) +
                       " bytes, not the reference's " + std::to_string(expected[k].size()));
        ++answered;
      }
    });
  }
  for (std::thread& t : clients) t.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const long endKiB = ResidentKiB();
  const scsserve::ServerStats stats = server.server().stats();

  std::printf("%d requests from %d clients in %.2f s (%.0f a second); memory %ld KiB halfway, "
              "%ld KiB at the end; cache %zu bytes in %zu pages, %zu idle sessions\n",
              answered.load(), kClients, seconds, answered.load() / seconds, halfwayKiB.load(),
              endKiB, stats.cacheBytes, stats.cachedPages, stats.idleSessions);
  for (const std::string& f : failures.first) ADD_FAILURE() << f;
  EXPECT_EQ(failures.count.load(), 0);
  EXPECT_EQ(answered.load(), kClients * kRequestsEach);
  EXPECT_LE(stats.cacheBytes, kCacheBytes);
  EXPECT_EQ(stats.documents, 1u);
  EXPECT_LE(stats.idleSessions, size_t(kJobs + 1));
  // Sanitizers keep freed memory aside for a while: their figures say nothing.
  if (!Sanitized()) {
    EXPECT_LE(endKiB - halfwayKiB.load(), kMaxGrowthKiB);
  }
}

}  // namespace
