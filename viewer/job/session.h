// One open SCS file driven as a viewer drives it: the document, the
// services and the filter over a stream of the input, made in that order
// and destroyed in reverse. A session belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "filter/filter_base.h"
#include "viewer/docbuilder/document.h"
#include "viewer/job/input.h"
#include "viewer/services/mapper.h"
#include "viewer/services/page_index.h"

namespace scsjob {

class PageStarts;

struct SessionSettings {
  int32_t codePage = 37;  // as given to SetCodePage
  int32_t country = 1;
  bool wholeFile = false;      // RDX_PAG_End answers non-zero
  // How right-to-left text is stored; the renderers read it off the pages.
  rdx::TextOrder textOrder = rdx::TextOrder::kVisual;
  svc::LogSink log;            // the filter's log, when wanted
  rdx::JournalSink trace;      // the builder's journal, when wanted
  // A session of its own keeps its own page index. One that follows a
  // session which scans (or has scanned) the same file with the same
  // settings reads that one's page index and page starts, and can jump to
  // any page it has indexed at once: the workers of a pool.
  std::shared_ptr<svc::PageIndex> follows;
  std::shared_ptr<const PageStarts> followsStarts;
};

// The document's own state at the start of every page, kept where it
// changes: pages mostly start as the one before them.
class PageStarts {
 public:
  void Add(int32_t page, const rdx::PageStart& start);
  // The scan ended with `pages` pages indexed.
  void Finish(int32_t pages);
  // The state at page p's start; false for a page not seen yet.
  bool At(int32_t page, rdx::PageStart* start) const;
  // The page starts known so far; while a scan runs, the last is the start
  // of the page it is on.
  int32_t pages() const;
  // Waits until more than `pages` starts are known or the scan has ended;
  // true when it has, with the pages it indexed in *total.
  bool WaitFor(int32_t pages, int32_t* total) const;
  // The pages the scan indexed; -1 while it runs.
  int32_t total() const;

 private:
  struct Change {
    int32_t page;
    uint32_t state;  // into states_
  };
  // A hostile file could make every page start differently; past this many
  // distinct states a page reached by a jump may start as a later one did.
  static constexpr size_t kMaxStates = 4096;
  std::vector<Change> changes_;
  std::vector<rdx::PageStart> states_;  // each distinct state once
  std::unordered_map<uint64_t, uint32_t> byHash_;
  int32_t pages_ = 0;
  int32_t total_ = -1;  // the pages the scan indexed, once it ended
  mutable std::mutex mutex_;
  mutable std::condition_variable grown_;
};

class Session {
 public:
  Session() = default;
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Makes the filter over the input, sets the code page and opens it.
  bool Start(std::shared_ptr<InputSource> input, const SessionSettings& settings,
             std::string* error);

  // Scans the whole file and answers the number of pages it indexed; the
  // observer, when given, is told of every page too.
  int32_t Scan(rdx::PageObserver* also = nullptr);
  // Converts from the current read position for one conversion call.
  void ConvertCall() { filter->SCSCvtFile(); }
  // The next conversion call converts page p (0-based) of those indexed,
  // as a conversion that runs into it would: the filter restores its state
  // and the document its own.
  void JumpTo(int32_t page);
  // What a session following this one needs (see SessionSettings); a
  // session that follows another passes on the one it follows.
  void LetFollow(SessionSettings* settings) const {
    settings->follows = index_;
    settings->followsStarts = followed_ ? followed_ : starts_;
  }
  // The pages of the scan this session follows, once that scan has ended;
  // -1 when it follows none or the scan still runs.
  int32_t FollowedPages() const { return followed_ ? followed_->total() : -1; }
  // The page index: how far the scan has come.
  const std::shared_ptr<svc::PageIndex>& pageIndex() const { return index_; }
  const std::shared_ptr<PageStarts>& pageStarts() const { return starts_; }
  bool Ended() const { return doc.docEndCount() != endsAtStart_; }
  void MarkEnds() { endsAtStart_ = doc.docEndCount(); }

  std::unique_ptr<InputStream> stream;
  rdx::Document doc;
  svc::Mapper mapper;
  FilterBase* filter = nullptr;

 private:
  uint32_t endsAtStart_ = 0;
  std::shared_ptr<svc::PageIndex> index_;
  std::shared_ptr<PageStarts> starts_;           // recorded by this session's scans
  std::shared_ptr<const PageStarts> followed_;  // those of the session it follows
};

}  // namespace scsjob
