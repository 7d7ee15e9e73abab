// The fonts of our PDF, embedded as subsets of the glyphs the pages used,
// each with its widths and a ToUnicode map, written once at the end of the
// document. Glyphs of a TrueType face take one-byte codes: each block of
// 256 glyph ids (glyph id / 256) is a simple TrueType font of its own, the
// code the id's low byte, over a subset of the glyphs of that block the
// pages used. Where one-byte codes cannot serve (CFF outlines, the large
// faces of double-byte text, a page whose glyphs of a face lie in more
// blocks than kMostOneByteBlocks), the face is a Type0 font with
// Identity-H, its CIDFont (CIDFontType2 for TrueType outlines,
// CIDFontType0 over an OpenType program for CFF outlines) using the face's
// own glyph ids as CIDs. Glyphs centred in cells take the cell's advance
// from a font dictionary of their own, one for each width, over the same
// program, descriptor and ToUnicode map.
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
// A block's font of one-byte codes adds "S" and the block's number.
std::string FontResourceName(const Face& face, int64_t cell = 0, int32_t block = kTwoByteCodes);

// Whether the glyphs of a face can take one-byte codes at all: TrueType
// outlines, and not so many glyphs that a page of its text (ideographs)
// spreads over blocks by the hundred.
bool OneByteFace(const Face& face);
// The most blocks of one face a page draws with one-byte codes; a page
// whose glyphs of the face lie in more takes its two-byte font.
inline constexpr uint32_t kMostOneByteBlocks = 4;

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

  // A font dictionary a page refers to: its resource name, its object.
  struct Resource {
    const std::string* name;
    uint32_t object;
  };
  // Takes in what a page used and answers, for each of used.fonts, its
  // resource (the object reserved in file at first use).
  void Add(const PageGlyphs& used, PdfFile& file, std::vector<Resource>* resources);
  // Writes every font; false with the reason when one cannot be made.
  bool Write(PdfFile& file, std::string* error);

 private:
  struct Font;
  struct Dictionary;
  // The parts of a face's fonts: a program with its descriptor and
  // ToUnicode map (of the two-byte font, or of one block), then the font
  // dictionaries over them.
  bool WriteTwoByte(const Font& font, PdfFile& file, std::string* error);
  bool WriteBlock(const Font& font, int32_t block, PdfFile& file, std::string* error);
  std::vector<std::unique_ptr<Font>> fonts_;  // in order of first use
  std::vector<bool> oneByte_;  // Add's: each face of the page, whether it took one-byte codes
};

}  // namespace scsrender
