// The marks of one line: a word per slot for the attribute and font changes
// that happen before the character in that slot, what the line holds of
// them at all, and the attributes open now.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/limits.h"
#include "line/line_cells.h"

// Mark bits; the low four are also the open-attribute flags.
constexpr uint16_t MARK_BOS = 0x0001;   // overstrike begins here
constexpr uint16_t MARK_BUS = 0x0002;   // underscore begins here
constexpr uint16_t MARK_SPS = 0x0004;   // baseline raised from here
constexpr uint16_t MARK_SBS = 0x0008;   // baseline lowered from here
constexpr uint16_t MARK_FONT = 0x0010;  // font changes here
constexpr uint16_t MARK_EOS = 0x0100;   // overstrike ends before here
constexpr uint16_t MARK_EUS = 0x0200;   // underscore ends before here

struct PageState;

class LineMarks {
  friend struct LineBufferTestAccess;

 public:
  LineMarks() : marks{}, lineMarks(0), attrs(0) {}

  // An attribute opened before slot `at`.
  void Begin(uint16_t at, uint16_t bit) {
    marks[at] |= bit;
    lineMarks |= bit;
    attrs |= bit;
  }
  // The attribute `open` closed before slot `at` with the mark `end`; an end
  // before the first character closes nothing on this line.
  void End(uint16_t at, uint16_t end, uint16_t open) {
    if (at != 0) marks[at] |= end;
    lineMarks |= end;
    attrs &= static_cast<uint16_t>(~open);
  }
  // A font change before slot `at`; before the first character the font of
  // slot 0 is simply the current one.
  void FontChange(uint16_t at) {
    if (at == 0) return;
    marks[at] |= MARK_FONT;
    lineMarks |= MARK_FONT;
  }
  // An underscore of the slots from `from` to before `to`, the attributes
  // open unchanged.
  void Underscore(uint16_t from, uint16_t to) {
    lineMarks |= MARK_BUS | MARK_EUS;
    marks[to] |= MARK_EUS;
    marks[from] |= MARK_BUS;
  }
  // Rules and shifts still open at the end of a line, marked at the start
  // of the next.
  void Carry(uint16_t bits) {
    marks[0] |= bits;
    lineMarks |= bits;
  }

  uint16_t Open() const { return attrs; }
  // The attributes open from here on; the line holds them from its start.
  void SetOpen(uint16_t word) {
    attrs = word;
    lineMarks = word;
  }
  // Whether the line has a mark anywhere (or an attribute open at its start).
  bool Any() const { return lineMarks != 0; }
  // The marks before slot i, 0 to kLineSlots: marks has one entry more than
  // slots, for a mark placed while every slot is in use.
  uint16_t At(uint16_t i) const { return marks[i]; }

  // The first marked slot from e on, or end; four marks at a time, since a
  // line has few.
  uint16_t Next(uint16_t e, uint16_t end) const {
    const uint16_t* const words = marks;
    for (; e + 4 <= end; e = static_cast<uint16_t>(e + 4)) {
      uint64_t four;
      std::memcpy(&four, words + e, sizeof four);
      if (four != 0) break;
    }
    while (e < end && words[e] == 0) ++e;
    return e;
  }

  // Marks are placed at or below the count of slots, so only those are
  // reset; the attributes open stay.
  void Clear(uint16_t count) {
    line_fill::Fill(marks, static_cast<size_t>(count) + 1, 0);
    lineMarks = 0;
  }

  // What a page start keeps of the marks (the open attributes, the line's
  // marks and those of its first slot), and the line it starts with again.
  void SaveCarry(PageState& ps) const;
  void RestoreCarry(const PageState& ps);

 private:
  uint16_t marks[kLineSlots + 1];
  uint16_t lineMarks;
  uint16_t attrs;
};
