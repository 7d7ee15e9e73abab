// pdfwriterbench: how fast the PDF writers turn pages into a PDF, apart
// from the filter that makes the pages.
//
//   pdfwriterbench FILE [--codepage N] [--country N] [--threads N]
//                  [--cairo-pages N] [--reps N]
//   pdfwriterbench FILE --streamed [--codepage N] [--country N]
//   pdfwriterbench --empty-pages N
//
// The filter converts the file once into page models held in memory; then,
// timed, our writer makes a PDF of all of them on one thread (AddPage),
// and on N threads (a maker on each, the parts added in page order on
// this thread), and cairo's writer makes one of the first --cairo-pages
// pages (default 200; it is slow). Each figure is the best of --reps runs
// (default 3). Output goes to a sink that only counts. MB/s is of the SCS
// file, by the pages' share of it. With --streamed, only the whole
// conversion runs, page models written and dropped as the filter makes
// them, as scsview converts: its peak memory is the filter's and the
// writer's. With --empty-pages, our writer alone makes a PDF of N empty
// pages and tells what its memory grew by a page past the first tenth.
// Figures only: nothing is asserted.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "viewer/job/session.h"
#include "viewer/render/glyph_layout.h"
#include "viewer/render/pdf_content.h"
#include "viewer/render/pdf_objects.h"
#include "viewer/render/render.h"

// For sanitizer builds: fontconfig keeps what it loads for the life of the
// process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using Clock = std::chrono::steady_clock;

std::string gPath;
uint64_t gSize = 0;

// Runs the filter over the whole file, as scsview converts it, and hands
// each page to `take` as its conversion call ends it.
void Convert(const scsjob::Reading& reading, const std::function<void(const rdx::Page&)>& take) {
  std::string error;
  auto source = scsjob::FileSource::Open(gPath, &error);
  scsjob::SessionSettings settings;
  settings.reading = reading;
  scsjob::Session s;
  if (!source || !s.Start(source, settings, &error)) {
    std::fprintf(stderr, "pdfwriterbench: %s: %s\n", gPath.c_str(), error.c_str());
    std::exit(2);
  }
  s.ConvertAll([&take](const rdx::Page& page, int32_t) {
    take(page);
    return true;
  });
}

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Best(int reps, const std::function<double()>& run) {
  double best = 0;
  for (int k = 0; k < reps; ++k) {
    const double s = run();
    if (k == 0 || s < best) best = s;
  }
  return best;
}

double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

struct Result {
  double seconds = 0;
  uint64_t bytes = 0;
  size_t pages = 0;
};

using Make = std::unique_ptr<scsrender::PageWriter> (*)(scsrender::ByteSink,
                                                        const scsrender::PdfSettings&);

Result OneThread(const std::vector<rdx::Page>& pages, size_t count, Make make) {
  Result r;
  r.pages = count;
  auto writer = make([&r](const char*, size_t n) {
    r.bytes += n;
    return true;
  }, {});
  const auto start = Clock::now();
  for (size_t k = 0; k < count; ++k)
    if (!writer->AddPage(pages[k])) std::fprintf(stderr, "%s\n", writer->error().c_str());
  if (!writer->Finish()) std::fprintf(stderr, "%s\n", writer->error().c_str());
  r.seconds = Since(start);
  return r;
}

// Makers on `threads` threads take the next page as they come free; this
// thread adds the parts in page order as they are done.
Result Threads(const std::vector<rdx::Page>& pages, int threads) {
  Result r;
  r.pages = pages.size();
  auto writer = scsrender::MakePdfWriter([&r](const char*, size_t n) {
    r.bytes += n;
    return true;
  });
  std::vector<std::unique_ptr<scsrender::PagePart>> parts(pages.size());
  std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[pages.size()]);
  for (size_t k = 0; k < pages.size(); ++k) done[k] = false;
  std::atomic<size_t> next{0};
  const auto start = Clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      auto maker = writer->NewMaker();
      std::string error;
      for (size_t k; (k = next.fetch_add(1)) < pages.size();) {
        parts[k] = maker->Make(pages[k], &error);
        done[k].store(true, std::memory_order_release);
      }
    });
  }
  for (size_t k = 0; k < pages.size(); ++k) {
    while (!done[k].load(std::memory_order_acquire)) std::this_thread::yield();
    parts[k]->pageNumber = static_cast<int>(k + 1);
    writer->AddPart(std::move(parts[k]));
  }
  writer->Finish();
  r.seconds = Since(start);
  for (std::thread& w : workers) w.join();
  return r;
}

