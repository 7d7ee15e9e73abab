/*
 * Turns one input into a document whose pages can be asked for while a background scan still
 * counts them. Open starts the scan's session and prepares the settings of its followers,
 * StartScan hands the scan to a pool, and the scan publishes its progress under one mutex. The
 * waiting methods sleep on that progress through a condition variable. Borrow and GiveBack pass
 * converting sessions through an idle list with a lock of its own, so lending never holds up the
 * scan.
 */
#include "viewer/serve/served_document.h"

#include <algorithm>
#include <utility>

namespace scsserve {

CancellableSource::CancellableSource(std::shared_ptr<scsjob::InputSource> inner)
    : inner_(std::move(inner)) {
  // Asked of inner_, since the parameter was moved from and is null by now.
  name_ = inner_->name();
}

int32_t CancellableSource::ReadAt(uint64_t offset, uint32_t count, void* dest) {
  // A count of 0 reads as the end of the data. Relaxed order is enough, as the flag publishes no
  // other data; a read already past this check still finishes.
  if (cancelled_.load(std::memory_order_relaxed)) return 0;
  return inner_->ReadAt(offset, count, dest);
}

namespace {
thread_local bool scanning = false;
}  // namespace

bool ServedDocument::OnScanThread() { return scanning; }

// What the scan's task and the requests share: the scan's session, which
// only the task touches once it runs, and the progress, under the lock.
struct ServedDocument::Scan : rdx::PageObserver {
  std::unique_ptr<scsjob::Session> session;
  uint64_t size = 0;
  int32_t begun = 0;  // pages begun; the task's own

  mutable std::mutex mutex;
  std::condition_variable advanced;
  // Ordered, so the nearest page is at begin(). Two requests may wait for the same page: each has
  // its own entry and erases just that one.
  std::multiset<int32_t> awaited;  // the pages requests wait for
  bool started = false;
  int32_t pages = 0;
  bool complete = false;
  uint64_t scanned = 0;
  bool haveSize = false;
  int32_t width = 0, depth = 0;
  std::vector<uint16_t> codePages;
  bool doubleByte = false;

  // Page k (0-based) begins: every page before it is whole (see the header).
  void PageBegins(const rdx::PageStart&) override {
    // When the third page begins, k is 2: pages 1 and 2 can now be converted.
    const int32_t k = begun++;
    const uint64_t at = session->position();
    std::lock_guard<std::mutex> lock(mutex);
    pages = k;
    scanned = at;
    // Woken only when a page someone waits for is there: a wait for page
    // 40,000 is not woken 40,000 times.
    if (!awaited.empty() && *awaited.begin() <= pages) advanced.notify_all();
  }

  void PageEnds(const rdx::PageSummary& s) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (!haveSize) {
      haveSize = true;
      width = s.width;
      depth = s.depth;
    }
    for (int k = 0; k < s.codePageCount; ++k)
      if (std::find(codePages.begin(), codePages.end(), s.codePages[k]) == codePages.end())
        codePages.push_back(s.codePages[k]);
    doubleByte |= s.doubleByte;
  }

  void Run() {
    scanning = true;
    const int32_t total = session->Scan(this);
    scanning = false;
    // The index stays with the followers; the scan's own filter would only
    // store into it again.
    session.reset();
    // The last page has no successor to announce it: in a file of 3 pages PageBegins leaves the
    // count at 2, and it becomes 3 here. A cancelled scan ends here too, so its waiters are also
    // released.
    std::lock_guard<std::mutex> lock(mutex);
    pages = total;
    complete = true;
    scanned = size;
    advanced.notify_all();
  }
};

std::shared_ptr<ServedDocument> ServedDocument::Open(std::shared_ptr<scsjob::InputSource> input,
                                                     const Reading& reading, size_t idleSessions,
                                                     std::string* error) {
  std::shared_ptr<ServedDocument> doc(new ServedDocument);
  doc->reading_ = reading;
  doc->maxIdle_ = idleSessions;
  // Set before the first return that can fail, because the destructor calls Cancel, which uses
  // input_.
  doc->input_ = std::make_shared<CancellableSource>(std::move(input));
  doc->scan_ = std::make_shared<Scan>();
  doc->scan_->size = doc->input_->size();
  scsjob::SessionSettings settings;
  settings.reading = reading;
  auto session = std::make_unique<scsjob::Session>();
  if (!session->Start(doc->input_, settings, error)) return nullptr;
  doc->followers_ = settings;
  session->LetFollow(&doc->followers_);
  doc->scan_->session = std::move(session);
  return doc;
}

ServedDocument::~ServedDocument() { Cancel(); }

