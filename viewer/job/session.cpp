#include "viewer/job/session.h"

#include <algorithm>
#include <cstring>

#include "viewer/util/fnv1a.h"

namespace scsjob {

// The filter goes first: it holds the stream, the document and the mapper.
Session::~Session() { filter_.reset(); }

bool Session::Start(std::shared_ptr<InputSource> input, const SessionSettings& settings,
                    std::string* error) {
  stream_ = std::make_unique<InputStream>(std::move(input));
  if (stream_->handle() == 0) {
    *error = "too many open inputs";
    return false;
  }
  // The page index this session's filter keeps, or the one it follows.
  if (settings.follows) {
    index_ = settings.follows;
    followed_ = settings.followsStarts;
    mapper_.AttachPageIndex(index_, svc::PageIndexRole::kReader);
  } else {
    index_ = std::make_shared<svc::PageIndex>();
    mapper_.AttachPageIndex(index_, svc::PageIndexRole::kOwner);
  }
  starts_ = std::make_shared<PageStarts>();
  doc_.SetCountry(settings.reading.Country());
  doc_.SetPageEndResult(settings.wholeFile ? 1 : 0);
  doc_.SetTextOrder(settings.reading.textOrder);
  if (settings.trace) doc_.SetJournal(settings.trace);
  if (settings.log) mapper_.SetLogSink(settings.log);
  wholeFile_ = settings.wholeFile;
  reading_ = settings.reading.Resolved();
  filter_.reset(
      GetSCSFlt(stream_->handle(), doc_.handle(), mapper_.handle(), InputStream::Functions()));
  if (filter_ == nullptr) {
    *error = "not enough memory for the filter";
    return false;
  }
  filter_->SetCodePage(settings.reading.codePage);
  if (filter_->Open(0) == 0) {
    *error = "the filter could not open it";
    return false;
  }
  if (mapper_.listRefused()) {
    *error = "not enough memory for its page index";
    return false;
  }
  endsAtStart_ = doc_.docEndCount();
  return true;
}

void PageStarts::Finish(int32_t pages) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    total_ = pages;
  }
  grown_.notify_all();
}

bool PageStarts::WaitFor(int32_t pages, int32_t* total) const {
  std::unique_lock<std::mutex> lock(mutex_);
  grown_.wait(lock, [&] { return pages_ > pages || total_ >= 0; });
  *total = total_;
  return total_ >= 0;
}

void PageStarts::Add(int32_t page, const rdx::PageStart& start) {
  // Told to whoever waits, once the lock is let go.
  struct Notify {
    std::condition_variable& cv;
    ~Notify() { cv.notify_all(); }
  } notify{grown_};
  std::lock_guard<std::mutex> lock(mutex_);
  pages_ = std::max(pages_, page + 1);
  if (!changes_.empty() &&
      std::memcmp(&states_[changes_.back().state], &start, sizeof start) == 0)
    return;
  // A document alternating between a few states (two page sizes) keeps each once.
  const uint64_t hash = scsutil::Fnv1a(scsutil::kFnv1aStart, &start, sizeof start);
  uint32_t index = 0;
  auto [it, added] = byHash_.try_emplace(hash, static_cast<uint32_t>(states_.size()));
  if (!added && std::memcmp(&states_[it->second], &start, sizeof start) == 0) {
    index = it->second;
  } else if (states_.size() < kMaxStates) {
    index = static_cast<uint32_t>(states_.size());
    if (!added) it->second = index;
    states_.push_back(start);
  } else {
    index = static_cast<uint32_t>(states_.size() - 1);
  }
  changes_.push_back({page, index});
}

bool PageStarts::At(int32_t page, rdx::PageStart* start) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (page < 0 || page >= pages_ || changes_.empty()) return false;
  auto it = std::upper_bound(changes_.begin(), changes_.end(), page,
                             [](int32_t p, const Change& c) { return p < c.page; });
  if (it == changes_.begin()) return false;
  *start = states_[std::prev(it)->state];
  return true;
}

int32_t PageStarts::total() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return total_;
}

int32_t PageStarts::pages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pages_;
}

namespace {

// Records the document's state at every page start of a scan, and passes
// what it is told on.
class StartRecorder : public rdx::PageObserver {
 public:
  StartRecorder(PageStarts* starts, rdx::PageObserver* also) : starts_(starts), also_(also) {}
  void PageBegins(const rdx::PageStart& start) override {
    starts_->Add(page_++, start);
    if (also_ != nullptr) also_->PageBegins(start);
  }
  void PageEnds(const rdx::PageSummary& summary) override {
    if (also_ != nullptr) also_->PageEnds(summary);
  }
  bool WantsTextSummary() const override { return also_ != nullptr && also_->WantsTextSummary(); }

