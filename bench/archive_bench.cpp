// archive_bench: the archive's index at scale. Makes N files with the
// report generator (default 10,000 of 0.2 MB: about 2 GB, a million pages),
// each with a last page that carries an invoice code (INV-2024-NNNNN), one
// file in a hundred a Japanese invoice (samples/invoice-ja.scs), and prints:
//   - the text conversion's pages/s on all the files (every core, a file a
//     worker, as the index run makes its pages), for the ratio;
//   - the index build: time, pages/s, and its ratio to the conversion's;
//   - the index's size;
//   - an update after 1 % of the files are rewritten: time, files read;
//   - query latency p50/p99, 100 queries of each kind (word, phrase, prefix,
//     code with dashes, number, CJK), the best 20 hits each;
//   - peak memory (RSS), and RSS after the index build.
//
//   archive_bench [--files N] [--mb-per-file X] [--jobs N] [--dir DIR] [--keep]
//                 SAMPLES_DIR
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "bench/generator/report_generator.h"
#include "viewer/archive/indexer.h"
#include "viewer/archive/query.h"
#include "viewer/archive/sqlite_store.h"
#include "viewer/job/convert.h"
#include "viewer/job/detect_codepage.h"
#include "viewer/job/worker_pool.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The steady clock never jumps back, so a change of the system's time can't distort a figure.
double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

long RssKb() {
  // The kernel gives this figure in kB on a line such as "VmRSS:   51200 kB". The test is for that
  // prefix, and atol skips the blanks after it and stops at the unit.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  // Where the file or the line is missing, callers get -1, which their division by 1024 turns into
  // 0 MB.
  return -1;
}

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux counts ru_maxrss in kB. It is the peak of the process's whole life, so it takes in the
  // making and converting of the files as well as the index.
  return usage.ru_maxrss;
}

// Code page 37 text of a page of its own, lines ended by NL.
std::string TrailerPage(int k) {
  // For k = 7 the text is INV-2024-00007, customer 100007 and amount 4711.07. The number in the
  // code is the file's own index, which lets main make up codes to search for without reading the
  // files.
  char text[160];
  std::snprintf(text, sizeof text, "INVOICE INV-2024-%05d\nCustomer number %d\nAmount due 4711.%02d",
                k, 100000 + k, k % 100);
  // ASCII letters, digits, blank, '-' and '.' in code page 37.
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    const char c = *p;
    // A character that none of the ranges below takes stays a blank, 0x40.
    unsigned char e = 0x40;
    // The letters lie in three separate runs in code page 37, so each run needs its own base: 'K'
    // is 0xD1 + 1 = 0xD2, while 'S' starts again at 0xE2.
    if (c >= 'A' && c <= 'I') e = 0xC1 + (c - 'A');
    else if (c >= 'J' && c <= 'R') e = 0xD1 + (c - 'J');
    else if (c >= 'S' && c <= 'Z') e = 0xE2 + (c - 'S');
    else if (c >= 'a' && c <= 'i') e = 0x81 + (c - 'a');
    else if (c >= 'j' && c <= 'r') e = 0x91 + (c - 'j');
    else if (c >= 's' && c <= 'z') e = 0xA2 + (c - 's');
    else if (c >= '0' && c <= '9') e = 0xF0 + (c - '0');
    else if (c == '-') e = 0x60;
    else if (c == '.') e = 0x4B;
    else if (c == '\n') e = 0x15;
    out += static_cast<char>(e);
  }
  // The text has no line end after its last line, so the closing NL is added here.
  return out + "\x15";
}

