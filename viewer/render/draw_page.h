// The one drawing routine of the PDF, PNG and SVG writers.
#pragma once

#include <cairo.h>

#include "viewer/docbuilder/page_model.h"

namespace scsrender {

// Draws a page into cr, whose user space must be twips of the page (the
// caller scales: by 1/20 for points, by dpi/1440 for pixels). The medium
// origin is added to every position. Highlights go first, then rectangles
// and text in the order of the page's items; failures show in
// cairo_status(cr). On a raster surface, pass rasterRules so that rules
// thinner than a pixel (an underscore is 2 twips) stay visible.
void DrawPage(cairo_t* cr, const rdx::Page& page, bool rasterRules = false);

}  // namespace scsrender
