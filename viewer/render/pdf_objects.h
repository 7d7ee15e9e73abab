// The bytes of a PDF: a growing buffer with numbers, names and strings in
// the forms PDF reads, and the file around the objects (header, offsets,
// the classic cross-reference table and the trailer).
//
// Numbers are written by hand, not by printf: printf follows the locale
// (a decimal comma would break the file) and is slow. A real number keeps at
// most the decimals asked for, without trailing zeros, so that the same
// value always gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/render/render.h"

namespace scsrender {

class PdfBuffer {
 public:
  PdfBuffer() = default;
  PdfBuffer(const PdfBuffer&) = delete;
  PdfBuffer& operator=(const PdfBuffer&) = delete;

  const char* data() const { return data_.get(); }
  size_t size() const { return size_; }
  std::string_view view() const { return {data_.get(), size_}; }
  // Empties the buffer and keeps its capacity.
  void Clear() { size_ = 0; }

  // Room for n more bytes: write them from the pointer answered, then
  // Commit the pointer past the last byte written.
  char* Reserve(size_t n) {
    if (capacity_ - size_ < n) Grow(n);
    return data_.get() + size_;
  }
  void Commit(char* end) { size_ = static_cast<size_t>(end - data_.get()); }

  PdfBuffer& Raw(std::string_view s) {
    char* p = Reserve(s.size());
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    size_ += s.size();
    return *this;
  }
  PdfBuffer& Char(char c) {
    *Reserve(1) = c;
    ++size_;
    return *this;
  }
  PdfBuffer& Int(int64_t v) {
    Commit(WriteInt(Reserve(kMaxNumber), v));
    return *this;
  }
  // v with at most `decimals` (0 to 6) decimals.
  PdfBuffer& Real(double v, int decimals) {
    Commit(WriteReal(Reserve(kMaxNumber), v, decimals));
    return *this;
  }
  // "N 0 R"
  PdfBuffer& Ref(uint32_t object) { return Int(object).Raw(" 0 R"); }
  // A literal string: ( ) \ and CR escaped (a bare CR would be read as LF).
  PdfBuffer& Literal(std::string_view bytes);
  // A text string from UTF-8: literal when ASCII, else UTF-16BE with its
  // byte-order mark, in hex.
  PdfBuffer& TextString(std::string_view utf8);
  // <...>, two hex digits a byte.
  PdfBuffer& Hex(std::string_view bytes);

  // The longest number Int or Real writes.
  static constexpr size_t kMaxNumber = 32;
  // Writers for hot loops that reserved room themselves; they answer the
  // end of what they wrote.
  static char* WriteInt(char* p, int64_t v);
  static char* WriteReal(char* p, double v, int decimals);

 private:
  void Grow(size_t n);

  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// v scaled by 10^decimals and rounded half away from zero, the same on
// every machine; larger magnitudes than any coordinate of ours are clamped.
inline int64_t ScaledForPdf(double v, int decimals) {
  constexpr double kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
  constexpr double kLargest = 1e12;
  v = (v < -kLargest ? -kLargest : v > kLargest ? kLargest : v) * kPowersOfTen[decimals];
  return static_cast<int64_t>(v < 0 ? v - 0.5 : v + 0.5);
}
// The value Real writes with `decimals` decimals, as a reader reads it
// back; writers that track positions from written numbers use it.
inline double RoundedTo(double v, int decimals) {
  constexpr double kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
  return static_cast<double>(ScaledForPdf(v, decimals)) / kPowersOfTen[decimals];
}

// Appends UTF-16BE of UTF-8 text (surrogate pairs beyond the Basic
// Multilingual Plane; malformed bytes become U+FFFD).
void AppendUtf16Be(std::string& out, std::string_view utf8);

// "D:YYYYMMDDHHmmSSZ" of seconds since the epoch, in UTC.
std::string PdfDate(int64_t seconds);

// The file: objects numbered from 1 as they are reserved, each written
// once, in any order, between Begin and End; the output buffered and handed
// to the sink in large pieces. After the sink fails, nothing more is
// written and failed() tells.
class PdfFile {
 public:
  explicit PdfFile(ByteSink sink);

  // Writes the header; call first.
  void Header();
  uint32_t Reserve() {
    offsets_.push_back(kUnwritten);
    return static_cast<uint32_t>(offsets_.size());
  }
  // The body of the object goes into out() between these.
  PdfBuffer& Begin(uint32_t object);
  void End();
  // A whole stream object: its dictionary entries (without << >>, Length
  // added), then the data.
  void Stream(uint32_t object, std::string_view entries, std::string_view data);

  // The cross-reference table and trailer, with an identifier made from
  // the file's layout; every reserved object must have been written.
  // `trailer` holds the entries after /Size (/Root, /Info).
  bool Finish(std::string_view trailer);

  PdfBuffer& out() { return out_; }
  bool failed() const { return failed_; }
  // Hands buffered bytes to the sink once enough have gathered.
  void FlushIfFull() {
    if (out_.size() >= kFlushSize) Flush();
  }
  void Flush();

 private:
  static constexpr uint64_t kUnwritten = ~uint64_t{0};
  static constexpr size_t kFlushSize = 1 << 16;

  ByteSink sink_;
  PdfBuffer out_;
  uint64_t flushed_ = 0;  // bytes handed to the sink
  std::vector<uint64_t> offsets_;
  bool failed_ = false;
};

}  // namespace scsrender
