// A page as the drawing writers see it: its frame, and its items as runs of
// glyphs of one face at one size, fills and highlight shades, each in the
// text frame of its orientation. The fonts, the glyphs, their positions and
// the shaping are chosen here once, for every writer alike (cairo's PDF,
// PNG and SVG, and our own PDF and SVG writers), so they cannot drift apart.
//
// A PageLayout keeps its buffers from page to page: laying out a page
// allocates nothing once they have grown.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/docbuilder/page_model.h"
#include "viewer/render/font_cache.h"
#include "viewer/render/page_frame.h"

namespace scsrender {

struct PlacedGlyph {
  uint32_t id;
  double x;  // pen position from the run's origin, twips along the line
  double y;  // and down from the baseline
};

// Text bytes and glyphs that belong together, in logical order.
struct GlyphCluster {
  int bytes;
  int glyphs;
};

struct GlyphRun {
  const Face* face = nullptr;
  int orientation = 0;
  double i = 0, b = 0;  // origin in the text frame, the medium origin added
  double size = 240;    // em, twips
  double scaleX = 1;    // horizontal scale of the glyphs' shapes
  // When not 0, the advance of the cells the run's glyphs stand centred in,
  // kept to their shape (twips): each glyph's place is its cell's, moved by
  // half of what its own advance leaves of the cell.
  double cell = 0;
  bool rightToLeft = false;
  bool highlighted = false;
  // Laid out a glyph a cell: each cluster one glyph, in reading order.
  bool glyphPerCluster = false;
  // The least and most pen positions of its glyphs (x along, y down).
  double glyphsX0 = 0, glyphsX1 = 0, glyphsY0 = 0, glyphsY1 = 0;
  // A word stored as printed and shaped as read: the cells its glyphs were
  // fitted over, from the run's origin; both 0 for other runs.
  double wordStart = 0, wordEnd = 0;
  uint32_t firstGlyph = 0, glyphCount = 0;
  uint32_t firstByte = 0, byteCount = 0;  // UTF-8 of the clusters
  uint32_t firstCluster = 0, clusterCount = 0;
  uint32_t item = 0;  // index of its page item (a shaped item gives several runs)
};

// A filled rectangle or a highlight shade, from its top-left corner in the
// text frame.
struct Box {
  int orientation = 0;
  double i = 0, b = 0, width = 0, height = 0;
};

struct DrawOp {
  enum Kind : uint8_t { kGlyphs, kFill };
  Kind kind;
  uint32_t index;  // into runs() or fills()
};

class PageLayout {
 public:
  void Build(const rdx::Page& page);

  const PageFrame& frame() const { return frame_; }
  // Highlight backgrounds: drawn before everything else.
  std::span<const Box> shades() const { return shades_; }
  // Fills and glyph runs in the order of the page's items.
  std::span<const DrawOp> ops() const { return ops_; }
  const GlyphRun& run(uint32_t k) const { return runs_[k]; }
  const Box& fill(uint32_t k) const { return fills_[k]; }
  std::span<const GlyphRun> runs() const { return runs_; }

  std::span<const PlacedGlyph> Glyphs(const GlyphRun& r) const {
    return std::span<const PlacedGlyph>(glyphs_).subspan(r.firstGlyph, r.glyphCount);
  }
  std::string_view Text(const GlyphRun& r) const {
    return std::string_view(text_.data(), text_.size()).substr(r.firstByte, r.byteCount);
  }
  std::span<const GlyphCluster> Clusters(const GlyphRun& r) const {
    return std::span<const GlyphCluster>(clusters_).subspan(r.firstCluster, r.clusterCount);
  }

