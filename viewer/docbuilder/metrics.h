// Advance widths: the fixed pitches of the font slots and the proportional
// face's per-glyph metrics. The renderer draws with the same numbers through
// the page model's cells.
#pragma once

#include <cstdint>

#include "host/font_slots.h"

namespace rdx {

// The pitch of a fixed slot in twips per character cell (slot 9: 144, ten
// characters per inch); 0 for the proportional slots 11 and 12. height is
// the slot's declared height: slots 13/14 serve both 5-cpi text (heights 280
// and 288, cells of 288) and double-byte text (height 144, cells of 144).
// Inline: every text call measures with it.
inline int32_t FixedPitch(uint16_t slot, int32_t height) {
  // By slot; 0 and unknown slots measure as slot 9.
  static constexpr int16_t kPitches[kFontSlots + 1] = {144, 84,  84,  96,  96, 108, 108, 120, 120, 144, 144, 0,
                                           0,   288, 288, 169, 169, 80,  80,  72,  72,  54,  54};
  if (slot == 13 || slot == 14) return height >= 200 ? 288 : 144;
  return slot <= kFontSlots ? kPitches[slot] : 144;
}

inline bool IsProportionalSlot(uint16_t slot) { return slot == 11 || slot == 12; }

// The advance of ch in the proportional face at height (tenths of a point;
// the em is height * 2 twips), bold for the emphasized slot 12. Characters
// the face table lacks take the advance of U+FFFD.
int32_t ProportionalAdvance(char32_t ch, bool bold, int32_t height);

}  // namespace rdx
