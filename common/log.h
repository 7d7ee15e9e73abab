// Log calls that cost one load of the on flag while logging is off.
#pragma once

#include "host/services.h"

inline void Log(LoggerHandle l, const char* text) {
  if (SLogIsOn(l)) SLog(l, text);
}
inline void Log1(LoggerHandle l, const char* format, int32_t a) {
  if (SLogIsOn(l)) SLogv1(l, format, a);
}
inline void Log2(LoggerHandle l, const char* format, int32_t a, int32_t b) {
  if (SLogIsOn(l)) SLogv2(l, format, a, b);
}
inline void Log3(LoggerHandle l, const char* format, int32_t a, int32_t b, int32_t c) {
  if (SLogIsOn(l)) SLogv3(l, format, a, b, c);
}
inline void Log4(LoggerHandle l, const char* format, int32_t a, int32_t b, int32_t c,
                 int32_t d) {
  if (SLogIsOn(l)) SLogv4(l, format, a, b, c, d);
}