 private:
  struct Segment;
  // The faces of a run laid out a glyph a cell: the slot's own (CJK for
  // double-byte runs, sans for proportional ones), the plain fixed-pitch
  // one to try next when the slot's look is another.
  struct CellFaces {
    int family = 0;
    bool bold = false;
    const Face* main = nullptr;
    const Face* plainMono = nullptr;
    bool cjkBold = false;  // whether a CJK character's face is the bold one
  };
  CellFaces CellFacesOf(const rdx::TextRun& run);
  struct CellFacesKey {
    int32_t font = 0;
    bool doubleByte = false, proportional = false, bold = false;
    bool operator==(const CellFacesKey&) const = default;
  };
  struct {
    bool valid = false;
    CellFacesKey key;
    CellFaces faces;
  } lastFaces_;
  // The face a character of such a run comes from, its glyph in *glyph (0:
  // the face's missing-glyph box); null when there is none at all.
  const Face* CellFace(char32_t ch, const CellFaces& faces, uint32_t* glyph);
  void LayOutCells(const rdx::Page& page, const rdx::TextRun& run, const GlyphRun& base,
                   double fitSize);
  // LayOutCells' pieces: the scales of a segment's glyphs, and where the
  // cells are written.
  struct ScaleTally;
  struct CellCursor;
  CellCursor MakeRoom(size_t cells);
  void CutToCursor(const CellCursor& at);
  void OpenSegment(Segment& s, const GlyphRun& base, const Face* face, double size, bool centred,
                   double cellAdvance, const CellCursor& at) const;
  void LayOutShaped(const rdx::Page& page, const rdx::TextRun& run, const GlyphRun& base);
  void LayOutVisual(const rdx::Page& page, const rdx::TextRun& run, const GlyphRun& base);
  // Counts what was added since r began and draws r, unless it holds no glyph.
  void EndRun(GlyphRun& r);
  void IncludeInk(FrameBuilder& frame, size_t firstRun) const;
  void Flush(Segment& segment, uint32_t glyphEnd, uint32_t byteEnd, uint32_t clusterEnd);
  // Counts a glyph's scale among the open segment's; answers its entry.
  size_t CountScale(double target, double natural);
  const Face* FaceFor(int family, bool bold);
  // A face's glyph and advance (ems) of each character below the Hebrew
  // block, together (0 for controls, blanks but the space, and what the
  // face lacks).
  struct AsciiGlyph {
    uint32_t glyph = 0;
    uint8_t bytes = 0;  // of the character's UTF-8
    char utf8[2] = {};
    double em = 0;
  };
  const AsciiGlyph* AsciiOf(int family, bool bold);

  PageFrame frame_;
  std::vector<Box> shades_;
  std::vector<DrawOp> ops_;
  std::vector<GlyphRun> runs_;
  std::vector<Box> fills_;
  // Filled through pointers a run at a time: growing them clears nothing.
  std::vector<PlacedGlyph, rdx::UnclearedAllocator<PlacedGlyph>> glyphs_;
  std::vector<char, rdx::UnclearedAllocator<char>> text_;
  std::vector<GlyphCluster, rdx::UnclearedAllocator<GlyphCluster>> clusters_;
  std::vector<std::pair<int, int32_t>> baselines_;  // (orientation, b) of the text runs
  std::vector<std::pair<int64_t, int>> scales_;      // a segment's glyph scales and their cells
  const Face* faces_[16][2] = {};                    // FontCache answers, by family and weight
  bool facesAsked_[16][2] = {};
  std::vector<AsciiGlyph> ascii_[16][2];  // kFirstOfScriptBlocks each once asked for
  std::u32string printable_, word_;       // LayOutVisual's, kept from run to run
  std::vector<double> cellX_;
};

// A page's frame: where it lands and whether its ink grows it past its
// sheet. It is the frame Build gives, so it costs a whole layout of the
// page: a caller that draws the page too takes the frame of its layout.
PageFrame FrameOf(const rdx::Page& page);

// The em of a run in twips: its declared height, or a size that fits its
// pitch when it has none.
double RunFontSize(const rdx::TextRun& run, std::span<const rdx::Cell> cells);

}  // namespace scsrender
