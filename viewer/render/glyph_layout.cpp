#include "viewer/render/glyph_layout.h"

#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#include "viewer/render/bidi.h"
#include "viewer/render/shaping.h"
#include "viewer/render/unicode_class.h"

namespace scsrender {

namespace {

// A band from about the ascent to the descent of the font: the highlight
// behind a run.
constexpr double kAbove = 0.8;   // of the font size, above the baseline
constexpr double kBelow = 0.25;  // below it
// Font sizes in twips (1 to 720 points), whatever the page model says.
constexpr double kMinFontSize = 20;
constexpr double kMaxFontSize = 14400;
// A monospaced glyph is about 0.6 em wide: the size a run without a
// declared height gets from its pitch (144 twips: 240, 12 points).
constexpr double kMonoAdvanceEm = 0.6;
// No glyph's ink reaches farther than this from its pen position (ems, of
// the advance along the line): a run that far inside the page cannot pass
// its edges, and its glyphs' outlines need no look.
constexpr double kInkReach = 2;
// Horizontal glyph scales are kept to 1/1024, so that runs of one pitch
// share one scaled font.
constexpr double kScaleSteps = 1024;
constexpr double kMinScale = 0.05;
constexpr double kMaxScale = 20;

// A scale within the limits, rounded to the steps kept.
double FittedScale(double scale) {
  return std::round(std::clamp(scale, kMinScale, kMaxScale) * kScaleSteps) / kScaleSteps;
}

// Half away from zero, as llround, without its call: v is a scale's count
// of steps, far inside the range of int64_t.
int64_t RoundToInteger(double v) {
  const int64_t t = static_cast<int64_t>(v);  // toward zero
  const double rest = v - static_cast<double>(t);
  return t + (rest >= 0.5 ? 1 : rest <= -0.5 ? -1 : 0);
}

double SumOfAdvances(std::span<const rdx::Cell> cells) {
  double sum = 0;
  for (const rdx::Cell& cell : cells) sum += cell.advance;
  return sum;
}

// The distance from baseline b to the nearest other line of its
// orientation on the page, above or below; 0 when it has none.
int32_t LinePitch(std::span<const std::pair<int, int32_t>> sorted, int orientation, int32_t b) {
  const auto at = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(orientation, b));
  int64_t best = 0;
  auto consider = [&](int64_t d) {
    if (d > kSameLineTwips && (best == 0 || d < best)) best = d;
  };
  for (auto it = at; it != sorted.begin();) {
    --it;
    if (it->first != orientation) break;
    if (int64_t{b} - it->second > kSameLineTwips) {
      consider(int64_t{b} - it->second);
      break;
    }
  }
  for (auto it = at; it != sorted.end() && it->first == orientation; ++it) {
    if (int64_t{it->second} - b > kSameLineTwips) {
      consider(int64_t{it->second} - b);
      break;
    }
  }
  return static_cast<int32_t>(std::min<int64_t>(best, INT32_MAX));
}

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
    for (char32_t ch : text) covered += face->Glyph(ch, &glyph) ? 1u : 0u;
    if (best == nullptr || covered > bestCovered) {
      best = face;
      bestCovered = covered;
    }
    if (covered == text.size()) break;
  }
  return best;
}

// Whether any character of a run shows.
bool HasInk(std::span<const rdx::Cell> cells) {
  for (const rdx::Cell& cell : cells)
    if (!IsBlank(cell.ch) && !IsUnprintable(cell.ch)) return true;
  return false;
}

void IncludeRect(FrameBuilder& frame, const rdx::Page& page, const rdx::Rect& rect) {
  const double i = static_cast<double>(rect.i) + page.originI;
  const double b = static_cast<double>(rect.b) + page.originB;
  frame.IncludeFill(rdx::OrientationDegrees(rect.orientI, rect.orientB), i, b, i + rect.width,
                    b + rect.height);
}

}  // namespace

