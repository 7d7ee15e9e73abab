// The line buffer: characters are translated and stored in the cells as
// they arrive; attribute and font changes only mark the position of the
// next character.
#include "line/line_buffer.h"

#include <cstring>

#include "common/log.h"
#include "common/page_state.h"
#include "host/countries.h"

namespace {

constexpr uint8_t kBlank = LineCells::kBlank;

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

LineCells::LineCells()
    : blanks(0),
      trailingBlanks(0),
      lineWidth(0),
      count(0),
      curFont(0),
      curXlate(nullptr),
      curWidth(0),
      curHeight(0),
      slotFont{},
      slotHeight{} {
  std::memset(chars, kBlank, sizeof chars);
}

void LineCells::SaveCarry(PageState& ps) const {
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

// Over a cleared line: the carried characters, and the counts of the whole
// line they came from.
void LineCells::RestoreCarry(const PageState& ps) {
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

void LineMarks::SaveCarry(PageState& ps) const {
  ps.lineAttrs = attrs;
  ps.lineMarks = lineMarks;
  ps.firstMarks = marks[0];
}

// Over cleared marks.
void LineMarks::RestoreCarry(const PageState& ps) {
  attrs = ps.lineAttrs;
  lineMarks = ps.lineMarks;
  marks[0] = ps.firstMarks;
}

void DoubleBytePair::SaveCarry(PageState& ps) const {
  ps.pairCount = pairCount;
  ps.pairLead = pairLead;
}

void DoubleBytePair::RestoreCarry(const PageState& ps) {
  pairCount = ps.pairCount;
  pairLead = ps.pairLead;
}

void LeadByteTable::Load(DocHandle doc) {
  const int32_t* table = RDX_GetDbcsType(doc);
  if (table != nullptr)
    std::memcpy(dbcsCopy, table, sizeof dbcsCopy);
  else
    std::memset(dbcsCopy, 0, sizeof dbcsCopy);
}

LineBuffer::LineBuffer() : doc(nullptr), logger(nullptr) {}

void LineBuffer::Init(LoggerHandle logger_, DocHandle doc_) {
  doc = doc_;
  logger = logger_;
  leadBytes.Load(doc);
}

void LineBuffer::SetCurrentFont(uint16_t slot, uint16_t width, int32_t height,
                                const uint16_t* table) {
  marks.FontChange(cells.Count());
  cells.SetFont(slot, width, height, table);
}

// --- attribute marks --------------------------------------------------------

void LineBuffer::BeginUS() { marks.Begin(cells.Count(), MARK_BUS); }

void LineBuffer::EndUS() { marks.End(cells.Count(), MARK_EUS, MARK_BUS); }

void LineBuffer::BeginOS() { marks.Begin(cells.Count(), MARK_BOS); }

void LineBuffer::EndOS() { marks.End(cells.Count(), MARK_EOS, MARK_BOS); }

void LineBuffer::BeginSUP() { marks.Begin(cells.Count(), MARK_SPS); }

void LineBuffer::BeginSUB() {
  Log(logger, "\n---- BeginSUB");
  marks.Begin(cells.Count(), MARK_SBS);
}

// Underscores the word just composed: from the character after the last
// blank (or the start of the line) to the end of the line.
void LineBuffer::WordUS() {
  const uint16_t count = cells.Count();
  const uint8_t* const chars = cells.Text();
  if (count == 0 || chars[count - 1] == kBlank) return;
  int i = count - 1;
  while (i > 0 && chars[i] != kBlank) --i;
  marks.Underscore(chars[i] == kBlank ? static_cast<uint16_t>(i + 1) : 0, count);
}

void LineBuffer::SetAttrs(uint16_t word) { marks.SetOpen(word); }

// --- characters ---------------------------------------------------------------

int32_t LineBuffer::AddSym(uint8_t ch) {
  if (!cells.HasRoom(1)) {
    Log(logger, "\n---- AddSym(full)");
    return 0;
  }
  cells.AddSymbol(ch);
  if (SLogIsOn(logger)) {
    SLog(logger, "\n---- AddSym(");
    SLogn(logger, reinterpret_cast<const char*>(&ch), 1);
    SLogv1(logger, ",%ld)", cells.Count());
  }
  return 1;
}

int32_t LineBuffer::AddCharFull(uint8_t ch, uint16_t mode, int32_t country) {
  const ArabicExpansion* expansion = ExpansionOf(mode, ch);
  // A byte of a pair claims both slots of the pair, so that the retry on a
  // new line finds the pair state as it was.
  const int needed = (mode == kModeDoubleByte || expansion != nullptr) ? 2 : 1;
  if (!cells.HasRoom(needed)) {
    Log(logger, "\n---- AddChar(full)");
    return 0;
  }
  uint8_t logged = 0;  // the byte the log shows
  if (mode == kModeDoubleByte) {
    if (!pair.Completes(ch)) {
      logged = static_cast<uint8_t>(cells.Lookup(ch));
      cells.AddLeadByte();
    } else {
      const uint16_t v = cells.Lookup(DoubleByteIndex(pair.CodeWith(ch), country));
      cells.AddTwo(static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v));
      logged = ch;
    }
  } else {
    pair.Reset();
    if (expansion != nullptr) {
      cells.AddTwo(expansion->lead, kArabicLam);
      logged = kArabicLam;
    } else {
      logged = static_cast<uint8_t>(cells.Lookup(ch));
      cells.AddByte(logged);
    }
  }

  // One test of the on flag per character: the whole line is logged here.
  if (SLogIsOn(logger)) {
    SLog(logger, "\n---- AddChar(");
    SLogn(logger, reinterpret_cast<const char*>(&logged), 1);
    SLog(logger, ">");
    SLogv1(logger, ",%ld)", cells.Count());
  }
  return 1;
}

// Only the slots in use are reset. This runs for every line and tab.
void LineBuffer::Clear() {
  marks.Clear(cells.Count());
  cells.Clear();
}

void LineBuffer::SaveCarry(PageState& ps) const {
  marks.SaveCarry(ps);
  pair.SaveCarry(ps);
  cells.SaveCarry(ps);
}

void LineBuffer::RestoreCarry(const PageState& ps) {
  Clear();
  marks.RestoreCarry(ps);
  pair.RestoreCarry(ps);
  cells.RestoreCarry(ps);
}
