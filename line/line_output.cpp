// Placeholder until line output lands: a line is one text call.
#include "line/line_buffer.h"

int32_t LineBuffer::Draw(int32_t x, int32_t y) {
  if (count == 0) return 1;
  RDX_FNT_SCFL(doc, slotFont[0]);
  RDX_PPS_SetIBPos(doc, y, x);
  WriteText(chars, count);
  Clear();
  return 1;
}

int32_t LineBuffer::DrawUnderscore(int32_t, int32_t, uint16_t) { return 1; }
int32_t LineBuffer::DrawOverstrike(int32_t, int32_t, uint16_t) { return 1; }
