// One print line being composed: characters already in the output encoding,
// each with its font slot and height, and a mark word per position for the
// attribute and font changes that happen before the character in that slot.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/limits.h"
#include "host/rdx.h"
#include "host/services.h"

// Mark bits; the low four are also the open-attribute flags of `attrs`.
constexpr uint16_t MARK_BOS = 0x0001;   // overstrike begins here
constexpr uint16_t MARK_BUS = 0x0002;   // underscore begins here
constexpr uint16_t MARK_SPS = 0x0004;   // baseline raised from here
constexpr uint16_t MARK_SBS = 0x0008;   // baseline lowered from here
constexpr uint16_t MARK_FONT = 0x0010;  // font changes here
constexpr uint16_t MARK_EOS = 0x0100;   // overstrike ends before here
constexpr uint16_t MARK_EUS = 0x0200;   // underscore ends before here

class LineBuffer;
struct PageState;

// Writing a composed line in runs (line/line_runs.h) reads the slots and
// moves the open rules; it is part of the line's output.
namespace line_runs {
struct RunEnd;
struct RunStyle;
RunEnd WriteRuns(LineBuffer& line, int32_t x, int32_t y, uint16_t end, const RunStyle& style);
void CarryOver(LineBuffer& line, const RunEnd& last);
}  // namespace line_runs

// The search text whose hits are highlighted where a converted page shows
// them. Set for a conversion from the search request; no text: none.
class Highlight {
 public:
  void Set(const uint8_t* text, uint16_t len, uint32_t noCase) {
    text_ = text;
    len_ = len;
    noCase_ = noCase;
  }
  bool On() const { return text_ != nullptr && len_ != 0; }
  // Writes n bytes through the builder, each hit highlighted; leadBytes
  // flags the first bytes of two-byte characters, which a hit never starts
  // inside. Kept out of the line's writers, which run for every line
  // without it.
  [[gnu::noinline]] void Write(DocHandle doc, const int32_t* leadBytes, const uint8_t* p,
                               int32_t n) const;

 private:
  friend struct LineBufferTestAccess;
  const uint8_t* text_ = nullptr;
  uint16_t len_ = 0;
  uint32_t noCase_ = 0;
};

// The state of one line is the buffer's own: the filter composes, writes,
// searches and carries a line over a page start only through the functions
// below. The tests reach the fields through LineBufferTestAccess (in
// tests/harness.h).
class LineBuffer {
  friend struct LineBufferTestAccess;
  friend line_runs::RunEnd line_runs::WriteRuns(LineBuffer& line, int32_t x, int32_t y,
                                                uint16_t end, const line_runs::RunStyle& style);
  friend void line_runs::CarryOver(LineBuffer& line, const line_runs::RunEnd& last);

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

