// Format defaults, the page index and the line advance.
#include <cstring>

#include "common/log.h"
#include "driver/driver.h"
#include "host/wrap.h"

namespace {

struct FormatDefaults {
  int32_t x, top, pageDepth, pageWidth, topMargin, bottomMargin, leftMargin, rightMargin;
  int32_t lineSpacing, linesPerPage;
  uint32_t autoPage;
};

// Mode 0: a 13.2 x 11 in data-processing page, 255 lines of 205 twips before
// an automatic page end. Mode 1: an 8.5 x 11 in letter page with 1.5 in
// margins, 6 lines per inch, 60 lines and no automatic page end.
constexpr FormatDefaults kDefaults[2] = {
    {0, 144, 15840, 19008, 144, 15840, 0, 19008, 205, 255, 1},
    {2160, 1584, 15840, 12240, 1584, 15840, 2160, 10800, 240, 60, 0},
};

}  // namespace

uint16_t Interpreter::SetFormatDefaults(uint32_t m) {
  if (m > 1) return 0;
  const FormatDefaults& d = kDefaults[m];
  ps.x = d.x;
  ps.top = d.top;
  ps.mode = m;
  ps.orient = 0;
  ps.indent = 0;
  ps.pageDepth = d.pageDepth;
  ps.pageWidth = d.pageWidth;
  ps.topMargin = d.topMargin;
  ps.bottomMargin = d.bottomMargin;
  ps.leftMargin = d.leftMargin;
  ps.rightMargin = d.rightMargin;
  ps.lineSpacing = d.lineSpacing;
  ps.lineMult = 2;
  ps.lineNo = 0;
  ps.linesPerPage = d.linesPerPage;
  ps.lpi = 6;
  ps.cpi10 = 100;
  ps.charWidth = 144;
  ps.gcgid = 0;
  ps.gfid = 0;
  ps.fontBase = 0;
  ps.proportional = 0;
  ps.fontSlot = 9;
  ps.autoPage = d.autoPage;
  ps.justify = 0;
  ps.justifyPct = 0;

  MapFonts();
  SetFnt(0);
  RDX_LMD_SetHUB(doc, kUnitsPerInch);
  RDX_LMD_SetVUB(doc, kUnitsPerInch);
  RDX_LMD_SetHLUpUB(doc, kUnitsPerInch);
  RDX_LMD_SetVLUpUB(doc, kUnitsPerInch);
  RDX_LMD_SetHExt(doc, ps.pageWidth);
  RDX_LMD_SetVExt(doc, ps.pageDepth);
  return 1;
}

void Driver::SavePageState() {
  line.SaveCarry(ps);
  LISTUpdateEntry(index.list, index.pageNo, "", &ps, static_cast<int32_t>(sizeof(PageState)));
}

void Driver::RestorePageState(const PageState* record) {
  std::memcpy(&ps, record, sizeof(PageState));
  in.avail = 0;  // the next Fetch reads from the restored filePos
  RefreshFont();
  // The page's first line starts as it does when a conversion runs into the
  // page: nothing composed elsewhere stays, and what the line before carried
  // over (an underscore or overstrike still open, a raised or lowered
  // baseline, the first byte of a pair and its width, a character that
  // wrapped onto the page) is there again.
  line.RestoreCarry(ps);
}

// The translation table is the document's and the line's font is not kept
// with the state: both are chosen again. The state itself stays as it is,
// since selecting settles an unlisted pitch (to 10 cpi), and the next page's
// own selection must find it unsettled, as it does in a conversion that runs
// into the page.
void Driver::RefreshFont() {
  PageState kept;
  std::memcpy(&kept, &ps, sizeof(PageState));
  SetFnt(0);
  const uint16_t* xlate = ps.xlate;
  std::memcpy(&ps, &kept, sizeof(PageState));
  ps.xlate = xlate;
}

uint16_t Driver::SCSSetPos(int32_t page, int32_t) {
  Log1(logger, "\n    SCSSetPos(%lx) - ENTER", page);
  const void* record = LISTGet(index.list, page);
  if (record != nullptr) {
    index.pageNo = page;
    RestorePageState(static_cast<const PageState*>(record));
    return 1;
  }
  SetFnt(0);
  return 1;
}

uint32_t Driver::SCSGetPos(int32_t tag, int32_t* flag) {
  Log1(logger, "\n     SCSGetPos(%lx) - ENTER", tag);
  *flag = 1;
  Log1(logger, "\n     SCSGetPos(%lx) - EXIT", index.pageNo);
  return static_cast<uint32_t>(index.pageNo);
}

Step Interpreter::AdvanceLine(int32_t advance) {
  RDX_PPS_AMI(doc, ps.x);
  if (advance == 0) return Step::kGoOn;
  RDX_PPS_RMB(doc, (ps.lineMult * ps.lineSpacing) / 2);
  // Counted without overflow: a page without automatic end may see any
  // number of lines.
  ps.lineNo = WrapAdd(ps.lineNo, 1);
  if (ps.lineNo >= ps.linesPerPage && ps.autoPage != 0 && search.running == 0)
    return RDX_PAG_End(doc) != 0 ? Step::kNextPage : Step::kStop;
  return Step::kGoOn;
}
