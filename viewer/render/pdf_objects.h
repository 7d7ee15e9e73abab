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

// Compresses content streams (zlib format, as FlateDecode reads it) at
// libdeflate's fastest level. One a thread, kept from page to page.
class StreamCompressor {
 public:
  StreamCompressor();
  ~StreamCompressor();
  StreamCompressor(const StreamCompressor&) = delete;
  StreamCompressor& operator=(const StreamCompressor&) = delete;

  // The most bytes Compress writes for n.
  size_t Bound(size_t n) const;
  // Compresses n bytes into out (room for Bound(n)); answers the size, or
  // 0 when memory failed.
  size_t Compress(const char* data, size_t n, char* out);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Appends UTF-16BE of UTF-8 text (surrogate pairs beyond the Basic
// Multilingual Plane; malformed bytes become U+FFFD).
void AppendUtf16Be(std::string& out, std::string_view utf8);

// "D:YYYYMMDDHHmmSSZ" of seconds since the epoch, in UTC.
std::string PdfDate(int64_t seconds);

// Where each object of a file lies, in a byte or three an object, for the
// cross-reference table at the end. An object written after every lower
// number was reserved (a page's objects, as the pages come) is kept as its
// distance from the one before in the file, in base-128 digits (7 bits a
// byte, the high bit set on all but the last); each full chunk of them is
// deflated, which makes pages alike (empty ones) cost next to nothing. One
// written later than a higher number (what the document's end fills in:
// fonts, page-tree nodes, the catalog) leaves a 0 there and is kept apart,
// in runs of rising numbers: each as the distances of its number and its
// offset from the one before (later objects lie further on in the file).
class ObjectOffsets {
 public:
  ObjectOffsets();
  ~ObjectOffsets();
  ObjectOffsets(const ObjectOffsets&) = delete;
  ObjectOffsets& operator=(const ObjectOffsets&) = delete;

  uint32_t Reserve() { return ++count_; }
  uint32_t count() const { return count_; }
  void Set(uint32_t object, uint64_t offset);
  // Calls visit(offset) for every reserved object in the order of their
  // numbers; false when one was never written (visited with offset 0).
  template <typename Visit>
  bool ForEach(Visit visit) const;
  // What the offsets take in memory, allocated.
  size_t RetainedBytes() const;

  static constexpr size_t kChunk = 1 << 16;

 private:
  // A full chunk: deflated, or its kChunk bytes as they were when that
  // was no smaller.
  struct Packed {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t size;
  };
  void Put(uint8_t byte) {
    if (used_ == kChunk) Pack();
    open_[used_++] = byte;
  }
  void PutNumber(uint64_t v) {
    for (; v >= 0x80; v >>= 7) Put(static_cast<uint8_t>(v | 0x80));
    Put(static_cast<uint8_t>(v));
  }
  void Pack();
  // The bytes of chunk n (the open one after the packed ones), unpacked
  // into scratch (kChunk bytes) when packed; zeros when that fails.
  const uint8_t* Chunk(size_t n, uint8_t* scratch) const;

  std::vector<Packed> packed_;
  std::unique_ptr<uint8_t[]> open_;  // the chunk being filled
  size_t used_ = 0;                  // its bytes
  uint32_t count_ = 0;  // objects reserved
  uint32_t next_ = 1;   // the lowest number not in the chunks
  uint64_t last_ = 0;   // offset of the last object in them
  // The objects written late.
  struct Run {
    size_t at;        // its second entry in lateBytes_
    uint32_t object;  // its first
    uint64_t offset;
    uint32_t count;
  };
  void SetLate(uint32_t object, uint64_t offset);
  static uint64_t NumberAt(const std::vector<uint8_t>& bytes, size_t* at) {
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      const uint8_t byte = bytes[(*at)++];
      v |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if (byte < 0x80) return v;
    }
  }
  std::vector<uint8_t> lateBytes_;
  std::vector<Run> runs_;
  uint32_t lateObject_ = 0;  // the last one
  uint64_t lateOffset_ = 0;
};

template <typename Visit>
bool ObjectOffsets::ForEach(Visit visit) const {
  std::unique_ptr<uint8_t[]> scratch(new uint8_t[kChunk]);
  // Each run from its first entry on: the objects asked for rise, and so
  // do each run's.
  std::vector<Run> heads = runs_;
  bool whole = true;
  size_t chunk = 0, at = 0;
  const uint8_t* bytes = Chunk(0, scratch.get());
  uint64_t offset = 0;
  for (uint32_t object = 1; object <= count_; ++object) {
    uint64_t distance = 0;
    if (object < next_) {
      for (int shift = 0;; shift += 7) {
        if (at == kChunk) {
          bytes = Chunk(++chunk, scratch.get());
          at = 0;
        }
        const uint8_t byte = bytes[at++];
        distance |= static_cast<uint64_t>(byte & 0x7F) << shift;
        if (byte < 0x80) break;
      }
    }
    if (distance != 0) {
      offset += distance;
      visit(offset);
      continue;
    }
    bool found = false;
    for (Run& run : heads) {
      while (run.count > 0 && run.object <= object) {
        if (run.object == object && !found) {
          visit(run.offset);
          found = true;
        }
        if (--run.count > 0) {
          run.object += static_cast<uint32_t>(NumberAt(lateBytes_, &run.at));
          run.offset += NumberAt(lateBytes_, &run.at);
        }
      }
    }
    if (!found) {
      whole = false;
      visit(uint64_t{0});
    }
  }
  return whole;
}

// The file: objects numbered from 1 as they are reserved, each written
// once, in any order, between Begin and End; the output buffered and handed
// to the sink in large pieces. After the sink fails, nothing more is
// written and failed() tells.
class PdfFile {
 public:
  // A classic cross-reference table writes offsets in ten digits: from
  // this many bytes on, Finish writes a cross-reference stream instead.
  static constexpr uint64_t kClassicLimit = 10'000'000'000;
  explicit PdfFile(ByteSink sink, uint64_t classicLimit = kClassicLimit);

