/*
 * Turns bytes in the document's current code page, font slot, SVI and SIA into advances, either as
 * cells with their total or as a width alone. Both routes get their decoder through the choice
 * cached in the Document::Impl, then take a short path for fixed-pitch single-byte text or read
 * character by character. The two must change together: a width measured without cells has to
 * equal the sum LayOut gives for the same bytes and state.
 */
#include "viewer/docbuilder/layout.h"

namespace rdx {

[[gnu::noinline]] const Decoder& ChooseTextDecoder(Document::Impl& d, uint16_t cpgid) {
  // Encoding names are the code page module's literals, so the pointer
  // tells whether the cached decoder still applies.
  const char* encoding = OutputEncodingName(cpgid, d.country);
  if (encoding != d.decoderEncoding) {
    d.decoder = &DecoderFor(encoding);
    d.decoderEncoding = encoding;
  }
  // Stored even when the decoder stays the same: without the new key, TextDecoder would come back
  // here on every call and TextWidth would leave its short path.
  d.decoderCpgid = cpgid;
  d.decoderCountry = d.country;
  return *d.decoder;
}

// Needs n above 0, as TextWidth ensures: at 0 the final sum would come out as minus one SIA.
[[gnu::noinline]] int32_t AnyTextWidth(Document::Impl& d, const uint8_t* bytes, int32_t n) {
  const FontSlot* slot = SelectedSlot(d);
  const uint16_t measureSlot = slot ? d.selected : 9;
  const int32_t height = slot ? slot->height : 0;
  const Decoder& dec = TextDecoder(d);
  if (IsProportionalSlot(measureSlot) || dec.pairs)
    return CharacterWidths(d, dec, bytes, n, measureSlot, height);
  const int32_t pitch = FixedPitch(measureSlot, height);
  int32_t width = WrapMul(n, pitch);
  if (d.svi != 0) {
    int32_t blanks = 0;
    for (int32_t k = 0; k < n; ++k) blanks += bytes[k] == 0x20;
    // Each blank swaps its pitch for SVI: three bytes with one blank at pitch 144 and SVI 200 give
    // 432 + 56 = 488.
    width = WrapAdd(width, WrapMul(blanks, WrapAdd(d.svi, -pitch)));
  }
  return WrapAdd(width, WrapMul(n - 1, d.sia));
}

// Character by character: proportional or double-byte text.
int32_t CharacterWidths(const Document::Impl& d, const Decoder& dec, const uint8_t* bytes,
                        int32_t n, uint16_t measureSlot, int32_t height) {
  const bool proportional = IsProportionalSlot(measureSlot);
  const bool bold = measureSlot == 12;
  const int32_t pitch = FixedPitch(measureSlot, height);
  const int32_t em = height * 2;
  int32_t width = 0;
  int32_t cells = 0;
  for (CharReader r(dec, bytes, n); !r.done(); ++cells) {
    uint8_t len;
    uint16_t raw;
    // SVI is chosen by raw, not ch: a pair that decodes to some kind of space keeps its
    // double-byte advance.
    const char32_t ch = r.Next(len, raw);
    int32_t adv;
    if (len == 2)
      adv = proportional ? em : 2 * pitch;
    else if (raw == 0x20 && d.svi != 0)
      adv = d.svi;
    else
      adv = proportional ? ProportionalAdvance(ch, bold, height) : pitch;
    width = WrapAdd(width, adv);
  }
  // SIA lies between characters.
  return WrapAdd(width, WrapMul(cells - 1, d.sia));
}

void LayOut(Document::Impl& d, const uint8_t* bytes, int32_t n, CellBuffer& cells, Layout& out) {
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
  // The buffer may already hold cells of earlier runs; this call's are summed from here.
  const size_t first = cells.size();
  const Decoder& dec = TextDecoder(d);
  if (dec.pairs == nullptr && !out.proportional) {
    // Fixed-pitch single-byte text, nearly all there is: a cell a byte.
    cells.resize(first + static_cast<size_t>(n));
    // Taken after the resize, which may move the buffer and leaves the new cells unset; either
    // loop below writes all n.
    Cell* c = cells.data() + first;
    if (d.svi == 0) {
      for (int32_t k = 0; k < n; ++k) c[k] = Cell{dec.single[bytes[k]], pitch, 1};
    } else {
      for (int32_t k = 0; k < n; ++k) {
        const uint8_t b = bytes[k];
        c[k] = Cell{dec.single[b], b == 0x20 ? d.svi : pitch, 1};
      }
    }
    // With SVI set, pitch stays 0 even if no byte is a blank.
    if (d.sia == 0 && d.svi == 0) {
      out.pitch = pitch;
      out.width = WrapMul(n, pitch);
      return;
    }
    if (d.sia != 0)
      for (int32_t k = 0; k + 1 < n; ++k) c[k].advance = WrapAdd(c[k].advance, d.sia);
    for (int32_t k = 0; k < n; ++k) out.width = WrapAdd(out.width, c[k].advance);
    return;
  }
  for (CharReader r(dec, bytes, n); !r.done();) {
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
    // SIA goes on the previous cell once another follows: three cells of 144 with SIA 10 advance
    // 154, 154 and 144, in all 452.
    if (cells.size() > first)  // between characters
      cells.back().advance = WrapAdd(cells.back().advance, d.sia);
    cells.push_back(Cell{ch, adv, len});
  }
  for (size_t k = first; k < cells.size(); ++k) out.width = WrapAdd(out.width, cells[k].advance);
}

}  // namespace rdx
