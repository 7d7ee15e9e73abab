#include "viewer/render/svg_page.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <span>

#include "viewer/render/bidi.h"
#include "viewer/render/page_frame.h"
#include "viewer/render/svg_out.h"
#include "viewer/render/unicode_class.h"

namespace scsrender {

namespace {

// The most blanks a gap between two runs is written as (a run 200 inches
// away would otherwise be thousands).
constexpr int64_t kMaxGapBlanks = 400;
constexpr int64_t kDefaultColumnWidth = 144;  // 10 characters per inch
constexpr double kTwipsPerPoint = 20;
// Glyph scales nearer than this to the line's are the line's; they are
// tallied in steps of 2^-20.
constexpr double kSameScale = 1e-4;
constexpr double kScaleSteps = 1 << 20;
// Decimals: positions and sizes in twips (0.01 twip is far below any
// device pixel), scales and transforms.
constexpr int kPlaces = 2;
constexpr int kScalePlaces = 6;
constexpr char kHighlight[] = "#ffff99";

// How the text of every page is laid out: blanks kept, no kerning and no
// ligatures where each character has its own position; shaped text (class
// s) with the face's own features, as HarfBuzz shaped it for the layout;
// struck-over characters (class o) out of selections.
constexpr char kTextStyle[] =
    "text{white-space:pre;font-kerning:none;font-variant-ligatures:none}\n"
    ".s{font-kerning:normal;font-variant-ligatures:normal}\n"
    ".o{-webkit-user-select:none;user-select:none}\n";

bool NeedsShaping(std::span<const rdx::Cell> cells) {
  return std::any_of(cells.begin(), cells.end(),
                     [](const rdx::Cell& c) { return IsRtlScript(c.ch); });
}

// A blank the face has no glyph of its own for is drawn with its space
// (glyph_layout.cpp): the text says space too, so that the browser finds
// the same glyph in the same font.
char32_t Shown(const Face& face, char32_t ch) {
  uint32_t glyph = 0;
  if (ch != ' ' && IsBlank(ch) && !face.Glyph(ch, &glyph)) return ' ';
  return ch;
}

void Number(std::string& out, double v) { svg::AppendNumber(out, v, kPlaces); }

// The letters of a word the layout shaped: a lam-alef ligature, which the
// layout names by its presentation form, as its two letters, for the
// browser to join as the layout did (and to find as typed).
const std::u32string& WordLetters(std::string_view utf8, std::u32string& letters) {
  static constexpr char32_t kAlefs[] = {0x0622, 0x0623, 0x0625, 0x0627};
  letters.clear();
  for (size_t at = 0; at < utf8.size();) {
    const char32_t ch = NextUtf8(utf8, &at);
    if (ch >= 0xFEF5 && ch <= 0xFEFC) {
      letters += U'\u0644';
      letters += kAlefs[(ch - 0xFEF5) / 2];
    } else {
      letters += ch;
    }
  }
  return letters;
}

// The most common value of a tally; ties go to the smallest.
int64_t MostCommon(const std::vector<std::pair<int64_t, int64_t>>& tally, int64_t fallback) {
  int64_t best = fallback, count = 0;
  for (const auto& [value, n] : tally)
    if (n > count || (n == count && value < best)) {
      best = value;
      count = n;
    }
  return best;
}

void Count(std::vector<std::pair<int64_t, int64_t>>& tally, int64_t value, int64_t n) {
  for (auto& entry : tally)
    if (entry.first == value) {
      entry.second += n;
      return;
    }
  tally.emplace_back(value, n);
}

}  // namespace

void SvgPage::CollectPieces(const rdx::Page& page) {
  pieces_.clear();
  const std::span<const GlyphRun> runs = layout_.runs();
  uint32_t plainItem = UINT32_MAX;  // the last item laid out in cells
  const bool visual = page.textOrder == rdx::TextOrder::kVisual;
  int64_t glyphsOf[4] = {};         // by orientation / 90
  for (uint32_t k = 0; k < runs.size(); ++k) {
    const GlyphRun& r = runs[k];
    glyphsOf[(r.orientation / 90) & 3] += r.glyphCount;
    // A shaped item, laid out as one run a level run, is one piece; stored
    // as printed, each of its runs is.
    if (pieces_.empty() || !pieces_.back().shaped || pieces_.back().item != r.item || visual) {
      const auto& item = std::get<rdx::TextRun>(page.items[r.item]);
      const auto cells = page.Cells(item);
      Piece p;
      p.run = k;
      p.item = r.item;
      p.orientation = r.orientation;
      p.b = r.b;
      if (visual && r.rightToLeft) {
        p.shaped = p.rightToLeft = p.visualWord = true;
        p.start = r.i + r.wordStart;
        p.end = r.i + r.wordEnd;
        p.font = fonts_.Use(r.face, true);
        for (char32_t ch : WordLetters(layout_.Text(r), word_)) fonts_.AddChar(p.font, ch);
      } else if (!visual && r.item != plainItem && NeedsShaping(cells)) {
        p.shaped = true;
        p.start = r.i;
        double width = 0;
        text_.clear();
        for (const rdx::Cell& cell : cells) {
          width += cell.advance;
          if (!IsUnprintable(cell.ch)) text_ += cell.ch;
        }
        p.end = r.i + width;
        // The base direction is that of every level run: at least 1 when
        // it is right to left.
        p.rightToLeft = !text_.empty();
        for (const LevelRun& level : VisualRuns(text_)) p.rightToLeft &= level.level >= 1;
        p.font = fonts_.Use(r.face, true);
        for (char32_t ch : text_) fonts_.AddChar(p.font, ch);
      } else {
        plainItem = r.item;
        const auto glyphs = layout_.Glyphs(r);
        const PlacedGlyph& last = glyphs.back();
        p.start = r.i + glyphs.front().x;
        p.end = r.i + last.x + r.face->Advance(last.id) * r.size * r.scaleX;
        p.font = fonts_.Use(r.face, false);
        const std::string_view text = layout_.Text(r);
        for (size_t at = 0; at < text.size();)
          fonts_.AddChar(p.font, Shown(*r.face, NextUtf8(text, &at)));
      }
      pieces_.push_back(p);
    }
    for (const PlacedGlyph& g : layout_.Glyphs(r)) fonts_.AddGlyph(pieces_.back().font, g.id);
  }

  // The fullest orientation first (the smallest of equals), then the
  // others by angle, as the plain text orders its frames.
  int first = 0;
  for (int o = 1; o < 4; ++o)
    if (glyphsOf[o] > glyphsOf[first]) first = o;
  for (Piece& p : pieces_) {
    const int o = (p.orientation / 90) & 3;
    p.rank = o == first ? 0 : 1 + o;
  }
}

void SvgPage::OrderLines() {
  order_.resize(pieces_.size());
  std::iota(order_.begin(), order_.end(), 0u);
  std::sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) {
    const Piece& p = pieces_[a];
    const Piece& q = pieces_[b];
    if (p.rank != q.rank) return p.rank < q.rank;
    if (p.b != q.b) return p.b < q.b;
    return a < b;
  });
  int line = -1;
  for (size_t k = 0; k < order_.size(); ++k) {
    Piece& p = pieces_[order_[k]];
    if (k == 0 || p.rank != pieces_[order_[k - 1]].rank ||
        p.b - pieces_[order_[k - 1]].b > kSameLineTwips)
      ++line;
    p.line = line;
  }
  std::sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) {
    const Piece& p = pieces_[a];
    const Piece& q = pieces_[b];
    if (p.line != q.line) return p.line < q.line;
    if (p.start != q.start) return p.start < q.start;
    return a < b;
  });
}

