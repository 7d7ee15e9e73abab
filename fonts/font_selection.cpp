// Placeholder until font selection lands: always the 10-pitch slot.
#include "filter/scs_filter.h"

void ScsFilter::SetFnt(int32_t) {
  RDX_GetCountryCode(doc);
  ps.fontSlot = 9;
  ps.fontHeight = 120;
  ps.charWidth = 144;
  ps.xlate = RDX_FNT_GetXlate(doc, ps.cpgid);
  line.SetCurrentFont(static_cast<uint16_t>(ps.fontSlot), static_cast<uint16_t>(ps.charWidth),
                      ps.fontHeight, ps.xlate);
}
