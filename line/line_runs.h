// Writing a marked line in runs, shared by Draw and the mixed justification.
// A run starts at every marked position; each is written with its own font
// and baseline, and underscores and overstrikes are drawn as rules beneath or
// through the runs they cover.
#pragma once

#include <cstdint>

#include "line/line_buffer.h"

namespace line_runs {

constexpr int32_t kNoRunEncoding = -1;

struct RunStyle {
  int32_t runEncoding;  // RDX_SetEncoding before every run; kNoRunEncoding: none
  bool logPositions;    // the SetPos and GetPos log lines
  bool spaceRuns;       // RDX_PPS_RMI(sia) after every run (a line without blanks)
  int32_t sia;
};

// Where the last run left the position, and the height of its first
// character: what the carry-over to the next line needs.
struct RunEnd {
  int32_t y;
  int32_t x;
  uint16_t height;
};

// Writes positions 0 to end - 1 in runs from inline x on baseline y.
RunEnd WriteRuns(LineBuffer& line, int32_t x, int32_t y, uint16_t end, const RunStyle& style);

// After the line was cleared: rules still open are drawn to the end of the
// line and, with a shifted baseline, marked at position 0 of the next line.
void CarryOver(LineBuffer& line, const RunEnd& last);

}  // namespace line_runs
