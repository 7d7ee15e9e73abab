// The composed text of one line: a byte per slot in the output encoding,
// the font slot and height each character was added in, and the counts a
// justification measures by (blanks, trailing blanks, the width added).
// Characters are added in the current font, which the font selection sets.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/limits.h"

struct PageState;

namespace line_fill {

// `bytes` bytes from `at` set to the repeated eight-byte `pattern`, whose
// period divides 2 (all stores begin at even offsets). Up to 64 bytes in at
// most four overlapping stores, without a loop: a line holds a few dozen
// characters, and a loop of stores would become a call to memset, which
// costs more than the stores at these lengths.
inline void Pattern(void* at, size_t bytes, uint64_t pattern) {
  auto* p = static_cast<uint8_t*>(at);
  if (bytes >= 16) {
    const uint64_t sixteen[2] = {pattern, pattern};
    if (bytes > 64) {
      for (size_t k = 0; k + 16 < bytes; k += 16) std::memcpy(p + k, sixteen, sizeof sixteen);
    } else if (bytes > 32) {
      std::memcpy(p + 16, sixteen, sizeof sixteen);
      std::memcpy(p + bytes - 32, sixteen, sizeof sixteen);
    }
    std::memcpy(p, sixteen, sizeof sixteen);
    std::memcpy(p + bytes - 16, sixteen, sizeof sixteen);
  } else if (bytes >= 8) {
    std::memcpy(p, &pattern, 8);
    std::memcpy(p + bytes - 8, &pattern, 8);
  } else if (bytes >= 4) {
    std::memcpy(p, &pattern, 4);
    std::memcpy(p + bytes - 4, &pattern, 4);
  } else if (bytes >= 2) {
    std::memcpy(p, &pattern, 2);
    std::memcpy(p + bytes - 2, &pattern, 2);
  } else if (bytes == 1) {
    *p = static_cast<uint8_t>(pattern);
  }
}

// n bytes set to v.
inline void FillBytes(uint8_t* at, size_t n, uint8_t v) {
  Pattern(at, n, v * uint64_t{0x0101010101010101});
}

// n entries set to v.
inline void Fill(uint16_t* at, size_t n, uint16_t v) {
  Pattern(at, 2 * n, v * uint64_t{0x0001000100010001});
}

}  // namespace line_fill

class LineCells {
  friend struct LineBufferTestAccess;

  // The loops of AddPlainRun, which runs for nearly every character: plain
  // loops at our optimisation level are neither vectorised nor, inlined into
  // the dispatcher, kept in registers.

  // The translating loop, on its own so that its six values stay in registers
  // across `each`.
  template <typename Each>
  [[gnu::noinline]] static const uint8_t* Translate(const uint8_t* p, const uint8_t* end,
                                                    uint8_t* out, const uint16_t* xlate,
                                                    const uint8_t (&stop)[256], Each each) {
    // The byte is translated before `each`, which touches no slot, so that
    // it is read once.
    for (; p != end; ++p, ++out) {
      const uint8_t b = *p;
      if (stop[b] != 0) break;
      *out = static_cast<uint8_t>(xlate[b]);
      each();
    }
    return p;
  }

  // Blanks (0x20) among n bytes, eight at a time; `room` bytes from `at`
  // may be read (at least n). Bytes short of eight are counted from one load
  // of eight, the bytes outside them masked out: the eight from `at` when
  // there is room for them, else the last eight, which overlap the words
  // counted before.
  static int32_t CountBlanks(const uint8_t* at, size_t n, size_t room) {
    constexpr uint64_t kOnes = 0x0101010101010101;
    constexpr uint64_t kHigh = 0x80 * kOnes;
    // Bit 7 of each byte of x that is a blank.
    const auto blankFlags = [](uint64_t x) {
      x ^= 0x20 * kOnes;  // a blank is now a zero byte
      return ~((((x & 0x7F * kOnes) + 0x7F * kOnes) | x)) & kHigh;
    };
    const auto count = [](uint64_t flags) {
      return static_cast<int32_t>(((flags >> 7) * kOnes) >> 56);
    };
    const auto load = [](const uint8_t* from) {
      uint64_t x;
      std::memcpy(&x, from, sizeof x);
      return x;
    };
    int32_t blanks = 0;
    size_t k = 0;
    for (; k + 8 <= n; k += 8) blanks += count(blankFlags(load(at + k)));
    const size_t rest = n - k;
    if (rest == 0) return blanks;
    if constexpr (std::endian::native == std::endian::little) {
      // The first bytes of a load are its low ones.
      if (n >= 8) return blanks + count(blankFlags(load(at + n - 8)) >> (8 * (8 - rest)));
      if (room >= 8) return count(blankFlags(load(at)) & (~uint64_t{0} >> (8 * (8 - n))));
    }
    for (; k < n; ++k) blanks += at[k] == 0x20;
    return blanks;
  }

 public:
  static constexpr uint8_t kBlank = 0x20;
  // Stored for a character when no translation table has been given yet: its
  // high byte fills the first slot of a pair, its low byte every other slot.
  static constexpr uint16_t kNoTableEntry = 0x2020;

  LineCells();

