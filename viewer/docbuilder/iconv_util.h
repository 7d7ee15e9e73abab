// A glibc iconv converter for one character at a time, as the code page
// tables are built (once per table, then cached).
#pragma once

#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace rdx {

inline constexpr char32_t kNoChar = 0xFFFFFFFF;

// Held while a converter opens or closes: glibc loads and unloads the
// conversion's module then, under a lock of the dynamic loader that a
// ThreadSanitizer build cannot see, so tables built on several threads at
// once (a scan starting while another request's detection runs) would be
// reported as racing. One lock of ours makes the order visible; opening
// and closing take it, the conversions themselves do not.
std::mutex& ConverterLifeMutex();

class Converter {
 public:
  Converter(const char* to, const char* from) {
    std::lock_guard<std::mutex> lock(ConverterLifeMutex());
    cd_ = iconv_open(to, from);
  }
  ~Converter() {
    if (!ok()) return;
    std::lock_guard<std::mutex> lock(ConverterLifeMutex());
    iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all n bytes from the initial shift state; the number of bytes
  // written, or -1 when the input is not whole characters or has no code.
  int Convert(const void* in, size_t n, void* out, size_t cap) {
    if (!ok()) return -1;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* ip = static_cast<char*>(const_cast<void*>(in));
    char* op = static_cast<char*>(out);
    size_t inLeft = n, outLeft = cap;
    if (iconv(cd_, &ip, &inLeft, &op, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
      return -1;
    if (iconv(cd_, nullptr, nullptr, &op, &outLeft) == static_cast<size_t>(-1)) return -1;
    return static_cast<int>(cap - outLeft);
  }

 private:
  iconv_t cd_;
};

// With a converter to UTF-32LE: the one code point the bytes encode, or kNoChar.
inline char32_t DecodeOne(Converter& toUtf32, const void* in, size_t n) {
  uint8_t out[16];
  if (toUtf32.Convert(in, n, out, sizeof out) != 4) return kNoChar;
  return out[0] | out[1] << 8 | out[2] << 16 | static_cast<char32_t>(out[3]) << 24;
}

// With a converter from UTF-32LE: the bytes of cp (up to cap), or -1.
inline int EncodeOne(Converter& fromUtf32, char32_t cp, uint8_t* out, size_t cap) {
  const uint8_t in[4] = {static_cast<uint8_t>(cp), static_cast<uint8_t>(cp >> 8),
                         static_cast<uint8_t>(cp >> 16), static_cast<uint8_t>(cp >> 24)};
  return fromUtf32.Convert(in, 4, out, cap);
}

}  // namespace rdx
