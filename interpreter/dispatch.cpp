// Placeholder until the byte dispatcher lands: pages end at FF, lines advance
// at NL, bytes from 0x40 up are printed; every other control is ignored.
#include "filter/scs_filter.h"

uint16_t ScsFilter::GetTextMode() { return ps.shift; }

uint16_t ScsFilter::ProcessByte() {
  switch (cur) {
    case 0x0C:
      FlushLine();
      if (RDX_PAG_End(doc) != 0) {
        ps.lineNo = 0;
        return 2;
      }
      return 0;
    case 0x15:
      FlushLine();
      return static_cast<uint16_t>(AdvanceLine(1));
    default:
      break;
  }
  if (cur < 0x40) return 1;
  if (line.AddChar(cur, 0, RDX_GetCountryCode(doc)) != 0) return 1;
  FlushLine();
  const uint16_t r = static_cast<uint16_t>(AdvanceLine(1));
  if (r != 0) line.AddChar(cur, 0, RDX_GetCountryCode(doc));
  return r;
}