  // Writes the header; call first.
  void Header();
  uint32_t Reserve() { return offsets_.Reserve(); }
  // The objects reserved so far.
  uint32_t objects() const { return offsets_.count(); }
  // The body of the object goes into out() between these.
  PdfBuffer& Begin(uint32_t object);
  void End();
  // A whole stream object: its dictionary entries (without << >>, Length
  // added), then the data.
  void Stream(uint32_t object, std::string_view entries, std::string_view data);

  // The cross-reference table and trailer (or, for a file of
  // classicLimit bytes and more, a cross-reference stream), with an
  // identifier made from the file's layout; false when the output failed
  // or a reserved object was never written. `trailer` holds the entries
  // after /Size (/Root, /Info).
  bool Finish(std::string_view trailer);
  // What the file keeps of the objects written so far, allocated bytes.
  size_t RetainedBytes() const { return offsets_.RetainedBytes(); }

  PdfBuffer& out() { return out_; }
  bool failed() const { return failed_; }
  // Hands buffered bytes to the sink once enough have gathered.
  void FlushIfFull() {
    if (out_.size() >= kFlushSize) Flush();
  }
  void Flush();

 private:
  static constexpr size_t kFlushSize = 1 << 16;

  bool FinishWithStream(std::string_view trailer);
  // The identifier of the file: a hash of its offsets, the trailer's
  // entries and where the cross-reference section starts.
  static std::string Identifier(uint64_t hash, std::string_view trailer, uint64_t start);

  ByteSink sink_;
  uint64_t classicLimit_;
  PdfBuffer out_;
  uint64_t flushed_ = 0;  // bytes handed to the sink
  ObjectOffsets offsets_;
  bool failed_ = false;
};

}  // namespace scsrender