// Writes file number k. The result depends on k, the size, the seed and the Japanese sample alone,
// so workers can call it at the same time for different paths.
bool WriteFile(const std::string& path, int k, double mb, uint64_t seed, const std::string& japanese) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  bool ok = true;
  // Files 99, 199, 299 and so on are plain copies of the sample and get no trailer page. With an
  // empty sample they are generated like the others.
  if (!japanese.empty() && k % 100 == 99) {
    ok = std::fwrite(japanese.data(), 1, japanese.size(), out) == japanese.size();
  } else {
    scsgen::Target target;
    target.bytes = static_cast<uint64_t>(mb * 1024 * 1024);
    target.seed = seed;
    // A short write makes the sink return false, which comes back as made.ok, and the trailer is
    // then left out.
    const scsgen::Generated made = scsgen::Generate(target, [out](const uint8_t* d, size_t n) {
      return std::fwrite(d, 1, n, out) == n;
    });
    // The generator ends each page with a form feed: the code's page follows.
    const std::string trailer = TrailerPage(k);
    ok = made.ok && std::fwrite(trailer.data(), 1, trailer.size(), out) == trailer.size();
  }
  // fclose stands first so that the file is closed even after a failed write. Its result counts
  // too, as buffered bytes may reach the disk only now.
  return std::fclose(out) == 0 && ok;
}

// Pages of every file as text, a file a worker, as the index run makes them.
int64_t ConvertAll(const std::vector<std::string>& files, int jobs) {
  scsjob::WorkerPool pool(jobs);
  std::atomic<int64_t> pages{0};
  // The workers share this counter: fetch_add gives each index to one worker only, so a slow file
  // holds up its own worker and not the rest. A worker ends when its index reaches files.size().
  std::atomic<size_t> next{0};
  std::vector<std::future<void>> done;
  for (int w = 0; w < jobs; ++w)
    done.push_back(pool.Submit([&] {
      for (size_t k; (k = next.fetch_add(1)) < files.size();) {
        std::string reason;
        auto source = scsjob::FileSource::Open(files[k], &reason);
        // A file that can't be opened adds no pages and doesn't stop the run.
        if (!source) continue;
        scsjob::ConvertRequest r;
        r.input = source;
        r.settings.reading.codePage = scsjob::DetectCodePage(*source).codePage;
        r.format = scsjob::Format::kText;
        r.output = files[k];
        std::string text;
        // The text is collected in memory and dropped after each file; only the page count is
        // kept.
        r.sink = [&text](const char* d, size_t n) {
          text.append(d, n);
          return true;
        };
        pages += scsjob::Convert(r, nullptr).pages;
      }
    }));
  // The tasks hold references to this function's locals, so they are waited for here. get() also
  // passes on an exception thrown in a worker.
  for (auto& f : done) f.get();
  return pages.load();
}

struct Latency {
  std::vector<double> ms;
  // Sorts the samples in place and picks by rank, without interpolation. With 100 samples, 0.5
  // takes index 50 and 0.99 takes index 99, the slowest query. No samples give 0.
  double At(double q) {
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0 : ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))];
  }
};