// The column a gap between runs is counted in: the most common advance a
// byte of the fixed-pitch characters (of all when there are none), as the
// plain text counts its columns.
double SvgPage::ColumnWidth(const rdx::Page& page) {
  tally_.clear();
  for (int pass = 0; pass < 2 && tally_.empty(); ++pass) {
    for (const rdx::Item& item : page.items) {
      const auto* run = std::get_if<rdx::TextRun>(&item);
      if (run == nullptr || (pass == 0 && run->proportional)) continue;
      for (const rdx::Cell& cell : page.Cells(*run))
        if (cell.advance > 0) Count(tally_, cell.bytes == 2 ? cell.advance / 2 : cell.advance, 1);
    }
  }
  const int64_t width = MostCommon(tally_, kDefaultColumnWidth);
  return static_cast<double>(width > 0 ? width : kDefaultColumnWidth);
}

void SvgPage::Make(const rdx::Page& page, const SvgSettings& settings, std::string& out) {
  out.clear();
  layout_.Build(page);
  fonts_.Clear();
  CollectPieces(page);
  fonts_.Resolve(settings);
  OrderLines();

  columnWidth_ = ColumnWidth(page);

  const PageFrame& frame = layout_.frame();
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
  Number(out, frame.viewWidth() / kTwipsPerPoint);
  out += "pt\" height=\"";
  Number(out, frame.viewDepth() / kTwipsPerPoint);
  out += "pt\" viewBox=\"0 0 ";
  Number(out, frame.viewWidth());
  out += ' ';
  Number(out, frame.viewDepth());
  out += "\" xml:space=\"preserve\">\n<style>\n";
  fonts_.AppendRules(out);
  out += kTextStyle;
  out += "</style>\n<rect width=\"";
  Number(out, frame.viewWidth());
  out += "\" height=\"";
  Number(out, frame.viewDepth());
  out += "\" fill=\"#fff\"/>\n";
  WriteShapes(out);
  for (size_t from = 0; from < order_.size();) {
    size_t to = from + 1;
    while (to < order_.size() && pieces_[order_[to]].line == pieces_[order_[from]].line) ++to;
    WriteLine(page, from, to, out);
    from = to;
  }
  out += "</svg>\n";
}

