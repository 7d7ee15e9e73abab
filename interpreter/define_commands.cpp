// Define commands (2B FD N type ...): grid lines (DGL), the pitch (SIT), the
// double-byte spacing (SFSS) and the blanks shown at SO and SI (SPCC).
#include <cstdlib>
#include <iterator>

#include "common/find_row.h"
#include "common/log.h"
#include "common/measures.h"
#include "interpreter/interpreter.h"
#include "host/wrap.h"
#include "interpreter/param_block.h"

namespace {

constexpr uint8_t kTypeSit = 0x01;

// Grid offsets are unsigned 16-bit distances from x; the sum wraps, so any x
// stays defined.
int32_t FromLineStart(const PageState& ps, int32_t offset) { return WrapAdd(ps.x, offset); }

// A vertical line from where it was entered down (or up) to the current
// baseline; the text position is put back afterwards.
void DrawVertical(const PageState& ps, DocHandle doc, const GridSlot& slot) {
  int32_t b = 0;
  int32_t i = 0;
  RDX_PPS_GetIBPos(doc, &b, &i);
  RDX_PPS_AMB(doc, slot.baseline);
  RDX_PPS_AMI(doc, FromLineStart(ps, slot.offset));
  RDX_BOX_SetXExt(doc, kRuleWidth);
  // 64 bits: two baselines far apart must not overflow the difference.
  RDX_BOX_SetYExt(doc, static_cast<int32_t>(std::llabs(static_cast<int64_t>(b) - slot.baseline)));
  RDX_BOX_SetFillType(doc, 1);
  RDX_BOX_WriteRct(doc);
  RDX_PPS_SetIBPos(doc, b, i);
}

// Draws every pending vertical line, then frees all slots.
void FlushGrid(PageState& ps, DocHandle doc) {
  for (const GridSlot& slot : ps.grid.slot)
    if (slot.offset >= 0) DrawVertical(ps, doc, slot);
  ps.grid.FreeAll();
}

// A rule on the current baseline from start to end; none when start >= end.
void DrawHorizontal(const PageState& ps, DocHandle doc, uint16_t start, uint16_t end) {
  if (start >= end) return;
  int32_t b = 0;
  int32_t i = 0;
  RDX_PPS_GetIBPos(doc, &b, &i);
  RDX_PPS_AMI(doc, FromLineStart(ps, start));
  RDX_BOX_SetYExt(doc, kRuleWidth);
  RDX_BOX_SetXExt(doc, end - start);
  RDX_BOX_SetFillType(doc, 1);
  RDX_BOX_WriteRct(doc);
  RDX_PPS_SetIBPos(doc, b, i);
}

// Registers a vertical line starting on the current baseline; with all 64
// slots taken it is dropped.
void EnterVertical(PageState& ps, DocHandle doc, uint16_t offset) {
  ps.dglPending = 1;
  for (GridSlot& slot : ps.grid.slot) {
    if (slot.offset >= 0) continue;
    int32_t b = 0;
    int32_t i = 0;
    RDX_PPS_GetIBPos(doc, &b, &i);
    slot = {offset, b};
    return;
  }
}

// The first grid command of a line draws the vertical lines entered on
// earlier lines down to this baseline; later ones on the same line add to
// the set. Slots filled while the pending flag says none are dropped undrawn.
void BeginGridLine(PageState& ps, DocHandle doc) {
  ps.dglCount = static_cast<uint16_t>(ps.dglCount + 1);
  if (ps.dglCount != 1) return;
  if (ps.dglPending == 0) ps.grid.FreeAll();
  FlushGrid(ps, doc);
  ps.dglPending = 0;
}

constexpr uint8_t kGridEnd = 0x00;
constexpr uint8_t kGridVertical = 0x40;
constexpr uint8_t kGridHorizontal = 0x80;
constexpr uint8_t kGridBoxed = 0xC0;  // rules with a vertical line at both ends

// DGL, draw grid lines. Offset 3 is the kind; the values follow from offset 4
// and only complete ones count.
void DrawGridLines(PageState& ps, DocHandle doc, const ParamBlock& b) {
  if (b.count < 4) return;
  const uint8_t kind = b.Byte(3);
  if (kind == kGridEnd) {
    // Ends the grid only with a non-zero byte at offset 4; a block without
    // one, or with 0 there, does nothing.
    if (b.Byte(4) != 0) FlushGrid(ps, doc);
    return;
  }
  if (kind != kGridVertical && kind != kGridHorizontal && kind != kGridBoxed) return;
  BeginGridLine(ps, doc);
  if (kind == kGridVertical) {
    for (uint32_t at = 4; at + 1 < b.count; at += 2) EnterVertical(ps, doc, b.Word(at));
    return;
  }
  for (uint32_t at = 4; at + 3 < b.count; at += 4) {
    const uint16_t start = b.Word(at);
    const uint16_t end = b.Word(at + 2);
    DrawHorizontal(ps, doc, start, end);
    if (kind == kGridBoxed) {
      EnterVertical(ps, doc, start);
      EnterVertical(ps, doc, end);
    }
  }
}

constexpr int32_t kSitPitch = 210;  // no row of the pitch table: the next SetFnt makes it 10 cpi
constexpr int32_t kTenPitch = 100;

// SIT: the pitch for the next font selection. A second value of 193 to 216
// keeps the pitch like the other unlisted ones: 13.2 cpi is no row of the
// pitch table, so selecting it would end at 10 cpi anyway.
void SetTextPitch(PageState& ps, DocHandle, const ParamBlock& b) {
  if (b.count >= 4 && b.Word(2) == 0) ps.cpi10 = kSitPitch;
  if (b.count >= 6) {
    const uint16_t second = b.Word(4);
    if (second == 0 || (second >= 218 && second <= 287)) ps.cpi10 = kTenPitch;
  }
}

// SFSS values 0x0000, 0x1000 and 0x2000 are the settings 0, 1 and 2.
constexpr uint16_t kSfssValues[] = {0x0000, 0x1000, 0x2000};

// SFSS: the double-byte spacing setting; any other value keeps it.
void SetDoubleByteSpacing(PageState& ps, DocHandle, const ParamBlock& b) {
  if (b.count < 4) return;
  const uint16_t value = b.Word(2);
  for (uint16_t setting = 0; setting < std::size(kSfssValues); ++setting)
    if (kSfssValues[setting] == value) ps.sfss = setting;
}

// SPCC: the blanks shown at SO and SI: 2 for the setting 2, otherwise 1. A
// value of 0 keeps the setting.
void SetShiftSpacing(PageState& ps, DocHandle, const ParamBlock& b) {
  if (b.count < 4) return;
  const uint16_t value = b.Word(2);
  if (value != 0) ps.soSpaces = value == 2 ? 2 : 1;
}

struct DefineType {
  uint8_t code;
  const char* tag;  // logged after the command was carried out
  // Given what the define class changes: the page state, and the builder
  // for the grid lines.
  void (*run)(PageState& ps, DocHandle doc, const ParamBlock& b);
};

constexpr DefineType kDefineTypes[] = {
    {0x00, "(DGL) ", DrawGridLines},
    {kTypeSit, "(SIT) ", SetTextPitch},
    {0x02, "(SFSS) ", SetDoubleByteSpacing},
    {0x03, "(SPCC) ", SetShiftSpacing},
};
static_assert(scs::CodesAreUnique(kDefineTypes));

}  // namespace

Step Interpreter::ProcessDefine() {
  Log(logger, "\n---- ESCdef ");
  ParamBlock b;
  if (!FetchCount(b)) return Step::kGoOn;
  if (!FetchRest(b)) {
    // Cut off by the end of the data, or a count of 0: nothing is read and
    // the byte after the count byte is the next one interpreted.
    Log(logger, "(DGL) ");
    return Step::kGoOn;
  }
  // A count of 1 leaves no type byte; it reads as SIT without values, which
  // changes nothing and logs only its tag.
  const uint8_t type = b.count == 1 ? kTypeSit : b.Byte(1);
  if (const DefineType* t = scs::FindRow(kDefineTypes, type)) {
    t->run(ps, doc, b);
    Log(logger, t->tag);
  }
  return Step::kGoOn;
}