PageFrame FrameOf(const rdx::Page& page) {
  // The frame holds the glyphs' own ink, so it is the layout's: each thread
  // keeps one layout for it, whose buffers serve page after page.
  thread_local PageLayout layout;
  layout.Build(page);
  return layout.frame();
}

double RunFontSize(const rdx::TextRun& run, std::span<const rdx::Cell> cells) {
  double size = run.height * 2.0;  // tenths of a point: 1 pt is 20 twips
  if (run.height <= 0 && run.pitch > 0 && !cells.empty()) {
    size = run.pitch / kMonoAdvanceEm;
  } else if (run.height <= 0) {
    // The most common advance per byte (the smallest of equals) is the pitch.
    // Runs hold a few pitches at most; past kPitches the rest are not counted.
    constexpr int kPitches = 16;
    std::pair<int32_t, int> pitches[kPitches];
    int kinds = 0;
    for (const rdx::Cell& cell : cells) {
      if (cell.advance <= 0) continue;
      const int32_t p = cell.advance / (cell.bytes == 2 ? 2 : 1);
      int k = 0;
      while (k < kinds && pitches[k].first != p) ++k;
      if (k < kinds) ++pitches[k].second;
      else if (kinds < kPitches) pitches[kinds++] = {p, 1};
    }
    int32_t pitch = 144;
    int best = 0;
    for (int k = 0; k < kinds; ++k)
      if (pitches[k].second > best || (pitches[k].second == best && pitches[k].first < pitch)) {
        pitch = pitches[k].first;
        best = pitches[k].second;
      }
    size = pitch / kMonoAdvanceEm;
  }
  return std::clamp(size, kMinFontSize, kMaxFontSize);
}

// Counts a glyph's scale (its cell over its own advance) among the open
// segment's; answers its entry.
size_t PageLayout::CountScale(double target, double natural) {
  const int64_t steps = RoundToInteger(target / natural * kScaleSteps);
  auto it = std::find_if(scales_.begin(), scales_.end(),
                         [steps](const auto& e) { return e.first == steps; });
  if (it == scales_.end()) it = scales_.insert(scales_.end(), {steps, 0});
  ++it->second;
  return static_cast<size_t>(it - scales_.begin());
}

struct PageLayout::Segment {
  GlyphRun run;
  bool centred = false;  // glyphs kept to their shape and centred in their cells
  bool open = false;
  bool Takes(const Face* face, double size, bool centredGlyphs, double cellAdvance) const;
};

const Face* PageLayout::FaceFor(int family, bool bold) {
  if (!facesAsked_[family][bold]) {
    faces_[family][bold] = FontCache::Instance().Get(static_cast<Family>(family), bold);
    facesAsked_[family][bold] = true;
  }
  return faces_[family][bold];
}

const PageLayout::AsciiGlyph* PageLayout::AsciiOf(int family, bool bold) {
  std::vector<AsciiGlyph>& table = ascii_[family][bold];
  if (table.empty()) {
    table.resize(kFirstOfScriptBlocks);
    // Controls and blanks other than the space keep the long way.
    if (const Face* face = FaceFor(family, bold); face != nullptr)
      for (char32_t ch = 0x20; ch < kFirstOfScriptBlocks; ++ch)
        if (!IsUnprintable(ch) && (ch == 0x20 || !IsBlank(ch)) && face->Glyph(ch, &table[ch].glyph)) {
          table[ch].em = face->Advance(table[ch].glyph);
          table[ch].bytes = static_cast<uint8_t>(PutUtf8(table[ch].utf8, ch) - table[ch].utf8);
        }
  }
  return table.data();
}

