// PageText: one page on a character grid.
//
// Rules, in the order they apply:
// - Reading frame: the page is read in the orientation that holds most of
//   its characters; a page printed turned by 90 degrees reads like an upright
//   one. Runs in any other orientation are left out: they have no place on
//   the same grid.
// - Rows: the baselines holding most characters are main baselines; a
//   baseline within kBaselineTolerance of a main one belongs to its row (a
//   raised or lowered run stays on its line). The first row's index is
//   its baseline over the line distance, less one (a baseline one line
//   distance down is the first line), so the top margin reads as blank
//   lines; each further row lies as many rows below the one before as its
//   distance from it holds line distances (rounded, at least one), so blank
//   lines between lines are kept. The line distance is the most common
//   distance between neighbouring rows (240 twips, 6 lines per inch, when
//   the page has one row).
// - Columns: a character's column is its inline position over the column
//   width, rounded to the nearest; the column width is the most common
//   advance per byte of the fixed-pitch characters (all characters when
//   there are none): 144 twips on a 10-cpi page, 96 on a 15-cpi page. A
//   double-byte character takes two columns. Within one run a character
//   never lands left of the end of the one before it, so a run denser than
//   the grid (15 cpi on a 10-cpi page, proportional text) keeps every
//   character and blank and spreads out instead.
// - Overlaps: the first character written into a column stays; blanks write
//   nothing. An underscore struck over a word leaves the word, an
//   underscore on its own shows.
// - Right-to-left text keeps its stored (logical) order, a character a
//   column: whoever shows the text applies the bidirectional display.
// - Blanks, controls and rectangles are not written; trailing blanks are
//   trimmed; every line ends with '\n'; a page without text is "".
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "viewer/render/orientation.h"
#include "viewer/render/render.h"
#include "viewer/render/unicode_class.h"

namespace scsrender {

namespace {

constexpr int64_t kBaselineTolerance = 60;    // twips, 1/24 inch
constexpr int64_t kDefaultLineDistance = 240;  // 6 lines per inch
constexpr int64_t kDefaultColumnWidth = 144;   // 10 characters per inch
// Hard limits, so a page model with absurd positions cannot make a huge
// string; characters beyond them are left out.
constexpr int64_t kMaxColumns = 4096;
constexpr int64_t kMaxRows = 4096;

// Marks the right half of a double-byte character in a row.
constexpr char32_t kContinuation = 0xFFFFFFFF;

// Nearest integer to a / b for b > 0, halves rounded up.
int64_t RoundDiv(int64_t a, int64_t b) {
  int64_t n = 2 * a + b;
  int64_t d = 2 * b;
  // Positions on a page fit 32 bits, and a 32-bit division costs much less
  // than a 64-bit one: this runs for every character.
  if (n >= 0 && n <= UINT32_MAX && d <= UINT32_MAX)
    return static_cast<uint32_t>(n) / static_cast<uint32_t>(d);
  return n >= 0 ? n / d : -((-n + d - 1) / d);
}

// Most common value; ties go to the smallest.
int64_t MostCommon(const std::map<int64_t, int64_t>& counts, int64_t fallback) {
  int64_t best = fallback;
  int64_t bestCount = 0;
  for (const auto& [value, count] : counts) {
    if (count > bestCount) {
      best = value;
      bestCount = count;
    }
  }
  return best;
}

// Maps page positions (i across, b down) into the reading frame of a run
// angle: x along the inline direction, y along the line direction, both
// measured from the page corner where reading starts.
struct ReadingFrame {
  double ux, uy, vx, vy;
  double minX, minY;

