// One open SCS file driven as a viewer drives it: the document, the
// services and the filter over a stream of the input, made in that order
// and destroyed in reverse. A session belongs to one thread at a time.
// Nothing else in the viewer talks to the filter or the document builder.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "filter/filter_base.h"
#include "viewer/docbuilder/document.h"
#include "viewer/job/input.h"
#include "viewer/job/reading.h"
#include "viewer/services/mapper.h"
#include "viewer/services/page_index.h"

namespace scsjob {

class PageStarts;

struct SessionSettings {
  Reading reading;         // the code page, the country, the text order
  bool wholeFile = false;  // RDX_PAG_End answers non-zero
  svc::LogSink log;        // the filter's log, when wanted
  rdx::JournalSink trace;  // the builder's journal, when wanted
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

// Page n of those a session converts, 1-based, and the page itself; false
// stops the conversion.
using PageVisitor = std::function<bool(const rdx::Page& page, int32_t n)>;

// The one door to the filter and the document: everything that converts,
// searches or measures a file does so through a session, in page numbers
// from 1.
class Session {
 public:
  Session() = default;
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Makes the filter over the input, sets its code page and opens it, the
  // document reading in the country the settings' reading resolves to.
  bool Start(std::shared_ptr<InputSource> input, const SessionSettings& settings,
             std::string* error);

  // Scans the whole file and answers the number of pages it indexed; the
  // observer, when given, is told of every page too.
  int32_t Scan(rdx::PageObserver* also = nullptr);

  // Every page from the start, each as the conversion call that ends it
  // makes it (no scan needed); false when the visitor stopped it.
  bool ConvertAll(const PageVisitor& visit);
  // Pages first to last (1-based, first <= last, indexed by a scan, this
  // session's or the one it follows), converted in order: the first
  // reached by a jump unless this session converted the page before it
  // last (with the whole file, every page by a jump of its own); a page the
  // filter makes nothing of is not visited. False when the visitor stopped
  // it.
  bool ConvertPages(int32_t first, int32_t last, const PageVisitor& visit);
  bool ConvertPage(int32_t n, const PageVisitor& visit) { return ConvertPages(n, n, visit); }

  // The first page from `from` toward `to` (either way, both included,
  // 1-based, every one indexed) for which `holds` is true, each converted
  // as a single page even in a session of the whole file; 0 when none is.
  int32_t Search(int32_t from, int32_t to, const std::function<bool(const rdx::Page&)>& holds);
  // Whether a line of page n (1-based) or of any page after it holds the
  // text (in the line encoding), as the filter's own search finds it: it
  // runs on through form feeds to a hit or the end of the data.
  bool HoldsFrom(int32_t n, const std::string& needle, bool ignoreCase);

  // The text the filter marks on the pages it converts from now on (in the
  // line encoding); empty: none. The session keeps its own copy, which the
  // filter points at.
  void SetHighlight(const std::string& text, bool ignoreCase);
  const std::string& highlight() const { return highlight_; }

  // The first page's size in twips, as a conversion of it starts.
  void FirstPageSize(int32_t* width, int32_t* depth);
  // How far the filter has read its input, in bytes.
  uint64_t position() const { return stream_->position(); }
  // The document being built, for comparing text as its country folds case.
  rdx::Document& document() { return doc_; }
  // How the file is read, its country resolved.
  const Reading& reading() const { return reading_; }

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

 private:
  // The next conversion call converts page p (0-based) of those indexed,
  // as a conversion that runs into it would: the filter restores its state
  // and the document its own. A page not indexed leaves the filter where
  // it stood.
  void JumpTo(int32_t page);
  void ConvertCall() { filter_->SCSCvtFile(); }
  bool Ended() const { return doc_.docEndCount() != endsAtStart_; }
  // The page the next conversion call makes, passed to the visitor.
  bool VisitNext(int32_t n, const PageVisitor& visit);

  // Made in this order and destroyed in reverse: the filter reads the
  // stream and writes the document through the mapper.
  std::unique_ptr<InputStream> stream_;
  rdx::Document doc_;
  svc::Mapper mapper_;
  std::unique_ptr<FilterBase> filter_;
  bool wholeFile_ = false;
  Reading reading_;
  std::string highlight_;
  int32_t next_ = 0;  // the page the next conversion call makes; 0: not known
  uint32_t endsAtStart_ = 0;
  std::shared_ptr<svc::PageIndex> index_;
  std::shared_ptr<PageStarts> starts_;           // recorded by this session's scans
  std::shared_ptr<const PageStarts> followed_;  // those of the session it follows
};

}  // namespace scsjob
