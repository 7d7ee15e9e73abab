#include "viewer/render/page_frame.h"

#include <algorithm>
#include <cmath>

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
  ink_ = {0, 0, frame_.sheetWidth, frame_.sheetDepth};
  fills_ = ink_;
}

const Affine& FrameBuilder::ToSheet(int orientation) {
  if (orientation != turned_) {
    toSheet_ = TextToSheet(orientation, frame_);
    turned_ = orientation;
  }
  return toSheet_;
}

void FrameBuilder::Note(int orientation) {
  if (orientation_ == -1) orientation_ = orientation;
  else if (orientation_ != orientation) orientation_ = -2;
}

void FrameBuilder::Extent::Add(const Affine& m, double i0, double b0, double i1, double b1) {
  for (double i : {i0, i1}) {
    for (double b : {b0, b1}) {
      const double x = m.X(i, b), y = m.Y(i, b);
      minX = std::min(minX, x);
      minY = std::min(minY, y);
      maxX = std::max(maxX, x);
      maxY = std::max(maxY, y);
    }
  }
}

void FrameBuilder::IncludeInk(int orientation, double i0, double b0, double i1, double b1) {
  ink_.Add(ToSheet(orientation), i0, b0, i1, b1);
}

void FrameBuilder::IncludeFill(int orientation, double i0, double b0, double i1, double b1) {
  Note(orientation);
  fills_.Add(ToSheet(orientation), i0, b0, i1, b1);
}

bool FrameBuilder::Holds(int orientation, double i0, double b0, double i1, double b1) {
  if (orientation == 0) {
    // The text frame is the sheet's (the map is the identity): nearly every run.
    return !(i0 < ink_.minX || i0 > ink_.maxX || i1 < ink_.minX || i1 > ink_.maxX ||
             b0 < ink_.minY || b0 > ink_.maxY || b1 < ink_.minY || b1 > ink_.maxY);
  }
  const Affine& m = ToSheet(orientation);
  for (double i : {i0, i1}) {
    for (double b : {b0, b1}) {
      const double x = m.X(i, b), y = m.Y(i, b);
      if (x < ink_.minX || x > ink_.maxX || y < ink_.minY || y > ink_.maxY) return false;
    }
  }
  return true;
}

PageFrame FrameBuilder::Finish() {
  PageFrame f = frame_;
  f.orientation = orientation_ >= 0 ? orientation_ : 0;
  f.left = 0;
  f.top = 0;
  f.width = f.sheetWidth;
  f.depth = f.sheetDepth;
  const Extent& a = ink_;
  const Extent& r = fills_;
  const double w = f.sheetWidth, d = f.sheetDepth;
  // What lies past an edge, in whole twips; a rounding error's worth of ink
  // on the edge itself is not past it.
  auto overhang = [](double v) { return v > 1e-6 ? std::ceil(v - 1e-6) : 0.0; };
  const bool inkPast = overhang(-a.minX) > 0 || overhang(-a.minY) > 0 ||
                       overhang(a.maxX - w) > 0 || overhang(a.maxY - d) > 0;
  const bool fillPast = r.minX < -kFillEdgeSlack || r.minY < -kFillEdgeSlack ||
                        r.maxX > w + kFillEdgeSlack || r.maxY > d + kFillEdgeSlack;
  if (!inkPast && !fillPast) return f;
  f.grown = true;
  const double pastLeft = overhang(-std::min(a.minX, r.minX));
  const double pastTop = overhang(-std::min(a.minY, r.minY));
  const double pastRight = overhang(std::max(a.maxX, r.maxX) - w);
  const double pastBottom = overhang(std::max(a.maxY, r.maxY) - d);
  // Each way at most the largest page, keeping the sheet and the side of it
  // the content lies on.
  auto span = [&f](double pastLo, double pastHi, double sheet, double* origin, double* extent) {
    const double room = kMaxPageTwips - sheet;
    const double before = std::min(pastLo, room);
    const double after = std::min(pastHi, room - before);
    if (pastLo > before || pastHi > after) f.cut = true;
    *origin = -before;
    *extent = sheet + before + after;
  };
  span(pastLeft, pastRight, f.sheetWidth, &f.left, &f.width);
  span(pastTop, pastBottom, f.sheetDepth, &f.top, &f.depth);
  return f;
}

}  // namespace scsrender
