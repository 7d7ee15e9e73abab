// Where a page lands on paper and how it is shown.
//
// The builder records every item in the text frame of the orientation it
// was written in: i along the line, b down the lines, from the frame's
// origin. As a printer lays them on the sheet (x right, y down, twips):
//   0    i to the right, b down,    origin top-left
//   90   i down,         b left,    origin top-right
//   180  i to the left,  b up,      origin bottom-right
//   270  i up,           b right,   origin bottom-left
// The drawn box is the sheet, grown to hold the glyphs' ink that lies past
// its edges, by as much as lies past them (in whole twips), and fills that
// reach farther than kFillEdgeSlack past them; once grown, it holds all.
// A page written wholly in one turned orientation is shown turned back, so
// that it reads upright; the sheet itself keeps its size.
#pragma once

#include <cstdint>

#include "viewer/docbuilder/page_model.h"

namespace scsrender {

// x' = xx x + xy y + x0, y' = yx x + yy y + y0.
struct Affine {
  double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;

  double X(double x, double y) const { return xx * x + xy * y + x0; }
  double Y(double x, double y) const { return yx * x + yy * y + y0; }
  // This map followed by `next`.
  Affine Then(const Affine& next) const;
};

// 200 inches: the largest page a PDF may have, and the largest drawn box.
inline constexpr double kMaxPageTwips = 200 * 1440;
// A fill (a rule, a grid line) that reaches less than this past an edge (a
// line across the sheet moved by the medium origin) is cut there, as paper
// cuts it: a line's end shows nothing more. Glyphs are never cut.
inline constexpr double kFillEdgeSlack = 120;  // 1/12 inch
// Baselines nearer than this are one line (a raised or lowered run, an
// overstrike), not two.
inline constexpr int32_t kSameLineTwips = 60;  // 1/24 inch

struct PageFrame {
  double sheetWidth = 12240;  // the page's extent; US letter where it has none
  double sheetDepth = 15840;
  // The drawn box, in sheet coordinates: the sheet, or more.
  double left = 0, top = 0, width = 12240, depth = 15840;
  // The orientation every item of the page was written in, 0 when they
  // differ: the page is shown turned back by it.
  int orientation = 0;
  bool grown = false;  // the box holds content past the sheet's edges
  bool cut = false;    // content lay beyond even the largest box

  // The drawn box as shown, turned upright.
  double viewWidth() const { return orientation % 180 == 0 ? width : depth; }
  double viewDepth() const { return orientation % 180 == 0 ? depth : width; }
  // The clockwise turn a PDF viewer gives the page to show it upright.
  int pdfRotate() const { return (360 - orientation) % 360; }
};

// From a text frame (i, b, the medium origin already added) to the sheet.
Affine TextToSheet(int orientation, const PageFrame& frame);
// From the sheet to the view: the drawn box turned upright, its top-left
// corner at (0, 0).
Affine SheetToView(const PageFrame& frame);

// Gathers the extents of a page's items and decides its frame.
class FrameBuilder {
 public:
  explicit FrameBuilder(const rdx::Page& page);
  // An item that shows in an orientation: a page whose items all show in
  // one is shown turned back by it.
  void Note(int orientation);
  // The box of glyphs' ink, and of a fill, in their text frame.
  void IncludeInk(int orientation, double i0, double b0, double i1, double b1);
  void IncludeFill(int orientation, double i0, double b0, double i1, double b1);
  // Whether a box in a text frame lies inside the sheet and the ink so far
  // (the ink inside it then needs no closer look).
  bool Holds(int orientation, double i0, double b0, double i1, double b1);
  PageFrame Finish();

 private:
  const Affine& ToSheet(int orientation);

  struct Extent {
    double minX, minY, maxX, maxY;
    void Add(const Affine& m, double i0, double b0, double i1, double b1);
  };

  PageFrame frame_;
  Extent ink_, fills_;  // in sheet coordinates, each the sheet at first
  int orientation_ = -1;  // -1 none seen yet, -2 mixed
  int turned_ = -1;       // the orientation toSheet_ is of
  Affine toSheet_;
};

}  // namespace scsrender
