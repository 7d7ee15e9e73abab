// scsbench: how fast the viewer scans, converts and searches one SCS file,
// in one run: the scan, text and PDF (our writer and cairo's) on one thread
// and on every core, each against the scan, and a plain EBCDIC-to-ASCII
// translation of the same bytes with and without the document builder's
// country query, which a scan makes for every character (the least any
// scan must do).
//
//   scsbench FILE [--cairo-pages N] [--reps N] [--jobs N] [--scan-only]
//
// --scan-only runs the scan alone --reps times in one process (for perf).
// Conversions run as scsview's do, through the viewer core's Convert with
// the writer's bytes counted and dropped (no disk in the figures). Each run
// of a figure is a child process of its own, so that its peak memory is its
// own, and follows a run of the scan: the ratio to the scan is the median of
// the pairs' ratios, which holds while the machine's speed drifts. Times are
// wall-clock; a figure is the median of --reps pairs (default 5), fewer once
// its pairs have taken 6 s.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/wait.h>
#include <vector>
#include <string>
#include <string_view>

#include "host/rdx.h"
#include "viewer/job/convert.h"
#include "viewer/job/session.h"
#include "viewer/render/render.h"

// For sanitizer builds: fontconfig keeps what it loads for the life of the
// process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using Clock = std::chrono::steady_clock;

// Code page 37 to ISO 8859-1; controls to their C1/C0 counterparts.
constexpr uint8_t kCp37ToLatin1[256] = {
    0x00, 0x01, 0x02, 0x03, 0x9c, 0x09, 0x86, 0x7f, 0x97, 0x8d, 0x8e, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x9d, 0x85, 0x08, 0x87, 0x18, 0x19, 0x92, 0x8f, 0x1c, 0x1d, 0x1e, 0x1f,
    0x80, 0x81, 0x82, 0x83, 0x84, 0x0a, 0x17, 0x1b, 0x88, 0x89, 0x8a, 0x8b, 0x8c, 0x05, 0x06, 0x07,
    0x90, 0x91, 0x16, 0x93, 0x94, 0x95, 0x96, 0x04, 0x98, 0x99, 0x9a, 0x9b, 0x14, 0x15, 0x9e, 0x1a,
    0x20, 0xa0, 0xe2, 0xe4, 0xe0, 0xe1, 0xe3, 0xe5, 0xe7, 0xf1, 0xa2, 0x2e, 0x3c, 0x28, 0x2b, 0x7c,
    0x26, 0xe9, 0xea, 0xeb, 0xe8, 0xed, 0xee, 0xef, 0xec, 0xdf, 0x21, 0x24, 0x2a, 0x29, 0x3b, 0xac,
    0x2d, 0x2f, 0xc2, 0xc4, 0xc0, 0xc1, 0xc3, 0xc5, 0xc7, 0xd1, 0xa6, 0x2c, 0x25, 0x5f, 0x3e, 0x3f,
    0xf8, 0xc9, 0xca, 0xcb, 0xc8, 0xcd, 0xce, 0xcf, 0xcc, 0x60, 0x3a, 0x23, 0x40, 0x27, 0x3d, 0x22,
    0xd8, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0xab, 0xbb, 0xf0, 0xfd, 0xfe, 0xb1,
    0xb0, 0x6a, 0x6b, 0x6c, 0x6d, 0x6e, 0x6f, 0x70, 0x71, 0x72, 0xaa, 0xba, 0xe6, 0xb8, 0xc6, 0xa4,
    0xb5, 0x7e, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0xa1, 0xbf, 0xd0, 0xdd, 0xde, 0xae,
    0x5e, 0xa3, 0xa5, 0xb7, 0xa9, 0xa7, 0xb6, 0xbc, 0xbd, 0xbe, 0x5b, 0x5d, 0xaf, 0xa8, 0xb4, 0xd7,
    0x7b, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0xad, 0xf4, 0xf6, 0xf2, 0xf3, 0xf5,
    0x7d, 0x4a, 0x4b, 0x4c, 0x4d, 0x4e, 0x4f, 0x50, 0x51, 0x52, 0xb9, 0xfb, 0xfc, 0xf9, 0xfa, 0xff,
    0x5c, 0xf7, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0xb2, 0xd4, 0xd6, 0xd2, 0xd3, 0xd5,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0xb3, 0xdb, 0xdc, 0xd9, 0xda, 0x9f};

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "scsbench: %s\n", why.c_str());
  std::exit(2);
}

