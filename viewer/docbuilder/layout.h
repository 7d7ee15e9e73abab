// How the document's current state lays out text: characters (one or two
// bytes), their Unicode values and their advances. RDX_PTX_Write,
// RDX_PTX_Measure and the recorded text runs share it, so a run's cells add
// up to exactly the distance the position moved.
#pragma once

#include <cstdint>
#include <vector>

#include "viewer/docbuilder/codepages.h"
#include "viewer/docbuilder/doc_impl.h"
#include "viewer/docbuilder/metrics.h"
#include "viewer/docbuilder/page_model.h"

namespace rdx {

struct Layout {
  int32_t width = 0;
  bool doubleByte = false;  // a two-byte character was seen
  bool proportional = false;
  uint16_t cpgid = 0;       // the code page the bytes are decoded for
  int32_t pitch = 0;        // the advance of every cell, when they all have one
};

// The selected slot, if it was declared.
inline const FontSlot* SelectedSlot(const Document::Impl& d) {
  if (d.selected < 1 || d.selected > kFontSlots || !d.slots[d.selected].declared) return nullptr;
  return &d.slots[d.selected];
}

// The code page the line text is in: that of the last RDX_FNT_GetXlate, else
// the selected slot's declared one, else 37.
inline uint16_t TextCpgid(const Document::Impl& d) {
  if (d.haveXlate) return d.xlateCpgid;
  if (const FontSlot* s = SelectedSlot(d)) return s->cpgid;
  return 37;
}

// The decoder of the output encoding the document's text is in now. Asked
// for every text call: the code page and country seen last answer at once.
const Decoder& ChooseTextDecoder(Document::Impl& d, uint16_t cpgid);
inline const Decoder& TextDecoder(Document::Impl& d) {
  const uint16_t cpgid = TextCpgid(d);
  if (d.decoder != nullptr && cpgid == d.decoderCpgid && d.country == d.decoderCountry)
    return *d.decoder;
  return ChooseTextDecoder(d, cpgid);
}

// Lays the bytes out in the document's current state, appending one cell a
// character to `cells`. (The summary is written into `out`: returned in
// registers, its mixed-width fields cost a stall on every call.)
void LayOut(Document::Impl& d, const uint8_t* bytes, int32_t n, CellBuffer& cells, Layout& out);

// TextWidth character by character, for proportional or double-byte text.
int32_t CharacterWidths(const Document::Impl& d, const Decoder& dec, const uint8_t* bytes,
                        int32_t n, uint16_t measureSlot, int32_t height);

// TextWidth for every case: in layout.cpp, out of the common path's way.
int32_t AnyTextWidth(Document::Impl& d, const uint8_t* bytes, int32_t n);

// LayOut's width alone, without the cells: for measuring and for text that
// is not recorded (imaging off), where only the position must move. Inline,
// as it runs for every text call: fixed-pitch single-byte text in the
// decoder asked for last and without SVI is n cells of the pitch and SIA
// between characters; the rest (blanks of SVI, proportional or double-byte
// text, another decoder) goes to AnyTextWidth, so the common path saves no
// registers.
inline int32_t TextWidth(Document::Impl& d, const uint8_t* bytes, int32_t n) {
  if (!bytes || n <= 0) return 0;
  const FontSlot* slot = SelectedSlot(d);
  const uint16_t measureSlot = slot ? d.selected : 9;
  if (d.svi != 0 || IsProportionalSlot(measureSlot) || d.decoder == nullptr ||
      TextCpgid(d) != d.decoderCpgid || d.country != d.decoderCountry ||
      d.decoder->pairs != nullptr) [[unlikely]]
    return AnyTextWidth(d, bytes, n);
  const int32_t pitch = FixedPitch(measureSlot, slot ? slot->height : 0);
  return WrapAdd(WrapMul(n, pitch), WrapMul(n - 1, d.sia));
}

// Reads text one character at a time, a lead byte and its trail together.
class CharReader {
 public:
  CharReader(const Decoder& dec, const uint8_t* bytes, int32_t n)
      : dec_(dec), p_(bytes), n_(bytes && n > 0 ? n : 0) {}
  bool done() const { return k_ >= n_; }
  // The next character; len is 1 or 2, raw its bytes (a pair as lead * 256
  // + trail). A lead byte at the end is one byte without a character.
  char32_t Next(uint8_t& len, uint16_t& raw) {
    const uint8_t first = p_[k_];
    if (dec_.lead[first] && k_ + 1 < n_) {
      len = 2;
      raw = static_cast<uint16_t>(first << 8 | p_[k_ + 1]);
      k_ += 2;
      return dec_.pairs[raw];
    }
    len = 1;
    raw = first;
    k_ += 1;
    return dec_.lead[first] ? U'\uFFFD' : dec_.single[first];
  }

 private:
  const Decoder& dec_;
  const uint8_t* p_;
  int32_t n_;
  int32_t k_ = 0;
};

}  // namespace rdx
