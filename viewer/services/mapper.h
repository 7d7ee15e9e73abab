// The services, viewer side: a Mapper is what a MapperHandle points at. It
// lends the filter a logger, page lists and error reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string_view>

#include "host/services.h"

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

  struct Impl;
  Impl* impl() { return impl_; }

 private:
  Impl* impl_;
};

// Figures of one list of GetSList, for tests and benchmarks: its records
// and the memory it takes. Zero for a null list.
size_t ListRecords(PageList list);
size_t ListMemoryBytes(PageList list);

}  // namespace svc