// Highlight shades, then every fill as one path, in view coordinates: all
// orientations are quarter turns, so a box stays a box.
void SvgPage::WriteShapes(std::string& out) const {
  const PageFrame& frame = layout_.frame();
  const Affine toView = SheetToView(frame);
  auto corners = [&](const Box& box, double* x0, double* y0, double* x1, double* y1) {
    const Affine m = TextToSheet(box.orientation, frame).Then(toView);
    const double ax = m.X(box.i, box.b), ay = m.Y(box.i, box.b);
    const double bx = m.X(box.i + box.width, box.b + box.height);
    const double by = m.Y(box.i + box.width, box.b + box.height);
    *x0 = std::min(ax, bx);
    *y0 = std::min(ay, by);
    *x1 = std::max(ax, bx);
    *y1 = std::max(ay, by);
  };
  double x0, y0, x1, y1;
  for (const Box& shade : layout_.shades()) {
    corners(shade, &x0, &y0, &x1, &y1);
    out += "<rect class=\"hit\" x=\"";
    Number(out, x0);
    out += "\" y=\"";
    Number(out, y0);
    out += "\" width=\"";
    Number(out, x1 - x0);
    out += "\" height=\"";
    Number(out, y1 - y0);
    out += "\" fill=\"";
    out += kHighlight;
    out += "\"/>\n";
  }
  // A stroke of one screen pixel around every fill keeps a rule thinner
  // than a pixel (an underscore is 2 twips) from fading out at any zoom, as
  // the PNG writer rounds rules up to a pixel.
  bool open = false;
  for (const DrawOp& op : layout_.ops()) {
    if (op.kind != DrawOp::kFill) continue;
    if (!open)
      out += "<path stroke=\"#000\" stroke-width=\"1\" vector-effect=\"non-scaling-stroke\" d=\"";
    open = true;
    corners(layout_.fill(op.index), &x0, &y0, &x1, &y1);
    out += 'M';
    Number(out, x0);
    out += ' ';
    Number(out, y0);
    out += 'h';
    Number(out, x1 - x0);
    out += 'v';
    Number(out, y1 - y0);
    out += 'h';
    Number(out, x0 - x1);
    out += 'z';
  }
  if (open) out += "\"/>\n";
}

