// The services, viewer side: a Mapper is what a MapperHandle points at. It
// lends the filter a logger, page lists and error reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>

#include "host/services.h"
#include "viewer/services/page_index.h"

namespace svc {

// Receives log text exactly as logged; the log is the concatenation.
using LogSink = std::function<void(std::string_view text)>;

class Mapper {
 public:
  Mapper();
  ~Mapper();
  Mapper(const Mapper&) = delete;
  Mapper& operator=(const Mapper&) = delete;

  MapperHandle handle();
  static Mapper* FromHandle(MapperHandle mapper);

  // A sink switches logging on; an empty one switches it off.
  void SetLogSink(LogSink sink);
  // Where NvxErrorMessage reports; stderr unless set.
  void SetErrorStream(std::FILE* stream);
  int32_t lastError() const;  // 0 until an error was reported
  // A page list GetSList could not make for want of memory: the filter,
  // given none, runs on without a page index and cannot jump.
  bool listRefused() const;

  // The page lists GetSList makes from now on share `index` in `role` (see
  // page_index.h); lists made before keep what they had. A null index makes
  // plain lists again, each a compact store of its own.
  void AttachPageIndex(std::shared_ptr<PageIndex> index, PageIndexRole role);

  struct Impl;
  Impl* impl() { return impl_; }

 private:
  Impl* impl_;
};

// Figures of one list of GetSList, for tests and benchmarks: the records and
// memory of what the list keeps itself (a plain list: everything; a reader:
// its overlay; an owner: nothing, its records are in the index). Zero for a
// null list.
size_t ListRecords(PageList list);
size_t ListMemoryBytes(PageList list);

}  // namespace svc
