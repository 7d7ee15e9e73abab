// A page's content stream, written straight from its glyph layout, and the
// glyphs it used with their text (for the fonts' subsets and ToUnicode
// maps, made at the end of the document).
//
// The stream depends on nothing but the page: fonts are named by a key of
// their face (FontResourceName), so that pages made on any thread, in any
// order, give the same bytes.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/render/font_cache.h"
#include "viewer/render/glyph_layout.h"
#include "viewer/render/pdf_objects.h"

namespace scsrender {

// The block of a font of two-byte codes (Identity-H): all glyphs of a face.
inline constexpr int32_t kTwoByteCodes = -1;

// The glyphs of the faces a page used; each glyph once, with the text of
// the first cluster it began on the page (empty when it only ever followed
// another glyph of its cluster).
struct PageGlyphs {
  struct Glyph {
    uint32_t face;  // index into faces
    uint32_t id;
    uint32_t textBegin, textSize;  // UTF-8 in text
  };
  std::vector<const Face*> faces;  // in the order of first use on the page
  // For each of faces, the advance every glyph of it takes in millionths of
  // an em (a run of cells: the cell), or 0 for the glyphs' own. One face
  // may come several times, once for each.
  std::vector<int64_t> cells;
  // The fonts the stream selects, in the order of first use: a face (index
  // into faces) and a block, or kTwoByteCodes. The glyphs of one of faces
  // take either one-byte codes on a page (each in the font of its block,
  // glyph id / 256) or two-byte ones.
  struct Font {
    uint32_t face;
    int32_t block;
  };
  std::vector<Font> fonts;
  std::vector<Glyph> glyphs;
  std::string text;

  void Clear() {
    faces.clear();
    cells.clear();
    fonts.clear();
    glyphs.clear();
    text.clear();
  }
};

// Writes content streams; one per thread, its buffers kept from page to
// page.
class ContentWriter {
 public:
  // The uncompressed stream of the page into out (emptied first), what it
  // used into used.
  void Write(const PageLayout& layout, PdfBuffer& out, PageGlyphs& used);

 private:
  struct FaceSlot;
  struct GlyphMark {
    uint32_t page = 0;   // serial of the page that last used the glyph
    uint32_t entry = 0;  // its entry in PageGlyphs::glyphs on that page
    bool hasText = false;  // that entry has its text
  };
  // A missing glyph (id 0) of the run being written that stands for text:
  // all such draw one shape, which no single ToUnicode entry can name, so
  // each carries its own text (ActualText).
  struct Missing {
    uint32_t glyph;       // index in the run's glyphs
    uint32_t textBegin;   // UTF-8 in the run's text
    uint32_t textSize;
  };
  FaceSlot& SlotOf(const Face* face, int64_t cell, PageGlyphs& used);
  // The state of a new page, or of the page begun again.
  void Begin(const PageLayout& layout, PdfBuffer& out, PageGlyphs& used);
  // The font of a run's cells: the advance of each glyph in millionths of
  // an em at the size written, or 0 for the glyphs' own.
  static int64_t CellOf(const GlyphRun& run);
  // The size and horizontal scale written for a run (into last_).
  void FitScale(const GlyphRun& run, std::span<const PlacedGlyph> glyphs, const FaceSlot& slot);
  void WriteRun(const PageLayout& layout, const GlyphRun& run, FaceSlot& slot, PdfBuffer& out,
                PageGlyphs& used);
  // Where a run begins: the text object, the line origin, font, size and
  // scale as far as they change, and the opened TJ array.
  char* StartRun(char* p, const GlyphRun& run, FaceSlot& slot, int32_t block, PageGlyphs& used);
  // Selects the font of a block (or kTwoByteCodes) of the slot.
  char* SelectFont(char* p, FaceSlot& slot, int32_t block, double size, PageGlyphs& used);
  // With kNote, notes the glyphs too as it writes them (a run of a glyph a
  // cluster, whose glyphs NoteGlyphs did not see).
  template <bool kNote>
  void WriteGlyphs(const PageLayout& layout, const GlyphRun& run, FaceSlot& slot, char* p,
                   PdfBuffer& out, PageGlyphs& used);
  void NoteGlyphs(const PageLayout& layout, const GlyphRun& run, FaceSlot& slot, PageGlyphs& used);
  // Glyph j of the run, standing for text (of the run's, from textBegin).
  void NoteGlyph(FaceSlot& slot, uint32_t j, uint32_t id, std::string_view text,
                 uint32_t textBegin, PageGlyphs& used);
  void Note(FaceSlot& slot, uint32_t id, std::string_view text, PageGlyphs& used);
  // Close the open TJ array, and the text object; they answer the end of
  // what they wrote (at most 8 bytes).
  char* EndArray(char* p);
  char* EndText(char* p);
  void WriteBox(const Box& box, PdfBuffer& out) const;

  struct FaceSlot {
    const Face* face;
    int64_t cell;      // as PageGlyphs::cells
    std::string name;  // of the two-byte font: "/F..." with its blank before the size
    std::vector<std::string> blockNames;  // each block's alike, made at its first use
    bool oneByteFace;  // OneByteFace
    bool forced;       // to two-byte codes on this page
    uint32_t index;    // into PageGlyphs::faces this page
    uint32_t page;     // serial of the page index belongs to
    // This page: one-byte codes, the fonts of how many blocks selected.
    bool oneByte;
    uint32_t blocks;
    std::vector<uint32_t> fontPage;   // of each block, the serial of the page that selected its font
    uint32_t twoBytePage;             // that selected the two-byte font
    std::vector<GlyphMark> marks;
    std::vector<double> widths;  // PdfWidth of each glyph, or the cell's
    // Of each glyph its width in thousandths of PdfWidth's units (whole
    // numbers, added up along a line without rounding) and its code's bytes
    // in a literal string, escaped, both ways: what the glyph loop writes.
    struct Code {
      int32_t milliWidth;
      uint8_t oneSize, twoSize;
      char one[2];
      char two[4];
    };
    std::vector<Code> codes;
  };
  std::deque<FaceSlot> slots_;  // stable: font_ points into it
  std::vector<FaceSlot*> forced_;  // to two-byte codes on the page being written
  bool again_ = false;             // the page is to be written again
  std::vector<Missing> missing_;  // of the run being written, by glyph
  std::string utf16_;             // the text of one of them
  uint32_t serial_ = 0;
  PageFrame frame_;
  double top_ = 0;  // the drawn box's bottom edge in sheet twips: PDF's y = (top_ - y) / 20

  // The text state as the stream has set it.
  bool inText_ = false;
  bool inArray_ = false;  // a TJ array is open
  bool inString_ = false; // and a string in it
  int orientation_ = -1;  // of the text line matrix; -1 none since BT
  double lineI_ = 0, lineB_ = 0;  // the line origin in the text frame
  double pen_ = 0;        // where the next glyph goes unadjusted, twips from lineI_
  const FaceSlot* font_ = nullptr;
  int32_t block_ = kTwoByteCodes;  // of font_
  double size_ = 0;       // as written: twips
  double scale_ = 1;      // horizontal scaling as written
  double rise_ = 0;       // text rise as written: points
  double leading_ = 0;    // TL as written: points
  double riseY_ = 0;      // the glyph offset rise_ was written for, twips down
  double chainB_ = 0;     // baseline of the open array
  // The size and scale written for the last run, and what they were of:
  // the next run mostly has the same.
  struct Written {
    double size = -1, scaleX = -1, spacing = 0, width = 0, cell = 0;
    double pdfSize = 0, pdfScale = 1;
  } last_;
};

}  // namespace scsrender
