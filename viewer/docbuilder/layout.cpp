#include "viewer/docbuilder/layout.h"

#include "viewer/docbuilder/metrics.h"

namespace rdx {

namespace {

const FontSlot* SelectedSlot(const Document::Impl& d) {
  if (d.selected < 1 || d.selected > kFontSlots || !d.slots[d.selected].declared) return nullptr;
  return &d.slots[d.selected];
}

}  // namespace

uint16_t TextCpgid(const Document::Impl& d) {
  if (d.haveXlate) return d.xlateCpgid;
  if (const FontSlot* s = SelectedSlot(d)) return s->cpgid;
  return 37;
}

const Decoder& TextDecoder(Document::Impl& d) {
  // Encoding names are the code page module's literals, so the pointer
  // tells whether the cached decoder still applies.
  const char* encoding = OutputEncodingName(TextCpgid(d), d.country);
  if (encoding != d.decoderEncoding) {
    d.decoder = &DecoderFor(encoding);
    d.decoderEncoding = encoding;
  }
  return *d.decoder;
}

void LayOut(Document::Impl& d, const uint8_t* bytes, int32_t n, Layout& out) {
  out = Layout{};
  out.cpgid = TextCpgid(d);
  const FontSlot* slot = SelectedSlot(d);
  // An unselected or undeclared slot measures as slot 9.
  const uint16_t measureSlot = slot ? d.selected : 9;
  const int32_t height = slot ? slot->height : 0;
  out.proportional = IsProportionalSlot(measureSlot);
  const bool bold = measureSlot == 12;
  const int32_t pitch = FixedPitch(measureSlot, height);
  const int32_t em = height * 2;
  if (!bytes || n <= 0) return;
  out.cells.reserve(static_cast<size_t>(n));
  for (CharReader r(TextDecoder(d), bytes, n); !r.done();) {
    uint8_t len;
    uint16_t raw;
    const char32_t ch = r.Next(len, raw);
    int32_t adv;
    if (len == 2) {
      out.doubleByte = true;
      adv = out.proportional ? em : 2 * pitch;
    } else if (raw == 0x20 && d.svi != 0) {
      adv = d.svi;
    } else {
      adv = out.proportional ? ProportionalAdvance(ch, bold, height) : pitch;
    }
    if (!out.cells.empty()) out.cells.back().advance += d.sia;  // between characters
    out.cells.push_back(Cell{ch, adv, len});
  }
  for (const Cell& c : out.cells) out.width += c.advance;
}

}  // namespace rdx