void PageLayout::Flush(Segment& s, uint32_t glyphEnd, uint32_t byteEnd, uint32_t clusterEnd) {
  if (!s.open) return;
  s.open = false;
  GlyphRun& r = s.run;
  r.glyphCount = glyphEnd - r.firstGlyph;
  r.byteCount = byteEnd - r.firstByte;
  r.clusterCount = clusterEnd - r.firstCluster;
  if (r.face == nullptr || r.glyphCount == 0) return;
  // The scale that fits most cells (the smallest of equals).
  double scaleX = 1;
  int best = 0;
  int64_t bestSteps = 0;
  for (const auto& [steps, n] : scales_)
    if (n > best || (n == best && steps < bestSteps)) {
      bestSteps = steps;
      best = n;
    }
  if (best > 0 && !s.centred) scaleX = static_cast<double>(bestSteps) / kScaleSteps;
  r.scaleX = std::clamp(scaleX, kMinScale, kMaxScale);
  ops_.push_back({DrawOp::kGlyphs, static_cast<uint32_t>(runs_.size())});
  runs_.push_back(r);
}

// Each glyph at its cell, scaled to the cell's advance less the
// inter-character space, so columns line up exactly. The face for a
// character of a left-to-right run: CJK for double-byte runs and CJK
// characters, else the slot's family; fontconfig's choice when that face
// lacks the character; the slot's face and its missing-glyph box when no
// font has it. A run drawn smaller than its slot to fit its line (fitSize)
// keeps its glyphs' shapes, each in the middle of its cell.
PageLayout::CellFaces PageLayout::CellFacesOf(const rdx::TextRun& run) {
  // A page's runs mostly share one font: the last answer answers again.
  const CellFacesKey key{run.font, run.doubleByte, run.proportional, run.bold};
  if (lastFaces_.valid && lastFaces_.key == key) return lastFaces_.faces;
  const FontLook look = run.doubleByte || run.proportional ? FontLook{} : LookOfFont(run.font);
  CellFaces faces;
  faces.family = static_cast<int>(run.doubleByte     ? Family::kCjkMono
                                  : run.proportional ? Family::kSans
                                                     : look.family);
  faces.bold = run.bold || look.bold;
  faces.main = FaceFor(faces.family, faces.bold);
  // A character the look's face lacks comes from the plain fixed-pitch face
  // before any other font.
  faces.plainMono =
      look.family != Family::kMono ? FaceFor(static_cast<int>(Family::kMono), faces.bold) : nullptr;
  faces.cjkBold = run.bold;
  lastFaces_ = {true, key, faces};
  return faces;
}

const Face* PageLayout::CellFace(char32_t ch, const CellFaces& faces, uint32_t* glyph) {
  const Face* face =
      IsCjk(ch) ? FaceFor(static_cast<int>(Family::kCjkMono), faces.cjkBold) : faces.main;
  if (face != nullptr && face->Glyph(ch, glyph)) return face;
  if (face != nullptr && IsBlank(ch) && face->Glyph(' ', glyph)) {
    // a blank the face has no glyph of its own for
  } else if (face == faces.main && faces.plainMono != nullptr &&
             faces.plainMono->Glyph(ch, glyph)) {
    face = faces.plainMono;
  } else if (const Face* other = FontCache::Instance().Fallback(ch, faces.bold);
             other != nullptr && other->Glyph(ch, glyph)) {
    face = other;
  } else {
    *glyph = 0;
  }
  return face;
}

// Runs are mostly one face at one pitch: the scale of the last glyph
// answers again while its cell and advance stay the same, and its repeats
// are counted here until another scale comes. A value LayOutCells keeps and
// changes only inline, so that it stays in registers: the bytes the loop
// stores (chars may alias anything) cost it no reloads.
struct PageLayout::ScaleTally {
  double lastTarget = -1, lastNatural = -1;
  size_t lastEntry = 0;
  int repeats = 0;
  // The key of the scale a cell of the table counted last: its advance and
  // its glyph's advance in ems; NaN, equal to nothing, once a cell of the
  // long way came since.
  int32_t tableAdvance = 0;
  double tableEm = std::numeric_limits<double>::quiet_NaN();

