// Line counting shared by STO, SLD and the set-class commands: the line
// count of a page and the line number of a baseline, both in steps of one
// line advance.
#pragma once

#include <cstdint>

#include "common/page_state.h"
#include "host/rdx.h"

// One line advance, lineSpacing x lineMult / 2 (halved with signed division,
// as AdvanceLine moves). 0 when the spacing cannot count lines: SLS 0, or a
// product of 1.
inline uint32_t LineAdvance(const PageState& ps) {
  // Both factors come from 16-bit and 8-bit values; 64 bits keep the product
  // free of overflow whatever the fields hold.
  const auto product = static_cast<int32_t>(static_cast<int64_t>(ps.lineSpacing) * ps.lineMult);
  return static_cast<uint32_t>(product / 2);
}

// linesPerPage = (bottomMargin - top) / advance + 1, unsigned: a bottom above
// the top gives a huge count rather than a negative one. Without an advance
// the count stays as it was.
inline void CountLinesPerPage(PageState& ps) {
  const uint32_t advance = LineAdvance(ps);
  if (advance == 0) return;
  const uint32_t depth = static_cast<uint32_t>(ps.bottomMargin) - static_cast<uint32_t>(ps.top);
  ps.linesPerPage = static_cast<int32_t>(depth / advance + 1);
}

// lineNo = (baseline - top) / advance, 0 above the top (unsigned comparison).
// Without an advance the number stays as it was.
inline void CountLineNo(PageState& ps, int32_t baseline) {
  const uint32_t advance = LineAdvance(ps);
  if (advance == 0) return;
  const auto b = static_cast<uint32_t>(baseline);
  const auto t = static_cast<uint32_t>(ps.top);
  ps.lineNo = b < t ? 0 : static_cast<int32_t>((b - t) / advance);
}

// Sets the single line distance in twips as SSLD does, and logs it; SLD
// gives its distance in points. In interpreter/set_commands.cpp.
void SetLineDistance(PageState& ps, DocHandle doc, LoggerHandle logger, uint16_t distance);

inline int32_t CurrentBaseline(DocHandle doc) {
  int32_t b = 0;
  int32_t i = 0;
  RDX_PPS_GetIBPos(doc, &b, &i);
  return b;
}
