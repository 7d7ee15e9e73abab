/*
 * Scales a glyph's advance from font units to twips, for the regular or the bold proportional
 * face.
 */
#include "viewer/docbuilder/metrics.h"

#include <algorithm>
#include <iterator>

namespace rdx {

namespace {

struct GlyphAdvance {
  uint32_t cp;
  uint16_t advance;  // font units
};

#include "viewer/docbuilder/proportional_metrics.inc"

template <size_t N>
int32_t LookUp(const GlyphAdvance (&table)[N], char32_t ch) {
  // The binary search needs the table in ascending cp order. -1 marks a missing glyph, so an
  // advance of 0 still counts as found.
  auto at = [&](char32_t c) {
    const GlyphAdvance* it = std::lower_bound(
        std::begin(table), std::end(table), c,
        [](const GlyphAdvance& g, char32_t v) { return g.cp < static_cast<uint32_t>(v); });
    return it != std::end(table) && it->cp == static_cast<uint32_t>(c) ? int32_t{it->advance}
                                                                       : -1;
  };
  const int32_t adv = at(ch);
  return adv >= 0 ? adv : at(U'\uFFFD');
}

}  // namespace

int32_t ProportionalAdvance(char32_t ch, bool bold, int32_t height) {
  const int32_t units = bold ? LookUp(kSansBoldAdvances, ch) : LookUp(kSansAdvances, ch);
  // Round to the nearest twip: 'N' (1532 units) at 12 points is 179.5 -> 180.
  const int64_t em = int64_t{height} * 2;
  // The 64-bit em keeps the product from overflowing at large heights; height 120 gives em 240 and
  // 1532 * 240 = 367680 before the division.
  return static_cast<int32_t>((units * em + kSansUnitsPerEm / 2) / kSansUnitsPerEm);
}

}  // namespace rdx
