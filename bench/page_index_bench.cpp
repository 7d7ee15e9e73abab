// page_index_bench: what the page list costs. A real scan of a generated
// form-feed file through the filter, with the page index's size and the
// peak memory; then, for a form-feed-shaped and a report-shaped sequence of
// page records, store and lookup time per record and bytes per record, in a
// plain list and in a shared index (an owner storing, a reader looking up).
//
//   page_index_bench [--records N] [--ff-mb N] [--scan FILE]
//
// Built in build-bench/ as bench/run configures it:
//   cmake --build build-bench --target page_index_bench
//
// --records: pages of each synthetic sequence (default 4,000,000); --ff-mb:
// megabytes of form feeds to scan (default 20, 0 skips it); --scan: also
// scan FILE the same way (a report from scsgen, say). Figures only, no
// verdicts; times are wall-clock and vary with the machine's load.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "viewer/job/session.h"
#include "viewer/services/mapper.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kLength = 240;  // the filter's PageState

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "page_index_bench: %s\n", why.c_str());
  std::exit(2);
}

// Makes the record of page k into `r` (pages are made in increasing order).
using Shape = std::function<void(uint32_t k, unsigned char* r)>;

void SetWord(unsigned char* r, size_t offset, uint32_t v) { std::memcpy(r + offset, &v, 4); }

// A page start as the filter leaves it: small values, zeros, a pointer.
std::vector<unsigned char> Template() {
  std::vector<unsigned char> t(kLength, 0);
  const uint32_t fields[][2] = {{4, 144},    {48, 255},   {124, 15840}, {128, 19008}, {132, 144},
                                {136, 15840}, {144, 19008}, {148, 205},  {152, 2},     {160, 255},
                                {164, 6},    {168, 100},  {180, 120},   {184, 144},   {204, 9}};
  for (const auto& f : fields) SetWord(t.data(), f[0], f[1]);
  const uint64_t pointer = 0x00007f3a12345678ull;
  std::memcpy(t.data() + 208, &pointer, 8);
  return t;
}

// Only the file position moves on, by one byte a page.
Shape FormFeedShape() {
  const std::vector<unsigned char> t = Template();
  return [t](uint32_t k, unsigned char* r) {
    std::memcpy(r, t.data(), kLength);
    SetWord(r, 8, k);
  };
}

// A report: the file position moves on by 3,000 to 5,000 bytes, the line
// number at the page start varies, attributes change now and then, and
// every 40 pages the format mode flips six fields.
Shape ReportShape() {
  const std::vector<unsigned char> t = Template();
  auto random = std::make_shared<std::mt19937>(1);
  auto filePos = std::make_shared<uint32_t>(0);
  return [t, random, filePos](uint32_t k, unsigned char* r) {
    std::memcpy(r, t.data(), kLength);
    *filePos += 3000 + (*random)() % 2000;
    SetWord(r, 8, *filePos);
    SetWord(r, 160, (*random)() % 66);
    if (k % 7 == 0) SetWord(r, 176, (*random)() % 16);
    if (k / 40 % 2 == 1)
      for (size_t offset : {0, 116, 132, 144, 148, 228}) SetWord(r, offset, 2160 + uint32_t(offset));
  };
}

struct Figures {
  double storeNs = 0;       // per page, both of its stores
  double sequentialNs = 0;  // per lookup, pages in order
  double randomNs = 0;      // per lookup, pages at random
  double bytesPerRecord = 0;
};

// Stores `records` pages into `store` as a scan does (each page twice), then
// looks them up through `lookup`, checking a few bytes of each.
Figures Measure(const Shape& shape, uint32_t records, PageList store, PageList lookup,
                const std::function<size_t()>& memory) {
  Figures f;
  std::vector<unsigned char> r(kLength);
  auto start = Clock::now();
  for (uint32_t k = 0; k < records; ++k) {
    shape(k, r.data());
    LISTUpdateEntry(store, int32_t(k), "", r.data(), int32_t(kLength));
    LISTUpdateEntry(store, int32_t(k), "", r.data(), int32_t(kLength));
  }
  f.storeNs = Since(start) * 1e9 / records;
  f.bytesPerRecord = double(memory()) / records;

  uint64_t sum = 0;
  start = Clock::now();
  for (uint32_t k = 0; k < records; ++k) {
    const void* got = LISTGet(lookup, int32_t(k));
    if (got == nullptr) Die("a page went missing");
    sum += static_cast<const unsigned char*>(got)[8];
  }
  f.sequentialNs = Since(start) * 1e9 / records;

  const uint32_t lookups = std::min<uint32_t>(records, 1000000);
  std::mt19937 random(2);
  std::uniform_int_distribution<uint32_t> page(0, records - 1);
  start = Clock::now();
  for (uint32_t n = 0; n < lookups; ++n) {
    const void* got = LISTGet(lookup, int32_t(page(random)));
    if (got == nullptr) Die("a page went missing");
    sum += static_cast<const unsigned char*>(got)[8];
  }
  f.randomNs = Since(start) * 1e9 / lookups;
  if (sum == 1) std::printf(" ");  // keeps the lookups' work alive
  return f;
}

