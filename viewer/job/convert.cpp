#include "viewer/job/convert.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "viewer/job/output_file.h"

namespace scsjob {

namespace {

// Pages a worker makes in one go, after one jump: enough that the jump
// costs nothing, few enough that the parts waiting for their turn stay
// small (a PNG part is an image).
constexpr int32_t kStretchPages = 32;
constexpr int32_t kStretchPagesImages = 1;

// Past four workers PNG gained nothing when measured, with the cap lifted
// and the pixels let go while pages encode: the pixel memory of the pages
// in hand (24 MiB) holds four landscape pages at 96 dpi, and each page's
// drawing and encoding take longer the more run beside it.
constexpr int kPngJobs = 4;

// Stretches made ahead of the one being written, which bounds the workers
// on the file too: two a worker keeps them busy; images are a page a
// stretch but large, so one a worker.
size_t StretchesAhead(Format format, int jobs) {
  return static_cast<size_t>(std::max(2, OneFilePerPage(format) ? jobs + 1 : 2 * jobs));
}

// Every output of one run: committed together at the end, or not at all
// when the run fails (CommitTogether: a rename that fails part way takes
// back those before it, and an interrupt waits until the commit is done).
class Outputs {
 public:
  OutputFile* Open(const std::string& path, bool holdOutput = false) {
    auto file = std::make_unique<OutputFile>();
    std::string reason;
    if (regularOnly && !OnlyAFileThere(path, &reason)) {
      Fail(path, reason);
      return nullptr;
    }
    if (!file->Open(path, &reason, holdOutput)) {
      Fail(path, reason);
      return nullptr;
    }
    files_.push_back(std::move(file));
    return files_.back().get();
  }
  void Fail(const std::string& path, const std::string& reason) {
    if (failure_.empty()) failure_ = (path == "-" ? "standard output" : path) + ": " + reason;
  }
  scsrender::ByteSink SinkTo(OutputFile* file) {
    return [this, file](const char* data, size_t n) {
      if (file == nullptr) return false;
      if (file->Write(data, n)) return true;
      Fail(file->path(), file->writeError());
      return false;
    };
  }
  // A file a page: each closed as soon as its page is written. Standard
  // output (or a device) waits for the commit: only then is it known to be all.
  bool CloseLast() {
    std::string reason;
    if (files_.empty() || files_.back()->direct() || files_.back()->Close(&reason)) return true;
    Fail(files_.back()->path(), reason);
    return false;
  }
  bool CommitAll() {
    std::string path, reason;
    if (CommitTogether(files_, &path, &reason)) return true;
    Fail(path, reason);
    DiscardAll();
    return false;
  }
  void DiscardAll() {
    for (auto& f : files_) f->Discard();
  }
  const std::string& failure() const { return failure_; }

  bool regularOnly = false;  // ConvertRequest::regularOutputs