  // `bytes` bytes from `at` set to the repeated eight-byte `pattern`, whose
  // period divides 2 (all stores begin at even offsets). Up to 64 bytes in at
  // most four overlapping stores, without a loop: a line holds a few dozen
  // characters, and a loop of stores would become a call to memset, which
  // costs more than the stores at these lengths.
  static void Pattern(void* at, size_t bytes, uint64_t pattern) {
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
  static void FillBytes(uint8_t* at, size_t n, uint8_t v) {
    Pattern(at, n, v * uint64_t{0x0101010101010101});
  }

  // n entries set to v.
  static void Fill(uint16_t* at, size_t n, uint16_t v) {
    Pattern(at, 2 * n, v * uint64_t{0x0001000100010001});
  }

 public:
  LineBuffer();

  // Takes the handles and a copy of the document's double-byte table.
  void Init(LoggerHandle logger, DocHandle doc);
  void SetCurrentFont(uint16_t slot, uint16_t width, int32_t height, const uint16_t* table);

  void BeginUS();
  void EndUS();
  void BeginOS();
  void EndOS();
  void BeginSUP();
  void BeginSUB();
  void WordUS();
  uint16_t GetAttrs() const { return attrs; }
  void SetAttrs(uint16_t word);
  // Slots composed; a full line holds kLineSlots.
  uint16_t Count() const { return count; }

  // What a page start keeps of the line (open rules and shifts, a pair
  // begun, a character that wrapped onto the page) into the page's state,
  // and the line that page starts with again from it.
  void SaveCarry(PageState& ps) const;
  void RestoreCarry(const PageState& ps);

  // 0 when the line has no room; the character is then not stored.
  int32_t AddSym(uint8_t ch);
  // Inline for what nearly every character is: single-byte text (mode 0) in
  // a line with room, a translation table given and logging off. The rest,
  // and every logged character, goes through AddCharFull.
  int32_t AddChar(uint8_t ch, uint16_t mode, int32_t country) {
    if (mode != 0 || count >= kLineSlots || !CanAddPlain()) return AddCharFull(ch, mode, country);
    AddPlain(ch);
    return 1;
  }
  // AddChar of a mode-0 character, for a line with room once CanAddPlain holds.
  bool CanAddPlain() const { return curXlate != nullptr && !SLogIsOn(logger); }
  void AddPlain(uint8_t ch) {
    const uint8_t c = static_cast<uint8_t>(curXlate[ch]);
    chars[count] = c;
    if (c == 0x20) {
      ++blanks;
      ++trailingBlanks;
    } else {
      trailingBlanks = 0;
    }
    pairCount = 0;
    slotFont[count] = curFont;
    slotHeight[count] = static_cast<uint16_t>(curHeight);
    lineWidth += curWidth;
    ++count;
  }

  // AddPlain for the bytes from p on, while CanAddPlain holds: up to `end`,
  // a byte that `stop` flags or a full line. `each` runs once for every
  // character. Answers where the run stopped. The loop only translates; the
  // slot fonts, heights and counters follow for the whole run, with the
  // same results as one AddPlain a character.
  template <typename Each>
  const uint8_t* AddPlainRun(const uint8_t* p, const uint8_t* end, const uint8_t (&stop)[256],
                             Each each) {
    const uint16_t first = count;
    if (end - p > kLineSlots - first) end = p + (kLineSlots - first);
    uint8_t* const out = chars + first;
    const uint8_t* const stopped = Translate(p, end, out, curXlate, stop, each);
    const auto n = static_cast<uint16_t>(stopped - p);
    if (n == 0) return stopped;
    int32_t trailing = 0;  // blanks at the end of the run
    while (trailing < n && out[n - 1 - trailing] == 0x20) ++trailing;
    blanks += CountBlanks(out, n, kLineSlots - first);
    trailingBlanks = trailing == n ? trailingBlanks + n : trailing;
    Fill(slotFont + first, n, curFont);
    Fill(slotHeight + first, n, static_cast<uint16_t>(curHeight));
    lineWidth += n * curWidth;
    count = static_cast<uint16_t>(first + n);
    pairCount = 0;
    return stopped;
  }
  int32_t AddCharFull(uint8_t ch, uint16_t mode, int32_t country);
  void Clear();

  void Draw(int32_t x, int32_t y);
  // What Draw and Justify both begin with: the head line and the line's
  // text in the log, and, for a line with characters, the text state reset
  // to the first slot's font. False for an empty line.
  bool BeginOutput(const char* head, int32_t a, int32_t b);
  void DrawUnderscore(int32_t from, int32_t y, uint16_t height);
  void DrawOverstrike(int32_t from, int32_t y, uint16_t height);
  void Justify(int32_t pct, int32_t x, int32_t right, int32_t y);

  void SetHighlight(const uint8_t* text, uint16_t len, uint32_t noCase) {
    highlight.Set(text, len, noCase);
  }
  // True when the line holds the text; the line is consumed either way.
  bool Find(const uint8_t* text, uint16_t len, uint32_t noCase);
  // Inline for the common case, no highlight text: one RDX_PTX_Write.
  void WriteText(const uint8_t* p, int32_t n) {
    if (!highlight.On()) {
      RDX_PTX_Write(doc, p, n);
      return;
    }
    highlight.Write(doc, leadBytes, p, n);
  }

 private:
  DocHandle doc;
  LoggerHandle logger;
  int32_t blanks;
  int32_t trailingBlanks;
  uint16_t count;
  uint16_t curFont;
  const uint16_t* curXlate;
  uint16_t curWidth;
  int32_t curHeight;
  uint16_t attrs;
  uint8_t chars[kLineSlots];
  // One entry more than slots: a mark placed while every slot is in use
  // belongs to the end of the line.
  uint16_t marks[kLineSlots + 1];
  uint16_t slotFont[kLineSlots];
  uint16_t slotHeight[kLineSlots];
  Highlight highlight;
  int32_t overstrikeFrom;
  int32_t underscoreFrom;
  int32_t lineWidth;
  int32_t baseShift;
  uint16_t lineMarks;
  int32_t dbcsCopy[kRdxDbcsEntries];
  const int32_t* leadBytes;  // 256 flags from entry 128 of dbcsCopy
  // Double-byte pair state, kept per line so that two open files cannot
  // split each other's pairs.
  uint16_t pairCount;
  uint8_t pairLead;
};
