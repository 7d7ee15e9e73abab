// scsview convert: each input through the viewer core's conversion, the
// workers shared by all of them; several inputs are converted at once, their
// messages told in input order.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "host/countries.h"
#include "viewer/app/commands.h"
#include "viewer/job/convert.h"
#include "viewer/job/find.h"
#include "viewer/job/formats.h"
#include "viewer/job/output_file.h"

namespace scsview {

namespace {

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Inputs converted beside each other: their messages are told in input
// order, and only the first input not yet told shows its progress.
struct FileOrder {
  std::mutex mutex;
  std::condition_variable done;
  size_t head = 0;  // the first input whose messages are not told yet
};

// A conversion's progress, shown by the first input not yet told only.
class Progress {
 public:
  Progress(const Invocation& inv, std::string name, FileOrder* order, size_t index)
      : name_(std::move(name)), line_(inv), order_(order), index_(index) {}
  ~Progress() {
    if (!line_.standing()) return;
    std::unique_lock<std::mutex> lock;
    if (order_ != nullptr) lock = std::unique_lock<std::mutex>(order_->mutex);
    line_.Clear();
  }
  void Show(int64_t done, int64_t total) {
    if (!line_.on()) return;
    std::unique_lock<std::mutex> lock;
    if (order_ != nullptr) {
      lock = std::unique_lock<std::mutex>(order_->mutex);
      if (order_->head != index_) return;
    }
    if (!line_.Due(total > 0 && done == total)) return;
    std::string text = "converting " + name_ + ": page " + std::to_string(done);
    if (total > 0) text += " of " + std::to_string(total);
    line_.Show(text);
  }

