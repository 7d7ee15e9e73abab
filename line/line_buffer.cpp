// The line buffer: characters are translated and stored as they arrive;
// attribute and font changes only mark the position of the next character.
#include "line/line_buffer.h"

#include <cstring>

#include "common/log.h"
#include "common/page_state.h"
#include "host/countries.h"

namespace {

constexpr uint8_t kBlank = 0x20;
// Stored for a character when no translation table has been given yet: its
// high byte fills the first slot of a pair, its low byte every other slot.
constexpr uint16_t kNoTableEntry = 0x2020;
// leadBytes begins at this entry of the double-byte table: byte b is entry 128 + b.
constexpr int kLeadByteEntry = 128;

// Text modes of AddChar; the Arabic code pages 864, 1008 and 1046 behave as
// single-byte text.
constexpr uint16_t kModeDoubleByte = 1;
constexpr uint16_t kModeArabic420 = 420;

constexpr uint16_t kDoubleByteSpace = 0x4040;  // this code and all below it map to entry 0

struct ArabicExpansion {
  uint8_t first;  // the input byte
  uint8_t second;
  uint8_t lead;   // stored untranslated before 0xE1
};

// Code page 420: lam-alef ligatures come out as the letter and a lam, two slots each.
constexpr ArabicExpansion kArabic420Expansions[] = {
    {0xB2, 0xB3, 0xC2},
    {0xB4, 0xB5, 0xC3},
    {0xB8, 0xB9, 0xC7},
};
constexpr uint8_t kArabicLam = 0xE1;

const ArabicExpansion* ExpansionOf(uint16_t mode, uint8_t ch) {
  if (mode != kModeArabic420) return nullptr;
  for (const ArabicExpansion& e : kArabic420Expansions)
    if (ch == e.first || ch == e.second) return &e;
  return nullptr;
}

// Index of a double-byte code in the translation table, in 16 bits: codes
// up to the double-byte space give entry 0; Korean documents have three
// ranges, every other country one.
uint16_t DoubleByteIndex(uint16_t code, int32_t country) {
  if (code <= kDoubleByteSpace) return 0;
  if (country == kCountryKorea) {
    if (code > 0x8440) return static_cast<uint16_t>(code - 0x5D31);
    if (code > 0x5040) return static_cast<uint16_t>(code - 0x4583);
  }
  return static_cast<uint16_t>(code - 0x4140);
}

}  // namespace

LineBuffer::LineBuffer()
    : doc(nullptr),
      logger(nullptr),
      blanks(0),
      trailingBlanks(0),
      count(0),
      curFont(0),
      curXlate(nullptr),
      curWidth(0),
      curHeight(0),
      attrs(0),
      marks{},
      slotFont{},
      slotHeight{},
      highlight(),
      overstrikeFrom(0),
      underscoreFrom(0),
      lineWidth(0),
      baseShift(0),
      lineMarks(0),
      dbcsCopy{},
      leadBytes(dbcsCopy + kLeadByteEntry),
      pairCount(0),
      pairLead(0) {
  std::memset(chars, kBlank, sizeof chars);
}

void LineBuffer::Init(LoggerHandle logger_, DocHandle doc_) {
  doc = doc_;
  logger = logger_;
  const int32_t* table = RDX_GetDbcsType(doc);
  if (table != nullptr)
    std::memcpy(dbcsCopy, table, sizeof dbcsCopy);
  else
    std::memset(dbcsCopy, 0, sizeof dbcsCopy);
  leadBytes = dbcsCopy + kLeadByteEntry;
}

void LineBuffer::SetCurrentFont(uint16_t slot, uint16_t width, int32_t height,
                                   const uint16_t* table) {
  // Before the first character the font of slot 0 is simply the current one.
  if (count != 0) {
    marks[count] |= MARK_FONT;
    lineMarks |= MARK_FONT;
  }
  curFont = slot;
  curWidth = width;
  curHeight = height;
  curXlate = table;
}

// --- attribute marks --------------------------------------------------------

void LineBuffer::BeginUS() {
  marks[count] |= MARK_BUS;
  lineMarks |= MARK_BUS;
  attrs |= MARK_BUS;
}

void LineBuffer::EndUS() {
  // An end before the first character closes nothing on this line.
  if (count != 0) marks[count] |= MARK_EUS;
  lineMarks |= MARK_EUS;
  attrs &= static_cast<uint16_t>(~MARK_BUS);
}

void LineBuffer::BeginOS() {
  marks[count] |= MARK_BOS;
  lineMarks |= MARK_BOS;
  attrs |= MARK_BOS;
}

void LineBuffer::EndOS() {
  if (count != 0) marks[count] |= MARK_EOS;
  lineMarks |= MARK_EOS;
  attrs &= static_cast<uint16_t>(~MARK_BOS);
}

void LineBuffer::BeginSUP() {
  marks[count] |= MARK_SPS;
  lineMarks |= MARK_SPS;
  attrs |= MARK_SPS;
}

void LineBuffer::BeginSUB() {
  Log(logger, "\n---- BeginSUB");
  marks[count] |= MARK_SBS;
  lineMarks |= MARK_SBS;
  attrs |= MARK_SBS;
}

// Underscores the word just composed: from the character after the last
// blank (or the start of the line) to the end of the line.
void LineBuffer::WordUS() {
  if (count == 0 || chars[count - 1] == kBlank) return;
  lineMarks |= MARK_BUS | MARK_EUS;
  marks[count] |= MARK_EUS;
  int i = count - 1;
  while (i > 0 && chars[i] != kBlank) --i;
  marks[chars[i] == kBlank ? i + 1 : 0] |= MARK_BUS;
}