void ServedDocument::StartScan(scsjob::WorkerPool& scans) {
  {
    std::lock_guard<std::mutex> lock(scan_->mutex);
    if (scan_->started) return;
    scan_->started = true;
  }
  // The task holds the Scan and not the document, so the document can be destroyed without waiting
  // for the task.
  scans.Submit([scan = scan_] { scan->Run(); });
}

void ServedDocument::Cancel() { input_->Cancel(); }

ScanProgress ServedDocument::progress() const {
  std::lock_guard<std::mutex> lock(scan_->mutex);
  ScanProgress p;
  p.pages = scan_->pages;
  p.complete = scan_->complete;
  // An empty file counts as fully scanned, which also avoids 0/0; 50 of 200 bytes give 0.25.
  p.fraction = scan_->size == 0 ? 1.0 : static_cast<double>(scan_->scanned) / static_cast<double>(scan_->size);
  p.width = scan_->width;
  p.depth = scan_->depth;
  p.codePages = scan_->codePages;
  p.doubleByte = scan_->doubleByte;
  return p;
}

int32_t ServedDocument::pages(bool* complete) const {
  std::lock_guard<std::mutex> lock(scan_->mutex);
  *complete = scan_->complete;
  return scan_->pages;
}

bool ServedDocument::WaitForPage(int32_t n) {
  std::unique_lock<std::mutex> lock(scan_->mutex);
  if (scan_->pages < n && !scan_->complete) {
    // Entered under the lock that PageBegins takes, so no page can begin unnoticed between the
    // check and the wait.
    const auto entry = scan_->awaited.insert(n);
    scan_->advanced.wait(lock, [&] { return scan_->complete || scan_->pages >= n; });
    scan_->awaited.erase(entry);
  }
  // Page 5 of a 3-page file waits for the end of the scan and gives false; 0 or less gives false
  // at once.
  return n >= 1 && n <= scan_->pages;
}

ServedDocument::PageWait ServedDocument::WaitForPage(int32_t n, std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(scan_->mutex);
  const auto reached = [&] { return scan_->complete || scan_->pages >= n; };
  if (!reached()) {
    const auto entry = scan_->awaited.insert(n);
    // The result is that of the condition at the end, so a page that arrives just as the time runs
    // out still counts.
    const bool woken = scan_->advanced.wait_for(lock, bound, reached);
    scan_->awaited.erase(entry);
    if (!woken) return PageWait::kNotYet;
  }
  return n >= 1 && n <= scan_->pages ? PageWait::kThere : PageWait::kNone;
}

int32_t ServedDocument::WaitForEnd() {
  std::unique_lock<std::mutex> lock(scan_->mutex);
  if (!scan_->complete) {
    // No page count reaches this in practice, so page starts do not notify on its account; Run's
    // last notification does.
    const auto entry = scan_->awaited.insert(INT32_MAX);
    scan_->advanced.wait(lock, [&] { return scan_->complete; });
    scan_->awaited.erase(entry);
  }
  return scan_->pages;
}

bool ServedDocument::WaitForEnd(std::chrono::milliseconds bound, int32_t* pages) {
  std::unique_lock<std::mutex> lock(scan_->mutex);
  if (!scan_->complete) {
    const auto entry = scan_->awaited.insert(INT32_MAX);
    scan_->advanced.wait_for(lock, bound, [&] { return scan_->complete; });
    scan_->awaited.erase(entry);
  }
  *pages = scan_->pages;
  return scan_->complete;
}

ServedDocument::Lease::~Lease() {
  // A lease moved from has null pointers and gives nothing back. owner_ keeps the document alive
  // until the session is returned.
  if (owner_ && session_) owner_->GiveBack(std::move(session_));
}

ServedDocument::Lease ServedDocument::Borrow(std::string* error) {
  Lease lease;
  {
    std::lock_guard<std::mutex> lock(idleMutex_);
    if (!idle_.empty()) {
      lease.session_ = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  if (!lease.session_) {
    // Made outside the lock: a start reads the file's first window.
    auto session = std::make_unique<scsjob::Session>();
    if (!session->Start(input_, followers_, error)) return lease;
    lease.session_ = std::move(session);
  }
  lease.owner_ = shared_from_this();
  return lease;
}

void ServedDocument::GiveBack(std::unique_ptr<scsjob::Session> session) {
  // Lent again without what this request marked.
  session->SetHighlight(std::string(), false);
  std::lock_guard<std::mutex> lock(idleMutex_);
  // Beyond the limit the session is destroyed with the parameter: with a limit of 2 and two
  // already idle, a third is dropped.
  if (idle_.size() < maxIdle_) idle_.push_back(std::move(session));
}

size_t ServedDocument::idleSessions() const {
  std::lock_guard<std::mutex> lock(idleMutex_);
  return idle_.size();
}

}  // namespace scsserve