  [[gnu::always_inline]] void Count(PageLayout& layout, double target, double natural) {
    if (target == lastTarget && natural == lastNatural) {
      ++repeats;
      return;
    }
    Commit(layout);
    lastEntry = layout.CountScale(target, natural);
    lastTarget = target;
    lastNatural = natural;
  }
  // A cell the table answers, of advance and a glyph em wide at size: a
  // repeat of the last such cell costs a comparison.
  [[gnu::always_inline]] void CountTableCell(PageLayout& layout, int32_t advance, double em,
                                             double size) {
    if (advance == tableAdvance && em == tableEm) {
      ++repeats;
    } else if (advance > 0 && em > 0) {
      Count(layout, advance, em * size);
      tableAdvance = advance;
      tableEm = em;
    }
  }
  // A cell of the long way: the table's next cell is counted in full.
  [[gnu::always_inline]] void LeaveTable() { tableEm = std::numeric_limits<double>::quiet_NaN(); }
  // The repeats into their entry, before the segment is flushed.
  [[gnu::always_inline]] void Commit(PageLayout& layout) {
    if (repeats > 0) layout.scales_[lastEntry].second += repeats;
    repeats = 0;
  }
  // A segment opened: its scales begin from none.
  [[gnu::always_inline]] void Restart(PageLayout& layout) {
    layout.scales_.clear();
    lastTarget = -1;
  }
};

// Where LayOutCells writes: room for every cell of the run at once (a glyph,
// a cluster and at most four bytes of text a cell), written through the
// pointers and cut to size when the run is laid out; and the least and most
// pen positions of the open segment's glyphs, on the baseline. A value the
// loop keeps and changes only inline, as ScaleTally.
struct PageLayout::CellCursor {
  PlacedGlyph* g;
  GlyphCluster* c;
  char* t;
  double xLow = 0, xHigh = 0;

  // A character of the table: its one or two bytes of text, one cluster, its
  // glyph at x. The entry's fields are read before the stores, which may
  // alias anything.
  [[gnu::always_inline]] void PutTableGlyph(const AsciiGlyph& a, double x) {
    const uint32_t glyph = a.glyph;
    const uint8_t bytes = a.bytes;
    std::memcpy(t, a.utf8, 2);  // the text has room for four bytes a cell
    t += bytes;
    *c++ = {bytes, 1};
    Place(glyph, x);
  }
  // A character of a face: its UTF-8, one cluster, the face's glyph at x.
  [[gnu::always_inline]] void PutGlyph(char32_t ch, uint32_t glyph, double x) {
    char* const before = t;
    t = PutUtf8(t, ch);
    *c++ = {static_cast<int>(t - before), 1};
    Place(glyph, x);
  }
  // A segment opened: it holds no glyph yet.
  [[gnu::always_inline]] void ClearExtent() {
    xLow = std::numeric_limits<double>::infinity();
    xHigh = -xLow;
  }

 private:
  [[gnu::always_inline]] void Place(uint32_t glyph, double x) {
    *g++ = {glyph, x, 0};
    xLow = std::min(xLow, x);
    xHigh = std::max(xHigh, x);
  }
};

[[gnu::always_inline]] inline PageLayout::CellCursor PageLayout::MakeRoom(size_t cells) {
  const size_t glyphStart = glyphs_.size(), clusterStart = clusters_.size();
  const size_t textStart = text_.size();
  glyphs_.resize(glyphStart + cells);
  clusters_.resize(clusterStart + cells);
  text_.resize(textStart + 4 * cells);
  return {glyphs_.data() + glyphStart, clusters_.data() + clusterStart, text_.data() + textStart};
}

[[gnu::always_inline]] inline void PageLayout::CutToCursor(const CellCursor& at) {
  glyphs_.resize(static_cast<size_t>(at.g - glyphs_.data()));
  clusters_.resize(static_cast<size_t>(at.c - clusters_.data()));
  text_.resize(static_cast<size_t>(at.t - text_.data()));
}