void SvgPage::WriteLine(const rdx::Page& page, size_t from, size_t to, std::string& out) {
  // The glyph scale of most of the line's glyphs goes into its transform.
  tally_.clear();
  for (size_t k = from; k < to; ++k) {
    const Piece& p = pieces_[order_[k]];
    if (p.shaped) continue;
    const GlyphRun& r = layout_.run(p.run);
    Count(tally_, std::llround(r.scaleX * kScaleSteps), r.glyphCount);
  }
  const double scale =
      tally_.empty() ? 1.0 : static_cast<double>(MostCommon(tally_, 0)) / kScaleSteps;

  const Piece& first = pieces_[order_[from]];
  const GlyphRun& lead = layout_.run(first.run);
  const PageFrame& frame = layout_.frame();
  const Affine m = TextToSheet(first.orientation, frame).Then(SheetToView(frame));
  out += "<text transform=\"matrix(";
  svg::AppendNumber(out, m.xx * scale, kScalePlaces);
  out += ' ';
  svg::AppendNumber(out, m.yx * scale, kScalePlaces);
  out += ' ';
  svg::AppendNumber(out, m.xy, kScalePlaces);
  out += ' ';
  svg::AppendNumber(out, m.yy, kScalePlaces);
  out += ' ';
  Number(out, m.x0);
  out += ' ';
  Number(out, m.y0);
  out += ")\" font-family=\"";
  out += fonts_.Family(first.font);
  out += "\" font-size=\"";
  Number(out, lead.size);
  out += "\">";
  lineFont_ = first.font;
  lineSize_ = lead.size;
  haveY_ = false;
  spans_.clear();
  widest_ = 0;

  double end = 0;
  for (size_t k = from; k < to; ++k) {
    const Piece& p = pieces_[order_[k]];
    if (k > from && p.start > end) WriteGap(end, p.start, scale, out);
    if (p.shaped)
      WriteShaped(page, p, scale, out);
    else
      WriteCells(p, scale, out);
    end = k == from ? p.end : std::max(end, p.end);
  }
  out += "</text>\n";
}

void SvgPage::WriteRunAttributes(const Piece& piece, std::string& out) {
  const GlyphRun& r = layout_.run(piece.run);
  if (!haveY_ || r.b != y_) {
    out += "\" y=\"";
    Number(out, r.b);
    y_ = r.b;
    haveY_ = true;
  }
  if (piece.font != lineFont_) {
    out += "\" font-family=\"";
    out += fonts_.Family(piece.font);
  }
  if (r.size != lineSize_) {
    out += "\" font-size=\"";
    Number(out, r.size);
  }
}

bool SvgPage::StruckOver(double x0, double x1, bool blank) const {
  if (x1 <= x0) return false;
  auto it = std::lower_bound(spans_.begin(), spans_.end(), x0 - widest_,
                             [](const Span& s, double v) { return s.x0 < v; });
  for (; it != spans_.end() && it->x0 < x1; ++it) {
    // A blank adds nothing over anything; a character only over ink.
    if (!blank && !it->ink) continue;
    const double overlap = std::min(x1, it->x1) - std::max(x0, it->x0);
    if (overlap > 0.5 * std::min(x1 - x0, it->x1 - it->x0)) return true;
  }
  return false;
}

// Takes the spans added since `from` into the sorted list.
void SvgPage::AddSpans(size_t from) {
  bool sorted = true;
  for (size_t k = from; k < spans_.size(); ++k) {
    widest_ = std::max(widest_, spans_[k].x1 - spans_[k].x0);
    if (k > 0 && spans_[k].x0 < spans_[k - 1].x0) sorted = false;
  }
  if (!sorted)
    std::sort(spans_.begin(), spans_.end(),
              [](const Span& a, const Span& b) { return a.x0 < b.x0; });
}