void Print(const char* name, const Figures& f) {
  std::printf("%-34s %7.1f ns/page store  %7.1f ns in order  %8.1f ns at random  %6.3f bytes/page\n",
              name, f.storeNs, f.sequentialNs, f.randomNs, f.bytesPerRecord);
}

void Synthetic(const char* name, const std::function<Shape()>& makeShape, uint32_t records) {
  {
    PageList list = GetSList(int32_t(kLength), nullptr);
    const Figures f = Measure(makeShape(), records, list, list,
                              [list] { return svc::ListMemoryBytes(list); });
    Print((std::string(name) + ", plain list").c_str(), f);
    DeleteSList(list);
  }
  {
    auto index = std::make_shared<svc::PageIndex>();
    svc::Mapper ownerMapper, readerMapper;
    ownerMapper.AttachPageIndex(index, svc::PageIndexRole::kOwner);
    readerMapper.AttachPageIndex(index, svc::PageIndexRole::kReader);
    PageList owner = GetSList(int32_t(kLength), ownerMapper.handle());
    PageList reader = GetSList(int32_t(kLength), readerMapper.handle());
    const Figures f =
        Measure(makeShape(), records, owner, reader, [&index] { return index->memoryBytes(); });
    Print((std::string(name) + ", shared index").c_str(), f);
    DeleteSList(reader);
    DeleteSList(owner);
  }
}

// Scans the file through the filter (GetSCSFlt over the file's HostStream)
// as scsview info does, its mapper owning a page index to read figures from.
void Scan(const std::string& path, const char* what) {
  scsjob::Session s;
  std::string error;
  const double before = PeakMiB();
  auto source = scsjob::FileSource::Open(path, &error);
  if (!source || !s.Start(source, scsjob::SessionSettings{}, &error)) Die(path + ": " + error);
  const std::shared_ptr<svc::PageIndex> index = s.pageIndex();
  const auto start = Clock::now();
  const int32_t pages = s.Scan();
  const double seconds = Since(start);
  const double mb = double(source->size()) / 1e6;
  std::printf("scan of %s: %.1f MB, %d pages in %.2f s (%.0f pages/s, %.1f MB/s)\n", what, mb,
              pages, seconds, pages / seconds, mb / seconds);
  std::printf("  page index %.2f MiB (%.3f bytes/page); peak memory %.1f MiB, %.1f before the scan\n",
              index->memoryBytes() / 1048576.0, double(index->memoryBytes()) / (pages + 1),
              PeakMiB(), before);
}

std::string WriteFormFeeds(uint32_t mb) {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/ffXXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) Die("no temporary file");
  const std::vector<char> block(1 << 20, '\x0C');
  for (uint32_t k = 0; k < mb; ++k) {
    if (write(fd, block.data(), block.size()) != ssize_t(block.size())) Die("cannot write " + path);
  }
  close(fd);
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t records = 4000000;
  uint32_t ffMb = 20;
  std::string scan;
  bool usage = false;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--records" && k + 1 < argc)
      records = uint32_t(std::strtoul(argv[++k], nullptr, 10));
    else if (arg == "--ff-mb" && k + 1 < argc)
      ffMb = uint32_t(std::strtoul(argv[++k], nullptr, 10));
    else if (arg == "--scan" && k + 1 < argc)
      scan = argv[++k];
    else
      usage = true;
  }
  if (usage || records == 0) {
    std::fprintf(stderr, "usage: page_index_bench [--records N] [--ff-mb N] [--scan FILE]\n");
    return 64;
  }

  // The real scans first, while the process's peak is still its own.
  if (ffMb > 0) {
    const std::string path = WriteFormFeeds(ffMb);
    Scan(path, (std::to_string(ffMb) + " MiB of form feeds").c_str());
    unlink(path.c_str());
  }
  if (!scan.empty()) Scan(scan, scan.c_str());

  std::printf("%u records of %zu bytes:\n", records, kLength);
  Synthetic("form-feed-shaped", FormFeedShape, records);
  Synthetic("report-shaped", ReportShape, records);
  return 0;
}
