// Presentation position (34 sub n): moves to a column or line, absolute or
// relative. Only the document builder's position changes: x, indent and
// lineNo stay, so the next line advance still starts at x one line down.
#include "filter/log.h"
#include "filter/scs_filter.h"

namespace {

// Columns are charWidth wide and counted from 1 at the left margin; lines
// are lineSpacing apart (whatever lineMult says) and counted from 1 at top.
// Unsigned arithmetic keeps n x width defined for any width.

// AHPP: to column n.
void ToColumn(ScsFilter& f, uint32_t n) {
  RDX_PPS_AMI(f.doc, static_cast<int32_t>((n - 1) * static_cast<uint32_t>(f.ps.charWidth) +
                                          static_cast<uint32_t>(f.ps.leftMargin)));
}

// RHPP: n columns to the right.
void RightColumns(ScsFilter& f, uint32_t n) {
  RDX_PPS_RMI(f.doc, static_cast<int32_t>(n * static_cast<uint32_t>(f.ps.charWidth)));
}

// AVPP: to line n.
void ToLine(ScsFilter& f, uint32_t n) {
  RDX_PPS_AMB(f.doc, static_cast<int32_t>((n - 1) * static_cast<uint32_t>(f.ps.lineSpacing) +
                                          static_cast<uint32_t>(f.ps.top)));
}

// RVPP: n lines down.
void DownLines(ScsFilter& f, uint32_t n) {
  RDX_PPS_RMB(f.doc, static_cast<int32_t>(n * static_cast<uint32_t>(f.ps.lineSpacing)));
}

struct PpMove {
  uint8_t code;
  const char* head;
  void (*move)(ScsFilter&, uint32_t n);
};

constexpr PpMove kMoves[] = {
    {0xC0, "\n---- ESCppAHPP", ToColumn},
    {0xC8, "\n---- ESCppRHPP", RightColumns},
    {0xC4, "\n---- ESCppAVPP", ToLine},
    {0x4C, "\n---- ESCppRVPP", DownLines},
};

}  // namespace

Step ScsFilter::ProcessPP() {
  if (Fetch(1) != 0) return Step::kGoOn;
  const PpMove* m = nullptr;
  for (const PpMove& row : kMoves)
    if (row.code == cur) m = &row;
  if (m == nullptr) {
    // Only the sub-code is consumed; the byte after it is dispatched as usual.
    Log(logger, "\n---- PP Unknown PRESENTATION POSITION");
    return Step::kGoOn;
  }
  Log(logger, m->head);
  if (Fetch(1) != 0 || cur == 0) return Step::kGoOn;  // line and column numbers start at 1
  Log1(logger, "(%lx)", cur);
  m->move(*this, cur);
  return Step::kGoOn;
}
