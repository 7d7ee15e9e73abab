// One print line being composed: characters already in the output encoding,
// each with its font slot and height, and a mark word per position for the
// attribute and font changes that happen before the character in that slot.
#pragma once

#include <cstdint>

#include "filter/limits.h"
#include "host/rdx.h"
#include "host/services.h"

// Mark bits; the low four are also the open-attribute flags of `attrs`.
constexpr uint16_t MARK_BOS = 0x0001;   // overstrike begins here
constexpr uint16_t MARK_BUS = 0x0002;   // underscore begins here
constexpr uint16_t MARK_SPS = 0x0004;   // baseline raised from here
constexpr uint16_t MARK_SBS = 0x0008;   // baseline lowered from here
constexpr uint16_t MARK_FONT = 0x0010;  // font changes here
constexpr uint16_t MARK_EOS = 0x0100;   // overstrike ends before here
constexpr uint16_t MARK_EUS = 0x0200;   // underscore ends before here

class LineBuffer {
 public:
  LineBuffer();

  int32_t Init(LoggerHandle logger, DocHandle doc);
  int32_t SetCurrentFont(uint16_t slot, uint16_t width, int32_t height, const uint16_t* table);

  int32_t BeginUS();
  int32_t EndUS();
  int32_t BeginOS();
  int32_t EndOS();
  int32_t BeginSUP();
  int32_t BeginSUB();
  int32_t WordUS();
  uint16_t GetAttrs() const { return attrs; }
  int32_t SetAttrs(uint16_t word);

  // 0 when the line has no room; the character is then not stored.
  int32_t AddSym(uint8_t ch);
  int32_t AddChar(uint8_t ch, uint16_t mode, int32_t country);
  int32_t Clear();

  int32_t Draw(int32_t x, int32_t y);
  int32_t DrawUnderscore(int32_t from, int32_t y, uint16_t height);
  int32_t DrawOverstrike(int32_t from, int32_t y, uint16_t height);
  int32_t Justify(int32_t pct, int32_t x, int32_t right, int32_t y);

  int32_t SetHighlight(const uint8_t* text, uint16_t len, uint32_t noCase);
  int32_t Find(const uint8_t* text, uint16_t len, uint32_t noCase);
  int32_t WriteText(const uint8_t* p, int32_t n);

  DocHandle doc;
  LoggerHandle logger;
  int32_t blanks;
  int32_t trailingBlanks;
  uint16_t count;
  uint16_t curFont;
  const uint16_t* curXlate;
  uint16_t curWidth;
  int32_t curHeight;
  uint16_t attrs;
  uint8_t chars[kLineSlots];
  // One entry more than slots: a mark placed while every slot is in use
  // belongs to the end of the line.
  uint16_t marks[kLineSlots + 1];
  uint16_t slotFont[kLineSlots];
  uint16_t slotHeight[kLineSlots];
  const uint8_t* hiText;
  uint16_t hiLen;
  uint32_t hiNoCase;
  int32_t overstrikeFrom;
  int32_t underscoreFrom;
  int32_t lineWidth;
  int32_t baseShift;
  uint16_t lineMarks;
  const int32_t* dbcsTable;
  int32_t dbcsCopy[kRdxDbcsEntries];
  const int32_t* leadBytes;  // 256 flags from entry 128 of dbcsCopy
  // Double-byte pair state, kept per line so that two open files cannot
  // split each other's pairs.
  uint16_t pairCount;
  uint8_t pairLead;
};
