// Tab stops as inline positions: where HT and IT (the controls) and SIL and
// SHM (the set commands) put a line.
#pragma once

#include <cstdint>

#include "common/limits.h"
#include "common/page_state.h"
#include "host/wrap.h"

// A stop as an inline position: a column (tabUnits 0) or a distance in
// twips, both from the left margin. Modulo 2^32 like every position, so a
// 16-bit stop times any width stays defined.
inline int32_t StopPosition(const PageState& ps, uint32_t stop) {
  const auto s = static_cast<int32_t>(stop);
  return WrapAdd(ps.leftMargin, ps.tabUnits == 0 ? WrapMul(s, ps.charWidth) : s);
}

// The stop of the indent level (tab stop number `indent`, from 1); 0, an
// unset stop, for no level or a level beyond the 24 stops.
inline uint32_t IndentStop(const PageState& ps) {
  return ps.indent >= 1 && ps.indent <= kTabStops ? ps.tabs[ps.indent - 1] : 0;
}

// x of the indent level: the left margin when the level has no stop.
inline int32_t IndentedX(const PageState& ps) { return StopPosition(ps, IndentStop(ps)); }