 private:
  // Nothing under the name, or a regular file of its own (not a link).
  static bool OnlyAFileThere(const std::string& path, std::string* reason) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return true;
    *reason = S_ISLNK(st.st_mode) ? "is a symbolic link; left as it is"
                                  : "is not a regular file; left as it is";
    return false;
  }
  std::vector<std::unique_ptr<OutputFile>> files_;
  std::string failure_;
};

// Whether writing to path would replace the input itself (through any name).
bool IsTheInput(const std::string& path, const InputSource& input) {
  if (path == "-" || !input.HasFile()) return false;
  struct stat st;
  return stat(path.c_str(), &st) == 0 && input.SameFile(st.st_dev, st.st_ino);
}

int Digits(int32_t n) {
  int d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

std::unique_ptr<scsrender::PageWriter> MakeWriter(const ConvertRequest& r, int32_t documentPages,
                                                  Outputs* outputs) {
  const FormatRow& format = FormatOf(r.format);
  WriterSetup setup;
  setup.engine = r.engine;
  setup.pdf = r.pdf;
  setup.dpi = r.dpi;
  if (!format.filePerPage) {
    setup.sink = r.sink;
    if (!setup.sink) {
      OutputFile* file = outputs->Open(r.output);
      if (file == nullptr) return nullptr;
      setup.sink = outputs->SinkTo(file);
    }
    return format.makeWriter(setup);
  }
  // Standard output, a device or a FIFO takes the one page, held until the
  // end: only then is it known to be the only one.
  const bool direct = WritesDirectly(r.output);
  const bool single = r.singleFile || direct;
  setup.pageSink = [outputs, &r, documentPages, single, direct,
                    written = 0](int page) mutable -> scsrender::ByteSink {
    outputs->CloseLast();
    if (single && written++ > 0) {
      if (r.singleFile)
        outputs->Fail(r.output, "--single-file takes a single page; choose one with --pages");
      else
        outputs->Fail(r.output, "takes a single page of this format; choose one with --pages");
      return [](const char*, size_t) { return false; };
    }
    OutputFile* file = single ? outputs->Open(r.output, /*holdOutput=*/direct)
                              : outputs->Open(PagePath(r.output, page, documentPages, r.format));
    return outputs->SinkTo(file);
  };
  return format.makeWriter(setup);
}

// The parts of the pages of one stretch, or why one could not be made.
struct Stretch {
  std::vector<std::unique_ptr<scsrender::PagePart>> parts;
  std::string error;
};

// A session and a maker that go from stretch to stretch: a jump costs
// less than a new filter, and the maker keeps its grown buffers.
struct Worker {
  Session session;
  std::unique_ptr<scsrender::PartMaker> maker;
};

class Converter {
 public:
  Converter(const ConvertRequest& r, WorkerPool* pool) : r_(r), pool_(pool) {
    outputs_.regularOnly = r.regularOutputs;
  }

  ConvertResult Run();

 private:
  bool StartSession(Session& s, const SessionSettings& settings, std::string* error) {
    if (!s.Start(r_.input, settings, error)) return false;
    if (!r_.highlight.empty()) s.SetHighlight(r_.highlight, r_.ignoreCase);
    return true;
  }
  int32_t TimedScan() {
    const auto start = std::chrono::steady_clock::now();
    const int32_t pages = main_.Scan();
    result_.scanSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return pages;
  }
  bool Add(std::unique_ptr<scsrender::PagePart> part);
  bool AddPage(const rdx::Page& page, int32_t number);
  bool Sequential();
  bool Ranges(const std::vector<PageRange>& ranges);
  bool Parallel(const std::vector<PageRange>& ranges);
  bool ParallelWhileScanning();
  bool TakeStretch(std::future<Stretch>& pending);
  Stretch MakeStretch(int32_t first, int32_t last);
  std::unique_ptr<Worker> TakeWorker(std::string* error);

  const ConvertRequest& r_;
  WorkerPool* pool_;
  ConvertResult result_;
  Session main_;
  Outputs outputs_;
  std::unique_ptr<scsrender::PageWriter> writer_;
  int64_t total_ = 0;
  int jobs_ = 1;  // the workers this conversion uses at most
  std::unique_ptr<scsrender::PartMaker> maker_;  // of this thread
  SessionSettings follower_;  // of the workers, which follow main_
  bool failed_ = false;       // a stretch failed: the rest only finishes
  std::mutex sparesMutex_;
  std::vector<std::unique_ptr<Worker>> spares_;  // idle, for the next stretch
  // Last, so it goes first: however Run is left, the stretches and the
  // scan given to the pool have ended before anything above is destroyed.
  TaskGroup tasks_{pool_};
};

bool Converter::Add(std::unique_ptr<scsrender::PagePart> part) {
  const int32_t number = part->pageNumber;
  const bool grown = part->grown;
  if (!writer_->AddPart(std::move(part))) return false;
  if (grown) result_.grownPages.push_back(number);
  ++result_.pages;
  if (r_.progress) r_.progress(result_.pages, total_);
  return true;
}

bool Converter::AddPage(const rdx::Page& page, int32_t number) {
  if (!maker_) maker_ = writer_->NewMaker();
  std::string why;
  std::unique_ptr<scsrender::PagePart> part = maker_->MakeNumbered(page, number, &why);
  if (!part) {
    outputs_.Fail(r_.output, why);
    return false;
  }
  return Add(std::move(part));
}

// Every page, from the start, each as its conversion call ends it.
bool Converter::Sequential() {
  return main_.ConvertAll([this](const rdx::Page& page, int32_t n) { return AddPage(page, n); });
}

// The pages asked for on this thread, range by range.
bool Converter::Ranges(const std::vector<PageRange>& ranges) {
  for (const PageRange& range : ranges)
    if (!main_.ConvertPages(range.first, range.last,
                            [this](const rdx::Page& page, int32_t n) { return AddPage(page, n); }))
      return false;
  return true;
}

// One worker's stretch of pages: a session of its own, positioned with a
// jump, its pages made into parts by a maker of its own.
std::unique_ptr<Worker> Converter::TakeWorker(std::string* error) {
  {
    std::lock_guard<std::mutex> lock(sparesMutex_);
    if (!spares_.empty()) {
      std::unique_ptr<Worker> w = std::move(spares_.back());
      spares_.pop_back();
      return w;
    }
  }
  auto w = std::make_unique<Worker>();
  if (!StartSession(w->session, follower_, error)) return nullptr;
  w->maker = writer_->NewMaker();
  return w;
}

Stretch Converter::MakeStretch(int32_t first, int32_t last) {
  Stretch stretch;
  std::unique_ptr<Worker> worker = TakeWorker(&stretch.error);
  if (!worker) return stretch;
  scsrender::PartMaker* maker = worker->maker.get();
  auto add = [&](const rdx::Page& page, int32_t n) {
    std::unique_ptr<scsrender::PagePart> part = maker->MakeNumbered(page, n, &stretch.error);
    if (!part) return false;
    stretch.parts.push_back(std::move(part));
    return true;
  };
  const bool made = worker->session.ConvertPages(first, last, add);
  if (!made) return stretch;
  std::lock_guard<std::mutex> lock(sparesMutex_);
  spares_.push_back(std::move(worker));
  return stretch;
}

// Stretches of pages on the pool's workers, their parts added in page
// order here; only so many stretches ahead, so memory stays flat.
bool Converter::TakeStretch(std::future<Stretch>& pending) {
  Stretch stretch = pending.get();
  if (failed_) return false;
  if (!stretch.error.empty()) {
    outputs_.Fail(r_.output, stretch.error);
    failed_ = true;
    return false;
  }
  for (auto& part : stretch.parts) {
    if (!Add(std::move(part))) {
      failed_ = true;
      return false;
    }
  }
  return true;
}

bool Converter::Parallel(const std::vector<PageRange>& ranges) {
  const int32_t size = OneFilePerPage(r_.format) ? kStretchPagesImages : kStretchPages;
  std::vector<PageRange> stretches;
  for (const PageRange& range : ranges)
    for (int32_t p = range.first; p <= range.last; p += size)
      stretches.push_back({p, std::min(range.last, p + size - 1)});
  const size_t ahead = StretchesAhead(r_.format, jobs_);
  std::deque<std::future<Stretch>> pending;
  size_t next = 0;
  // After a failure no more stretches are given; those given are waited for.
  while (!pending.empty() || (!failed_ && next < stretches.size())) {
    while (!failed_ && next < stretches.size() && pending.size() < ahead) {
      const PageRange c = stretches[next++];
      pending.push_back(tasks_.Submit([this, c] { return MakeStretch(c.first, c.last); }));
    }
    TakeStretch(pending.front());
    pending.pop_front();
  }
  return !failed_;
}

// Every page, the workers taking stretches of pages as soon as the scan
// has indexed them: the scan is one of the pool's tasks, the others take
// the rest of its threads, and the whole takes little more than the scan.
bool Converter::ParallelWhileScanning() {
  const std::shared_ptr<PageStarts> starts = main_.pageStarts();
  // The scan on a thread of its own, at this thread's priority: the pool's
  // workers may run below it (WorkerPool::kBehindTheScan), and the whole
  // conversion takes as long as the scan. Without a thread to spare, it is
  // one of the pool's tasks.
  std::packaged_task<int32_t()> scan([this] { return TimedScan(); });
  std::future<int32_t> scanned = scan.get_future();
  std::thread scanner;
  try {
    scanner = std::thread(std::move(scan));
  } catch (const std::system_error&) {
    scanned = tasks_.Submit([this] { return TimedScan(); });
  }
  // However this is left, the scan has ended first.
  struct Join {
    std::thread& t;
    ~Join() {
      if (t.joinable()) t.join();
    }
  } join{scanner};
  const int32_t size = OneFilePerPage(r_.format) ? kStretchPagesImages : kStretchPages;
  const size_t ahead = StretchesAhead(r_.format, jobs_);
  std::deque<std::future<Stretch>> pending;
  int32_t next = 1;   // the first page of the next stretch
  int32_t total = -1;  // the document's pages, once the scan has ended
  for (;;) {
    while (!failed_ && pending.size() < ahead && (total < 0 || next <= total)) {
      const int32_t last = next + size - 1;
      // Page p is indexed once the start of page p + 1 is known. The scan
      // is waited for only when the workers have nothing else to do.
      if (total < 0 && starts->pages() <= last) {
        if (!pending.empty()) break;
        starts->WaitFor(last, &total);
        if (total >= 0) total_ = total;
        continue;
      }
      const int32_t end = total >= 0 ? std::min(last, total) : last;
      pending.push_back(tasks_.Submit([this, next, end] { return MakeStretch(next, end); }));
      next = end + 1;
    }
    if (pending.empty()) break;  // all done, or a stretch failed
    TakeStretch(pending.front());
    pending.pop_front();
    if (total < 0 && (total = starts->total()) >= 0) total_ = total;
  }
  scanned.get();
  return !failed_;
}

ConvertResult Converter::Run() {
  std::string reason;
  if (!StartSession(main_, r_.settings, &reason)) {
    result_.error = r_.input->name() + ": " + reason;
    return result_;
  }
  // Page numbers and their zero padding need the count first; so do the
  // pages asked for and the workers, which jump.
  const bool perPage = OneFilePerPage(r_.format) && !r_.singleFile && !WritesDirectly(r_.output);
  int jobs = r_.jobs;
  // One conversion call runs a whole-file conversion; journals and logs of
  // several filters would interleave.
  if (r_.settings.wholeFile || r_.settings.trace || r_.settings.log || pool_ == nullptr ||
      pool_->threads() == 0)
    jobs = 1;
  // Cairo's document holds every page drawn until it is finished; parts
  // made ahead on other threads would only add to that.
  if (r_.format == Format::kPdf && r_.engine == PdfEngine::kCairo) jobs = 1;
  if (r_.format == Format::kPng) jobs = std::min(jobs, kPngJobs);
  jobs_ = jobs;
  follower_ = r_.settings;
  main_.LetFollow(&follower_);
  // Every page into one file: the workers start while the scan still runs.
  // A conversion that follows a scan already done (settings.follows)
  // reads that scan's page count instead of scanning again: split converts
  // many stretches of one file so.
  const int32_t followed = main_.FollowedPages();
  const bool overlap = followed < 0 && jobs > 1 && !perPage && r_.pages.all();
  const bool scan = !overlap && (followed >= 0 || perPage || !r_.pages.all() || jobs > 1);
  int32_t documentPages = 0;
  std::vector<PageRange> ranges;
  if (scan) {
    documentPages = followed >= 0 ? followed : TimedScan();
    ranges = r_.pages.Within(documentPages, &result_.warnings);
    if (ranges.empty()) {
      result_.error = r_.input->name() + ": no page to convert (it has " +
                      std::to_string(documentPages) + ")";
      return result_;
    }
    total_ = PageCount(ranges);
  }
  // Refused before a file is made: no output may replace the input.
  if (!r_.sink && IsTheInput(r_.output, *r_.input)) {
    result_.error = r_.output + ": is the input; choose another output";
    return result_;
  }
  if (perPage) {
    for (const PageRange& range : ranges)
      for (int32_t p = range.first; p <= range.last; ++p)
        if (IsTheInput(PagePath(r_.output, p, documentPages, r_.format), *r_.input)) {
          result_.error = PagePath(r_.output, p, documentPages, r_.format) +
                          ": is the input; choose another output";
          return result_;
        }
  }
  writer_ = MakeWriter(r_, documentPages, &outputs_);
  if (writer_ == nullptr) {
    result_.error = outputs_.failure();
    return result_;
  }
  bool ok;
  if (overlap)
    ok = ParallelWhileScanning();
  else if (!scan)
    ok = Sequential();
  else if (jobs <= 1 || total_ <= kStretchPages)
    ok = Ranges(ranges);
  else
    ok = Parallel(ranges);
  ok = ok && writer_->Finish() && outputs_.failure().empty();
  if (ok) {
    outputs_.CloseLast();
    ok = outputs_.failure().empty() && outputs_.CommitAll();
  }
  if (!ok) {
    outputs_.DiscardAll();
    result_.error = !outputs_.failure().empty() ? outputs_.failure() : r_.output + ": " + writer_->error();
    return result_;
  }
  result_.ok = true;
  return result_;
}

}  // namespace

std::string WithoutExtension(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= start) return path;
  return path.substr(0, dot);
}

std::string ExtensionOfPath(const std::string& path) {
  const std::string stem = WithoutExtension(path);
  return stem.size() < path.size() ? path.substr(stem.size() + 1) : std::string();
}

std::string PagePath(const std::string& output, int32_t page, int32_t pages, Format format) {
  std::string number = std::to_string(page);
  const int width = Digits(std::max(pages, page));
  if (static_cast<int>(number.size()) < width)
    number.insert(0, static_cast<size_t>(width) - number.size(), '0');
  return WithoutExtension(output) + "-" + number + "." + ExtensionOf(format);
}

ConvertResult Convert(const ConvertRequest& request, WorkerPool* pool) {
  try {
    return Converter(request, pool).Run();
  } catch (const std::bad_alloc&) {
    // The converter is gone by now, its workers stopped and its temporary
    // files removed, which gives back what it held.
    ConvertResult result;
    result.error = request.input->name() + ": not enough memory to convert it";
    return result;
  }
}

}  // namespace scsjob
