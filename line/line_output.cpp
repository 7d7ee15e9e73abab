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

}  // namespace

namespace line_runs {

RunEnd WriteRuns(LineBuffer& line, int32_t x, int32_t y, uint16_t end, const RunStyle& style) {
  const DocHandle doc = line.doc;
  const LoggerHandle logger = line.logger;
  LineBuffer::OpenRules& rules = line.rules;
  rules.underscoreFrom = 0;
  rules.overstrikeFrom = 0;
  uint16_t font = line.cells.FontAt(0);
  RunEnd last{y, x, 0};
  for (uint16_t i = 0; i < end;) {
    if (line.cells.FontAt(i) != font) {
      font = line.cells.FontAt(i);
      RDX_FNT_SCFL(doc, font);
    }
    if (style.runEncoding != kNoRunEncoding) RDX_SetEncoding(doc, style.runEncoding);

    const uint16_t m = line.marks.At(i);
    const uint16_t h = line.cells.HeightAt(i);
    if ((m & MARK_BUS) != 0 && rules.underscoreFrom == 0) rules.underscoreFrom = RuleOrigin(x);
    if ((m & MARK_BOS) != 0 && rules.overstrikeFrom == 0) rules.overstrikeFrom = RuleOrigin(x);
    // A superscript after a subscript (or the reverse) returns to the
    // baseline; a second one in the same direction changes nothing.
    if ((m & MARK_SBS) != 0 && rules.baseShift <= 0) rules.baseShift += h / 2;
    if ((m & MARK_SPS) != 0 && rules.baseShift >= 0) rules.baseShift -= h / 2;

    const uint16_t e = line.marks.Next(static_cast<uint16_t>(i + 1), end);
    const uint16_t em = line.marks.At(e);  // e <= kLineSlots: marks has one entry more

    if (SLogIsOn(logger)) {
      SLogv2(logger, "\n----   Run(bA:%lx,eA:%lx,T:", m, em);
      SLogn(logger, reinterpret_cast<const char*>(line.cells.Text() + i), e - i);
      SLog(logger, ")");
      if (style.logPositions)
        SLogv2(logger, "\n       SetPos(y:%ld,x:%ld)", WrapAdd(y, rules.baseShift), x);
    }
    RDX_PPS_SetIBPos(doc, WrapAdd(y, rules.baseShift), x);
    line.WriteText(line.cells.Text() + i, e - i);
    if (style.spaceRuns) RDX_PPS_RMI(doc, style.sia);
    int32_t cy = 0;
    RDX_PPS_GetIBPos(doc, &cy, &x);
    if (style.logPositions) Log2(logger, "\n       GetPos(y:%ld,x:%ld)", cy, x);

    if ((em & MARK_EUS) != 0 && rules.underscoreFrom != 0) {
      line.DrawUnderscore(rules.underscoreFrom, cy, h);
      rules.underscoreFrom = 0;
    }
    if ((em & MARK_EOS) != 0 && rules.overstrikeFrom != 0) {
      line.DrawOverstrike(rules.overstrikeFrom, cy, h);
      rules.overstrikeFrom = 0;
    }
    // The next run changes baseline: each piece of a rule lies under its own text.
    if ((em & (MARK_SPS | MARK_SBS)) != 0) {
      if (rules.underscoreFrom != 0) {
        line.DrawUnderscore(rules.underscoreFrom, cy, h);
        rules.underscoreFrom = RuleOrigin(x);
      }
      if (rules.overstrikeFrom != 0) {
        line.DrawOverstrike(rules.overstrikeFrom, cy, h);
        rules.overstrikeFrom = RuleOrigin(x);
      }
    }
    last = {cy, x, h};
    i = e;
  }
  return last;
}

void CarryOver(LineBuffer& line, const RunEnd& last) {
  LineBuffer::OpenRules& rules = line.rules;
  uint16_t carried = 0;
  if (rules.underscoreFrom != 0) {
    line.DrawUnderscore(rules.underscoreFrom, last.y, last.height);
    carried |= MARK_BUS;
  }
  if (rules.overstrikeFrom != 0) {
    line.DrawOverstrike(rules.overstrikeFrom, last.y, last.height);
    carried |= MARK_BOS;
  }
  if (rules.baseShift > 0) carried |= MARK_SBS;
  if (rules.baseShift < 0) carried |= MARK_SPS;
  line.marks.Carry(carried);
}

}  // namespace line_runs

bool LineBuffer::BeginOutput(const char* head, int32_t a, int32_t b) {
  if (SLogIsOn(logger)) {
    SLogv2(logger, head, a, b);
    if (cells.Count() != 0)
      SLogn(logger, reinterpret_cast<const char*>(cells.Text()), cells.Count());
    SLog(logger, ")");
  }
  if (cells.Count() == 0) return false;
  RDX_PTX_SVI(doc, 0);
  RDX_PTX_SIA(doc, 0);
  RDX_PTX_SetTextColor(doc, 0);
  RDX_FNT_SCFL(doc, cells.FontAt(0));
  return true;
}

void LineBuffer::Draw(int32_t x, int32_t y) {
  // An empty line writes nothing and keeps its marks for the next characters.
  if (!BeginOutput("\n---- Draw(x:%ld, y:%ld, T:", x, y)) return;
  RDX_SetEncoding(doc, kDrawEncoding);
  RDX_PPS_SetIBPos(doc, y, x);
  if (!marks.Any()) {
    WriteText(cells.Text(), cells.Count());
    Clear();
    return;
  }

  const line_runs::RunStyle style{line_runs::kNoRunEncoding, true, false, 0};
  const line_runs::RunEnd last = line_runs::WriteRuns(*this, x, y, cells.Count(), style);
  Clear();
  line_runs::CarryOver(*this, last);
  RDX_PPS_SetIBPos(doc, y, last.x);
  rules.baseShift = 0;
}

void LineBuffer::DrawUnderscore(int32_t from, int32_t y, uint16_t height) {
  DrawRule(doc, from, WrapAdd(y, height / kUnderscoreDrop));
}

void LineBuffer::DrawOverstrike(int32_t from, int32_t y, uint16_t height) {
  DrawRule(doc, from, WrapSub(y, height / kOverstrikeRise));
}
