// Placeholder until justification lands: every flush is a plain Draw.
#include "filter/scs_filter.h"

uint16_t ScsFilter::FlushLine() {
  int32_t y = 0;
  int32_t x = 0;
  RDX_PPS_GetIBPos(doc, &y, &x);
  line.Draw(x, y);
  return 1;
}

int32_t LineBuffer::Justify(int32_t, int32_t x, int32_t, int32_t y) { return Draw(x, y); }
