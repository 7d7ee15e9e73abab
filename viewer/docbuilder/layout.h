// How the document's current state lays out text: characters (one or two
// bytes), their Unicode values and their advances. RDX_PTX_Write,
// RDX_PTX_Measure and the recorded text runs share it, so a run's cells add
// up to exactly the distance the position moved.
#pragma once

#include <cstdint>
#include <vector>

#include "viewer/docbuilder/codepages.h"
#include "viewer/docbuilder/doc_impl.h"
#include "viewer/docbuilder/page_model.h"

namespace rdx {

struct Layout {
  int32_t width = 0;
  bool doubleByte = false;  // a two-byte character was seen
  bool proportional = false;
  uint16_t cpgid = 0;       // the code page the bytes are decoded for
  std::vector<Cell> cells;
};

// The code page the line text is in: that of the last RDX_FNT_GetXlate, else
// the selected slot's declared one, else 37.
uint16_t TextCpgid(const Document::Impl& d);

// The decoder of the output encoding the document's text is in now.
const Decoder& TextDecoder(Document::Impl& d);

void LayOut(Document::Impl& d, const uint8_t* bytes, int32_t n, Layout& out);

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
