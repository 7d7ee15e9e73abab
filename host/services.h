// The services library as the filter sees it: logging, the page list and
// error reports, lent by the viewer through its mapper.
#pragma once

#include <cstdint>

extern "C" {

typedef struct SMapper* MapperHandle;
// A logger record begins with a 32-bit word that is non-zero while logging
// is on; the rest is the services' own.
typedef struct SLogger* LoggerHandle;
typedef struct SList* PageList;
typedef struct SError* ErrorHandle;

LoggerHandle SMapperGetLogger(MapperHandle mapper);
ErrorHandle SMapperGetException(MapperHandle mapper);
void NvxErrorMessage(MapperHandle mapper, ErrorHandle error, int32_t code, int32_t reserved1,
                     int32_t reserved2);

void SLog(LoggerHandle logger, const char* text);
// Formats take %ld (signed) and %lx (lower-case hex) for 32-bit values.
void SLogv1(LoggerHandle logger, const char* format, int32_t a);
void SLogv2(LoggerHandle logger, const char* format, int32_t a, int32_t b);
void SLogv3(LoggerHandle logger, const char* format, int32_t a, int32_t b, int32_t c);
void SLogv4(LoggerHandle logger, const char* format, int32_t a, int32_t b, int32_t c, int32_t d);
void SLogn(LoggerHandle logger, const char* bytes, int32_t n);

// Page lists: fixed-length records keyed by any 32-bit number. An update
// stores a copy, replacing an earlier record of that number (a shorter one
// replaces the start of it); the name is not used.
PageList GetSList(int32_t recordLength, MapperHandle mapper);
void LISTClear(PageList list);
int32_t LISTUpdateEntry(PageList list, int32_t number, const char* name, const void* record,
                        int32_t length);
// The record of the number, or null. The answer is valid only until the next
// call on the same list: copy it out at once.
void* LISTGet(PageList list, int32_t number);
void DeleteSList(PageList list);

}  // extern "C"

// The on flag every log call tests first, so that logging costs one load
// while it is off.
inline bool SLogIsOn(LoggerHandle logger) {
  return logger != nullptr && *reinterpret_cast<const int32_t*>(logger) != 0;
}