// A segment of the run's base begun at the cursor, in face at size.
void PageLayout::OpenSegment(Segment& s, const GlyphRun& base, const Face* face, double size,
                             bool centred, double cellAdvance, const CellCursor& at) const {
  s.run = base;
  s.run.face = face;
  s.run.size = size;
  s.run.firstGlyph = static_cast<uint32_t>(at.g - glyphs_.data());
  s.run.firstByte = static_cast<uint32_t>(at.t - text_.data());
  s.run.firstCluster = static_cast<uint32_t>(at.c - clusters_.data());
  s.centred = centred;
  s.run.cell = cellAdvance;
  s.run.glyphPerCluster = true;
  s.open = true;
}

// Whether a glyph in face at size goes on in the open segment.
bool PageLayout::Segment::Takes(const Face* face, double size, bool centredGlyphs,
                                double cellAdvance) const {
  return open && face == run.face && size == run.size && centredGlyphs == centred &&
         cellAdvance == run.cell;
}

void PageLayout::LayOutCells(const rdx::Page& page, const rdx::TextRun& run, const GlyphRun& base,
                             double fitSize) {
  const auto cells = page.Cells(run);
  const size_t n = cells.size();
  const CellFaces faces = CellFacesOf(run);
  CellCursor at = MakeRoom(n);
  ScaleTally tally;
  Segment segment;
  auto flush = [&] {
    tally.Commit(*this);
    segment.run.glyphsX0 = at.xLow;
    segment.run.glyphsX1 = at.xHigh;
    Flush(segment, static_cast<uint32_t>(at.g - glyphs_.data()),
          static_cast<uint32_t>(at.t - text_.data()), static_cast<uint32_t>(at.c - clusters_.data()));
  };
  // A run drawn smaller than its slot keeps its glyphs' shapes centred in
  // their cells, and its words read whole: each glyph advances by its cell.
  const bool centred = fitSize > 0;
  const double size = centred ? fitSize : base.size;
  // ASCII and the simple scripts below the Hebrew block (Latin, Greek,
  // Cyrillic) in the run's own face, nearly all text, take a short way
  // while the open segment is of that face at the run's size: glyph and
  // advance from a table.
  const bool plain = faces.main != nullptr && fitSize == 0 && run.sia == 0;
  const AsciiGlyph* const ascii = plain ? AsciiOf(faces.family, faces.bold) : nullptr;
  const double runSize = base.size;
  bool fast = false;
  double x = 0;
  for (size_t k = 0; k < n; ++k) {
    if (fast) {
      // The cells the table answers, one after the other; what they need
      // read before the cursor's stores.
      for (; k < n; ++k) {
        const char32_t ch = cells[k].ch;
        if (ch < 0x20 || ch >= kFirstOfScriptBlocks) break;
        const AsciiGlyph& a = ascii[ch];
        if (a.glyph == 0) break;
        const double em = a.em;
        const int32_t advance = cells[k].advance;
        at.PutTableGlyph(a, x);
        x += advance;
        if (ch != 0x20) tally.CountTableCell(*this, advance, em, runSize);
      }
      if (k == n) break;
    }
    const rdx::Cell& cell = cells[k];
    const double cellX = x;
    x += cell.advance;
    tally.LeaveTable();
    if (IsUnprintable(cell.ch)) continue;
    uint32_t glyph = 0;
    const Face* face = CellFace(cell.ch, faces, &glyph);
    if (face == nullptr) continue;
    const double cellAdvance = centred && cell.advance > 0 ? cell.advance : 0;
    if (!segment.Takes(face, size, centred, cellAdvance)) {
      flush();
      OpenSegment(segment, base, face, size, centred, cellAdvance, at);
      at.ClearExtent();
      tally.Restart(*this);
      fast = plain && face == faces.main && size == runSize;
    }
    const double target = cell.advance - (k + 1 < n ? run.sia : 0);
    const double natural = face->Advance(glyph) * size;
    double glyphX = cellX;
    if (centred) {
      glyphX += (target - natural) / 2;
    } else if (!IsBlank(cell.ch) && target > 0 && natural > 0) {
      tally.Count(*this, target, natural);
    }
    at.PutGlyph(cell.ch, glyph, glyphX);
  }
  flush();
  CutToCursor(at);
}