  ReadingFrame(int angleDegrees, const rdx::Page& page) {
    double a = angleDegrees * std::numbers::pi / 180.0;
    ux = std::cos(a);
    uy = std::sin(a);
    vx = -uy;
    vy = ux;
    minX = minY = 0;
    const double corners[4][2] = {{0, 0},
                                  {static_cast<double>(page.width), 0},
                                  {0, static_cast<double>(page.depth)},
                                  {static_cast<double>(page.width), static_cast<double>(page.depth)}};
    bool first = true;
    for (const auto& c : corners) {
      double x = c[0] * ux + c[1] * uy;
      double y = c[0] * vx + c[1] * vy;
      minX = first ? x : std::min(minX, x);
      minY = first ? y : std::min(minY, y);
      first = false;
    }
  }
  int64_t X(int64_t i, int64_t b) const { return std::llround(i * ux + b * uy - minX); }
  int64_t Y(int64_t i, int64_t b) const { return std::llround(i * vx + b * vy - minY); }
};

// Counts values for MostCommon. Neighbouring characters mostly share their
// advance, so a value is counted in the map only when it changes.
class Tally {
 public:
  void Add(int64_t v) {
    if (pending_ != 0 && v == last_) {
      ++pending_;
      return;
    }
    Flush();
    last_ = v;
    pending_ = 1;
  }
  const std::map<int64_t, int64_t>& counts() {
    Flush();
    return counts_;
  }

