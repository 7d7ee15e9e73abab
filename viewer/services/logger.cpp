/*
 * Turns the filter's log calls into text for the sink held by the logger handle. The numbered
 * calls pack their values into an array for one shared formatter, which builds the whole message
 * first, so the sink gets it in one call. Plain text and counted bytes skip formatting, so a
 * percent sign in them stays as it is. With a null handle or an empty sink the text is dropped.
 */
#include <cstring>
#include <string>

#include "viewer/services/services_impl.h"

namespace {

void Emit(LoggerHandle logger, std::string_view text) {
  if (logger != nullptr && logger->sink) logger->sink(text);
}

void AppendDecimal(std::string& out, int32_t v) {
  out += std::to_string(v);
}

void AppendHex(std::string& out, uint32_t v) {
  // Eight digits hold any 32-bit value. They come out lowest first, so 0x1a0 is stored as 0, a, 1
  // and appended backwards; the do loop makes zero print as "0".
  char digits[9];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[v & 0xF];
    v >>= 4;
  } while (v != 0);
  while (n > 0) out += digits[--n];
}

// printf-style with the filter's conventions: every value is 32 bits, %ld
// and %d signed decimal, %lu and %u unsigned, %lx and %x lower-case hex.
void Format(LoggerHandle logger, const char* format, const int32_t* args, int nargs) {
  std::string out;
  int used = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    const char* q = p + 1;
    if (*q == '%') {
      out += '%';
      p = q;
      continue;
    }
    if (*q == 'l') ++q;
    const char conv = *q;
    if ((conv == 'd' || conv == 'u' || conv == 'x') && used < nargs) {
      const int32_t v = args[used++];
      if (conv == 'd')
        AppendDecimal(out, v);
      else if (conv == 'u')
        out += std::to_string(static_cast<uint32_t>(v));
      else
        AppendHex(out, static_cast<uint32_t>(v));
      p = q;
    } else {
      // Only the percent sign is copied and p stays on it, so the following characters come
      // through as ordinary text: "%5d", or "%ld" with no value left, appears unchanged and uses
      // up no value.
      out += *p;  // not a conversion we know: keep the text as it stands
    }
  }
  Emit(logger, out);
}

}  // namespace

extern "C" {

void SLog(LoggerHandle logger, const char* text) {
  if (text != nullptr) Emit(logger, text);
}

void SLogv1(LoggerHandle logger, const char* format, int32_t a) {
  const int32_t args[] = {a};
  Format(logger, format, args, 1);
}

void SLogv2(LoggerHandle logger, const char* format, int32_t a, int32_t b) {
  const int32_t args[] = {a, b};
  Format(logger, format, args, 2);
}

void SLogv3(LoggerHandle logger, const char* format, int32_t a, int32_t b, int32_t c) {
  const int32_t args[] = {a, b, c};
  Format(logger, format, args, 3);
}

void SLogv4(LoggerHandle logger, const char* format, int32_t a, int32_t b, int32_t c, int32_t d) {
  const int32_t args[] = {a, b, c, d};
  Format(logger, format, args, 4);
}

void SLogn(LoggerHandle logger, const char* bytes, int32_t n) {
  if (bytes != nullptr && n > 0) Emit(logger, std::string_view(bytes, static_cast<size_t>(n)));
}

}  // extern "C"
