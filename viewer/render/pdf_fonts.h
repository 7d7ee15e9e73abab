// The fonts of our PDF: each face a Type0 font with Identity-H, its
// CIDFont (CIDFontType2 for TrueType outlines, CIDFontType0 over an
// OpenType program for CFF outlines) using the face's own glyph ids as
// CIDs, its widths, a ToUnicode map and the subset of its glyphs the pages
// used, embedded once at the end of the document. Glyphs centred in cells
// take the cell's advance from another Type0 font and CIDFont of theirs,
// one for each width, over the same program, descriptor and ToUnicode map.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/render/font_cache.h"
#include "viewer/render/pdf_content.h"
#include "viewer/render/pdf_objects.h"

namespace scsrender {

// A face's resource name, "F" and 16 hex digits of a hash of its file and
// index: the same on every page and thread, whatever else the document uses.
// Its font of one advance for every glyph (cell, in millionths of an em;
// see PageGlyphs::cells) adds "W" and that number.
std::string FontResourceName(const Face& face, int64_t cell = 0);

// A glyph's width in thousandths of an em, as /W writes it: content
// streams place glyphs by these very numbers.
inline constexpr int kWidthDecimals = 3;
inline double PdfWidth(const Face& face, uint32_t glyph) {
  return RoundedTo(face.Advance(glyph) * 1000, kWidthDecimals);
}

// The fonts of one document: what its pages used, in page order, and their
// objects at the end.
class PdfFonts {
 public:
  PdfFonts();
  ~PdfFonts();

  // Takes in what a page used and answers, for each of used.faces, the
  // object number of its font dictionary (reserved in file at first use).
  void Add(const PageGlyphs& used, PdfFile& file, std::vector<uint32_t>* objects);
  // Writes every font; false with the reason when one cannot be made.
  bool Write(PdfFile& file, std::string* error);

 private:
  struct Font;
  std::vector<std::unique_ptr<Font>> fonts_;  // in order of first use
};

}  // namespace scsrender
