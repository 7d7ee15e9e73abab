// One print line being composed, and its output: the composed cells
// (line/line_cells.h), the marks placed among them (line/line_marks.h), the
// double-byte pair being received and the document's lead-byte flags
// (line/double_byte.h), each a class of its own that the line owns and
// drives.
#pragma once

#include <cstdint>

#include "host/rdx.h"
#include "host/services.h"
#include "line/double_byte.h"
#include "line/line_cells.h"
#include "line/line_marks.h"

class LineBuffer;
struct PageState;

// Writing a composed line in runs (line/line_runs.h) reads the slots and
// moves the open rules; it is part of the line's output.
namespace line_runs {
struct RunEnd;
struct RunStyle;
RunEnd WriteRuns(LineBuffer& line, int32_t x, int32_t y, uint16_t end, const RunStyle& style);
void CarryOver(LineBuffer& line, const RunEnd& last);
}  // namespace line_runs

// The search text whose hits are highlighted where a converted page shows
// them. Set for a conversion from the search request; no text: none.
class Highlight {
 public:
  void Set(const uint8_t* text, uint16_t len, uint32_t noCase) {
    text_ = text;
    len_ = len;
    noCase_ = noCase;
  }
  bool On() const { return text_ != nullptr && len_ != 0; }
  // Writes n bytes through the builder, each hit highlighted; leadBytes
  // flags the first bytes of two-byte characters, which a hit never starts
  // inside. Kept out of the line's writers, which run for every line
  // without it.
  [[gnu::noinline]] void Write(DocHandle doc, const int32_t* leadBytes, const uint8_t* p,
                               int32_t n) const;

 private:
  friend struct LineBufferTestAccess;
  const uint8_t* text_ = nullptr;
  uint16_t len_ = 0;
  uint32_t noCase_ = 0;
};

// The filter composes, writes, searches and carries a line over a page
// start only through the functions below. The tests reach the parts'
// state through LineBufferTestAccess (in tests/harness.h).
class LineBuffer {
  friend struct LineBufferTestAccess;
  friend line_runs::RunEnd line_runs::WriteRuns(LineBuffer& line, int32_t x, int32_t y,
                                                uint16_t end, const line_runs::RunStyle& style);
  friend void line_runs::CarryOver(LineBuffer& line, const line_runs::RunEnd& last);

 public:
  LineBuffer();

  // Takes the handles and a copy of the document's double-byte table.
  void Init(LoggerHandle logger, DocHandle doc);
  void SetCurrentFont(uint16_t slot, uint16_t width, int32_t height, const uint16_t* table);

  void BeginUS();
  void EndUS();
  void BeginOS();
  void EndOS();
  void BeginSUP();
  void BeginSUB();
  void WordUS();
  uint16_t GetAttrs() const { return marks.Open(); }
  void SetAttrs(uint16_t word);
  // Slots composed; a full line holds kLineSlots.
  uint16_t Count() const { return cells.Count(); }

  // What a page start keeps of the line (open rules and shifts, a pair
  // begun, a character that wrapped onto the page) into the page's state,
  // and the line that page starts with again from it.
  void SaveCarry(PageState& ps) const;
  void RestoreCarry(const PageState& ps);

  // 0 when the line has no room; the character is then not stored.
  int32_t AddSym(uint8_t ch);
  // Inline for what nearly every character is: single-byte text (mode 0) in
  // a line with room, a translation table given and logging off. The rest,
  // and every logged character, goes through AddCharFull.
  int32_t AddChar(uint8_t ch, uint16_t mode, int32_t country) {
    if (mode != 0 || !cells.HasRoom(1) || !CanAddPlain()) return AddCharFull(ch, mode, country);
    AddPlain(ch);
    return 1;
  }
  // AddChar of a mode-0 character, for a line with room once CanAddPlain holds.
  bool CanAddPlain() const { return cells.HasTable() && !SLogIsOn(logger); }
  void AddPlain(uint8_t ch) {
    cells.AddPlain(ch);
    pair.Reset();
  }

  // AddPlain for the bytes from p on, while CanAddPlain holds: up to `end`,
  // a byte that `stop` flags or a full line. `each` runs once for every
  // character. Answers where the run stopped.
  template <typename Each>
  const uint8_t* AddPlainRun(const uint8_t* p, const uint8_t* end, const uint8_t (&stop)[256],
                             Each each) {
    return cells.AddPlainRun(p, end, stop, each, [this] { pair.Reset(); });
  }
  int32_t AddCharFull(uint8_t ch, uint16_t mode, int32_t country);
  void Clear();

  void Draw(int32_t x, int32_t y);
  // What Draw and Justify both begin with: the head line and the line's
  // text in the log, and, for a line with characters, the text state reset
  // to the first slot's font. False for an empty line.
  bool BeginOutput(const char* head, int32_t a, int32_t b);
  void DrawUnderscore(int32_t from, int32_t y, uint16_t height);
  void DrawOverstrike(int32_t from, int32_t y, uint16_t height);
  void Justify(int32_t pct, int32_t x, int32_t right, int32_t y);

  void SetHighlight(const uint8_t* text, uint16_t len, uint32_t noCase) {
    highlight.Set(text, len, noCase);
  }
  // True when the line holds the text; the line is consumed either way.
  bool Find(const uint8_t* text, uint16_t len, uint32_t noCase);
  // Inline for the common case, no highlight text: one RDX_PTX_Write.
  void WriteText(const uint8_t* p, int32_t n) {
    if (!highlight.On()) {
      RDX_PTX_Write(doc, p, n);
      return;
    }
    highlight.Write(doc, leadBytes.Flags(), p, n);
  }

 private:
  // What writing a marked line keeps from run to run: where an underscore
  // or an overstrike being drawn began (0: none) and how far the baseline
  // is shifted. A shift left at the end of a line is marked at the start of
  // the next, and the line's writer starts again from the baseline.
  struct OpenRules {
    int32_t underscoreFrom = 0;
    int32_t overstrikeFrom = 0;
    int32_t baseShift = 0;
  };

  DocHandle doc;
  LoggerHandle logger;
  LineCells cells;
  LineMarks marks;
  DoubleBytePair pair;
  OpenRules rules;
  Highlight highlight;
  LeadByteTable leadBytes;
};
