#include "viewer/services/chunk_code.h"

#include <algorithm>

namespace svc::chunk {

namespace {

constexpr uint8_t kRun = 0x00;
constexpr uint8_t kSkip = 0x40;
constexpr uint8_t kChange = 0x80;
constexpr uint8_t kFresh = 0xC0;
constexpr uint8_t kKindMask = 0xC0;
constexpr uint8_t kCountMask = 0x3F;  // RUN and SKIP: count - 1; CHANGE and FRESH: m
constexpr uint32_t kMaxRun = kCountMask + 1u;
constexpr uint32_t kInlineEntries = kCountMask;  // m from here on continues in a varint
constexpr size_t kMaxVarint = 5;                  // bytes of a 32-bit varint

// Zigzag: small amounts of either sign become small unsigned numbers
// (0, -1, 1, -2 are 0, 1, 2, 3).
uint32_t Zig(uint32_t v) { return (v << 1) ^ static_cast<uint32_t>(static_cast<int32_t>(v) >> 31); }
uint32_t Unzig(uint32_t z) { return (z >> 1) ^ (0u - (z & 1u)); }

size_t VarintLength(uint32_t v) {
  size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

void PutVarint(std::vector<uint8_t>& code, uint32_t v) {
  while (v >= 0x80) {
    code.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  code.push_back(static_cast<uint8_t>(v));
}

// False at the end of the code or on a varint that runs past it.
bool GetVarint(const uint8_t* code, size_t size, size_t& pos, uint32_t& v) {
  v = 0;
  for (int shift = 0; shift < 35; shift += 7) {
    if (pos >= size) return false;
    const uint8_t b = code[pos++];
    v |= static_cast<uint32_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

size_t HeadLength(uint32_t m) { return 1 + (m >= kInlineEntries ? VarintLength(m - kInlineEntries) : 0); }

void PutHead(std::vector<uint8_t>& code, uint8_t kind, uint32_t m) {
  code.push_back(static_cast<uint8_t>(kind | std::min(m, kInlineEntries)));
  if (m >= kInlineEntries) PutVarint(code, m - kInlineEntries);
}

// Reads the entries of a CHANGE or FRESH op into c.d; false on broken code.
bool ReadEntries(const uint8_t* code, size_t size, uint8_t op, Cursor& c) {
  uint32_t m = op & kCountMask;
  if (m == kInlineEntries) {
    uint32_t more = 0;
    if (!GetVarint(code, size, c.pos, more)) return false;
    m += more;
  }
  const bool fresh = (op & kKindMask) == kFresh;
  if (fresh) c.ClearDelta();
  size_t index = 0;
  for (uint32_t k = 0; k < m; ++k) {
    uint32_t gap = 0, amount = 0;
    if (!GetVarint(code, size, c.pos, gap) || !GetVarint(code, size, c.pos, amount)) return false;
    index += gap;
    if (index >= c.d.size()) return false;
    if (fresh)
      c.d[index] = Unzig(amount);
    else
      c.d[index] += Unzig(amount);
    c.Activate(static_cast<uint32_t>(index));
    ++index;
  }
  return true;
}

}  // namespace

void Cursor::Rewind(const Words& base, uint32_t segment_, size_t start) {
  pos = start;
  segment = segment_;
  next = segment_ << kSegmentBits;
  pending = 0;
  pendingRun = false;
  slot = -1;
  r = base;
  if (d.size() != base.size()) {
    d.assign(base.size(), 0u);
    isActive.assign(base.size(), 0);
    active.clear();
    active.reserve(base.size());
  } else {
    ClearDelta();
  }
}

void Cursor::ClearDelta() {
  for (uint32_t word : active) {
    d[word] = 0;
    isActive[word] = 0;
  }
  active.clear();
}

bool Seek(const uint8_t* code, size_t end, uint32_t target, Cursor& c) {
  while (c.next <= target) {
    if (c.pending != 0) {
      const uint32_t n = std::min(c.pending, target - c.next + 1);
      if (c.pendingRun) {
        // n records of the same delta at once: a run of form feeds is
        // skipped over in one pass.
        for (uint32_t word : c.active) c.r[word] += n * c.d[word];
        c.slot = static_cast<int32_t>(c.next + n - 1);
      }
      c.next += n;
      c.pending -= n;
      continue;
    }
    if (c.pos >= end) return false;  // past the last record of the segment
    const uint8_t op = code[c.pos++];
    switch (op & kKindMask) {
      case kRun:
      case kSkip:
        c.pending = (op & kCountMask) + 1u;
        c.pendingRun = (op & kKindMask) == kRun;
        break;
      default:
        if (!ReadEntries(code, end, op, c)) {
          c.pos = end;
          return false;
        }
        for (uint32_t word : c.active) c.r[word] += c.d[word];
        c.slot = static_cast<int32_t>(c.next);
        ++c.next;
        break;
    }
  }
  return c.slot == static_cast<int32_t>(target);
}

void Tail::Reset(const Words& base) {
  size = 0;
  runAt = kNoRun;
  runByte = 0;
  segment = 0;
  end = 0;
  r = base;
  d.assign(base.size(), 0u);
}

size_t AppendBound(size_t words, const Tail& t, uint32_t slot) {
  const size_t skips = (slot - t.end + kMaxRun - 1) / kMaxRun;
  return skips + 1 + kMaxVarint + words * 2 * kMaxVarint;
}

void Append(std::vector<uint8_t>& code, Starts& starts, Tail& t, uint32_t slot,
            const uint32_t* record, const Words& base) {
  const size_t words = t.r.size();
  const uint32_t segment = SegmentOf(slot);
  if (segment != t.segment) {
    // The segments up to this one begin here (those between stay empty).
    for (uint32_t s = t.segment + 1; s <= segment; ++s) starts[s] = static_cast<uint32_t>(code.size());
    std::copy(base.begin(), base.end(), t.r.begin());
    std::fill(t.d.begin(), t.d.end(), 0u);
    t.runAt = kNoRun;
    t.segment = segment;
    t.end = segment << kSegmentBits;
  }
  for (uint32_t gap = slot - t.end; gap > 0;) {
    const uint32_t n = std::min(gap, kMaxRun);
    code.push_back(static_cast<uint8_t>(kSkip | (n - 1)));
    gap -= n;
    t.runAt = kNoRun;
  }

  // Most records move on by the delta of the one before (a page as long as
  // the page before): one pass without branches finds that, and the record
  // joins the run without being costed word by word.
  uint32_t moved = 0;
  size_t w = 0;
  // Eight words a step: a loop of known count, which the compiler vectorises.
  for (; w + 8 <= words; w += 8)
    for (size_t k = w; k < w + 8; ++k) moved |= (record[k] - t.r[k]) ^ t.d[k];
  for (; w < words; ++w) moved |= (record[w] - t.r[w]) ^ t.d[w];

  // What the record costs as a CHANGE and as a FRESH op.
  uint32_t changes = 0, nonzero = 0;
  size_t changeBytes = 0, freshBytes = 0;
  size_t lastChange = SIZE_MAX, lastNonzero = SIZE_MAX;  // so that the first gap is the index
  for (size_t i = 0; moved != 0 && i < words; ++i) {
    const uint32_t delta = record[i] - t.r[i];
    if (delta != t.d[i]) {
      ++changes;
      changeBytes += VarintLength(static_cast<uint32_t>(i - lastChange - 1)) +
                     VarintLength(Zig(delta - t.d[i]));
      lastChange = i;
    }
    if (delta != 0) {
      ++nonzero;
      freshBytes += VarintLength(static_cast<uint32_t>(i - lastNonzero - 1)) +
                    VarintLength(Zig(delta));
      lastNonzero = i;
    }
  }

  if (changes == 0) {
    if (t.runAt != kNoRun && (t.runByte & kCountMask) + 1u < kMaxRun) {
      code[t.runAt] = ++t.runByte;
    } else {
      t.runAt = code.size();
      t.runByte = kRun;
      code.push_back(kRun);
    }
  } else {
    const bool fresh = freshBytes + HeadLength(nonzero) < changeBytes + HeadLength(changes);
    PutHead(code, fresh ? kFresh : kChange, fresh ? nonzero : changes);
    size_t last = SIZE_MAX;
    for (size_t i = 0; i < words; ++i) {
      const uint32_t delta = record[i] - t.r[i];
      const bool entry = fresh ? delta != 0 : delta != t.d[i];
      if (!entry) continue;
      PutVarint(code, static_cast<uint32_t>(i - last - 1));
      PutVarint(code, Zig(fresh ? delta : delta - t.d[i]));
      last = i;
    }
    t.runAt = kNoRun;
    for (size_t i = 0; i < words; ++i) t.d[i] = record[i] - t.r[i];
  }
  std::copy(record, record + words, t.r.begin());
  t.end = slot + 1;
  t.size = code.size();
}

}  // namespace svc::chunk
