// The drawing routine of the cairo writers (PDF, PNG, SVG).
#pragma once

#include <cairo.h>

#include <mutex>

#include "viewer/render/glyph_layout.h"

namespace scsrender {

// cairo's glyph caches serve every scaled font of the process and cannot be
// used by threads drawing at once, on fonts of their own no less than on
// shared ones: making room for one font's glyphs takes the lock of the font
// whose glyphs go, while that font's thread waits for the cache (both then
// wait for ever), and a font may be let go while another thread draws with
// it (cairo aborts). So whatever makes cairo draw, emit or let go of glyphs
// runs under this one lock. DrawPage takes it once for the glyphs of a
// page; a writer whose surface keeps glyphs for later (cairo's PDF) holds
// it while the surface emits a page, finishes or is destroyed. cairo
// composites glyphs under a process-wide lock of its own anyway.
[[nodiscard]] std::unique_lock<std::mutex> LockCairoGlyphs();

// Draws a laid-out page into cr, whose user space must be the sheet in
// twips (the caller scales to points or pixels and turns the page to its
// view). Highlights go first, then fills and glyphs in the order of the
// page's items; failures show in cairo_status(cr). On a raster surface, pass
// rasterRules so that rules thinner than a pixel (an underscore is 2 twips)
// stay visible. With cffAsOutlines, glyphs of faces with CFF outlines are
// filled as paths: cairo's PDF surface writes broken font objects for some
// of them (OCR B). DrawPage takes LockCairoGlyphs itself: the caller must
// not hold it.
void DrawPage(cairo_t* cr, const PageLayout& layout, bool rasterRules = false,
              bool cffAsOutlines = false);

// Destroys a context DrawPage drew on. A context that failed while showing
// glyphs still holds that run's font (cairo ignores the restore of a
// context in error), which must then go under the lock.
void DestroyDrawn(cairo_t* cr);

// cr's matrix for a page in the sheet's twips, given the device's units per
// twip: the drawn box turned upright, its top-left corner at the origin.
void SetViewMatrix(cairo_t* cr, const PageFrame& frame, double unitsPerTwip);

}  // namespace scsrender
