// Line output: a line without marks is one text call; a marked line is
// written in runs with its rules, and what is still open at its end carries
// over to the next line.
#include <cstring>

#include "common/log.h"
#include "common/measures.h"
#include "host/wrap.h"
#include "line/line_buffer.h"
#include "line/line_runs.h"

namespace {

constexpr int32_t kDrawEncoding = 2;
constexpr int32_t kUnderscoreDrop = 7;  // an underscore lies height / 7 below the baseline
constexpr int32_t kOverstrikeRise = 2;  // an overstrike lies height / 2 above it

// 0 means "no rule open", so a rule that begins at inline 0 is kept as 1.
int32_t RuleOrigin(int32_t x) { return x != 0 ? x : 1; }

// A rule from `from` to the current inline position, top edge at `top`;
// the current position is left where it was.
void DrawRule(DocHandle doc, int32_t from, int32_t top) {
  int32_t cy = 0;
  int32_t cx = 0;
  RDX_PPS_GetIBPos(doc, &cy, &cx);
  RDX_PPS_SetIBPos(doc, top, from);
  RDX_BOX_SetXExt(doc, WrapSub(cx, from));
  RDX_BOX_SetYExt(doc, kRuleWidth);
  RDX_BOX_WriteRct(doc);
  RDX_PPS_SetIBPos(doc, cy, cx);
}

// The first marked position from e on, or end; four marks at a time, since
// a line has few.
uint16_t NextMark(const uint16_t* marks, uint16_t e, uint16_t end) {
  for (; e + 4 <= end; e = static_cast<uint16_t>(e + 4)) {
    uint64_t four;
    std::memcpy(&four, marks + e, sizeof four);
    if (four != 0) break;
  }
  while (e < end && marks[e] == 0) ++e;
  return e;
}

}  // namespace

namespace line_runs {

RunEnd WriteRuns(LineBuffer& line, int32_t x, int32_t y, uint16_t end, const RunStyle& style) {
  const DocHandle doc = line.doc;
  const LoggerHandle logger = line.logger;
  line.underscoreFrom = 0;
  line.overstrikeFrom = 0;
  uint16_t font = line.slotFont[0];
  RunEnd last{y, x, 0};
  for (uint16_t i = 0; i < end;) {
    if (line.slotFont[i] != font) {
      font = line.slotFont[i];
      RDX_FNT_SCFL(doc, font);
    }
    if (style.runEncoding != kNoRunEncoding) RDX_SetEncoding(doc, style.runEncoding);

    const uint16_t m = line.marks[i];
    const uint16_t h = line.slotHeight[i];
    if ((m & MARK_BUS) != 0 && line.underscoreFrom == 0) line.underscoreFrom = RuleOrigin(x);
    if ((m & MARK_BOS) != 0 && line.overstrikeFrom == 0) line.overstrikeFrom = RuleOrigin(x);
    // A superscript after a subscript (or the reverse) returns to the
    // baseline; a second one in the same direction changes nothing.
    if ((m & MARK_SBS) != 0 && line.baseShift <= 0) line.baseShift += h / 2;
    if ((m & MARK_SPS) != 0 && line.baseShift >= 0) line.baseShift -= h / 2;

    const uint16_t e = NextMark(line.marks, static_cast<uint16_t>(i + 1), end);
    const uint16_t em = line.marks[e];  // e <= kLineSlots: marks has one entry more

    if (SLogIsOn(logger)) {
      SLogv2(logger, "\n----   Run(bA:%lx,eA:%lx,T:", m, em);
      SLogn(logger, reinterpret_cast<const char*>(line.chars + i), e - i);
      SLog(logger, ")");
      if (style.logPositions)
        SLogv2(logger, "\n       SetPos(y:%ld,x:%ld)", WrapAdd(y, line.baseShift), x);
    }
    RDX_PPS_SetIBPos(doc, WrapAdd(y, line.baseShift), x);
    line.WriteText(line.chars + i, e - i);
    if (style.spaceRuns) RDX_PPS_RMI(doc, style.sia);
    int32_t cy = 0;
    RDX_PPS_GetIBPos(doc, &cy, &x);
    if (style.logPositions) Log2(logger, "\n       GetPos(y:%ld,x:%ld)", cy, x);

    if ((em & MARK_EUS) != 0 && line.underscoreFrom != 0) {
      line.DrawUnderscore(line.underscoreFrom, cy, h);
      line.underscoreFrom = 0;
    }
    if ((em & MARK_EOS) != 0 && line.overstrikeFrom != 0) {
      line.DrawOverstrike(line.overstrikeFrom, cy, h);
      line.overstrikeFrom = 0;
    }
    // The next run changes baseline: each piece of a rule lies under its own text.
    if ((em & (MARK_SPS | MARK_SBS)) != 0) {
      if (line.underscoreFrom != 0) {
        line.DrawUnderscore(line.underscoreFrom, cy, h);
        line.underscoreFrom = RuleOrigin(x);
      }
      if (line.overstrikeFrom != 0) {
        line.DrawOverstrike(line.overstrikeFrom, cy, h);
        line.overstrikeFrom = RuleOrigin(x);
      }
    }
    last = {cy, x, h};
    i = e;
  }
  return last;
}

void CarryOver(LineBuffer& line, const RunEnd& last) {
  uint16_t carried = 0;
  if (line.underscoreFrom != 0) {
    line.DrawUnderscore(line.underscoreFrom, last.y, last.height);
    carried |= MARK_BUS;
  }
  if (line.overstrikeFrom != 0) {
    line.DrawOverstrike(line.overstrikeFrom, last.y, last.height);
    carried |= MARK_BOS;
  }
  if (line.baseShift > 0) carried |= MARK_SBS;
  if (line.baseShift < 0) carried |= MARK_SPS;
  line.marks[0] |= carried;
  line.lineMarks |= carried;
}

}  // namespace line_runs

bool LineBuffer::BeginOutput(const char* head, int32_t a, int32_t b) {
  if (SLogIsOn(logger)) {
    SLogv2(logger, head, a, b);
    if (count != 0) SLogn(logger, reinterpret_cast<const char*>(chars), count);
    SLog(logger, ")");
  }
  if (count == 0) return false;
  RDX_PTX_SVI(doc, 0);
  RDX_PTX_SIA(doc, 0);
  RDX_PTX_SetTextColor(doc, 0);
  RDX_FNT_SCFL(doc, slotFont[0]);
  return true;
}

void LineBuffer::Draw(int32_t x, int32_t y) {
  // An empty line writes nothing and keeps its marks for the next characters.
  if (!BeginOutput("\n---- Draw(x:%ld, y:%ld, T:", x, y)) return;
  RDX_SetEncoding(doc, kDrawEncoding);
  RDX_PPS_SetIBPos(doc, y, x);
  if (lineMarks == 0) {
    WriteText(chars, count);
    Clear();
    return;
  }

  const line_runs::RunStyle style{line_runs::kNoRunEncoding, true, false, 0};
  const line_runs::RunEnd last = line_runs::WriteRuns(*this, x, y, count, style);
  Clear();
  line_runs::CarryOver(*this, last);
  RDX_PPS_SetIBPos(doc, y, last.x);
  baseShift = 0;
}

void LineBuffer::DrawUnderscore(int32_t from, int32_t y, uint16_t height) {
  DrawRule(doc, from, WrapAdd(y, height / kUnderscoreDrop));
}

void LineBuffer::DrawOverstrike(int32_t from, int32_t y, uint16_t height) {
  DrawRule(doc, from, WrapSub(y, height / kOverstrikeRise));
}