 private:
  void Flush() {
    if (pending_ != 0) counts_[last_] += pending_;
    pending_ = 0;
  }
  std::map<int64_t, int64_t> counts_;
  int64_t last_ = 0;
  int64_t pending_ = 0;
};

struct Glyph {
  int64_t x;     // inline position in the reading frame
  int64_t y;     // baseline in the reading frame
  size_t run;    // which run, for the no-going-back rule
  char32_t ch;   // 0: a blank, which takes its column but writes nothing
  int columns;   // 1, or 2 for a double-byte character
};

int DominantAngle(const rdx::Page& page) {
  std::map<int64_t, int64_t> cellsPerAngle;
  for (const rdx::Item& item : page.items) {
    if (const auto* run = std::get_if<rdx::TextRun>(&item)) {
      cellsPerAngle[RunAngleDegrees(*run)] += static_cast<int64_t>(run->cellCount);
    }
  }
  return static_cast<int>(MostCommon(cellsPerAngle, 0));
}

// The characters of the runs read in the page's orientation, and the
// column width.
std::vector<Glyph> CollectGlyphs(const rdx::Page& page, int64_t* columnWidth) {
  int angle = DominantAngle(page);
  ReadingFrame frame(angle, page);
  std::vector<Glyph> glyphs;
  Tally fixedAdvances;
  Tally allAdvances;
  size_t cells = 0;
  for (const rdx::Item& item : page.items)
    if (const auto* run = std::get_if<rdx::TextRun>(&item)) cells += run->cellCount;
  glyphs.reserve(cells);
  size_t runIndex = 0;
  for (const rdx::Item& item : page.items) {
    const auto* run = std::get_if<rdx::TextRun>(&item);
    if (run == nullptr || RunAngleDegrees(*run) != angle) continue;
    ++runIndex;
    int64_t x = frame.X(run->i, run->b);
    int64_t y = frame.Y(run->i, run->b);
    for (const rdx::Cell& cell : page.Cells(*run)) {
      int bytes = cell.bytes == 2 ? 2 : 1;
      if (cell.advance > 0) {
        int64_t perByte = bytes == 2 ? cell.advance / 2 : cell.advance;
        allAdvances.Add(perByte);
        if (!run->proportional) fixedAdvances.Add(perByte);
      }
      // Printable ASCII, nearly every character, is neither.
      bool blank = (cell.ch <= 0x20 || cell.ch >= 0x7F) &&
                   (IsBlank(cell.ch) || IsUnprintable(cell.ch));
      glyphs.push_back({x, y, runIndex, blank ? 0 : cell.ch, bytes});
      x += cell.advance;
    }
  }
  const std::map<int64_t, int64_t>& fixed = fixedAdvances.counts();
  *columnWidth = MostCommon(fixed.empty() ? allAdvances.counts() : fixed, kDefaultColumnWidth);
  if (*columnWidth <= 0) *columnWidth = kDefaultColumnWidth;
  return glyphs;
}

// Row index for every distinct baseline.
std::map<int64_t, int64_t> AssignRows(const std::vector<Glyph>& glyphs) {
  Tally tally;  // baseline -> characters on it
  for (const Glyph& g : glyphs) {
    if (g.ch != 0) tally.Add(g.y);
  }
  const std::map<int64_t, int64_t>& perBaseline = tally.counts();

  // The fullest baselines become main baselines; a baseline within the
  // tolerance of a main one joins the nearest (the upper one of two).
  std::vector<std::pair<int64_t, int64_t>> byCount(perBaseline.begin(), perBaseline.end());
  std::stable_sort(byCount.begin(), byCount.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::map<int64_t, std::vector<int64_t>> groups;  // main baseline -> members
  for (const auto& [baseline, count] : byCount) {
    auto nearest = groups.end();
    for (auto it = groups.lower_bound(baseline - kBaselineTolerance);
         it != groups.end() && it->first <= baseline + kBaselineTolerance; ++it) {
      if (nearest == groups.end() ||
          std::abs(it->first - baseline) < std::abs(nearest->first - baseline)) {
        nearest = it;
      }
    }
    if (nearest == groups.end()) nearest = groups.emplace(baseline, std::vector<int64_t>{}).first;
    nearest->second.push_back(baseline);
  }

  std::map<int64_t, int64_t> distances;
  for (auto it = groups.begin(); it != groups.end() && std::next(it) != groups.end(); ++it) {
    ++distances[std::next(it)->first - it->first];
  }
  int64_t lineDistance = MostCommon(distances, kDefaultLineDistance);

  std::map<int64_t, int64_t> rowOf;
  int64_t row = 0;
  int64_t previous = 0;
  for (auto it = groups.begin(); it != groups.end(); ++it) {
    if (it == groups.begin()) {
      row = std::max<int64_t>(0, RoundDiv(it->first, lineDistance) - 1);
    } else {
      row += std::max<int64_t>(1, RoundDiv(it->first - previous, lineDistance));
    }
    previous = it->first;
    for (int64_t baseline : it->second) rowOf[baseline] = row;
  }
  return rowOf;
}

}  // namespace

std::string PageText(const rdx::Page& page) {
  int64_t columnWidth = kDefaultColumnWidth;
  std::vector<Glyph> glyphs = CollectGlyphs(page, &columnWidth);
  std::map<int64_t, int64_t> rowOf = AssignRows(glyphs);

  struct Row {
    std::vector<char32_t> cells;  // 0 is a blank column; grown ahead
    size_t end = 0;               // columns in use
  };
  std::map<int64_t, Row> rows;
  size_t lastRun = 0;
  int64_t runEnd = 0;  // first free column after the run's last character
  // Neighbouring characters mostly share their baseline: the last row found
  // is kept, so a character costs no map lookups.
  int64_t lastY = 0;
  int64_t currentRow = -1;
  Row* current = nullptr;
  for (const Glyph& g : glyphs) {
    int64_t column = std::max<int64_t>(0, RoundDiv(g.x, columnWidth));
    if (g.run == lastRun) column = std::max(column, runEnd);
    lastRun = g.run;
    runEnd = column + g.columns;
    if (g.ch == 0) continue;
    if (current == nullptr || g.y != lastY) {
      lastY = g.y;
      currentRow = rowOf[g.y];
      current = nullptr;
    }
    if (currentRow >= kMaxRows || runEnd > kMaxColumns) continue;
    if (current == nullptr) current = &rows[currentRow];
    std::vector<char32_t>& cells = current->cells;
    if (cells.size() < static_cast<size_t>(runEnd)) cells.resize(2 * runEnd + 16, 0);
    current->end = std::max(current->end, static_cast<size_t>(runEnd));
    bool free = std::all_of(cells.begin() + column, cells.begin() + runEnd,
                            [](char32_t c) { return c == 0; });
    if (!free) continue;
    cells[column] = g.ch;
    if (g.columns == 2) cells[column + 1] = kContinuation;
  }

  std::string text;
  text.reserve(glyphs.size() * 2);
  int64_t nextRow = 0;
  for (const auto& [row, line] : rows) {
    text.append(static_cast<size_t>(row - nextRow), '\n');
    const std::vector<char32_t>& cells = line.cells;
    size_t used = line.end;
    while (used > 0 && cells[used - 1] == 0) --used;  // trailing blanks
    for (size_t k = 0; k < used; ++k) {
      if (cells[k] == 0) {
        text += ' ';
      } else if (cells[k] < 0x80) {
        text += static_cast<char>(cells[k]);
      } else if (cells[k] != kContinuation) {
        AppendUtf8(text, cells[k]);
      }
    }
    text += '\n';
    nextRow = row + 1;
  }
  return text;
}

}  // namespace scsrender