 private:
  PageStarts* starts_;
  rdx::PageObserver* also_;
  int32_t page_ = 0;
};

}  // namespace

int32_t Session::Scan(rdx::PageObserver* also) {
  // Recorded as the scan goes, for sessions that follow it meanwhile; a
  // second scan records afresh.
  if (starts_->pages() > 0) starts_ = std::make_shared<PageStarts>();
  StartRecorder recorder(starts_.get(), also);
  doc_.SetObserver(&recorder);
  const uint32_t dropped = doc_.droppedPageCount();
  filter_->SCSScnFile();
  doc_.SetObserver(nullptr);
  next_ = 0;
  followed_.reset();  // this session's own scan is what counts now
  int32_t flag = 0;
  // A last page the document left out (begun by the end of the data and
  // holding nothing) is indexed by the filter but is no page to show.
  const int32_t pages = static_cast<int32_t>(filter_->SCSGetPos(0, &flag)) -
                        static_cast<int32_t>(doc_.droppedPageCount() - dropped);
  starts_->Finish(pages);
  return pages;
}

void Session::JumpTo(int32_t page) {
  const PageStarts* starts = followed_ ? followed_.get() : starts_.get();
  if (rdx::PageStart start; starts->At(page, &start)) doc_.Restore(start);
  filter_->SCSSetPos(page, 0);
  doc_.TakeModel();  // what was left of the page before is no part of this one
  next_ = 0;
}

bool Session::VisitNext(int32_t n, const PageVisitor& visit) {
  ConvertCall();
  // One call of a whole-file conversion runs on to the end.
  next_ = wholeFile_ ? 0 : n + 1;
  rdx::PageModel model = doc_.TakeModel();
  const bool go = model.pages.empty() || visit(model.pages.front(), n);
  doc_.Recycle(std::move(model));
  return go;
}

bool Session::ConvertAll(const PageVisitor& visit) {
  next_ = 0;
  int32_t n = 0;
  while (!Ended()) {
    ConvertCall();
    rdx::PageModel model = doc_.TakeModel();
    for (const rdx::Page& page : model.pages)
      if (!visit(page, ++n)) return false;
    doc_.Recycle(std::move(model));
  }
  // What the end of the data left open.
  for (const rdx::Page& page : doc_.TakeModel().pages)
    if (!visit(page, ++n)) return false;
  return true;
}

// A page that follows the one converted last is converted on from there:
// a jump costs more than going on.
bool Session::ConvertPages(int32_t first, int32_t last, const PageVisitor& visit) {
  for (int32_t n = first; n <= last; ++n) {
    if (next_ != n) JumpTo(n - 1);
    if (!VisitNext(n, visit)) return false;
  }
  return true;
}

// Page by page, each converted: the filter's search could not be held to
// the pages between (it runs on past a page that ends by line count).
int32_t Session::Search(int32_t from, int32_t to,
                        const std::function<bool(const rdx::Page&)>& holds) {
  const uint16_t own = doc_.pageEndResult();
  doc_.SetPageEndResult(0);  // a conversion call ends with its page
  const int32_t step = to >= from ? 1 : -1;
  int32_t hit = 0;
  for (int32_t n = from;; n += step) {
    if (n >= 1) {
      bool held = false;
      ConvertPage(n, [&](const rdx::Page& page, int32_t) { return held = holds(page); });
      if (held) {
        hit = n;
        break;
      }
    }
    if (n == to) break;
  }
  doc_.SetPageEndResult(own);
  return hit;
}

bool Session::HoldsFrom(int32_t n, const std::string& needle, bool ignoreCase) {
  const uint16_t own = doc_.pageEndResult();
  // The search goes on through form feeds, so that it stops only at a hit
  // or at the end of the data.
  doc_.SetPageEndResult(1);
  JumpTo(n - 1);
  const bool hit = filter_->SCSSearch(needle.c_str(), ignoreCase ? 1 : 0, 0) == 1;
  doc_.SetPageEndResult(own);
  doc_.TakeModel();
  next_ = 0;
  return hit;
}

void Session::SetHighlight(const std::string& text, bool ignoreCase) {
  highlight_ = text;
  filter_->SetSearchText(highlight_.empty() ? nullptr : highlight_.c_str(), ignoreCase ? 1 : 0);
  next_ = 0;  // pages are made afresh with it
}

void Session::FirstPageSize(int32_t* width, int32_t* depth) {
  JumpTo(0);
  filter_->GetSize(width, depth);
}

}  // namespace scsjob
