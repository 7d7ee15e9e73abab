#include "viewer/render/draw_page.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "viewer/render/bidi.h"
#include "viewer/render/font_cache.h"
#include "viewer/render/orientation.h"
#include "viewer/render/shaping.h"
#include "viewer/render/unicode_class.h"

namespace scsrender {

namespace {

// Light yellow behind highlighted runs, over a band from about the ascent
// to the descent of the font.
constexpr double kHighlightRgb[3] = {1.0, 1.0, 0.6};
constexpr double kHighlightAbove = 0.8;   // of the font size, above the baseline
constexpr double kHighlightBelow = 0.25;  // below it
// Font sizes in twips (1 to 720 points), whatever the page model says.
constexpr double kMinFontSize = 20;
constexpr double kMaxFontSize = 14400;
// A monospaced glyph is about 0.6 em wide: the size a run without a
// declared height gets from its pitch (144 twips: 240, 12 points).
constexpr double kMonoAdvanceEm = 0.6;
// Horizontal glyph scales are kept to 1/1024, so that runs of one pitch
// share one scaled font.
constexpr double kScaleSteps = 1024;
constexpr double kMinScale = 0.05;
constexpr double kMaxScale = 20;

double SumOfAdvances(std::span<const rdx::Cell> cells) {
  double sum = 0;
  for (const rdx::Cell& cell : cells) sum += cell.advance;
  return sum;
}

double RunWidth(const rdx::TextRun& run, std::span<const rdx::Cell> cells) {
  return run.width > 0 ? run.width : SumOfAdvances(cells);
}

double FontSize(const rdx::TextRun& run, std::span<const rdx::Cell> cells) {
  double size = run.height * 2.0;  // tenths of a point: 1 pt is 20 twips
  if (run.height <= 0) {
    std::map<int32_t, int> pitches;
    for (const rdx::Cell& cell : cells) {
      if (cell.advance > 0) ++pitches[cell.advance / (cell.bytes == 2 ? 2 : 1)];
    }
    int32_t pitch = 144;
    int best = 0;
    for (const auto& [p, n] : pitches) {
      if (n > best) {
        pitch = p;
        best = n;
      }
    }
    size = pitch / kMonoAdvanceEm;
  }
  return std::clamp(size, kMinFontSize, kMaxFontSize);
}

// Turns user space so that the run starts at (0, 0) and reads along +x.
void EnterRun(cairo_t* cr, const rdx::TextRun& run, const rdx::Page& page) {
  cairo_translate(cr, static_cast<double>(run.i) + page.originI,
                  static_cast<double>(run.b) + page.originB);
  int angle = RunAngleDegrees(run);
  if (angle != 0) cairo_rotate(cr, angle * std::numbers::pi / 180.0);
}

void ShowGlyphs(cairo_t* cr, const Face& face, double size, double scaleX,
                const std::vector<cairo_glyph_t>& glyphs, const std::string& utf8,
                const std::vector<cairo_text_cluster_t>& clusters, bool backward) {
  if (glyphs.empty()) return;
  cairo_set_font_face(cr, face.cairo);
  cairo_matrix_t matrix;
  cairo_matrix_init_scale(&matrix, size * std::clamp(scaleX, kMinScale, kMaxScale), size);
  cairo_set_font_matrix(cr, &matrix);
  cairo_show_text_glyphs(cr, utf8.data(), static_cast<int>(utf8.size()), glyphs.data(),
                         static_cast<int>(glyphs.size()), clusters.data(),
                         static_cast<int>(clusters.size()),
                         backward ? CAIRO_TEXT_CLUSTER_FLAG_BACKWARD
                                  : static_cast<cairo_text_cluster_flags_t>(0));
}

// ---------------------------------------------------------- cell by cell

// The face for one character of a left-to-right run: CJK for double-byte
// runs and CJK characters, else the slot's family; fontconfig's choice when
// that face lacks the character; the slot's face and its missing-glyph box
// when no font has it. Null when no font can be loaded at all.
const Face* FaceForCell(const rdx::TextRun& run, char32_t ch, uint32_t* glyph) {
  FontCache& fonts = FontCache::Instance();
  Family family = (run.doubleByte || IsCjk(ch)) ? Family::kCjkMono
                  : run.proportional            ? Family::kSans
                                                : Family::kMono;
  const Face* face = fonts.Get(family, run.bold);
  if (face != nullptr && face->Glyph(ch, glyph)) return face;
  if (face != nullptr && IsBlank(ch) && face->Glyph(' ', glyph)) return face;
  if (const Face* other = fonts.Fallback(ch, run.bold); other != nullptr && other->Glyph(ch, glyph)) {
    return other;
  }
  *glyph = 0;
  return face;
}

// Consecutive cells drawn with one face.
struct CellSegment {
  const Face* face = nullptr;
  std::vector<cairo_glyph_t> glyphs;
  std::vector<cairo_text_cluster_t> clusters;
  std::string utf8;
  std::map<int64_t, int> scales;  // glyph scale that fits the cell, in steps -> cells
};

void FlushSegment(cairo_t* cr, CellSegment& segment, double size) {
  if (segment.face != nullptr && !segment.glyphs.empty()) {
    double scaleX = 1;
    int best = 0;
    for (const auto& [steps, n] : segment.scales) {
      if (n > best) {
        scaleX = steps / kScaleSteps;
        best = n;
      }
    }
    ShowGlyphs(cr, *segment.face, size, scaleX, segment.glyphs, segment.utf8, segment.clusters,
               false);
  }
  segment = CellSegment{};
}

// Each glyph at its cell, scaled to the cell's advance less the
// inter-character space, so columns line up exactly.
void DrawCells(cairo_t* cr, const rdx::TextRun& run, std::span<const rdx::Cell> cells,
               double size) {
  CellSegment segment;
  double x = 0;
  for (size_t k = 0; k < cells.size(); ++k) {
    const rdx::Cell& cell = cells[k];
    double cellX = x;
    x += cell.advance;
    if (IsUnprintable(cell.ch)) continue;
    uint32_t glyph = 0;
    const Face* face = FaceForCell(run, cell.ch, &glyph);
    if (face == nullptr) continue;
    if (face != segment.face) {
      FlushSegment(cr, segment, size);
      segment.face = face;
    }
    int bytes = static_cast<int>(segment.utf8.size());
    AppendUtf8(segment.utf8, cell.ch);
    segment.glyphs.push_back({glyph, cellX, 0});
    segment.clusters.push_back({static_cast<int>(segment.utf8.size()) - bytes, 1});
    double target = cell.advance - (k + 1 < cells.size() ? run.sia : 0);
    double natural = face->Advance(glyph) * size;
    if (!IsBlank(cell.ch) && target > 0 && natural > 0) {
      ++segment.scales[std::llround(target / natural * kScaleSteps)];
    }
  }
  FlushSegment(cr, segment, size);
}

// ---------------------------------------------------------- shaped

// The face of a right-to-left run: of the faces for its kind of slot, the
// first that holds most of its characters. FreeMono lacks Arabic in bold and
// FreeSans has no Arabic, so DejaVu and FreeSerif stand behind them.
const Face* FaceForShapedRun(const rdx::TextRun& run, std::u32string_view text) {
  static constexpr Family kFixed[] = {Family::kFreeMono, Family::kMono, Family::kFreeSerif};
  static constexpr Family kProportional[] = {Family::kFreeSans, Family::kSans, Family::kFreeSerif};
  const Face* best = nullptr;
  size_t bestCovered = 0;
  for (Family family : run.proportional ? std::span<const Family>(kProportional)
                                        : std::span<const Family>(kFixed)) {
    const Face* face = FontCache::Instance().Get(family, run.bold);
    if (face == nullptr) continue;
    size_t covered = 0;
    uint32_t glyph = 0;
    for (char32_t ch : text) covered += face->Glyph(ch, &glyph) ? 1 : 0;
    if (best == nullptr || covered > bestCovered) {
      best = face;
      bestCovered = covered;
    }
    if (covered == text.size()) break;
  }
  return best;
}

// Shaped in visual order and stretched as a whole over the run's advance:
// joined and reordered glyphs have no cell of their own.
void DrawShaped(cairo_t* cr, const rdx::TextRun& run, std::span<const rdx::Cell> cells,
                double size) {
  std::u32string text;
  for (const rdx::Cell& cell : cells) {
    if (!IsUnprintable(cell.ch)) text += cell.ch;
  }
  const Face* face = FaceForShapedRun(run, text);
  if (face == nullptr || text.empty()) return;

  std::vector<ShapedText> parts;
  double ems = 0;
  for (const LevelRun& r : VisualRuns(text)) {
    parts.push_back(Shape(*face, std::u32string_view(text).substr(r.begin, r.end - r.begin),
                          r.level % 2 == 1));
    ems += parts.back().advance;
  }
  double width = SumOfAdvances(cells);
  double scaleX = (ems > 0 && width > 0) ? width / (ems * size) : 1;
  scaleX = std::round(std::clamp(scaleX, kMinScale, kMaxScale) * kScaleSteps) / kScaleSteps;

  double pen = 0;
  for (const ShapedText& part : parts) {
    std::vector<cairo_glyph_t> glyphs;
    for (const ShapedGlyph& g : part.glyphs) {
      glyphs.push_back({g.id, (pen + g.x) * size * scaleX, g.y * size});
    }
    std::vector<cairo_text_cluster_t> clusters;
    for (const ShapedText::Cluster& c : part.clusters) clusters.push_back({c.bytes, c.glyphs});
    ShowGlyphs(cr, *face, size, scaleX, glyphs, part.utf8, clusters, part.rightToLeft);
    pen += part.advance;
  }
}

bool NeedsShaping(std::span<const rdx::Cell> cells) {
  return std::any_of(cells.begin(), cells.end(),
                     [](const rdx::Cell& c) { return IsRtlScript(c.ch); });
}

// ---------------------------------------------------------- items

void DrawHighlight(cairo_t* cr, const rdx::TextRun& run, const rdx::Page& page) {
  const auto cells = page.Cells(run);
  double size = FontSize(run, cells);
  cairo_save(cr);
  EnterRun(cr, run, page);
  cairo_set_source_rgb(cr, kHighlightRgb[0], kHighlightRgb[1], kHighlightRgb[2]);
  cairo_rectangle(cr, 0, -kHighlightAbove * size, RunWidth(run, cells),
                  (kHighlightAbove + kHighlightBelow) * size);
  cairo_fill(cr);
  cairo_restore(cr);
}

void DrawRun(cairo_t* cr, const rdx::TextRun& run, const rdx::Page& page) {
  const auto cells = page.Cells(run);
  double size = FontSize(run, cells);
  cairo_save(cr);
  EnterRun(cr, run, page);
  if (NeedsShaping(cells)) {
    DrawShaped(cr, run, cells, size);
  } else {
    DrawCells(cr, run, cells, size);
  }
  cairo_restore(cr);
}

void DrawRect(cairo_t* cr, const rdx::Rect& rect, const rdx::Page& page, bool rasterRules) {
  double x0 = static_cast<double>(rect.i) + page.originI;
  double y0 = static_cast<double>(rect.b) + page.originB;
  double x1 = x0 + rect.width;
  double y1 = y0 + rect.height;
  if (rasterRules) {
    // Whole device pixels, at least one each way: a rule thinner than a
    // pixel (an underscore is 2 twips) would fade to grey or vanish.
    cairo_user_to_device(cr, &x0, &y0);
    cairo_user_to_device(cr, &x1, &y1);
    x0 = std::round(x0);
    y0 = std::round(y0);
    x1 = std::max(std::round(x1), x0 + 1);
    y1 = std::max(std::round(y1), y0 + 1);
    cairo_device_to_user(cr, &x0, &y0);
    cairo_device_to_user(cr, &x1, &y1);
  }
  cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
  cairo_fill(cr);
}

}  // namespace

void DrawPage(cairo_t* cr, const rdx::Page& page, bool rasterRules) {
  cairo_save(cr);
  // Outlines as designed: no hinting, and advances not rounded to pixels
  // (glyphs are placed one by one anyway).
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);

  for (const rdx::Item& item : page.items) {
    if (const auto* run = std::get_if<rdx::TextRun>(&item); run != nullptr && run->highlighted) {
      DrawHighlight(cr, *run, page);
    }
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (const rdx::Item& item : page.items) {
    if (const auto* run = std::get_if<rdx::TextRun>(&item)) {
      DrawRun(cr, *run, page);
    } else if (const auto* rect = std::get_if<rdx::Rect>(&item)) {
      DrawRect(cr, *rect, page, rasterRules);
    }
  }
  cairo_restore(cr);
}

}  // namespace scsrender