// The frame takes the ink of the runs from `first` on: the glyphs' own
// outlines, of those glyphs that lie near enough to an edge to pass it.
void PageLayout::IncludeInk(FrameBuilder& frame, size_t first) const {
  for (size_t k = first; k < runs_.size(); ++k) {
    const GlyphRun& r = runs_[k];
    const auto glyphs = Glyphs(r);
    if (glyphs.empty()) continue;
    const double x0 = r.glyphsX0, x1 = r.glyphsX1, y0 = r.glyphsY0, y1 = r.glyphsY1;
    const double along = kInkReach * r.size * std::max(1.0, r.scaleX);
    const double across = kInkReach * r.size;
    if (frame.Holds(r.orientation, r.i + x0 - along, r.b + y0 - across, r.i + x1 + along,
                    r.b + y1 + across))
      continue;
    const double unit = r.size / r.face->unitsPerEm;
    for (const PlacedGlyph& g : glyphs) {
      const double i = r.i + g.x, b = r.b + g.y;
      if (frame.Holds(r.orientation, i - along, b - across, i + along, b + across)) continue;
      hb_glyph_extents_t e;
      if (!hb_font_get_glyph_extents(r.face->hb, g.id, &e) || e.width == 0 || e.height == 0)
        continue;
      // Font units, y up, from the pen: to the text frame, b down.
      const double left = i + e.x_bearing * unit * r.scaleX;
      const double right = left + e.width * unit * r.scaleX;
      const double top = b - e.y_bearing * unit;
      const double bottom = top - e.height * unit;
      frame.IncludeInk(r.orientation, std::min(left, right), std::min(top, bottom),
                       std::max(left, right), std::max(top, bottom));
    }
  }
}

// Shaped in visual order and stretched as a whole over the run's advance:
// joined and reordered glyphs have no cell of their own.
void PageLayout::EndRun(GlyphRun& r) {
  r.glyphCount = static_cast<uint32_t>(glyphs_.size()) - r.firstGlyph;
  r.byteCount = static_cast<uint32_t>(text_.size()) - r.firstByte;
  r.clusterCount = static_cast<uint32_t>(clusters_.size()) - r.firstCluster;
  if (r.glyphCount > 0) {
    const auto glyphs = Glyphs(r);
    r.glyphsX0 = r.glyphsX1 = glyphs[0].x;
    r.glyphsY0 = r.glyphsY1 = glyphs[0].y;
    for (const PlacedGlyph& g : glyphs) {
      r.glyphsX0 = std::min(r.glyphsX0, g.x), r.glyphsX1 = std::max(r.glyphsX1, g.x);
      r.glyphsY0 = std::min(r.glyphsY0, g.y), r.glyphsY1 = std::max(r.glyphsY1, g.y);
    }
    ops_.push_back({DrawOp::kGlyphs, static_cast<uint32_t>(runs_.size())});
    runs_.push_back(r);
  }
}

void PageLayout::LayOutShaped(const rdx::Page& page, const rdx::TextRun& run,
                              const GlyphRun& base) {
  const auto cells = page.Cells(run);
  std::u32string text;
  for (const rdx::Cell& cell : cells)
    if (!IsUnprintable(cell.ch)) text += cell.ch;
  const Face* face = FaceForShapedRun(run, text);
  if (face == nullptr || text.empty()) return;

  std::vector<ShapedText> parts;
  double ems = 0;
  for (const LevelRun& r : VisualRuns(text)) {
    parts.push_back(Shape(*face, std::u32string_view(text).substr(r.begin, r.end - r.begin),
                          r.level % 2 == 1));
    ems += parts.back().advance;
  }
  const double width = SumOfAdvances(cells);
  const double size = base.size;
  const double scaleX = FittedScale((ems > 0 && width > 0) ? width / (ems * size) : 1);

  double pen = 0;
  for (const ShapedText& part : parts) {
    GlyphRun r = base;
    r.face = face;
    r.scaleX = std::clamp(scaleX, kMinScale, kMaxScale);
    r.rightToLeft = part.rightToLeft;
    r.firstGlyph = static_cast<uint32_t>(glyphs_.size());
    r.firstByte = static_cast<uint32_t>(text_.size());
    r.firstCluster = static_cast<uint32_t>(clusters_.size());
    for (const ShapedGlyph& g : part.glyphs)
      glyphs_.push_back({g.id, (pen + g.x) * size * scaleX, g.y * size});
    text_.insert(text_.end(), part.utf8.begin(), part.utf8.end());
    for (const ShapedText::Cluster& c : part.clusters) clusters_.push_back({c.bytes, c.glyphs});
    EndRun(r);
    pen += part.advance;
  }
}

