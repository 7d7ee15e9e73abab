// The code of one chunk of a record store: the records of up to kSlots
// consecutive numbers, each one coded as its difference from the record
// before it, word by word.
//
// A chunk is kSegments segments of kSegmentSlots numbers, each coded on its
// own, so that reading a record decodes at most the records before it in
// its segment (a few microseconds), while the chunk shares one allocation.
// A record is read as 32-bit words (the last one padded with zero bytes).
// For each record r[k] with delta d[k] = r[k] - r[k-1] (per word, modulo
// 2^32; before the first record of a segment stand the store's base record,
// the first one it was given, and a zero delta) one op says how d[k] comes
// from d[k-1]:
//
//   00cccccc            RUN: c+1 records, each with the delta of the one before
//   01cccccc            SKIP: c+1 numbers that hold no record
//   10mmmmmm entries    CHANGE: d[k] is d[k-1] with m words changed by the
//                       amounts given
//   11mmmmmm entries    FRESH: d[k] is zero but for m words set as given
//
// m = 63 is followed by a varint of m - 63. Each entry is the varint of the
// word index's gap from the entry before (the first from -1, less 1), then
// the zigzag varint of the amount. So a page that only moves the file
// position on by as much as the page before costs one bit in a RUN byte: a
// segment of form feeds is about 10 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace svc::chunk {

constexpr uint32_t kSlotBits = 10;
constexpr uint32_t kSlots = 1u << kSlotBits;  // numbers one chunk covers
constexpr uint32_t kSegmentBits = 7;
constexpr uint32_t kSegmentSlots = 1u << kSegmentBits;
constexpr uint32_t kSegments = kSlots / kSegmentSlots;

using Words = std::vector<uint32_t>;
// Where each segment's code begins; a segment ends where the next begins,
// the last one coded at the end of the code.
using Starts = std::array<uint32_t, kSegments>;

inline uint32_t SegmentOf(uint32_t slot) { return slot >> kSegmentBits; }

// Where a decoder stands in one segment's code.
struct Cursor {
  size_t pos = 0;          // next op byte
  uint32_t segment = 0;
  uint32_t next = 0;       // slot where the next op (or the rest of this one) begins
  uint32_t pending = 0;    // records (RUN) or slots (SKIP) left of the op in hand
  bool pendingRun = false;
  int32_t slot = -1;       // slot of the record in r; -1 before the first
  Words r, d;              // that record and its delta
  // The words whose delta may be non-zero, so that a step costs the words
  // that move (two or three on most pages), not the whole record.
  std::vector<uint32_t> active;
  std::vector<uint8_t> isActive;

  // To the start of a segment that begins at `start` and whose records are
  // coded from `base`.
  void Rewind(const Words& base, uint32_t segment, size_t start);
  void ClearDelta();
  void Activate(uint32_t word) {
    if (isActive[word] == 0) {
      isActive[word] = 1;
      active.push_back(word);  // never reallocates: Rewind reserved a place for every word
    }
  }
};

// Decodes forward to `target` (in the cursor's segment, not before c.slot);
// `end` is where the segment's code ends. True when that slot holds a
// record, which is then in c.r.
bool Seek(const uint8_t* code, size_t end, uint32_t target, Cursor& c);

constexpr size_t kNoRun = SIZE_MAX;

// The encoder's state after the last record it coded into a chunk.
struct Tail {
  size_t size = 0;         // code bytes
  size_t runAt = kNoRun;   // offset of the last op while it is a RUN that can grow
  uint8_t runByte = 0;     // that op's byte
  uint32_t segment = 0;    // where the last record is
  uint32_t end = 0;        // one past the last slot coded
  Words r, d;              // the last record and its delta

  // An empty chunk whose records are coded from `base`.
  void Reset(const Words& base);
};

// The most bytes Append adds for a record of `words` words at `slot`.
size_t AppendBound(size_t words, const Tail& t, uint32_t slot);

// Codes `record` (t.r.size() words) at `slot` >= t.end after what t
// describes, a new segment coded from `base`. The caller makes room for
// AppendBound bytes first (code.reserve), so that this cannot fail half-way.
void Append(std::vector<uint8_t>& code, Starts& starts, Tail& t, uint32_t slot,
            const uint32_t* record, const Words& base);

}  // namespace svc::chunk
