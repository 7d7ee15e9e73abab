// Private layout of the services records behind the handles.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "viewer/services/mapper.h"

// The filter reads `on` as the first 32-bit word of the record.
struct SLogger {
  int32_t on = 0;
  svc::LogSink sink;
};

struct SError {
  int32_t code = 0;
};

struct svc::Mapper::Impl {
  SLogger logger;
  SError error;
  std::FILE* errorStream = stderr;
  int32_t lastError = 0;
  std::shared_ptr<svc::PageIndex> pageIndex;  // what GetSList's lists share, if anything
  svc::PageIndexRole pageIndexRole = svc::PageIndexRole::kOwner;
  bool listRefused = false;  // a GetSList ran out of memory
};
