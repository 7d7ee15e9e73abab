// Placeholder until the line buffer lands: single-byte characters only.
#include <cstring>

#include "line/line_buffer.h"

LineBuffer::LineBuffer() {
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
  std::memset(chars, 0x20, sizeof chars);
}

int32_t LineBuffer::Init(LoggerHandle logger_, DocHandle doc_) {
  doc = doc_;
  logger = logger_;
  dbcsTable = RDX_GetDbcsType(doc);
  if (dbcsTable != nullptr) std::memcpy(dbcsCopy, dbcsTable, sizeof dbcsCopy);
  leadBytes = dbcsCopy + 128;
  return 1;
}

int32_t LineBuffer::SetCurrentFont(uint16_t slot, uint16_t width, int32_t height,
                                   const uint16_t* table) {
  curFont = slot;
  curWidth = width;
  curHeight = height;
  curXlate = table;
  return 1;
}

int32_t LineBuffer::BeginUS() { return 1; }
int32_t LineBuffer::EndUS() { return 1; }
int32_t LineBuffer::BeginOS() { return 1; }
int32_t LineBuffer::EndOS() { return 1; }
int32_t LineBuffer::BeginSUP() { return 1; }
int32_t LineBuffer::BeginSUB() { return 1; }
int32_t LineBuffer::WordUS() { return 1; }

int32_t LineBuffer::SetAttrs(uint16_t word) {
  attrs = word;
  lineMarks = word;
  return 1;
}

int32_t LineBuffer::AddSym(uint8_t ch) {
  if (count >= kLineSlots) return 0;
  chars[count++] = ch;
  return 1;
}

int32_t LineBuffer::AddChar(uint8_t ch, uint16_t, int32_t) {
  if (count >= kLineSlots) return 0;
  chars[count] = curXlate != nullptr ? static_cast<uint8_t>(curXlate[ch]) : ch;
  slotFont[count] = curFont;
  ++count;
  return 1;
}

int32_t LineBuffer::Clear() {
  count = 0;
  blanks = trailingBlanks = lineWidth = 0;
  lineMarks = 0;
  std::memset(marks, 0, sizeof marks);
  std::memset(chars, 0x20, sizeof chars);
  return 1;
}
