#include "filter/scs_filter.h"

#include <cstdlib>
#include <new>

#include "common/log.h"
#include "host/countries.h"

void* (*ScsFilter::allocWindow)(size_t size) = std::malloc;

ScsFilter::ScsFilter(uint32_t file_, DocHandle doc_, MapperHandle mapper_,
                     const HostStream* stream_)
    : FilterBase(file_, doc_, mapper_, stream_),
      Driver(doc_, SMapperGetLogger(mapper_), static_cast<FileHandle>(file_ & 0xFFFF), stream_),
      mapper(mapper_) {
  ps.soSpaces = 1;
  ps.grid.FreeAll();
  line.Init(logger, doc);
  ps.shift = 0;
}

// Releases whatever Open took, whatever `file` says now: a file handle reset
// to 0 after Open must not leak the window or the page index.
ScsFilter::~ScsFilter() {
  std::free(in.buf);
  DropIndex();
}

uint16_t ScsFilter::GetFilterType() { return kFilterType; }

uint16_t ScsFilter::SetFile(int32_t file_) {
  file = static_cast<FileHandle>(file_ & 0xFFFF);
  return 0;
}

void ScsFilter::SetCodePage(int32_t codePage_) {
  uint16_t cp = static_cast<uint16_t>(codePage_);
  // Only code page 0 depends on the country, so only then is it asked.
  if (cp == 0) cp = EffectiveCodePage(cp, RDX_GetCountryCode(doc));
  ps.cpgid = cp;
  codePage = cp;
}

uint16_t ScsFilter::Open(int32_t) {
  if (file == 0) {
    Log(logger, "\n*** Invalid SCS file");
    return 0;
  }
  // A second Open starts over: the first one's window and index go.
  std::free(in.buf);
  in.buf = nullptr;
  DropIndex();
  in.avail = 0;

  in.buf = static_cast<uint8_t*>(allocWindow(kWindowSize));
  if (in.buf == nullptr) {
    NvxErrorMessage(mapper, SMapperGetException(mapper), kOpenFailedError, 0, 0);
    in.next = nullptr;
    return 0;
  }

  ps.filePos = 0;
  stream->Seek(file, 0, 0);
  const int32_t got = stream->Read(file, kWindowSize, in.buf);
  in.avail = (got < 0 || got > kWindowSize) ? 0 : static_cast<uint16_t>(got);
  in.next = in.buf;

  ps.lineNo = 0;
  ps.eof = 0;
  search.text = nullptr;
  search.len = 0;

  StartIndex(GetSList(static_cast<int32_t>(sizeof(PageState)), mapper));
  carried = 0;
  SetFormatDefaults(0);
  line.Init(logger, doc);
  return 1;
}

extern "C" __attribute__((visibility("default"))) FilterBase* GetSCSFlt(
    uint32_t file, DocHandle doc, MapperHandle mapper, const HostStream* stream) {
  return new (std::nothrow) ScsFilter(file, doc, mapper, stream);
}