// Words of the pages of some random rows of the index, for the queries.
std::vector<std::string> LinesOfSomePages(const std::string& db, int count, std::mt19937_64& rng) {
  std::vector<std::string> lines;
  sqlite3* c = nullptr;
  // Without a readable index the list stays empty; main then has no word, phrase, prefix or number
  // queries, but still runs the code and CJK ones.
  if (sqlite3_open_v2(db.c_str(), &c, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return lines;
  sqlite3_stmt* max = nullptr;
  sqlite3_prepare_v2(c, "SELECT max(id) FROM pages", -1, &max, nullptr);
  sqlite3_step(max);
  const int64_t top = sqlite3_column_int64(max, 0);
  sqlite3_finalize(max);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(c, "SELECT text FROM pages WHERE id = ?1", -1, &s, nullptr);
  // Ids may have gaps, so a miss is simply tried again with another id. The limit of 20 tries a
  // line (8000 for 400 lines) ends the loop on a sparse index. The same page may be drawn twice.
  for (int k = 0; k < count * 20 && static_cast<int>(lines.size()) < count; ++k) {
    // SQLite refuses to bind to a statement that has been stepped and not reset, so the reset
    // comes first.
    sqlite3_reset(s);
    sqlite3_bind_int64(s, 1, 1 + static_cast<int64_t>(rng() % static_cast<uint64_t>(top)));
    if (sqlite3_step(s) != SQLITE_ROW) continue;
    // Copied at once, as SQLite's pointer is good only until the next step, reset or finalize.
    const std::string text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    std::vector<std::string> pageLines;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      // The last line may lack its newline. "ab\ncd" and "ab\ncd\n" both give two lines; an empty
      // line in the middle is kept.
      if (end == std::string::npos) end = text.size();
      pageLines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    if (!pageLines.empty()) lines.push_back(pageLines[rng() % pageLines.size()]);
  }
  // The statement goes before the connection, since sqlite3_close fails while one is still open.
  sqlite3_finalize(s);
  sqlite3_close(c);
  return lines;
}

// Splits a line into runs of letters or of digits and drops the short ones: under four letters or
// three digits. "Amount due 4711.07" gives "Amount" as letters and "4711" as digits.
std::vector<std::string> Tokens(const std::string& line, bool letters) {
  std::vector<std::string> out;
  std::string cur;
  // The added blank ends a run that reaches the end of the line, so the loop needs no step after
  // it.
  for (const char c : line + " ") {
    const bool keep = letters ? std::isalpha(static_cast<unsigned char>(c)) != 0
                              : std::isdigit(static_cast<unsigned char>(c)) != 0;
    if (keep) {
      cur += c;
    } else {
      if (cur.size() >= (letters ? 4u : 3u)) out.push_back(cur);
      cur.clear();
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Each figure as soon as it is measured, into a file too.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int files = 10000;
  double mb = 0.2;
  int jobs = scsjob::WorkerPool::Cores();
  std::string dir, samples;
  bool keep = false;
  bool queriesOnly = false;  // the index a run with --keep left in --dir
  // An option that lacks its value, an unknown option and a second folder all end in the usage
  // message.
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--files" && k + 1 < argc) files = std::atoi(argv[++k]);
    else if (a == "--mb-per-file" && k + 1 < argc) mb = std::atof(argv[++k]);
    else if (a == "--jobs" && k + 1 < argc) jobs = std::atoi(argv[++k]);
    else if (a == "--dir" && k + 1 < argc) dir = argv[++k];
    else if (a == "--keep") keep = true;
    else if (a == "--queries-only") queriesOnly = true;
    else if (samples.empty() && a[0] != '-') samples = a;
    else {
      std::fprintf(stderr,
                   "usage: archive_bench [--files N] [--mb-per-file X] [--jobs N] [--dir DIR] "
                   "[--keep] [--queries-only] SAMPLES_DIR\n");
      return 64;
    }
  }
  // atoi and atof give 0 for text that is no number, so that is caught here too. From 100 files on
  // there is at least one Japanese file and one file to rewrite.
  if (files < 100 || mb <= 0 || jobs < 1 || samples.empty()) {
    std::fprintf(stderr, "archive_bench: at least 100 files, a size, a job and SAMPLES_DIR\n");
    return 64;
  }
  const bool ownDir = dir.empty();
  if (queriesOnly && ownDir) {
    std::fprintf(stderr, "archive_bench: --queries-only needs the --dir of a run with --keep\n");
    return 64;
  }
  if (ownDir) {
    std::string pattern = (fs::temp_directory_path() / "archive_bench.XXXXXX").string();
    // mkdtemp puts the folder's real name in place of the X's, in the string itself.
    if (mkdtemp(pattern.data()) == nullptr) return 2;
    dir = pattern;
  }
  fs::create_directories(dir + "/data");
  std::string japanese;
  {
    // A missing sample isn't an error: the string stays empty and WriteFile generates those files
    // too.
    std::ifstream in(samples + "/invoice-ja.scs", std::ios::binary);
    japanese.assign(std::istreambuf_iterator<char>(in), {});
  }

  const std::string db = dir + "/archive.db";
  std::string error;
  // The files, their conversion, the index and its update.
  const auto build = [&]() -> int {
    std::printf("files: %d of %.2f MB (one in a hundred a Japanese invoice), jobs: %d\n", files, mb,
                jobs);
    auto t = Clock::now();
    std::vector<std::string> paths(static_cast<size_t>(files));
    {
      scsjob::WorkerPool pool(jobs);
      std::vector<std::future<bool>> made;
      for (int k = 0; k < files; ++k) {
        char name[64];
        // A folder holds at most 500 files: k = 1234 becomes /data/002/f01234.scs.
        std::snprintf(name, sizeof name, "/data/%03d/f%05d.scs", k / 500, k);
        paths[static_cast<size_t>(k)] = dir + name;
        // Made before the task is submitted, because WriteFile doesn't create folders.
        fs::create_directories(fs::path(paths[static_cast<size_t>(k)]).parent_path());
        // k is captured by value as the loop goes on changing it. The vector of paths has its full
        // size from the start, so references into it hold.
        made.push_back(pool.Submit([&, k] {
          return WriteFile(paths[static_cast<size_t>(k)], k, mb, static_cast<uint64_t>(k) + 1,
                           japanese);
        }));
      }
      for (auto& m : made)
        if (!m.get()) {
          std::fprintf(stderr, "archive_bench: a file could not be written\n");
          return 2;
        }
    }
    uint64_t bytes = 0;
    for (const std::string& p : paths) bytes += fs::file_size(p);
    std::printf("made: %.1f MB in %.1f s\n", static_cast<double>(bytes) / 1e6, Seconds(t));

    t = Clock::now();
    const int64_t converted = ConvertAll(paths, jobs);
    const double convertSeconds = Seconds(t);
    const double convertRate = static_cast<double>(converted) / convertSeconds;
    std::printf("text conversion: %lld pages in %.1f s, %.0f pages/s\n",
                static_cast<long long>(converted), convertSeconds, convertRate);

    // An index left by an earlier run in the same folder would turn the build into an update.
    fs::remove(db);
    scsarchive::IndexSettings settings;
    settings.files = paths;
    settings.roots = {dir + "/data"};
    settings.jobs = jobs;
    scsarchive::IndexReport report;
    t = Clock::now();
    {
      // The store lives in a block of its own so that closing it falls within the measured time,
      // here and in the update below.
      auto store = scsarchive::OpenSqliteStore(db, true, &error);
      if (!store) {
        std::fprintf(stderr, "archive_bench: %s\n", error.c_str());
        return 2;
      }
      report = scsarchive::IndexFiles(*store, settings);
    }
    const double indexSeconds = Seconds(t);
    const double indexRate = static_cast<double>(report.pages) / indexSeconds;
    std::printf("index build: %lld files, %lld pages in %.1f s, %.0f pages/s (%.2f of the "
                "conversion's)\n",
                static_cast<long long>(report.indexed), static_cast<long long>(report.pages),
                indexSeconds, indexRate, indexRate / convertRate);
    std::printf("memory after the build: %ld MB RSS\n", RssKb() / 1024);
    std::printf("index size: %.1f MB (%.2f of the files' size)\n",
                static_cast<double>(fs::file_size(db)) / 1e6,
                static_cast<double>(fs::file_size(db)) / static_cast<double>(bytes));

    // 1 % of the files rewritten with other text.
    const int touched = std::max(1, files / 100);
    for (int k = 0; k < touched; ++k) {
      // Takes files 7, 107, 207 and so on. None of them has a remainder of 99, so no Japanese file
      // is chosen, whose rewrite would give the same bytes again.
      const int f = k * 100 + 7 < files ? k * 100 + 7 : k;
      // The seed differs from the first one, f + 1, so the report text changes. The trailer page
      // depends on f alone, so the invoice codes stay valid for the queries.
      if (!WriteFile(paths[static_cast<size_t>(f)], f, mb, static_cast<uint64_t>(f) + 1000003, japanese))
        return 2;
    }
    t = Clock::now();
    {
      auto store = scsarchive::OpenSqliteStore(db, true, &error);
      if (!store) return 2;
      // The same settings as for the build, with the full list of files: finding the unchanged
      // ones is part of what is timed.
      report = scsarchive::IndexFiles(*store, settings);
    }
    std::printf("update after touching %d files: %.2f s, %lld read, %lld unchanged\n", touched,
                Seconds(t), static_cast<long long>(report.indexed),
                static_cast<long long>(report.unchanged));
    return 0;
  };
  if (!queriesOnly)
    if (const int rc = build(); rc != 0) return rc;

  // Queries.
  std::mt19937_64 rng(42);
  const std::vector<std::string> lines = LinesOfSomePages(db, 400, rng);
  std::vector<std::string> words, numbers, phrases;
  for (const std::string& line : lines) {
    const std::vector<std::string> w = Tokens(line, true);
    words.insert(words.end(), w.begin(), w.end());
    if (w.size() >= 2) phrases.push_back("\"" + w[0] + " " + w[1] + "\"");
    const std::vector<std::string> n = Tokens(line, false);
    numbers.insert(numbers.end(), n.begin(), n.end());
  }
  const char* const cjk[] = {"請求書", "東京", "商事", "株式会社", "御中", "数量", "単価",
                             "金額", "ボルト", "ナット", "合計", "支払"};
  // The loop below fills the kinds by position, so the order of this list and the indexes 0 to 5
  // must change together.
  struct Kind {
    const char* name;
    std::vector<std::string> queries;
  } kinds[6] = {{"word", {}}, {"phrase", {}}, {"prefix", {}}, {"code", {}}, {"number", {}},
                {"cjk", {}}};
  for (int k = 0; k < 100; ++k) {
    if (!words.empty()) kinds[0].queries.push_back(words[rng() % words.size()]);
    if (!phrases.empty()) kinds[1].queries.push_back(phrases[rng() % phrases.size()]);
    // The first three letters and a star: "account" becomes "acc*".
    if (!words.empty()) kinds[2].queries.push_back(words[rng() % words.size()].substr(0, 3) + "*");
    char code[32];
    // Drawn from the range of file numbers, so the code follows the pattern that TrailerPage
    // writes.
    std::snprintf(code, sizeof code, "INV-2024-%05d", static_cast<int>(rng() % files));
    kinds[3].queries.push_back(code);
    if (!numbers.empty()) kinds[4].queries.push_back(numbers[rng() % numbers.size()]);
    kinds[5].queries.push_back(cjk[rng() % std::size(cjk)]);
  }
  auto reader = scsarchive::OpenSqliteStore(db, false, &error);
  if (!reader) return 2;
  std::printf("queries (the best 20 hits; 100 of each kind):\n");
  for (Kind& kind : kinds) {
    Latency latency;
    size_t hits = 0;
    for (const std::string& text : kind.queries) {
      scsarchive::Query q;
      // Parsing is outside the timed part. A query that doesn't parse is left out of both the
      // latencies and the average of hits.
      if (!scsarchive::ParseQuery(text, &q, &error)) continue;
      const auto start = Clock::now();
      hits += reader->Search(q, 20, 0).size();
      latency.ms.push_back(Seconds(start) * 1000);
    }
    std::printf("  %-7s p50 %7.2f ms  p99 %7.2f ms  (%.1f hits a query)\n", kind.name,
                latency.At(0.5), latency.At(0.99),
                static_cast<double>(hits) / std::max<size_t>(1, latency.ms.size()));
  }
  // Closes the index before its folder may be removed.
  reader.reset();
  std::printf("peak memory: %ld MB RSS\n", PeakRssKb() / 1024);
  // Only a temporary folder made by this run is removed; one given with --dir stays, even without
  // --keep.
  if (ownDir && !keep) fs::remove_all(dir);
  else std::printf("files and index kept in %s\n", dir.c_str());
  return 0;
}