void SvgPage::WriteCells(const Piece& piece, double scale, std::string& out) {
  const GlyphRun& r = layout_.run(piece.run);
  const auto glyphs = layout_.Glyphs(r);
  const std::string_view text = layout_.Text(r);
  const double unit = r.size * r.scaleX;  // an em of advance, in twips
  chars_.clear();
  struck_.clear();
  size_t at = 0;
  for (const PlacedGlyph& g : glyphs) {
    // A cell run has a character a glyph.
    const char32_t ch = at < text.size() ? Shown(*r.face, NextUtf8(text, &at)) : U' ';
    const double x0 = r.i + g.x;
    chars_.push_back(ch);
    struck_.push_back(StruckOver(x0, x0 + r.face->Advance(g.id) * unit, IsBlank(ch)) ? 1 : 0);
  }
  const size_t added = spans_.size();
  const bool fitted = std::abs(r.scaleX / scale - 1) > kSameScale;
  for (size_t from = 0; from < glyphs.size();) {
    size_t to = from + 1;
    while (to < glyphs.size() && struck_[to] == struck_[from]) ++to;
    out += "<tspan x=\"";
    double natural = 0;  // the advances the browser sums before fitting
    for (size_t k = from; k < to; ++k) {
      if (k > from) out += ' ';
      Number(out, (r.i + glyphs[k].x) / scale);
      natural += r.face->Advance(glyphs[k].id) * r.size;
      if (struck_[k] == 0) {
        const double x0 = r.i + glyphs[k].x;
        spans_.push_back({x0, x0 + r.face->Advance(glyphs[k].id) * unit, !IsBlank(chars_[k])});
      }
    }
    WriteRunAttributes(piece, out);
    // Right-to-left letters stored as printed stand where they are: the
    // browser must not reorder them.
    if (std::any_of(chars_.begin() + static_cast<long>(from), chars_.begin() + static_cast<long>(to),
                    IsRtlScript))
      out += "\" direction=\"ltr\" unicode-bidi=\"bidi-override";
    // Glyphs centred in cells of another advance: each character's advance
    // is its cell, by the spacing added after each (the x list places them
    // all the same), so that a selection or a find covers the word as one
    // box rather than letters with gaps between them.
    const double count = static_cast<double>(to - from);
    const double spacing = r.cell > 0 && natural > 0 ? r.cell - natural * r.scaleX / count : 0;
    if (spacing != 0) {
      out += "\" letter-spacing=\"";
      Number(out, spacing / r.scaleX);
    }
    if (fitted && natural > 0) {
      out += "\" textLength=\"";
      Number(out, (natural * r.scaleX + count * spacing) / scale);
      out += "\" lengthAdjust=\"spacingAndGlyphs";
    }
    if (struck_[from] != 0) out += "\" class=\"o";
    out += "\">";
    for (size_t k = from; k < to; ++k) svg::AppendXmlChar(out, chars_[k]);
    out += "</tspan>";
    from = to;
  }
  AddSpans(added);
}

void SvgPage::WriteShaped(const rdx::Page& page, const Piece& piece, double scale,
                          std::string& out) {
  out += "<tspan x=\"";
  Number(out, (piece.rightToLeft ? piece.end : piece.start) / scale);
  WriteRunAttributes(piece, out);
  out += "\" class=\"s";
  if (piece.rightToLeft) out += "\" direction=\"rtl";
  // A word shaped from visual data holds right-to-left letters only: shown
  // strictly from the right, the browser cannot move it about.
  out += piece.visualWord ? "\" unicode-bidi=\"bidi-override" : "\" unicode-bidi=\"isolate";
  if (piece.end > piece.start) {
    out += "\" textLength=\"";
    Number(out, (piece.end - piece.start) / scale);
    out += "\" lengthAdjust=\"spacingAndGlyphs";
  }
  out += "\">";
  if (piece.visualWord) {
    for (char32_t ch : WordLetters(layout_.Text(layout_.run(piece.run)), word_))
      svg::AppendXmlChar(out, ch);
  } else {
    const auto& item = std::get<rdx::TextRun>(page.items[piece.item]);
    for (const rdx::Cell& cell : page.Cells(item))
      if (!IsUnprintable(cell.ch)) svg::AppendXmlChar(out, cell.ch);
  }
  out += "</tspan>";
  const size_t added = spans_.size();
  spans_.push_back({piece.start, piece.end, true});
  AddSpans(added);
}

// The blanks a gap between runs holds, a column each, so that a copied
// line keeps its words apart and its columns.
void SvgPage::WriteGap(double from, double to, double scale, std::string& out) {
  const int64_t blanks = std::min<int64_t>(std::llround((to - from) / columnWidth_), kMaxGapBlanks);
  if (blanks < 1) return;
  const double step = (to - from) / static_cast<double>(blanks);
  out += "<tspan x=\"";
  for (int64_t k = 0; k < blanks; ++k) {
    if (k > 0) out += ' ';
    Number(out, (from + static_cast<double>(k) * step) / scale);
  }
  out += "\">";
  out.append(static_cast<size_t>(blanks), ' ');
  out += "</tspan>";
}

}  // namespace scsrender