// The file's size in bytes.
uint64_t Start(scsjob::Session& s, const std::string& path,
               const scsjob::SessionSettings& settings = {}) {
  std::string error;
  auto source = scsjob::FileSource::Open(path, &error);
  if (!source || !s.Start(source, settings, &error)) Die(path + ": " + error);
  return source->size();
}

// What a scan asks of the document builder, from the journal of one
// untimed scan: all its calls and the per-character country queries.
struct ScanCalls {
  uint64_t all = 0;
  uint64_t country = 0;
};

ScanCalls CountScanCalls(const std::string& path) {
  ScanCalls calls;
  scsjob::SessionSettings settings;
  settings.trace = [&calls](std::string_view line) {
    ++calls.all;
    if (line.starts_with("RDX_GetCountryCode ")) ++calls.country;
  };
  scsjob::Session s;
  Start(s, path, settings);
  s.Scan();
  return calls;
}

// The reference: the file read in windows of the filter's size and every
// byte translated through a 256-entry table. With kQuery, the builder's
// country query is added as often as a scan asks it (one a byte until they
// are used up, so no branch depends on the data): a bound on a scan, since
// every character it adds asks the builder once and it does all the rest on
// top.
template <bool kQuery>
uint64_t TranslateFile(const std::string& path, DocHandle doc = nullptr, uint64_t queries = 0) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Die(path + ": cannot be read");
  static uint8_t in[16384], out[16384];
  uint64_t sum = 0;
  off_t at = 0;
  for (;;) {
    const ssize_t n = pread(fd, in, sizeof in, at);
    if (n <= 0) break;
    for (ssize_t k = 0; k < n; ++k) {
      if constexpr (kQuery) {
        if (queries != 0) {
          --queries;
          sum += static_cast<uint64_t>(RDX_GetCountryCode(doc));
        }
      }
      out[k] = kCp37ToLatin1[in[k]];
    }
    sum += out[n - 1];
    at += n;
  }
  close(fd);
  return sum;
}

struct Figure {
  double seconds = 0;
  double pages = 0;
  double peakMiB = 0;
  double ofScan = 0;  // its speed over the scan's
  // A conversion's own scan: its seconds, and its speed over the scan's
  // alone (below 1 where the workers beside it slow it down).
  double scanSeconds = 0;
  double scanOfScan = 0;
};