 private:
  std::string name_;
  ProgressLine line_;
  FileOrder* order_;  // null: the only input converting
  size_t index_;
};

// "3, 7-9, 12", the first few stretches and how many pages more.
std::string PageList(const std::vector<int32_t>& pages) {
  constexpr int kShown = 8;
  std::string text;
  int shown = 0;
  size_t k = 0;
  for (; k < pages.size() && shown < kShown; ++shown) {
    size_t end = k;
    while (end + 1 < pages.size() && pages[end + 1] == pages[end] + 1) ++end;
    if (!text.empty()) text += ", ";
    text += std::to_string(pages[k]);
    if (end > k) text += "-" + std::to_string(pages[end]);
    k = end + 1;
  }
  if (k < pages.size()) text += " and " + std::to_string(pages.size() - k) + " more";
  return text;
}

// Whether a path names something that exists but is no regular file nor a
// folder: a pipe (<(zcat f.gz) is /dev/fd/63), a device, a socket.
bool IsStream(const std::string& path) { return path != "-" && scsjob::WritesDirectly(path); }

const char* FormatName(scsjob::Format format) { return scsjob::FormatOf(format).title; }

// A diagnostic file (--log, --trace), written as the filter goes.
struct Diagnostic {
  std::FILE* file = nullptr;
  ~Diagnostic() {
    if (file != nullptr) std::fclose(file);
  }
  bool Open(const std::string& path) {
    if (path.empty()) return true;
    file = std::fopen(path.c_str(), "wb");
    if (file != nullptr) return true;
    Complain(path + ": " + (errno == ENOENT ? "no such directory" : std::strerror(errno)));
    return false;
  }
};

std::string OutputOf(const Invocation& inv, const std::string& input, scsjob::Format format) {
  const std::string ext = std::string(".") + scsjob::ExtensionOf(format);
  if (!inv.outputDir.empty()) {
    const std::string stem = input == "-" ? "stdin" : scsjob::WithoutExtension(BaseName(input));
    std::string dir = inv.outputDir;
    if (dir.back() != '/') dir += '/';
    return dir + stem + ext;
  }
  if (!inv.output.empty()) return inv.output;
  if (input == "-") return "-";
  return scsjob::WithoutExtension(input) + ext;
}

// The device and inode of an existing file, or nothing.
std::optional<std::pair<dev_t, ino_t>> FileId(const std::string& path) {
  struct stat st;
  if (path == "-" || stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::make_pair(st.st_dev, st.st_ino);
}

// Two names of one file that a write would replace; a device or a pipe
// (--log /dev/stderr) is written, not replaced, so it clashes with nothing.
bool SameFile(const std::string& a, const std::string& b) {
  if (IsStream(a) || IsStream(b)) return false;
  if (a == b) return true;
  const auto ia = FileId(a);
  return ia.has_value() && ia == FileId(b);
}

// What would be written over something it must not be, before anything is:
// two inputs into one output (-O with inputs of one name), a diagnostic file
// that is an input, an output or the other diagnostic file. Empty when none.
std::string Clash(const Invocation& inv) {
  const scsjob::Format format = inv.format.value_or(scsjob::kDefaultFormat);
  std::vector<std::pair<std::string, std::string>> outputs;  // output, input
  for (const std::string& input : inv.inputs) {
    const std::string output = OutputOf(inv, input, format);
    for (const auto& [seen, from] : outputs)
      if (output != "-" && seen == output)
        return output + ": " + from + " and " + input + " would both be written here";
    outputs.emplace_back(output, input);
  }
  const std::pair<const char*, const std::string*> diagnostics[] = {{"--log", &inv.logPath},
                                                                    {"--trace", &inv.tracePath}};
  for (const auto& [option, path] : diagnostics) {
    if (path->empty()) continue;
    const std::string choose = std::string("; choose another file for ") + option;
    for (const auto& [output, input] : outputs) {
      if (input != "-" && SameFile(*path, input)) return *path + ": is an input" + choose;
      if (output != "-" && SameFile(*path, output)) return *path + ": is an output" + choose;
    }
  }
  if (!inv.logPath.empty() && !inv.tracePath.empty() && SameFile(inv.logPath, inv.tracePath))
    return inv.logPath + ": named by --log and --trace; choose two files";
  return {};
}

// A line told as Complain tells it, and held with its file's other messages.
void Note(const std::string& text) { Complain(text); }

// One input converted; false when it failed (and was said so). `jobs`:
// the threads making its pages at most, 0 for --jobs; 1 converts it on
// this thread only, as --jobs 1 does.
bool ConvertOne(const Invocation& given, const std::string& input, scsjob::WorkerPool& pool,
                Diagnostic& log, Diagnostic& trace, std::optional<int64_t> epoch,
                FileOrder* order, size_t index, int jobs = 0) {
  std::shared_ptr<scsjob::FileSource> source = OpenInput(input);
  if (!source) return false;
  const std::string name = source->name();
  scsjob::CodePageGuess guess;
  const Invocation inv = ReadingOf(given, *source, &guess);
  if (inv.verbose) Note(name + ": code page " + guess.Describe());
  InputCheck check(inv, name, source);

  scsjob::ConvertRequest r;
  r.input = source;
  r.settings = SettingsOf(inv);
  r.settings.wholeFile = inv.wholeFile;
  if (log.file != nullptr) {
    std::FILE* f = log.file;
    r.settings.log = [f](std::string_view text) { std::fwrite(text.data(), 1, text.size(), f); };
  }
  if (trace.file != nullptr) {
    std::FILE* f = trace.file;
    r.settings.trace = [f](std::string_view line) { std::fwrite(line.data(), 1, line.size(), f); };
  }
  r.format = inv.format.value_or(scsjob::kDefaultFormat);
  r.engine = inv.engine;
  r.dpi = inv.dpi;
  r.pages = inv.pages;
  r.singleFile = inv.singleFile;
  r.jobs = jobs > 0 ? jobs : inv.jobs;
  r.output = OutputOf(inv, input, r.format);
  // Into a folder: a name there taken by a link (perhaps to a file outside
  // it), a FIFO or a device is not written through.
  r.regularOutputs = !inv.outputDir.empty();
  if (inv.hasFind) {
    if (auto encoded =
            scsjob::EncodeSearchText(inv.find, inv.reading.codePage, inv.reading.Country())) {
      r.highlight = *encoded;
      r.ignoreCase = inv.ignoreCase;
    } else {
      Warn(inv, "'" + inv.find + "' cannot be written in code page " +
                    std::to_string(inv.reading.codePage) + ": converted without highlights");
    }
  }
  // A pipe's name (/dev/fd/63) says more whole than its last part.
  r.pdf.title = !inv.title.empty()   ? inv.title
                : input == "-"       ? "standard input"
                : !source->HasFile() ? input
                                     : BaseName(input);
  r.pdf.creator = Creator();
  // The same file gives the same bytes.
  r.pdf.created = epoch.value_or(source->modified());
  Progress progress(inv, name, order, index);
  r.progress = [&progress](int64_t done, int64_t total) { progress.Show(done, total); };

  const scsjob::ConvertResult result = scsjob::Convert(r, &pool);
  check.Finish();
  for (const std::string& w : result.warnings) Warn(inv, name + ": " + w);
  if (!result.grownPages.empty())
    Warn(inv, name + ": content past the page edge on page" +
                  (result.grownPages.size() == 1 ? " " : "s ") + PageList(result.grownPages) +
                  ", drawn on a larger page");
  if (!result.ok) {
    Complain(result.error);
    return false;
  }
  if (inv.verbose)
    Note(name + ": " + std::to_string(result.pages) + (result.pages == 1 ? " page" : " pages") +
         " to " + (r.output == "-" ? "standard output" : r.output));
  return true;
}

// The size of a regular file, or -1 (a pipe, standard input, missing).
int64_t SizeOf(const std::string& path) {
  struct stat st;
  if (path == "-" || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

// An input converted alone takes about a third of a second at this size
// (1 MB: 85 ms): the cores left idle while the last of them end cost no
// more than that.
constexpr int64_t kAloneBytes = int64_t{4} << 20;

// Several inputs at once: threads of their own take the inputs in turn.
// With at least as many inputs as threads, a small one (at most its share
// of one thread's bytes, and kAloneBytes) is converted on its thread alone,
// as --jobs 1 does: the other threads keep the cores busy, and it is spared
// the scan before its stretches, the waiting for them and the sessions of
// its workers, which held twice the memory (15 inputs of 1 MB at once: 105
// against 52 MiB). Fewer inputs than threads share the pool evenly; a large
// input gives its stretches to the whole pool. The pool's tasks never wait
// for others; the waiting is done here, on threads that make no pages. Each
// input's messages are held until those of the inputs before it are told.
int ConvertTogether(const Invocation& inv, scsjob::WorkerPool& pool, Diagnostic& log,
                    Diagnostic& trace, std::optional<int64_t> epoch) {
  struct Outcome {
    std::string messages;
    bool ok = false;
    bool done = false;
  };
  const size_t n = inv.inputs.size();
  std::vector<Outcome> outcomes(n);
  FileOrder order;
  std::atomic<size_t> next{0};
  const size_t wanted = std::min(n, static_cast<size_t>(std::max(1, inv.jobs)));
  std::vector<int64_t> sizes(n);
  int64_t bytes = 0;
  for (size_t k = 0; k < n; ++k) {
    sizes[k] = SizeOf(inv.inputs[k]);
    if (sizes[k] > 0) bytes += sizes[k];
  }
  const int64_t share = bytes / static_cast<int64_t>(wanted);
  const int spread = static_cast<int>((static_cast<size_t>(inv.jobs) + n - 1) / n);
  auto work = [&] {
    for (size_t k; (k = next.fetch_add(1)) < n;) {
      const bool small = sizes[k] >= 0 && sizes[k] <= std::min(share, kAloneBytes);
      const int jobs = !small ? inv.jobs : n >= static_cast<size_t>(inv.jobs) ? 1 : spread;
      std::string held;
      bool ok = false;
      {
        HeldMessages holding(&held);
        try {
          ok = ConvertOne(inv, inv.inputs[k], pool, log, trace, epoch, &order, k, jobs);
        } catch (const std::bad_alloc&) {
          Complain("out of memory");
        } catch (const std::exception& e) {
          Complain(e.what());
        }
      }
      std::lock_guard<std::mutex> lock(order.mutex);
      outcomes[k].messages = std::move(held);
      outcomes[k].ok = ok;
      outcomes[k].done = true;
      order.done.notify_all();
    }
  };
  std::vector<std::thread> threads;
  try {
    while (threads.size() < wanted) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // Those started take every input; with none, this thread does.
  }
  if (threads.empty()) work();
  int failed = 0;
  for (size_t k = 0; k < n; ++k) {
    std::unique_lock<std::mutex> lock(order.mutex);
    order.done.wait(lock, [&] { return outcomes[k].done; });
    std::fputs(outcomes[k].messages.c_str(), stderr);
    if (!outcomes[k].ok) ++failed;
    order.head = k + 1;
  }
  for (std::thread& t : threads) t.join();
  return failed;
}

// The threads worth starting for the inputs, at most `jobs`: a thread
// costs about as much to start as a page takes to make, and a small file
// has no work for most of them (a one-page conversion would start one a
// core). A worker takes 32 pages at a time (about 128 KB) into one output,
// one page at a time into page files; an input of unknown size (a pipe)
// may need them all.
int ThreadsFor(const Invocation& inv, scsjob::Format format) {
  const int64_t bytesEach = scsjob::OneFilePerPage(format) ? int64_t{4} << 10 : int64_t{128} << 10;
  int64_t wanted = 0;
  for (const std::string& input : inv.inputs) {
    struct stat st;
    if (input == "-" || stat(input.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return inv.jobs;
    wanted += 1 + st.st_size / bytesEach;
    if (wanted >= inv.jobs) return inv.jobs;
  }
  return static_cast<int>(wanted);
}

}  // namespace

int RunConvert(const Invocation& inv) {
  const scsjob::Format format = inv.format.value_or(scsjob::kDefaultFormat);
  // A pipe's name gives no output's name (/dev/fd/63.pdf).
  if (inv.output.empty() && inv.outputDir.empty())
    for (const std::string& input : inv.inputs)
      if (IsStream(input)) return UsageError(input + ": is not a regular file; give -o OUTPUT");
  if (inv.singleFile && !scsjob::OneFilePerPage(format))
    Warn(inv, std::string("--single-file does nothing for ") + FormatName(format) + " (" +
                  scsjob::ListOfFilePerPageFormats(&scsjob::FormatRow::title, " and ") +
                  " only)");
  if (inv.engine == scsjob::PdfEngine::kCairo && format != scsjob::Format::kPdf)
    Warn(inv, std::string("--pdf-engine cairo does nothing for ") + FormatName(format) +
                  " (PDF only)");
  const std::optional<int64_t> epoch = SourceDateEpoch(inv);

  // Refused before anything is written.
  if (!inv.outputDir.empty()) {
    struct stat st;
    const int error = stat(inv.outputDir.c_str(), &st) == 0 ? 0 : errno;
    if (error != 0 || !S_ISDIR(st.st_mode)) {
      Complain(inv.outputDir + ": " + (error == 0        ? "is not a directory"
                                       : error == ENOENT ? "no such directory"
                                                         : std::strerror(error)));
      return kExitError;
    }
  }
  // As gzip does: binary bytes on a terminal are of use to no one.
  if (scsjob::FormatOf(format).binary)
    for (const std::string& input : inv.inputs)
      if (OutputOf(inv, input, format) == "-" && isatty(STDOUT_FILENO) != 0) {
        Complain(std::string(FormatName(format)) +
                 " is not written to a terminal: redirect standard output or give -o FILE");
        return kExitError;
      }
  if (const std::string clash = Clash(inv); !clash.empty()) {
    Complain(clash);
    return kExitError;
  }
  Diagnostic log, trace;
  if (!log.Open(inv.logPath) || !trace.Open(inv.tracePath)) return kExitError;
  // The pool's threads make pages; this one adds them in order.
  // A pool of one thread still converts as every core would (the scan
  // first, so that progress knows the pages), one stretch after another.
  // Without a progress line to show, an input that has work for one thread
  // only is converted on this one, as --jobs 1 does: no scan before, no
  // thread to start and wait for.
  const int threads = inv.jobs > 1 ? std::max(1, ThreadsFor(inv, format)) : 0;
  scsjob::WorkerPool pool(threads == 1 && !ProgressLine(inv).on() ? 0 : threads,
                          scsjob::WorkerPool::kBehindTheScan);
  // One after another when the inputs share a log, a trace or standard
  // output, whose bytes would interleave, or when there is no pool to share.
  bool together = inv.inputs.size() > 1 && pool.threads() > 0 && log.file == nullptr &&
                  trace.file == nullptr;
  for (const std::string& input : inv.inputs)
    if (OutputOf(inv, input, format) == "-") together = false;
  int failed = 0;
  if (together)
    failed = ConvertTogether(inv, pool, log, trace, epoch);
  else
    for (const std::string& input : inv.inputs)
      if (!ConvertOne(inv, input, pool, log, trace, epoch, nullptr, 0)) ++failed;
  return failed > 0 ? kExitError : kExitOk;
}

}  // namespace scsview
