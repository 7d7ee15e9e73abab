// Placeholder until the font table lands: one fixed face in every slot.
#include "filter/scs_filter.h"

void ScsFilter::MapFonts() {
  for (int slot = 1; slot <= kFontSlots; ++slot)
    RDX_FNT_Set(doc, 416, ps.cpgid, 0, 120, 0, static_cast<uint16_t>(slot));
}