// N empty letter pages through our writer: the peak memory after a tenth
// of them and after all, and what lies between, a page.
int EmptyPages(long count) {
  rdx::Page page;
  page.width = 12240;
  page.depth = 15840;
  uint64_t bytes = 0;
  auto writer = scsrender::MakePdfWriter([&bytes](const char*, size_t n) {
    bytes += n;
    return true;
  });
  const long tenth = std::max(1L, count / 10);
  double first = 0;
  const auto start = Clock::now();
  for (long k = 0; k < count; ++k) {
    if (!writer->AddPage(page)) {
      std::fprintf(stderr, "%s\n", writer->error().c_str());
      return 2;
    }
    if (k + 1 == tenth) first = PeakMiB();
  }
  if (!writer->Finish()) {
    std::fprintf(stderr, "%s\n", writer->error().c_str());
    return 2;
  }
  const double seconds = Since(start), last = PeakMiB();
  std::printf("%ld empty pages: %.0f pages/s, %.1f bytes/page of PDF\n", count, count / seconds,
              static_cast<double>(bytes) / count);
  std::printf("peak memory: %.1f MiB after %ld pages, %.1f MiB after all (Finish included): "
              "%.2f bytes a page\n",
              first, tenth, last, count > tenth ? (last - first) * 1048576 / (count - tenth) : 0.0);
  return 0;
}

