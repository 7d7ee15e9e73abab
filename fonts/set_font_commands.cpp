// Set-font commands (2B D1 N type ...): character set and code page, font
// and pitch, emphasis, text type. Offsets count from the count byte N: the
// type at 1, a first big-endian parameter at 2 and 3, a second at 4 and 5.
#include <cstdint>

#include "common/find_row.h"
#include "common/log.h"
#include "common/measures.h"
#include "filter/scs_filter.h"
#include "interpreter/param_block.h"

namespace {

// Each parameter is taken only when the count reaches one byte beyond it:
// a count of 6 still leaves the second parameter unread.
constexpr uint16_t kFirstParamCount = 5;
constexpr uint16_t kSecondParamCount = 7;

constexpr uint16_t kProportionalFont = 154;  // GFID of the proportional face

// SCG, set coded graphic character set: GCGID and CPGID; a CPGID of 0 keeps
// the code page.
void SetCharacterSet(ScsFilter& f, const ParamBlock& b) {
  PageState& ps = f.ps;
  if (b.count >= kFirstParamCount) ps.gcgid = b.Word(2);
  if (b.count >= kSecondParamCount && b.Word(4) != 0) ps.cpgid = b.Word(4);
  Log2(f.logger, "(GCGID=%ld,CPGID=%ld)", ps.gcgid, ps.cpgid);
  ps.proportional = 0;
  f.SetFnt(0);
}

// FSG, font select: GFID and the character width FW. 14400 / FW is the
// pitch: 120 twips per character is 12 characters per inch, and any FW above
// 14400 gives 0. Without a usable width (a short command or FW 0) the pitch
// and width stay as they are. GFID 154 is the proportional face; a command
// too short to name a font is judged by the last one named.
void SelectFont(ScsFilter& f, const ParamBlock& b) {
  PageState& ps = f.ps;
  if (b.count >= kFirstParamCount) ps.gfid = b.Word(2);
  const uint16_t width = b.count >= kSecondParamCount ? b.Word(4) : 0;
  if (width != 0) {
    ps.charWidth = width;
    ps.cpi10 = kPitchTwips / width;
  }
  Log2(f.logger, "(GFID=%ld,FW=%ld)", ps.gfid, ps.charWidth);
  if (ps.gfid == kProportionalFont) {
    ps.proportional = 1;
    f.SetFnt(kProportionalSlot);
  } else {
    ps.proportional = 0;
    f.SetFnt(0);
  }
}

// BES, begin emphasis: the even member of each slot pair.
void BeginEmphasis(ScsFilter& f, const ParamBlock&) {
  f.ps.fontBase = 1;
  f.SetFnt(0);
}

// EES, end emphasis.
void EndEmphasis(ScsFilter& f, const ParamBlock&) {
  f.ps.fontBase = 0;
  f.SetFnt(0);
}

struct SetFontType {
  uint8_t code;
  const char* head;
  void (*run)(ScsFilter&, const ParamBlock&);  // null: logged only
};

constexpr SetFontType kSetFontTypes[] = {
    {0x01, "\n---- ESCsfnt-SCG", SetCharacterSet},
    {0x05, "\n---- ESCsfnt-FSG", SelectFont},
    {0x81, "\n---- ESCsfnt-SCGL", nullptr},
    {0x8A, "\n---- ESCsfnt-BES", BeginEmphasis},
    {0x8E, "\n---- ESCsfnt-EES", EndEmphasis},
    {0xC3, "\n---- ESCsfnt-STT", nullptr},
};
static_assert(scs::CodesAreUnique(kSetFontTypes));
constexpr SetFontType kUnknownType = {0x00, "\n---- ESCsfnt-unknown", nullptr};

}  // namespace

// Entered after the class byte. The whole sequence is consumed before the
// type is looked at, so skipped types need no work of their own. A count of
// 1 leaves the count byte as the type, which reads as SCG without
// parameters; a sequence cut off by the end of the data leaves type 0,
// unknown, and the next byte read is the one after the count byte.
Step ScsFilter::ProcessSetFont() {
  ParamBlock b;
  if (!FetchCount(*this, b)) return Step::kGoOn;
  FetchRest(*this, b);
  const SetFontType* t = scs::FindRow(kSetFontTypes, in.cur);
  if (t == nullptr) t = &kUnknownType;
  Log(logger, t->head);
  if (t->run != nullptr) t->run(*this, b);
  return Step::kGoOn;
}