void LineBuffer::SetAttrs(uint16_t word) {
  attrs = word;
  lineMarks = word;
}

// --- characters ---------------------------------------------------------------

int32_t LineBuffer::AddSym(uint8_t ch) {
  if (count >= kLineSlots) {
    Log(logger, "\n---- AddSym(full)");
    return 0;
  }
  chars[count] = ch;
  slotFont[count] = curFont;
  slotHeight[count] = static_cast<uint16_t>(curHeight);
  // A symbol blank is never trailing (a required space stays), but any
  // other symbol ends the trailing blanks: a justified line must not drop
  // it together with them.
  if (ch == kBlank)
    ++blanks;
  else
    trailingBlanks = 0;
  ++count;
  lineWidth += curWidth;
  if (SLogIsOn(logger)) {
    SLog(logger, "\n---- AddSym(");
    SLogn(logger, reinterpret_cast<const char*>(&ch), 1);
    SLogv1(logger, ",%ld)", count);
  }
  return 1;
}

int32_t LineBuffer::AddCharFull(uint8_t ch, uint16_t mode, int32_t country) {
  const ArabicExpansion* expansion = ExpansionOf(mode, ch);
  // A byte of a pair claims both slots of the pair, so that the retry on a
  // new line finds the pair state as it was.
  const int needed = (mode == kModeDoubleByte || expansion != nullptr) ? 2 : 1;
  if (count + needed > kLineSlots) {
    Log(logger, "\n---- AddChar(full)");
    return 0;
  }
  const uint16_t at = count;
  uint8_t logged = 0;  // the byte the log shows
  uint16_t added = 1;  // slots taken
  if (mode == kModeDoubleByte) {
    ++pairCount;
    if ((pairCount & 1) != 0) {
      pairLead = ch;
      logged = static_cast<uint8_t>(curXlate != nullptr ? curXlate[ch] : kNoTableEntry);
      added = 0;
    } else {
      const uint16_t code = static_cast<uint16_t>(pairLead << 8 | ch);
      // Every table has kRdxXlateEntries (65536) entries: any 16-bit index is inside it.
      const uint16_t v =
          curXlate != nullptr ? curXlate[DoubleByteIndex(code, country)] : kNoTableEntry;
      chars[at] = static_cast<uint8_t>(v >> 8);
      chars[at + 1] = static_cast<uint8_t>(v);
      logged = ch;
      added = 2;
    }
    trailingBlanks = 0;
  } else {
    pairCount = 0;
    if (expansion != nullptr) {
      chars[at] = expansion->lead;
      chars[at + 1] = kArabicLam;
      added = 2;
    } else {
      chars[at] = static_cast<uint8_t>(curXlate != nullptr ? curXlate[ch] : kNoTableEntry);
    }
    const uint8_t last = chars[at + added - 1];
    if (last == kBlank) {
      ++blanks;
      ++trailingBlanks;
    } else {
      trailingBlanks = 0;
    }
    logged = last;
  }
  slotFont[at] = curFont;
  slotHeight[at] = static_cast<uint16_t>(curHeight);
  lineWidth += curWidth;
  count = static_cast<uint16_t>(count + added);

  // One test of the on flag per character: the whole line is logged here.
  if (SLogIsOn(logger)) {
    SLog(logger, "\n---- AddChar(");
    SLogn(logger, reinterpret_cast<const char*>(&logged), 1);
    SLog(logger, ">");
    SLogv1(logger, ",%ld)", count);
  }
  return 1;
}

// Only the slots in use are reset: characters are stored below `count` and
// marks at or below it, so the rest already holds blanks and zeros. This runs
// for every line and tab.
void LineBuffer::Clear() {
  Fill(marks, static_cast<size_t>(count) + 1, 0);
  FillBytes(chars, count, kBlank);
  count = 0;
  blanks = 0;
  trailingBlanks = 0;
  lineWidth = 0;
  lineMarks = 0;
}

void LineBuffer::SaveCarry(PageState& ps) const {
  ps.lineAttrs = attrs;
  ps.lineMarks = lineMarks;
  ps.firstMarks = marks[0];
  ps.pairCount = pairCount;
  ps.pairLead = pairLead;
  ps.lineWidth = lineWidth;
  ps.lineCount = count < kCarriedSlots ? count : kCarriedSlots;
  for (int k = 0; k < kCarriedSlots; ++k) {
    ps.lineChars[k] = k < ps.lineCount ? chars[k] : 0;
    ps.lineFonts[k] = k < ps.lineCount ? slotFont[k] : 0;
    ps.lineHeights[k] = k < ps.lineCount ? slotHeight[k] : 0;
  }
  ps.lineBlanks = blanks;
  ps.lineTrailingBlanks = trailingBlanks;
}

void LineBuffer::RestoreCarry(const PageState& ps) {
  Clear();
  SetAttrs(ps.lineAttrs);
  lineMarks = ps.lineMarks;
  marks[0] = ps.firstMarks;
  pairCount = ps.pairCount;
  pairLead = ps.pairLead;
  lineWidth = ps.lineWidth;
  for (uint16_t k = 0; k < ps.lineCount; ++k) {
    chars[k] = ps.lineChars[k];
    slotFont[k] = ps.lineFonts[k];
    slotHeight[k] = ps.lineHeights[k];
  }
  count = ps.lineCount;
  blanks = ps.lineBlanks;
  trailingBlanks = ps.lineTrailingBlanks;
}