// Runs one measurement in a child process and answers its time, the pages
// it did and the child's peak memory.
Figure InChild(const std::function<Figure()>& measure) {
  int fds[2];
  if (pipe(fds) != 0) Die("no pipe");
  const pid_t child = fork();
  if (child < 0) Die("no fork");
  if (child == 0) {
    close(fds[0]);
    const Figure f = measure();
    const ssize_t n = write(fds[1], &f, sizeof f);
    _exit(n == sizeof f ? 0 : 1);
  }
  close(fds[1]);
  Figure f;
  const ssize_t n = read(fds[0], &f, sizeof f);
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  if (n != sizeof f || !WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("a measurement failed");
  f.peakMiB = usage.ru_maxrss / 1024.0;
  return f;
}

struct Conversion {
  scsjob::Format format;
  scsjob::PdfEngine engine;
  int jobs;
  int32_t pages;  // 0: all
};

// A conversion as scsview runs it, its output counted and dropped.
Figure Convert(const std::string& path, const Conversion& c) {
  Figure f;
  {
    std::string error;
    const auto start = Clock::now();
    auto source = scsjob::FileSource::Open(path, &error);
    if (!source) Die(path + ": " + error);
    scsjob::ConvertRequest r;
    r.input = source;
    r.format = c.format;
    r.engine = c.engine;
    r.jobs = c.jobs;
    if (c.pages > 0) r.pages = scsjob::PageSelection::Between(1, c.pages);
    r.output = "bench";
    uint64_t bytes = 0;
    r.sink = [&bytes](const char*, size_t n) {
      bytes += n;
      return true;
    };
    scsjob::WorkerPool pool(c.jobs > 1 ? c.jobs : 0, scsjob::WorkerPool::kBehindTheScan);
    const scsjob::ConvertResult result = scsjob::Convert(r, &pool);
    if (!result.ok) Die(result.error);
    f.pages = static_cast<double>(result.pages);
    f.seconds = Since(start);
    f.scanSeconds = result.scanSeconds;
  }
  return f;
}

// Runs of `measure`, each after a run of `scan`, each in a child of its
// own: the median of the times and of the ratios, the largest peak. A
// figure with pages is compared in pages a second (a conversion of some
// pages does that share of the work), one without in runs a second.
Figure Paired(int reps, const std::function<Figure()>& scan, const std::function<Figure()>& measure) {
  std::vector<double> seconds, ratios, scanSeconds, scanRatios;
  Figure out;
  double spent = 0;
  for (int k = 0; k < reps && (k < 2 || spent < 6.0); ++k) {
    const Figure s = InChild(scan);
    const Figure f = InChild(measure);
    seconds.push_back(f.seconds);
    ratios.push_back(f.pages > 0 ? (f.pages / f.seconds) / (s.pages / s.seconds)
                                 : s.seconds / f.seconds);
    if (f.scanSeconds > 0) {
      scanSeconds.push_back(f.scanSeconds);
      scanRatios.push_back(s.seconds / f.scanSeconds);
    }
    out.pages = f.pages;
    out.peakMiB = std::max(out.peakMiB, f.peakMiB);
    spent += s.seconds + f.seconds;
  }
  out.seconds = Median(seconds);
  out.ofScan = Median(ratios);
  out.scanSeconds = Median(scanSeconds);
  out.scanOfScan = Median(scanRatios);
  return out;
}

void Print(const char* name, double mb, const Figure& f, bool paged = true) {
  std::printf("%-30s %8.1f MB/s", name, mb / f.seconds);
  if (paged)
    std::printf(" %9.0f pages/s", f.pages / f.seconds);
  else
    std::printf(" %17s", "");
  std::printf(" %7.3f of the scan %7.1f MiB\n", f.ofScan, f.peakMiB);
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  int32_t cairoPages = 2000;
  int reps = 5;
  int cores = scsjob::WorkerPool::Cores();
  bool usage = false;
  bool scanOnly = false;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--scan-only")
      scanOnly = true;
    else if (arg == "--cairo-pages" && k + 1 < argc)
      cairoPages = std::atoi(argv[++k]);
    else if (arg == "--reps" && k + 1 < argc)
      reps = std::atoi(argv[++k]);
    else if (arg == "--jobs" && k + 1 < argc)
      cores = std::atoi(argv[++k]);
    else if (path.empty() && !arg.empty() && arg[0] != '-')
      path = arg;
    else
      usage = true;
  }
  if (usage || path.empty() || cairoPages < 1 || reps < 1 || cores < 1) {
    std::fprintf(stderr, "usage: scsbench FILE [--cairo-pages N] [--reps N] [--jobs N] [--scan-only]\n");
    return 64;
  }

  uint64_t bytes = 0;
  {
    scsjob::Session s;
    bytes = Start(s, path);
  }
  if (bytes == 0) Die(path + ": empty");
  const double mb = static_cast<double>(bytes) / 1e6;

  // Scan: SCSScnFile with imaging off over the whole file.
  const auto scan = [&] {
    Figure f;
    const auto start = Clock::now();
    scsjob::Session s;
    Start(s, path);
    f.pages = s.Scan();
    f.seconds = Since(start);
    return f;
  };
  // For a profiler: the scan alone, --reps times in this process.
  if (scanOnly) {
    for (int k = 0; k < reps; ++k) {
      const Figure f = scan();
      std::printf("scan %8.1f MB/s %9.0f pages/s\n", mb / f.seconds, f.pages / f.seconds);
    }
    return 0;
  }
  // The reference, after one untimed run that brings the file into memory.
  uint64_t sink = TranslateFile<false>(path);
  const ScanCalls calls = CountScanCalls(path);
  const Figure ref = Paired(reps, scan, [&] {
    Figure f;
    const auto start = Clock::now();
    sink += TranslateFile<false>(path);
    f.seconds = Since(start);
    return f;
  });
  const Figure floor = Paired(reps, scan, [&] {
    rdx::Document queryDoc;
    Figure f;
    const auto start = Clock::now();
    sink += TranslateFile<true>(path, queryDoc.handle(), calls.country);
    f.seconds = Since(start);
    return f;
  });
  const Figure scanned = Paired(reps, scan, scan);

  // Search for a text that does not occur, from page 1 to the end, as
  // scsview find does after its scan.
  const Figure search = Paired(reps, scan, [&] {
    Figure f;
    scsjob::Session s;
    Start(s, path);
    const int32_t n = s.Scan();
    const auto start = Clock::now();
    if (n > 0) s.HoldsFrom(1, "QZXJW NOWHERE", false);
    f.seconds = Since(start);
    return f;
  });

  const int32_t pages = static_cast<int32_t>(scanned.pages);
  const int32_t cairo = std::min(cairoPages, pages);
  struct Row {
    std::string name;
    Conversion conversion;
  };
  const std::string all = std::to_string(cores) + " jobs";
  // Cairo's engine converts on one thread whatever --jobs says.
  const std::vector<Row> rows = {
      {"text, 1 job", {scsjob::Format::kText, scsjob::PdfEngine::kOwn, 1, 0}},
      {"text, " + all, {scsjob::Format::kText, scsjob::PdfEngine::kOwn, cores, 0}},
      {"pdf, 1 job", {scsjob::Format::kPdf, scsjob::PdfEngine::kOwn, 1, 0}},
      {"pdf, " + all, {scsjob::Format::kPdf, scsjob::PdfEngine::kOwn, cores, 0}},
      {"pdf cairo, 1 job", {scsjob::Format::kPdf, scsjob::PdfEngine::kCairo, 1, cairo}},
  };
  std::vector<Figure> figures;
  for (const Row& row : rows)
    figures.push_back(Paired(reps, scan, [&] { return Convert(path, row.conversion); }));

  std::printf("file: %s, %.1f MB, %d pages\n", path.c_str(), mb, pages);
  std::printf("%-30s %13s %17s %18s %11s\n", "", "", "", "", "peak memory");
  Print("reference translation loop", mb, ref, false);
  Print("reference + country queries", mb, floor, false);
  Print("scan", mb, scanned);
  Print("search, to the end", mb, search, false);
  for (size_t k = 0; k < rows.size(); ++k) {
    const Conversion& c = rows[k].conversion;
    // A conversion of part of the file counts the part's share of it.
    const double share = c.pages > 0 ? mb * c.pages / pages : mb;
    std::string name = rows[k].name;
    if (c.pages > 0 && c.pages < pages) name += " (" + std::to_string(c.pages) + " pages)";
    Print(name.c_str(), share, figures[k]);
    // Beside workers the scan shares the cores, caches and memory with them.
    if (c.jobs > 1 && figures[k].scanSeconds > 0)
      std::printf("%-30s %8.1f MB/s %17s %7.3f of the scan\n", "  its scan, beside the workers",
                  mb / figures[k].scanSeconds, "", figures[k].scanOfScan);
  }
  std::printf("%-30s %8.2f a byte (RDX_GetCountryCode %.2f)\n", "builder calls in a scan",
              static_cast<double>(calls.all) / static_cast<double>(bytes),
              static_cast<double>(calls.country) / static_cast<double>(bytes));
  return sink == 1 ? 3 : 0;  // keeps the reference loop's work alive
}