// Stored as printed: every character stays in its cell, but a stretch of
// joining letters (an Arabic word, stored last letter first) is reversed
// letter by letter, each with its marks, shaped right to left as the word
// it is, and its glyphs fitted over the cells the stretch takes. Numbers,
// blanks and other letters keep their cells, a glyph each.
void PageLayout::LayOutVisual(const rdx::Page& page, const rdx::TextRun& run,
                              const GlyphRun& base) {
  const auto cells = page.Cells(run);
  printable_.clear();
  cellX_.clear();
  double x = 0;
  for (const rdx::Cell& cell : cells) {
    if (!IsUnprintable(cell.ch)) {
      printable_ += cell.ch;
      cellX_.push_back(x);
    }
    x += cell.advance;
  }
  cellX_.push_back(x);  // where the last cell ends
  const Face* face = FaceForShapedRun(run, printable_);
  if (face == nullptr || printable_.empty()) return;
  const double size = base.size;
  const size_t n = printable_.size();
  for (size_t k = 0; k < n;) {
    const bool joining = IsJoiningLetter(printable_[k]);
    size_t end = k + 1;
    while (end < n && (IsJoiningLetter(printable_[end]) == joining ||
                       (joining && IsMark(printable_[end]))))
      ++end;
    GlyphRun r = base;
    r.face = face;
    r.firstGlyph = static_cast<uint32_t>(glyphs_.size());
    r.firstByte = static_cast<uint32_t>(text_.size());
    r.firstCluster = static_cast<uint32_t>(clusters_.size());
    const double from = cellX_[k], to = cellX_[end];
    if (joining) {
      // The word as read: its letters from the last stored to the first.
      word_.clear();
      for (size_t last = end; last > k;) {
        size_t first = last - 1;
        while (first > k && IsMark(printable_[first])) --first;
        word_.append(printable_, first, last - first);
        last = first;
      }
      const ShapedText shaped = Shape(*face, word_, true);
      const double scaleX =
          shaped.advance > 0 && to > from ? FittedScale((to - from) / (shaped.advance * size)) : 1;
      r.scaleX = scaleX;
      r.rightToLeft = true;
      r.wordStart = from;
      r.wordEnd = to;
      for (const ShapedGlyph& g : shaped.glyphs)
        glyphs_.push_back({g.id, from + g.x * size * scaleX, g.y * size});
      text_.insert(text_.end(), shaped.utf8.begin(), shaped.utf8.end());
      for (const ShapedText::Cluster& c : shaped.clusters) clusters_.push_back({c.bytes, c.glyphs});
    } else {
      // A glyph a cell, scaled as the first character that shows fits its cell.
      double scaleX = 0;
      for (size_t j = k; j < end; ++j) {
        const char32_t ch = printable_[j];
        uint32_t glyph = 0;
        if (!face->Glyph(ch, &glyph) && IsBlank(ch)) face->Glyph(' ', &glyph);
        const double natural = face->Advance(glyph) * size;
        if (scaleX == 0 && !IsBlank(ch) && natural > 0 && cellX_[j + 1] > cellX_[j])
          scaleX = FittedScale((cellX_[j + 1] - cellX_[j]) / natural);
        glyphs_.push_back({glyph, cellX_[j], 0});
        char utf8[4];
        const int bytes = static_cast<int>(PutUtf8(utf8, ch) - utf8);
        text_.insert(text_.end(), utf8, utf8 + bytes);
        clusters_.push_back({bytes, 1});
      }
      r.scaleX = scaleX > 0 ? scaleX : 1;
    }
    EndRun(r);
    k = end;
  }
}

