// A page as an SVG document whose text a browser can find, select and copy.
//
//   <svg width="612pt" height="792pt" viewBox="0 0 12240 15840">  the view, in twips
//     <style>  @font-face rules, then how text is laid out
//     <rect>   the white page
//     <rect class="hit">  highlight shades, light yellow, first
//     <path>   every fill
//     <text>   a line: its runs as <tspan>s, in reading order
//
// Lines: the runs of one orientation whose baselines lie within kSameLineTwips of
// each other (a raised or lowered run stays on its line), ordered by their
// inline start; orientations in the order of the plain text (the fullest
// first). A line is one <text>, so a selection across it copies as one line
// and a search finds words across its runs.
//
// Positions: every character of a left-to-right run has its own x, the pen
// position the glyph layout gave its glyph, so columns land exactly where
// cairo puts them whatever the browser's font metrics. The line's <text>
// carries the orientation's transform and the horizontal glyph scale most
// of its glyphs have; a run of another scale (double-byte text beside
// single-byte text) is fitted with textLength, which scales its glyphs and
// keeps the positions.
//
// Right-to-left runs (Hebrew, Arabic) are left to the browser to shape and
// order: one <tspan> of the run's characters in logical order, isolated in
// the run's base direction and fitted to the run's width with textLength,
// anchored at the end its first character sits at.
//
// Blanks: kept as characters (white-space: pre) at their cells, so a copied
// line keeps its spacing and words stay apart; a gap between two runs holds
// as many blanks as columns fit in it, as in the plain text. Characters
// struck over others already on the line (an overstrike, underscores over
// a word) are drawn but not selectable, so a copy reads as the plain text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "viewer/docbuilder/page_model.h"
#include "viewer/render/glyph_layout.h"
#include "viewer/render/render.h"
#include "viewer/render/svg_fonts.h"

namespace scsrender {

class SvgPage {
 public:
  // Writes the page's SVG into out, which is emptied first.
  void Make(const rdx::Page& page, const SvgSettings& settings, std::string& out);
  // Whether the last page made was drawn larger than its sheet.
  bool grown() const { return layout_.frame().grown; }

 private:
  struct Piece {       // a cell run, or a shaped item with all its runs
    uint32_t run = 0;  // its first glyph run
    uint32_t item = 0;
    int orientation = 0;
    int rank = 0;  // its orientation's place in reading order
    int line = 0;
    double b = 0;               // baseline
    double start = 0, end = 0;  // inline extent
    int font = 0;               // in fonts_
    bool shaped = false;
    bool rightToLeft = false;  // a shaped item's base direction
    // A word stored as printed and shaped as read: its text is its run's,
    // shown right to left as it stands.
    bool visualWord = false;
  };
  struct Span {  // a character's extent on its line
    double x0, x1;
    bool ink;
  };

  void CollectPieces(const rdx::Page& page);
  void OrderLines();
  double ColumnWidth(const rdx::Page& page);
  void WriteShapes(std::string& out) const;
  void WriteLine(const rdx::Page& page, size_t from, size_t to, std::string& out);
  void WriteCells(const Piece& piece, double scale, std::string& out);
  void WriteShaped(const rdx::Page& page, const Piece& piece, double scale, std::string& out);
  void WriteGap(double from, double to, double scale, std::string& out);
  // The attributes a <tspan> needs beyond its x: a baseline, a face or a size
  // other than the line's.
  void WriteRunAttributes(const Piece& piece, std::string& out);
  bool StruckOver(double x0, double x1, bool blank) const;
  void AddSpans(size_t from);

  PageLayout layout_;
  SvgFonts fonts_;
  std::vector<Piece> pieces_;
  std::vector<uint32_t> order_;  // pieces in reading order
  double columnWidth_ = 144;
  // The line being written.
  int lineFont_ = -1;
  double lineSize_ = 0;
  double y_ = 0;
  bool haveY_ = false;
  std::vector<Span> spans_;  // sorted by x0
  double widest_ = 0;
  // Buffers of one run.
  std::vector<char32_t> chars_;
  std::vector<uint8_t> struck_;
  std::u32string text_;
  std::u32string word_;  // a visual word's letters
  std::vector<std::pair<int64_t, int64_t>> tally_;
};

}  // namespace scsrender
