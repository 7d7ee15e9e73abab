#include "viewer/render/page_frame.h"

#include <algorithm>

namespace scsrender {

Affine Affine::Then(const Affine& n) const {
  return {n.xx * xx + n.xy * yx, n.yx * xx + n.yy * yx, n.xx * xy + n.xy * yy,
          n.yx * xy + n.yy * yy, n.xx * x0 + n.xy * y0 + n.x0, n.yx * x0 + n.yy * y0 + n.y0};
}

Affine TextToSheet(int orientation, const PageFrame& f) {
  const double w = f.sheetWidth, d = f.sheetDepth;
  switch (orientation) {
    case 90: return {0, 1, -1, 0, w, 0};    // x = w - b, y = i
    case 180: return {-1, 0, 0, -1, w, d};  // x = w - i, y = d - b
    case 270: return {0, -1, 1, 0, 0, d};   // x = b, y = d - i
    default: return {};
  }
}

Affine SheetToView(const PageFrame& f) {
  const double right = f.left + f.width, bottom = f.top + f.depth;
  switch (f.orientation) {
    case 90: return {0, -1, 1, 0, -f.top, right};       // u = y - top, v = right - x
    case 180: return {-1, 0, 0, -1, right, bottom};     // u = right - x, v = bottom - y
    case 270: return {0, 1, -1, 0, bottom, -f.left};    // u = bottom - y, v = x - left
    default: return {1, 0, 0, 1, -f.left, -f.top};
  }
}

FrameBuilder::FrameBuilder(const rdx::Page& page) {
  auto side = [](int32_t twips, double fallback) {
    return twips > 0 ? std::min<double>(twips, kMaxPageTwips) : fallback;
  };
  frame_.sheetWidth = side(page.width, 12240);
  frame_.sheetDepth = side(page.depth, 15840);
  minX_ = 0;
  minY_ = 0;
  maxX_ = frame_.sheetWidth;
  maxY_ = frame_.sheetDepth;
}

void FrameBuilder::Include(int orientation, double i0, double b0, double i1, double b1) {
  if (orientation_ == -1) orientation_ = orientation;
  else if (orientation_ != orientation) orientation_ = -2;
  if (orientation != turned_) {
    toSheet_ = TextToSheet(orientation, frame_);
    turned_ = orientation;
  }
  const Affine& m = toSheet_;
  for (double i : {i0, i1}) {
    for (double b : {b0, b1}) {
      const double x = m.X(i, b), y = m.Y(i, b);
      minX_ = std::min(minX_, x);
      minY_ = std::min(minY_, y);
      maxX_ = std::max(maxX_, x);
      maxY_ = std::max(maxY_, y);
    }
  }
}

PageFrame FrameBuilder::Finish() {
  PageFrame f = frame_;
  f.orientation = orientation_ >= 0 ? orientation_ : 0;
  f.left = 0;
  f.top = 0;
  f.width = f.sheetWidth;
  f.depth = f.sheetDepth;
  const bool past = minX_ < -kEdgeSlack || minY_ < -kEdgeSlack ||
                    maxX_ > f.sheetWidth + kEdgeSlack || maxY_ > f.sheetDepth + kEdgeSlack;
  if (!past) return f;
  f.grown = true;
  // Each way at most the largest page, keeping the sheet and the side of it
  // the content lies on.
  auto span = [&f](double lo, double hi, double sheet, double* origin, double* extent) {
    const double room = kMaxPageTwips - sheet;
    const double before = std::min(-lo, room);
    const double after = std::min(hi - sheet, room - std::max(0.0, before));
    if (-lo > before || hi - sheet > std::max(0.0, after)) f.cut = true;
    *origin = -std::max(0.0, before);
    *extent = sheet + std::max(0.0, before) + std::max(0.0, after);
  };
  span(minX_, maxX_, f.sheetWidth, &f.left, &f.width);
  span(minY_, maxY_, f.sheetDepth, &f.top, &f.depth);
  return f;
}

}  // namespace scsrender
