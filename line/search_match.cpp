// Placeholder until search matching lands: text is written plainly.
#include "line/line_buffer.h"

int32_t LineBuffer::SetHighlight(const uint8_t* text, uint16_t len, uint32_t noCase) {
  hiText = text;
  hiLen = len;
  hiNoCase = noCase;
  return 1;
}

int32_t LineBuffer::Find(const uint8_t*, uint16_t, uint32_t) {
  Clear();
  return 0;
}

int32_t LineBuffer::WriteText(const uint8_t* p, int32_t n) {
  RDX_PTX_Write(doc, p, n);
  return 1;
}
