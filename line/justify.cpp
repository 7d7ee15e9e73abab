// Justification: a composed line spread to the right edge by widening its
// blanks or, without blanks, spacing its characters. Whether a line is
// justified (justify mode while the paragraph goes on) is the flush's
// decision (Interpreter::FlushLine, with the controls).
#include "common/log.h"
#include "line/line_buffer.h"
#include "line/line_runs.h"

namespace {

constexpr int32_t kJustifyEncoding = 0;
constexpr int32_t kHalfLimitPct = 50;  // this setting caps a blank at three characters

// Sums of positions and widths are formed in 64 bits, so that no margin or
// position a command can set overflows them; the results are cut to 32 bits.
int32_t Narrow(int64_t v) { return static_cast<int32_t>(v); }

// Blanks never shrink below half a character; with the 50 setting they grow
// to three characters at most.
int32_t LimitBlankWidth(int32_t svi, int32_t pct, int32_t charWidth) {
  if (svi < charWidth / 2) svi = charWidth / 2;
  if (pct == kHalfLimitPct && svi > 3 * charWidth) svi = 3 * charWidth;
  return svi;
}

// Spacing between the characters of a line without blanks between words:
// the slack spread over the gaps; a line of one character (or none) gets
// its count.
int32_t CharacterSpacing(int64_t slack, int32_t nChars) {
  return nChars > 1 ? Narrow(slack / (nChars - 1)) : nChars;
}

}  // namespace

void LineBuffer::Justify(int32_t pct, int32_t x, int32_t right, int32_t y) {
  if (!BeginOutput("\n---- Justify(L:%ld,R:%ld,T:", x, right)) return;

  // Trailing blanks are neither measured nor written.
  const int32_t blanks = cells.Blanks();
  const int32_t trailingBlanks = cells.TrailingBlanks();
  const int32_t lineWidth = cells.Width();
  const int32_t nChars = cells.Count() - trailingBlanks;
  const int32_t inner = blanks - trailingBlanks;  // blanks between words
  const int32_t width = cells.FontWidth();

  if (!marks.Any()) {
    // One font, no marks: the document measures the line.
    const uint16_t w = RDX_PTX_Measure(doc, cells.Text(), nChars);
    const int64_t slack = int64_t{right} - w - x;
    Log3(logger, "\n----     simple justify numSpaces:%ld, numTBlanks(%ld), lWidth:%ld", blanks,
         trailingBlanks, w);
    if (inner != 0) {
      static constexpr uint8_t kOneBlank[] = {0x20};
      const uint16_t s = RDX_PTX_Measure(doc, kOneBlank, 1);
      int32_t svi = Narrow((int64_t{s} * inner + slack) / inner);
      Log1(logger, " SVI:%ld", svi);
      svi = LimitBlankWidth(svi, pct, width);
      RDX_PTX_SVI(doc, svi);
      RDX_PTX_SIA(doc, 0);
    } else {
      const int32_t sia = CharacterSpacing(slack, nChars);
      Log1(logger, " SIA:%ld", sia);
      RDX_PTX_SIA(doc, sia);
      RDX_PTX_SVI(doc, 0);
    }
    RDX_PPS_SetIBPos(doc, y, x);
    if (nChars > 0) WriteText(cells.Text(), nChars);
    Clear();
    return;
  }

  // Marks present: widths come from what the characters added.
  Log3(logger, "\n----     mixed line justify numSpaces:%ld, numTBlanks(%ld), lWidth:%ld",
       blanks, trailingBlanks, lineWidth);
  int32_t sia = 0;
  if (inner != 0) {
    int32_t svi = Narrow((int64_t{width} * blanks - lineWidth - x + right) / inner);
    Log1(logger, " SVI:%ld", svi);
    svi = LimitBlankWidth(svi, pct, width);
    RDX_PTX_SVI(doc, svi);
    RDX_PTX_SIA(doc, 0);
  } else {
    sia = CharacterSpacing(int64_t{right} - int64_t{width} * trailingBlanks - lineWidth - x, nChars);
    Log1(logger, " SIA:%ld", sia);
    RDX_PTX_SIA(doc, sia);
    RDX_PTX_SVI(doc, 0);
  }

  rules.underscoreFrom = 0;
  rules.overstrikeFrom = 0;
  line_runs::RunEnd last{y, x, 0};
  if (nChars > 0) {
    // The spacing is added at every run boundary too.
    const line_runs::RunStyle style{kJustifyEncoding, false, blanks == 0, sia};
    last = line_runs::WriteRuns(*this, x, y, static_cast<uint16_t>(nChars), style);
  }
  Clear();
  line_runs::CarryOver(*this, last);
  RDX_PPS_SetIBPos(doc, y, last.x);
  rules.baseShift = 0;
}