  // The font the next characters are added in.
  void SetFont(uint16_t slot, uint16_t width, int32_t height, const uint16_t* table) {
    curFont = slot;
    curWidth = width;
    curHeight = height;
    curXlate = table;
  }
  bool HasTable() const { return curXlate != nullptr; }
  // The current table's entry, or kNoTableEntry without a table. Every table
  // has kRdxXlateEntries (65536) entries: any 16-bit index is inside it.
  uint16_t Lookup(uint16_t index) const {
    return curXlate != nullptr ? curXlate[index] : kNoTableEntry;
  }
  uint16_t FontWidth() const { return curWidth; }

  // Slots composed; a full line holds kLineSlots.
  uint16_t Count() const { return count; }
  bool HasRoom(int slots) const { return count + slots <= kLineSlots; }
  const uint8_t* Text() const { return chars; }
  uint8_t At(uint16_t i) const { return chars[i]; }
  uint16_t FontAt(uint16_t i) const { return slotFont[i]; }
  uint16_t HeightAt(uint16_t i) const { return slotHeight[i]; }
  int32_t Blanks() const { return blanks; }
  int32_t TrailingBlanks() const { return trailingBlanks; }
  // The sum of the widths the characters were added with.
  int32_t Width() const { return lineWidth; }

  // A translated character in one slot; a blank counts as one between words
  // until something else follows it.
  void AddByte(uint8_t c) {
    chars[count] = c;
    if (c == kBlank) {
      ++blanks;
      ++trailingBlanks;
    } else {
      trailingBlanks = 0;
    }
    TakeFont();
    ++count;
  }
  // A character of the current table in one slot, for a line with room and a table.
  void AddPlain(uint8_t ch) { AddByte(static_cast<uint8_t>(curXlate[ch])); }
  // A character in two slots (a double-byte character, an expanded ligature);
  // neither half counts as a blank. The font is that of its first slot.
  void AddTwo(uint8_t first, uint8_t second) {
    chars[count] = first;
    chars[count + 1] = second;
    trailingBlanks = 0;
    TakeFont();
    count = static_cast<uint16_t>(count + 2);
  }
  // The first byte of a pair: it takes a character's width and the font of
  // the slot the pair fills, which the second byte then stores.
  void AddLeadByte() {
    trailingBlanks = 0;
    TakeFont();
  }
  // A symbol, stored as given. A symbol blank is never trailing (a required
  // space stays), but any other symbol ends the trailing blanks: a justified
  // line must not drop it together with them.
  void AddSymbol(uint8_t ch) {
    chars[count] = ch;
    TakeFont();
    if (ch == kBlank)
      ++blanks;
    else
      trailingBlanks = 0;
    ++count;
  }

  // AddPlain for the bytes from p on, for a line with a table: up to `end`,
  // a byte that `stop` flags or a full line. `each` runs once for every
  // character, `added` once after them when there was one. Answers where
  // the run stopped. The loop only translates; the slot fonts, heights and
  // counters follow for the whole run, with the same results as one
  // AddPlain a character.
  template <typename Each, typename Added>
  const uint8_t* AddPlainRun(const uint8_t* p, const uint8_t* end, const uint8_t (&stop)[256],
                             Each each, Added added) {
    const uint16_t first = count;
    if (end - p > kLineSlots - first) end = p + (kLineSlots - first);
    uint8_t* const out = chars + first;
    const uint8_t* const stopped = Translate(p, end, out, curXlate, stop, each);
    const auto n = static_cast<uint16_t>(stopped - p);
    if (n == 0) return stopped;
    int32_t trailing = 0;  // blanks at the end of the run
    while (trailing < n && out[n - 1 - trailing] == kBlank) ++trailing;
    blanks += CountBlanks(out, n, kLineSlots - first);
    trailingBlanks = trailing == n ? trailingBlanks + n : trailing;
    line_fill::Fill(slotFont + first, n, curFont);
    line_fill::Fill(slotHeight + first, n, static_cast<uint16_t>(curHeight));
    lineWidth += n * curWidth;
    count = static_cast<uint16_t>(first + n);
    added();
    return stopped;
  }

  // Only the slots in use are reset: characters are stored below `count`,
  // so the rest already holds blanks. The current font stays.
  void Clear() {
    line_fill::FillBytes(chars, count, kBlank);
    count = 0;
    blanks = 0;
    trailingBlanks = 0;
    lineWidth = 0;
  }

  // What a page start keeps of the line's text, and the line it starts
  // with again.
  void SaveCarry(PageState& ps) const;
  void RestoreCarry(const PageState& ps);

 private:
  void TakeFont() {
    slotFont[count] = curFont;
    slotHeight[count] = static_cast<uint16_t>(curHeight);
    lineWidth += curWidth;
  }

  int32_t blanks;
  int32_t trailingBlanks;
  int32_t lineWidth;
  uint16_t count;
  uint16_t curFont;
  const uint16_t* curXlate;
  uint16_t curWidth;
  int32_t curHeight;
  uint8_t chars[kLineSlots];
  uint16_t slotFont[kLineSlots];
  uint16_t slotHeight[kLineSlots];
};
