// One served file read in one code page and country: its scan, run in the
// background, and the sessions that convert its pages.
//
// The scan's own session builds the page index; every request converts on
// a session of its own that follows it (SessionSettings::follows), taken
// from a small set of idle ones. Sessions are single-threaded, so a session
// is lent to one request at a time and never shared.
//
// What is safe to convert while the scan runs: page p (1-based) once the
// scan has begun page p + 1. A jump to p needs the index's record of p's
// start (stored as p began) and the document's state there (recorded in
// the page starts just after); both are there once p has begun, and a page
// begun is a page (the scan counts one a conversion call). Waiting for
// p + 1 also puts the record of p's end into the index before a follower
// converting p stores it: equal to the index's, it keeps no copy of its
// own. Once the scan has ended, every page it counted is. A jump to a page
// not yet begun would leave the session where it stood: that is what
// served_document_test holds a scan still to check.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "viewer/job/input.h"
#include "viewer/job/reading.h"
#include "viewer/job/session.h"
#include "viewer/job/worker_pool.h"

namespace scsserve {

// How a file is read; the server keeps readings resolved (their country
// set), so that those that read a file alike share its document.
using Reading = scsjob::Reading;

struct ScanProgress {
  int32_t pages = 0;  // pages that can be converted now
  bool complete = false;
  double fraction = 0;  // of the file's bytes scanned
  // The first page's size in twips; 0 until it has been scanned.
  int32_t width = 0;
  int32_t depth = 0;
  std::vector<uint16_t> codePages;  // of the text so far, in the order first written
  bool doubleByte = false;
};

// An input whose reads end when cancelled: the filter then sees the end of
// its data, so a scan of a large file stops soon when the server does.
class CancellableSource : public scsjob::InputSource {
 public:
  explicit CancellableSource(std::shared_ptr<scsjob::InputSource> inner);
  int32_t ReadAt(uint64_t offset, uint32_t count, void* dest) override;
  uint64_t size() const override { return inner_->size(); }
  void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }

 private:
  std::shared_ptr<scsjob::InputSource> inner_;
  std::atomic<bool> cancelled_{false};
};

class ServedDocument : public std::enable_shared_from_this<ServedDocument> {
 public:
  // Starts the scan's session over the input (nothing is scanned yet);
  // null with a reason. Up to idleSessions followers are kept for reuse.
  static std::shared_ptr<ServedDocument> Open(std::shared_ptr<scsjob::InputSource> input,
                                              const Reading& reading, size_t idleSessions,
                                              std::string* error);
  ~ServedDocument();  // a scan still running is cancelled
  ServedDocument(const ServedDocument&) = delete;
  ServedDocument& operator=(const ServedDocument&) = delete;

  const Reading& reading() const { return reading_; }
  uint64_t size() const { return input_->size(); }  // of the file as opened

  // Runs the scan as a task of the pool; once.
  void StartScan(scsjob::WorkerPool& scans);
  // Whether the calling thread runs a scan now: a source can tell the
  // scan's reads from those of the pages made meanwhile (tests hold a scan
  // so, and only the scan).
  static bool OnScanThread();
  // Stops the scan soon; pages not yet scanned stay unknown.
  void Cancel();

  ScanProgress progress() const;
  // Pages that can be converted now, and whether that is all of them.
  int32_t pages(bool* complete) const;
  // Waits until page n (1-based) can be converted or the scan has ended;
  // true when page n exists.
  bool WaitForPage(int32_t n);
  // The same, waiting no longer than `bound`: a request then tells its
  // client to come back rather than hold its connection's thread.
  enum class PageWait { kThere, kNone, kNotYet };
  PageWait WaitForPage(int32_t n, std::chrono::milliseconds bound);
  // Waits for the scan's end; the number of pages.
  int32_t WaitForEnd();
  // The same, waiting no longer than `bound`: false when the scan goes on,
  // with *pages the pages known so far.
  bool WaitForEnd(std::chrono::milliseconds bound, int32_t* pages);

  // A session following the scan, lent to one request without a highlight;
  // given back when the lease ends.
  class Lease {
   public:
    Lease() = default;
    Lease(Lease&&) = default;
    Lease& operator=(Lease&&) = default;
    ~Lease();
    explicit operator bool() const { return session_ != nullptr; }
    scsjob::Session& operator*() const { return *session_; }
    scsjob::Session* operator->() const { return session_.get(); }

   private:
    friend class ServedDocument;
    std::shared_ptr<ServedDocument> owner_;
    std::unique_ptr<scsjob::Session> session_;
  };
  Lease Borrow(std::string* error);
  size_t idleSessions() const;

 private:
  struct Scan;
  ServedDocument() = default;
  void GiveBack(std::unique_ptr<scsjob::Session> session);

  Reading reading_;
  std::shared_ptr<CancellableSource> input_;
  std::shared_ptr<Scan> scan_;  // shared with the scan's task
  scsjob::SessionSettings followers_;
  size_t maxIdle_ = 0;
  mutable std::mutex idleMutex_;
  std::vector<std::unique_ptr<scsjob::Session>> idle_;
};

}  // namespace scsserve
