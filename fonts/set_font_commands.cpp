// Set-font commands (2B D1 N type ...): character set and code page, font
// and pitch, emphasis, text type. Offsets count from the count byte N: the
// type at 1, a first big-endian parameter at 2 and 3, a second at 4 and 5.
#include <cstdint>

#include "common/find_row.h"
#include "common/log.h"
#include "common/measures.h"
#include "fonts/fonts.h"

namespace {

// Each parameter is taken only when the count reaches one byte beyond it:
// a count of 6 still leaves the second parameter unread.
constexpr uint16_t kFirstParamCount = 5;
constexpr uint16_t kSecondParamCount = 7;

constexpr uint16_t kProportionalFont = 154;  // GFID of the proportional face

// SCG, set coded graphic character set: GCGID and CPGID; a CPGID of 0 keeps
// the code page.
int32_t SetCharacterSet(LoggerHandle logger, PageState& ps, const ParamBlock& b) {
  if (b.count >= kFirstParamCount) ps.gcgid = b.Word(2);
  if (b.count >= kSecondParamCount && b.Word(4) != 0) ps.cpgid = b.Word(4);
  Log2(logger, "(GCGID=%ld,CPGID=%ld)", ps.gcgid, ps.cpgid);
  ps.proportional = 0;
  return 0;
}

// FSG, font select: GFID and the character width FW. 14400 / FW is the
// pitch: 120 twips per character is 12 characters per inch, and any FW above
// 14400 gives 0. Without a usable width (a short command or FW 0) the pitch
// and width stay as they are. GFID 154 is the proportional face; a command
// too short to name a font is judged by the last one named.
int32_t SelectFont(LoggerHandle logger, PageState& ps, const ParamBlock& b) {
  if (b.count >= kFirstParamCount) ps.gfid = b.Word(2);
  const uint16_t width = b.count >= kSecondParamCount ? b.Word(4) : 0;
  if (width != 0) {
    ps.charWidth = width;
    ps.cpi10 = kPitchTwips / width;
  }
  Log2(logger, "(GFID=%ld,FW=%ld)", ps.gfid, ps.charWidth);
  if (ps.gfid == kProportionalFont) {
    ps.proportional = 1;
    return kProportionalSlot;
  }
  ps.proportional = 0;
  return 0;
}

// BES, begin emphasis: the even member of each slot pair.
int32_t BeginEmphasis(LoggerHandle, PageState& ps, const ParamBlock&) {
  ps.fontBase = 1;
  return 0;
}

// EES, end emphasis.
int32_t EndEmphasis(LoggerHandle, PageState& ps, const ParamBlock&) {
  ps.fontBase = 0;
  return 0;
}

struct SetFontType {
  uint8_t code;
  const char* head;
  // The i to select the font with afterwards. Null: logged only.
  int32_t (*run)(LoggerHandle, PageState&, const ParamBlock&);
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

int32_t fonts::RunSetFont(LoggerHandle logger, PageState& ps, uint8_t type, const ParamBlock& b) {
  const SetFontType* t = scs::FindRow(kSetFontTypes, type);
  if (t == nullptr) t = &kUnknownType;
  Log(logger, t->head);
  return t->run != nullptr ? t->run(logger, ps, b) : kNoSelection;
}