void Print(const char* name, const Result& r, double mbPerPage) {
  std::printf("%-34s %9.0f pages/s %8.1f MB/s %8.0f bytes/page\n", name, r.pages / r.seconds,
              r.pages * mbPerPage / r.seconds, static_cast<double>(r.bytes) / r.pages);
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  scsjob::Reading reading;
  int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  int cairoPages = 200, reps = 3;
  bool usage = false, streamedOnly = false;
  long emptyPages = 0;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    auto number = [&](int* v) {
      if (k + 1 < argc) *v = std::atoi(argv[++k]);
      else usage = true;
    };
    if (arg == "--codepage") {
      number(&reading.codePage);
    } else if (arg == "--country") {
      int country = 0;
      number(&country);
      reading.country = country;
    }
    else if (arg == "--threads") number(&threads);
    else if (arg == "--cairo-pages") number(&cairoPages);
    else if (arg == "--reps") number(&reps);
    else if (arg == "--streamed") streamedOnly = true;
    else if (arg == "--empty-pages" && k + 1 < argc) emptyPages = std::atol(argv[++k]);
    else if (path.empty() && !arg.empty() && arg[0] != '-') path = arg;
    else usage = true;
  }
  if (emptyPages > 0 && path.empty() && !usage) return EmptyPages(emptyPages);
  if (usage || path.empty() || threads < 1 || reps < 1 || cairoPages < 0) {
    std::fprintf(stderr,
                 "usage: pdfwriterbench FILE [--codepage N] [--country N] [--threads N] "
                 "[--cairo-pages N] [--reps N] [--streamed]\n"
                 "       pdfwriterbench --empty-pages N\n");
    return 64;
  }
  gPath = path;
  {
    std::string error;
    auto source = scsjob::FileSource::Open(path, &error);
    gSize = source ? source->size() : 0;
  }
  if (gSize == 0) {
    std::fprintf(stderr, "pdfwriterbench: %s: empty or unreadable\n", path.c_str());
    return 2;
  }

  if (streamedOnly) {
    Result r;
    auto writer = scsrender::MakePdfWriter([&r](const char*, size_t n) {
      r.bytes += n;
      return true;
    });
    const auto start = Clock::now();
    Convert(reading,
            [&](const rdx::Page& page) { r.pages += writer->AddPage(page) ? 1 : 0; });
    if (!writer->Finish()) std::fprintf(stderr, "%s\n", writer->error().c_str());
    r.seconds = Since(start);
    std::printf("file: %s, %.1f MB, %zu pages\n", path.c_str(), gSize / 1e6, r.pages);
    Print("filter and own writer, streamed", r, static_cast<double>(gSize) / 1e6 / r.pages);
    std::printf("peak memory: %.1f MiB\n", PeakMiB());
    return 0;
  }

  std::vector<rdx::Page> pages;
  Convert(reading, [&pages](const rdx::Page& page) { pages.push_back(page); });
  if (pages.empty()) {
    std::fprintf(stderr, "pdfwriterbench: %s: no pages\n", path.c_str());
    return 2;
  }
  const double mbPerPage = static_cast<double>(gSize) / 1e6 / pages.size();
  std::printf("file: %s, %.1f MB, %zu pages\n", path.c_str(), gSize / 1e6, pages.size());

  // Fonts found and loaded once, untimed, as any long run has them.
  OneThread(pages, std::min<size_t>(pages.size(), 20), scsrender::MakePdfWriter);

  // The own writer's steps, each over every page: the glyph layout, then
  // the content stream written from it (compression and the file follow).
  {
    scsrender::PageLayout layout;
    const double laid = Best(reps, [&] {
      const auto start = Clock::now();
      for (const rdx::Page& page : pages) layout.Build(page);
      return Since(start);
    });
    scsrender::ContentWriter content;
    scsrender::PdfBuffer out;
    scsrender::PageGlyphs used;
    const double written = Best(reps, [&] {
      const auto start = Clock::now();
      for (const rdx::Page& page : pages) {
        layout.Build(page);
        content.Write(layout, out, used);
      }
      return Since(start);
    });
    // Compression of the content streams, as the writer compresses them.
    std::vector<char> packed;
    uint64_t rawBytes = 0, packedBytes = 0;
    scsrender::StreamCompressor compressor;
    const double compressed = Best(reps, [&] {
      rawBytes = packedBytes = 0;
      const auto start = Clock::now();
      for (const rdx::Page& page : pages) {
        layout.Build(page);
        content.Write(layout, out, used);
        packed.resize(compressor.Bound(out.size()));
        packedBytes += compressor.Compress(out.data(), out.size(), packed.data());
        rawBytes += out.size();
      }
      return Since(start);
    });
    const double n = static_cast<double>(pages.size());
    std::printf("%-34s %9.1f us/page\n", "own writer: glyph layout", laid / n * 1e6);
    std::printf("%-34s %9.1f us/page\n", "own writer: content stream", (written - laid) / n * 1e6);
    std::printf("%-34s %9.1f us/page (%.0f bytes a page into %.0f)\n", "own writer: compression",
                (compressed - written) / n * 1e6, rawBytes / n, packedBytes / n);
  }

  Result own;
  own.seconds = Best(reps, [&] { return (own = OneThread(pages, pages.size(), scsrender::MakePdfWriter)).seconds; });
  Print("own writer, 1 thread", own, mbPerPage);
  Result many;
  many.seconds = Best(reps, [&] { return (many = Threads(pages, threads)).seconds; });
  const std::string name = "own writer, " + std::to_string(threads) + " threads";
  Print(name.c_str(), many, mbPerPage);
  if (cairoPages > 0) {
    const size_t count = std::min<size_t>(pages.size(), static_cast<size_t>(cairoPages));
    Result cairo;
    cairo.seconds = Best(reps, [&] {
      return (cairo = OneThread(pages, count, scsrender::MakeCairoPdfWriter)).seconds;
    });
    const std::string cairoName = "cairo writer, 1 thread (" + std::to_string(count) + " pages)";
    Print(cairoName.c_str(), cairo, mbPerPage);
  }

  return 0;
}
