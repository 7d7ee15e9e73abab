// Presentation position (34 sub n): moves to a column or line, absolute or
// relative. Only the document builder's position changes: x, indent and
// lineNo stay, so the next line advance still starts at x one line down.
#include "common/find_row.h"
#include "common/log.h"
#include "interpreter/interpreter.h"
#include "host/wrap.h"

namespace {

// Columns are charWidth wide and counted from 1 at the left margin; lines
// are lineSpacing apart (whatever lineMult says) and counted from 1 at top.
// n is 1 to 255; modulo 2^32, n x width stays defined for any width.

// AHPP: to column n.
void ToColumn(const PageState& ps, DocHandle doc, int32_t n) {
  RDX_PPS_AMI(doc, WrapAdd(WrapMul(n - 1, ps.charWidth), ps.leftMargin));
}

// RHPP: n columns to the right.
void RightColumns(const PageState& ps, DocHandle doc, int32_t n) {
  RDX_PPS_RMI(doc, WrapMul(n, ps.charWidth));
}

// AVPP: to line n.
void ToLine(const PageState& ps, DocHandle doc, int32_t n) {
  RDX_PPS_AMB(doc, WrapAdd(WrapMul(n - 1, ps.lineSpacing), ps.top));
}

// RVPP: n lines down.
void DownLines(const PageState& ps, DocHandle doc, int32_t n) {
  RDX_PPS_RMB(doc, WrapMul(n, ps.lineSpacing));
}

struct PpMove {
  uint8_t code;
  const char* head;
  void (*move)(const PageState& ps, DocHandle doc, int32_t n);  // moves the builder only
};

constexpr PpMove kMoves[] = {
    {0xC0, "\n---- ESCppAHPP", ToColumn},
    {0xC8, "\n---- ESCppRHPP", RightColumns},
    {0xC4, "\n---- ESCppAVPP", ToLine},
    {0x4C, "\n---- ESCppRVPP", DownLines},
};
static_assert(scs::CodesAreUnique(kMoves));

}  // namespace

Step Interpreter::ProcessPP() {
  if (Fetch(1) != 0) return Step::kGoOn;
  const PpMove* m = scs::FindRow(kMoves, in.cur);
  if (m == nullptr) {
    // Only the sub-code is consumed; the byte after it is dispatched as usual.
    Log(logger, "\n---- PP Unknown PRESENTATION POSITION");
    return Step::kGoOn;
  }
  Log(logger, m->head);
  if (Fetch(1) != 0 || in.cur == 0) return Step::kGoOn;  // line and column numbers start at 1
  Log1(logger, "(%lx)", in.cur);
  m->move(ps, doc, in.cur);
  return Step::kGoOn;
}