void PageLayout::Build(const rdx::Page& page) {
  shades_.clear();
  ops_.clear();
  runs_.clear();
  fills_.clear();
  glyphs_.clear();
  text_.clear();
  clusters_.clear();
  baselines_.clear();

  bool anyDoubleByte = false;
  for (const rdx::Item& item : page.items) {
    if (const auto* run = std::get_if<rdx::TextRun>(&item)) {
      baselines_.emplace_back(rdx::OrientationDegrees(run->orientI, run->orientB), run->b);
      anyDoubleByte |= run->doubleByte;
    }
  }
  if (anyDoubleByte) {
    std::sort(baselines_.begin(), baselines_.end());
    baselines_.erase(std::unique(baselines_.begin(), baselines_.end()), baselines_.end());
  }

  FrameBuilder frame(page);
  uint32_t itemIndex = 0;
  for (const rdx::Item& item : page.items) {
    const uint32_t index = itemIndex++;
    if (const auto* rect = std::get_if<rdx::Rect>(&item)) {
      Box box;
      box.orientation = rdx::OrientationDegrees(rect->orientI, rect->orientB);
      box.i = static_cast<double>(rect->i) + page.originI;
      box.b = static_cast<double>(rect->b) + page.originB;
      box.width = rect->width;
      box.height = rect->height;
      IncludeRect(frame, page, *rect);
      ops_.push_back({DrawOp::kFill, static_cast<uint32_t>(fills_.size())});
      fills_.push_back(box);
      continue;
    }
    const auto& run = std::get<rdx::TextRun>(item);
    const auto cells = page.Cells(run);
    GlyphRun base;
    base.orientation = rdx::OrientationDegrees(run.orientI, run.orientB);
    base.i = static_cast<double>(run.i) + page.originI;
    base.b = static_cast<double>(run.b) + page.originB;
    base.size = RunFontSize(run, cells);
    base.highlighted = run.highlighted;
    base.item = index;
    if (run.highlighted) {
      const double width = run.width > 0 ? run.width : SumOfAdvances(cells);
      shades_.push_back({base.orientation, base.i, base.b - kAbove * base.size, width,
                         (kAbove + kBelow) * base.size});
    }
    // Whether it holds text to shape.
    // The characters or'ed together reach the script blocks when any one
    // does (and at times when none does): the exact test only then.
    char32_t all = 0;
    for (const rdx::Cell& cell : cells) all |= cell.ch;
    bool shaped = false;
    if (all >= kFirstOfScriptBlocks)
      for (const rdx::Cell& cell : cells) shaped |= cell.ch >= kFirstOfScriptBlocks;
    if (shaped) {
      shaped = false;
      for (const rdx::Cell& cell : cells) shaped |= IsRtlScript(cell.ch);
    }

    if (HasInk(cells)) frame.Note(base.orientation);
    const size_t firstRun = runs_.size();
    if (shaped) {
      if (page.textOrder == rdx::TextOrder::kLogical)
        LayOutShaped(page, run, base);
      else
        LayOutVisual(page, run, base);
      IncludeInk(frame, firstRun);
      continue;
    }
    // On a page with double-byte text, characters no taller than the
    // distance to the lines around them, as a printer's double-byte font
    // fits its line: its single-byte text too (the digits of a row), which
    // keeps the slot's double-byte height.
    double fitSize = 0;
    if (anyDoubleByte) {
      const int32_t pitch = LinePitch(baselines_, base.orientation, run.b);
      if (pitch > 0 && pitch < base.size) fitSize = std::max<double>(pitch, kMinFontSize);
    }
    LayOutCells(page, run, base, fitSize);
    IncludeInk(frame, firstRun);
  }
  frame_ = frame.Finish();
}

}  // namespace scsrender
