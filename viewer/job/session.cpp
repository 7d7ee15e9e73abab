#include "viewer/job/session.h"

#include <algorithm>
#include <cstring>

#include "viewer/util/fnv1a.h"

namespace scsjob {

Session::~Session() { delete filter; }

bool Session::Start(std::shared_ptr<InputSource> input, const SessionSettings& settings,
                    std::string* error) {
  stream = std::make_unique<InputStream>(std::move(input));
  if (stream->handle() == 0) {
    *error = "too many open inputs";
    return false;
  }
  // The page index this session's filter keeps, or the one it follows.
  if (settings.follows) {
    index_ = settings.follows;
    followed_ = settings.followsStarts;
    mapper.AttachPageIndex(index_, svc::PageIndexRole::kReader);
  } else {
    index_ = std::make_shared<svc::PageIndex>();
    mapper.AttachPageIndex(index_, svc::PageIndexRole::kOwner);
  }
  starts_ = std::make_shared<PageStarts>();
  doc.SetCountry(settings.country);
  doc.SetPageEndResult(settings.wholeFile ? 1 : 0);
  doc.SetTextOrder(settings.textOrder);
  if (settings.trace) doc.SetJournal(settings.trace);
  if (settings.log) mapper.SetLogSink(settings.log);
  filter = GetSCSFlt(stream->handle(), doc.handle(), mapper.handle(), InputStream::Functions());
  if (filter == nullptr) {
    *error = "not enough memory for the filter";
    return false;
  }
  filter->SetCodePage(settings.codePage);
  if (filter->Open(0) == 0) {
    *error = "the filter could not open it";
    return false;
  }
  if (mapper.listRefused()) {
    *error = "not enough memory for its page index";
    return false;
  }
  MarkEnds();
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
  doc.SetObserver(&recorder);
  const uint32_t dropped = doc.droppedPageCount();
  filter->SCSScnFile();
  doc.SetObserver(nullptr);
  followed_.reset();  // this session's own scan is what counts now
  int32_t flag = 0;
  // A last page the document left out (begun by the end of the data and
  // holding nothing) is indexed by the filter but is no page to show.
  const int32_t pages = static_cast<int32_t>(filter->SCSGetPos(0, &flag)) -
                        static_cast<int32_t>(doc.droppedPageCount() - dropped);
  starts_->Finish(pages);
  return pages;
}

void Session::JumpTo(int32_t page) {
  const PageStarts* starts = followed_ ? followed_.get() : starts_.get();
  if (rdx::PageStart start; starts->At(page, &start)) doc.Restore(start);
  filter->SCSSetPos(page, 0);
}

}  // namespace scsjob
