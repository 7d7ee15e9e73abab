// A glibc iconv converter for one character at a time, as the code page
// tables are built (once per table, then cached), and the 256 bytes of a
// single-byte code at once.
#pragma once

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>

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

  // One call of iconv on what is left of the input, from the state the
  // calls before left: what iconv returns, the pointers moved past what
  // was read and written.
  size_t Step(char** in, size_t* inLeft, char** out, size_t* outLeft) {
    return iconv(cd_, in, inLeft, out, outLeft);
  }
  void Reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

 private:
  iconv_t cd_;
};

// With a converter to UTF-32LE: the one code point the bytes encode, or kNoChar.
inline char32_t DecodeOne(Converter& toUtf32, const void* in, size_t n) {
  uint8_t out[16];
  if (toUtf32.Convert(in, n, out, sizeof out) != 4) return kNoChar;
  return out[0] | out[1] << 8 | out[2] << 16 | static_cast<char32_t>(out[3]) << 24;
}

// With a converter to UTF-32LE from a code without lead bytes or shift
// states: the code point of each of the 256 bytes alone, or kNoChar, as
// DecodeOne gives them, in one pass (resumed after each byte without a
// code) rather than three calls of iconv a byte. False when the pass does
// not give one code point a byte: the caller decodes byte by byte then.
inline bool DecodeAllBytes(Converter& toUtf32, std::array<char32_t, 256>* chars) {
  if (!toUtf32.ok()) return false;
  std::array<uint8_t, 256> bytes;
  for (size_t b = 0; b < 256; ++b) bytes[b] = static_cast<uint8_t>(b);
  std::array<uint8_t, 4 * 256> wide;
  size_t at = 0;
  while (at < 256) {
    toUtf32.Reset();
    char* in = reinterpret_cast<char*>(bytes.data() + at);
    char* out = reinterpret_cast<char*>(wide.data());
    size_t inLeft = 256 - at, outLeft = wide.size();
    errno = 0;
    const bool stopped = toUtf32.Step(&in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1);
    const size_t read = 256 - at - inLeft, written = wide.size() - outLeft;
    if (written != 4 * read || (stopped && errno != EILSEQ && errno != EINVAL)) return false;
    for (size_t k = 0; k < read; ++k) {
      const uint8_t* u = wide.data() + 4 * k;
      (*chars)[at + k] = u[0] | u[1] << 8 | u[2] << 16 | static_cast<char32_t>(u[3]) << 24;
    }
    at += read;
    if (stopped) (*chars)[at++] = kNoChar;
  }
  return true;
}

// The byte of each code point that one byte alone decodes to and no other
// does, in a code without lead bytes or shift states: what iconv encodes
// it to (the tests hold every output encoding to that), found without
// three calls of iconv a character.
class ByteOfChar {
 public:
  // False, and nothing found, when the code cannot be decoded in one pass.
  bool Build(const char* encoding) {
    size_ = 0;
    Converter toUtf32("UTF-32LE", encoding);
    std::array<char32_t, 256> chars;
    if (!DecodeAllBytes(toUtf32, &chars)) return false;
    for (size_t b = 0; b < 256; ++b)
      if (chars[b] != kNoChar) pairs_[size_++] = {chars[b], static_cast<uint8_t>(b)};
    std::sort(pairs_.begin(), pairs_.begin() + static_cast<std::ptrdiff_t>(size_));
    // A code point of two bytes is left to iconv, which picks one.
    size_t kept = 0;
    for (size_t k = 0; k < size_; ++k) {
      const bool twin = (k > 0 && pairs_[k - 1].first == pairs_[k].first) ||
                        (k + 1 < size_ && pairs_[k + 1].first == pairs_[k].first);
      if (!twin) pairs_[kept++] = pairs_[k];
    }
    size_ = kept;
    return true;
  }
  // The byte, or -1.
  int Find(char32_t ch) const {
    const auto end = pairs_.begin() + static_cast<std::ptrdiff_t>(size_);
    const auto it = std::lower_bound(pairs_.begin(), end, std::pair<char32_t, uint8_t>{ch, 0});
    return it != end && it->first == ch ? it->second : -1;
  }

 private:
  std::array<std::pair<char32_t, uint8_t>, 256> pairs_;
  size_t size_ = 0;
};

// With a converter from UTF-32LE: the bytes of cp (up to cap), or -1.
inline int EncodeOne(Converter& fromUtf32, char32_t cp, uint8_t* out, size_t cap) {
  const uint8_t in[4] = {static_cast<uint8_t>(cp), static_cast<uint8_t>(cp >> 8),
                         static_cast<uint8_t>(cp >> 16), static_cast<uint8_t>(cp >> 24)};
  return fromUtf32.Convert(in, 4, out, cap);
}

}  // namespace rdx
