// One page index shared by the filters of one file. The filter object is
// single-threaded, so a worker pool gives every worker its own filter,
// document and mapper over the same file; they all need the page index one
// scanning filter builds, and the filter must not know. So the sharing lives
// in the page lists that GetSList makes:
//
//   auto index = std::make_shared<svc::PageIndex>();
//   scanMapper.AttachPageIndex(index, svc::PageIndexRole::kOwner);
//   ... GetSCSFlt(..., scanMapper.handle(), ...), Open, SCSScnFile
//   workerMapper.AttachPageIndex(index, svc::PageIndexRole::kReader);
//   ... GetSCSFlt(..., workerMapper.handle(), ...), Open, SCSSetPos(page), SCSCvtFile
//
// Owner: the lists its mapper makes store into and read from the index
// itself, LISTClear included (the filter's Open clears it before its scan).
// Its GetSList gives the index its record length; there is one owner at a
// time.
// Reader: its lists read through to the index for every number they hold no
// record of their own. A record stored that equals the index's is not kept
// (a worker converting 3,000 pages keeps no copies); a different one goes
// into the list's own overlay, which shadows the index for that number and
// never changes it. LISTClear clears the overlay only. A reader sees the
// index only when its record length is the owner's.
//
// Thread-safety: the index takes a lock for every call, so an owner storing
// on one thread while readers look pages up on others is safe; readers may
// start before the scan ends and see what it has stored so far. Each list
// stays single-threaded, as the filter using it is.
// Lifetimes: lists hold the index by shared_ptr, so it lives as long as its
// last list or holder, whichever goes last; a list keeps working after its
// mapper changed or dropped the attachment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

#include "host/services.h"
#include "viewer/services/record_store.h"

namespace svc {

enum class PageIndexRole {
  kOwner,   // the scanning filter's lists store into the index
  kReader,  // a worker's lists read through it, keeping only what differs
};

class PageIndex {
 public:
  PageIndex() = default;
  PageIndex(const PageIndex&) = delete;
  PageIndex& operator=(const PageIndex&) = delete;

  // Records stored since the owner's last LISTClear: while a scan runs, the
  // pages indexed so far and the next page's start.
  size_t records() const;
  // The highest page number stored since the last LISTClear; none while
  // empty. During a scan, "page 1 of at least *highest()".
  std::optional<int32_t> highest() const;
  // Bytes the index takes, the allocator's overhead estimated.
  size_t memoryBytes() const;

 private:
  friend struct ::SList;
  mutable std::mutex mutex_;
  bool sized_ = false;  // an owner's GetSList has set the record length
  RecordStore store_{0};
};

}  // namespace svc
