#include "filter/scs_filter.h"

#include <cstdlib>
#include <new>


void* (*ScsFilter::allocWindow)(size_t size) = std::malloc;

ScsFilter::ScsFilter(uint32_t file_, DocHandle doc_, MapperHandle mapper_,
                     const HostStream* stream_)
    : FilterBase(file_, doc_, mapper_, stream_),
      Driver(doc_, SMapperGetLogger(mapper_), static_cast<FileHandle>(file_ & 0xFFFF), stream_),
      mapper(mapper_) {}

// Releases whatever Open took, whatever `file` says now: a file handle reset
// to 0 after Open must not leak the window or the page index.
ScsFilter::~ScsFilter() { ReleaseInput(); }

uint16_t ScsFilter::GetFilterType() { return kFilterType; }

uint16_t ScsFilter::SetFile(int32_t file_) {
  UseFile(static_cast<FileHandle>(file_ & 0xFFFF));
  return 0;
}

void ScsFilter::SetCodePage(int32_t codePage_) { SettleCodePage(static_cast<uint16_t>(codePage_)); }

uint16_t ScsFilter::Open(int32_t) {
  if (!CheckFile()) return 0;
  // A second Open starts over: the first one's window and index go.
  ReleaseInput();
  auto* window = static_cast<uint8_t*>(allocWindow(kWindowSize));
  if (window == nullptr) {
    NvxErrorMessage(mapper, SMapperGetException(mapper), kOpenFailedError, 0, 0);
    return 0;
  }
  return StartOver(window, mapper);
}

extern "C" __attribute__((visibility("default"))) FilterBase* GetSCSFlt(
    uint32_t file, DocHandle doc, MapperHandle mapper, const HostStream* stream) {
  return new (std::nothrow) ScsFilter(file, doc, mapper, stream);
}
