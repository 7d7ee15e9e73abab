#include "viewer/render/draw_page.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <vector>

#include "viewer/render/font_subset.h"

namespace scsrender {

namespace {

constexpr double kHighlightRgb[3] = {1.0, 1.0, 0.6};  // light yellow

// Enters the text frame of an orientation, then moves to (i, b) in it.
void EnterFrame(cairo_t* cr, const PageFrame& frame, int orientation, double i, double b) {
  const Affine m = TextToSheet(orientation, frame);
  cairo_matrix_t toSheet;
  cairo_matrix_init(&toSheet, m.xx, m.yx, m.xy, m.yy, m.x0, m.y0);
  cairo_transform(cr, &toSheet);
  cairo_translate(cr, i, b);
}

void FillBox(cairo_t* cr, const PageFrame& frame, const Box& box, bool rasterRules) {
  cairo_save(cr);
  EnterFrame(cr, frame, box.orientation, 0, 0);
  double x0 = box.i, y0 = box.b, x1 = box.i + box.width, y1 = box.b + box.height;
  if (rasterRules) {
    // Whole device pixels, at least one each way: a rule thinner than a
    // pixel (an underscore is 2 twips) would fade to grey or vanish.
    cairo_user_to_device(cr, &x0, &y0);
    cairo_user_to_device(cr, &x1, &y1);
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    x0 = std::round(x0);
    y0 = std::round(y0);
    x1 = std::max(std::round(x1), x0 + 1);
    y1 = std::max(std::round(y1), y0 + 1);
    cairo_identity_matrix(cr);
  }
  cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
  cairo_fill(cr);
  cairo_restore(cr);
}

void DoneFtFace(void* face) { FT_Done_Face(static_cast<FT_Face>(face)); }

// cairo's face of a font, made the first time cairo draws with it and kept
// as long as the font cache keeps the face: under LockCairoGlyphs. Null when
// FreeType cannot open the file, which the font cache could read.
cairo_font_face_t* CairoFace(const Face& face) {
  if (face.cairo != nullptr) return face.cairo;
  static FT_Library library = [] {
    FT_Library made = nullptr;
    return FT_Init_FreeType(&made) == 0 ? made : nullptr;
  }();
  static const cairo_user_data_key_t kFtFaceKey{};
  FT_Face ftFace = nullptr;
  if (library == nullptr || FT_New_Face(library, face.file.c_str(), face.index, &ftFace) != 0)
    return nullptr;
  cairo_font_face_t* made = cairo_ft_font_face_create_for_ft_face(ftFace, FT_LOAD_NO_HINTING);
  if (cairo_font_face_set_user_data(made, &kFtFaceKey, ftFace, DoneFtFace) !=
      CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(made);
    FT_Done_Face(ftFace);
    return nullptr;
  }
  face.cairo = made;
  return made;
}

void ShowRun(cairo_t* cr, const PageLayout& layout, const GlyphRun& run, bool cffAsOutlines,
             std::vector<cairo_glyph_t>& glyphs, std::vector<cairo_text_cluster_t>& clusters) {
  glyphs.clear();
  for (const PlacedGlyph& g : layout.Glyphs(run)) glyphs.push_back({g.id, g.x, g.y});
  clusters.clear();
  for (const GlyphCluster& c : layout.Clusters(run)) clusters.push_back({c.bytes, c.glyphs});
  const std::string_view utf8 = layout.Text(run);
  // From the font set to the restore that lets it go, the context holds a
  // scaled font: the caller holds LockCairoGlyphs.
  cairo_save(cr);
  EnterFrame(cr, layout.frame(), run.orientation, run.i, run.b);
  cairo_font_face_t* const cairoFace = CairoFace(*run.face);
  if (cairoFace == nullptr) {
    cairo_restore(cr);
    return;
  }
  cairo_set_font_face(cr, cairoFace);
  cairo_matrix_t matrix;
  cairo_matrix_init_scale(&matrix, run.size * run.scaleX, run.size);
  cairo_set_font_matrix(cr, &matrix);
  if (cffAsOutlines && HasCffOutlines(*run.face)) {
    cairo_glyph_path(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    cairo_fill(cr);
    cairo_restore(cr);
    return;
  }
  cairo_show_text_glyphs(cr, utf8.data(), static_cast<int>(utf8.size()), glyphs.data(),
                         static_cast<int>(glyphs.size()), clusters.data(),
                         static_cast<int>(clusters.size()),
                         run.rightToLeft ? CAIRO_TEXT_CLUSTER_FLAG_BACKWARD
                                         : static_cast<cairo_text_cluster_flags_t>(0));
  cairo_restore(cr);
}

}  // namespace

std::unique_lock<std::mutex> LockCairoGlyphs() {
  static std::mutex mutex;
  return std::unique_lock<std::mutex>(mutex);
}

void DestroyDrawn(cairo_t* cr) {
  if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr);
    return;
  }
  const std::unique_lock<std::mutex> lock = LockCairoGlyphs();
  cairo_destroy(cr);
}

void SetViewMatrix(cairo_t* cr, const PageFrame& frame, double unitsPerTwip) {
  const Affine v = SheetToView(frame);
  cairo_matrix_t view;
  cairo_matrix_init(&view, v.xx, v.yx, v.xy, v.yy, v.x0, v.y0);
  cairo_scale(cr, unitsPerTwip, unitsPerTwip);
  cairo_transform(cr, &view);
}

void DrawPage(cairo_t* cr, const PageLayout& layout, bool rasterRules, bool cffAsOutlines) {
  cairo_save(cr);
  // Outlines as designed: no hinting, and advances not rounded to pixels
  // (glyphs are placed one by one anyway).
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);

  const PageFrame& frame = layout.frame();
  if (!layout.shades().empty()) {
    cairo_set_source_rgb(cr, kHighlightRgb[0], kHighlightRgb[1], kHighlightRgb[2]);
    for (const Box& shade : layout.shades()) FillBox(cr, frame, shade, false);
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  std::vector<cairo_glyph_t> glyphs;
  std::vector<cairo_text_cluster_t> clusters;
  // Once for the page, not for each run: workers that took the lock for
  // every run handed it on for every line of text, and spent more time
  // waiting and being woken than drawing. The fills between the runs are
  // a few rectangles.
  std::unique_lock<std::mutex> lock;
  if (!layout.runs().empty()) lock = LockCairoGlyphs();
  for (const DrawOp& op : layout.ops()) {
    if (op.kind == DrawOp::kFill)
      FillBox(cr, frame, layout.fill(op.index), rasterRules);
    else
      ShowRun(cr, layout, layout.run(op.index), cffAsOutlines, glyphs, clusters);
  }
  cairo_restore(cr);
}

}  // namespace scsrender
