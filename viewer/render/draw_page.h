// The drawing routine of the cairo writers (PDF, PNG, SVG).
#pragma once

#include <cairo.h>

#include "viewer/render/glyph_layout.h"

namespace scsrender {

// Draws a laid-out page into cr, whose user space must be the sheet in
// twips (the caller scales to points or pixels and turns the page to its
// view). Highlights go first, then fills and glyphs in the order of the
// page's items; failures show in cairo_status(cr). On a raster surface, pass
// rasterRules so that rules thinner than a pixel (an underscore is 2 twips)
// stay visible.
void DrawPage(cairo_t* cr, const PageLayout& layout, bool rasterRules = false);

// cr's matrix for a page in the sheet's twips, given the device's units per
// twip: the drawn box turned upright, its top-left corner at the origin.
void SetViewMatrix(cairo_t* cr, const PageFrame& frame, double unitsPerTwip);

}  // namespace scsrender
