// Private layout of the services records behind the handles.
#pragma once

#include <cstdint>
#include <cstdio>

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
};
