// PageText: one page on a character grid.
//
// Rules, in the order they apply:
// - Reading frames: runs of each orientation are laid out in their own text
//   frame, where lines read left to right and follow each other downward,
//   whatever way the page turns them; the frame holding most characters
//   comes first, any other follows after a blank line.
// - Rows: the baselines holding most characters are main baselines; a
//   baseline within kBaselineTolerance of a main one belongs to its row (a
//   raised or lowered run stays on its line). The first row's index is
//   its baseline over the line distance, less one (a baseline one line
//   distance down is the first line), so the top margin reads as blank
//   lines; each further row lies as many rows below the one before as its
//   distance from it holds line distances (rounded, at least one), so blank
//   lines between lines are kept. The line distance is the most common
//   distance between neighbouring rows (240 twips, 6 lines per inch, when
//   the frame has one row).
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
//
// This runs for every page of a text conversion, so it works in flat
// buffers kept from page to page and counts values in short lists (a page
// has few distinct pitches and some tens of baselines), never per
// character in a map.
#include "viewer/render/text_layout.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "viewer/render/unicode_class.h"

namespace scsrender {

namespace {

constexpr int64_t kBaselineTolerance = 60;     // twips, 1/24 inch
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

}  // namespace

void TextLayout::Count(std::vector<Tally>& tallies, int64_t value, int64_t n) {
  for (Tally& t : tallies)
    if (t.value == value) {
      t.count += n;
      return;
    }
  tallies.push_back({value, n});
}

// Most common value; ties go to the smallest.
int64_t TextLayout::MostCommon(const std::vector<Tally>& tallies, int64_t fallback) {
  int64_t best = fallback;
  int64_t bestCount = 0;
  for (const Tally& t : tallies)
    if (t.count > bestCount || (t.count == bestCount && t.value < best)) {
      best = t.value;
      bestCount = t.count;
    }
  return best;
}

void TextLayout::Append(const rdx::Page& page, std::string& out) {
  // Characters per orientation: the fullest frame first.
  frames_.clear();
  for (const rdx::Item& item : page.items)
    if (const auto* run = std::get_if<rdx::TextRun>(&item))
      Count(frames_, rdx::OrientationDegrees(run->orientI, run->orientB), run->cellCount);
  if (frames_.empty()) return;
  const size_t pageStart = out.size();
  const int64_t first = MostCommon(frames_, 0);
  AppendFrame(page, static_cast<int>(first), out);
  std::sort(frames_.begin(), frames_.end(),
            [](const Tally& a, const Tally& b) { return a.value < b.value; });
  for (const Tally& frame : frames_) {
    if (frame.value == first) continue;
    const size_t before = out.size();
    if (before > pageStart) out += '\n';
    const size_t mark = out.size();
    AppendFrame(page, static_cast<int>(frame.value), out);
    if (out.size() == mark) out.resize(before);  // nothing to show in that frame
  }
}

// The characters of the runs of one orientation, and the column width.
int64_t TextLayout::CollectGlyphs(const rdx::Page& page, int orientation) {
  glyphs_.clear();
  baselines_.clear();
  fixedAdvances_.clear();
  allAdvances_.clear();
  uint32_t runIndex = 0;
  for (const rdx::Item& item : page.items) {
    const auto* run = std::get_if<rdx::TextRun>(&item);
    if (run == nullptr || rdx::OrientationDegrees(run->orientI, run->orientB) != orientation)
      continue;
    ++runIndex;
    int64_t x = run->i;
    const int64_t y = run->b;
    int64_t shown = 0;
    // Neighbouring characters mostly share their advance: counted per change.
    int64_t lastAdvance = -1, pending = 0;
    auto countAdvance = [&]() {
      if (pending == 0) return;
      Count(allAdvances_, lastAdvance, pending);
      if (!run->proportional) Count(fixedAdvances_, lastAdvance, pending);
      pending = 0;
    };
    for (const rdx::Cell& cell : page.Cells(*run)) {
      const int bytes = cell.bytes == 2 ? 2 : 1;
      if (cell.advance > 0) {
        const int64_t perByte = bytes == 2 ? cell.advance / 2 : cell.advance;
        if (perByte != lastAdvance) {
          countAdvance();
          lastAdvance = perByte;
        }
        ++pending;
      }
      // Printable ASCII, nearly every character, is neither.
      const bool blank = (cell.ch <= 0x20 || cell.ch >= 0x7F) &&
                         (IsBlank(cell.ch) || IsUnprintable(cell.ch));
      shown += blank ? 0 : 1;
      glyphs_.push_back({x, y, runIndex, blank ? 0 : cell.ch, bytes});
      x += cell.advance;
    }
    countAdvance();
    if (shown > 0) baselines_.push_back({y, shown});
  }
  int64_t columnWidth = MostCommon(fixedAdvances_.empty() ? allAdvances_ : fixedAdvances_,
                                   kDefaultColumnWidth);
  return columnWidth > 0 ? columnWidth : kDefaultColumnWidth;
}

// Row index for every distinct baseline, in rows_ sorted by baseline.
void TextLayout::AssignRows() {
  // Characters per distinct baseline.
  std::sort(baselines_.begin(), baselines_.end(),
            [](const Tally& a, const Tally& b) { return a.value < b.value; });
  size_t distinct = 0;
  for (const Tally& t : baselines_) {
    if (distinct > 0 && baselines_[distinct - 1].value == t.value)
      baselines_[distinct - 1].count += t.count;
    else
      baselines_[distinct++] = t;
  }
  baselines_.resize(distinct);

  // The fullest baselines become main baselines; a baseline within the
  // tolerance of a main one joins the nearest (the upper one of two).
  byCount_.assign(baselines_.begin(), baselines_.end());
  std::stable_sort(byCount_.begin(), byCount_.end(),
                   [](const Tally& a, const Tally& b) { return a.count > b.count; });
  mains_.clear();   // sorted main baselines
  members_.clear();  // (baseline, its main)
  for (const Tally& t : byCount_) {
    const int64_t baseline = t.value;
    auto it = std::lower_bound(mains_.begin(), mains_.end(), baseline - kBaselineTolerance);
    int64_t nearest = 0;
    bool found = false;
    for (; it != mains_.end() && *it <= baseline + kBaselineTolerance; ++it) {
      if (!found || std::abs(*it - baseline) < std::abs(nearest - baseline)) {
        nearest = *it;
        found = true;
      }
    }
    if (!found) {
      nearest = baseline;
      mains_.insert(std::lower_bound(mains_.begin(), mains_.end(), baseline), baseline);
    }
    members_.push_back({baseline, nearest});
  }

  distances_.clear();
  for (size_t k = 1; k < mains_.size(); ++k) Count(distances_, mains_[k] - mains_[k - 1], 1);
  const int64_t lineDistance = MostCommon(distances_, kDefaultLineDistance);

  // Rows of the main baselines, then of every baseline through its main.
  mainRows_.resize(mains_.size());
  int64_t row = 0;
  for (size_t k = 0; k < mains_.size(); ++k) {
    if (k == 0)
      row = std::max<int64_t>(0, RoundDiv(mains_[0], lineDistance) - 1);
    else
      row += std::max<int64_t>(1, RoundDiv(mains_[k] - mains_[k - 1], lineDistance));
    mainRows_[k] = row;
  }
  rows_.clear();
  for (const Member& m : members_) {
    const size_t k = static_cast<size_t>(
        std::lower_bound(mains_.begin(), mains_.end(), m.main) - mains_.begin());
    rows_.push_back({m.baseline, mainRows_[k]});
  }
  std::sort(rows_.begin(), rows_.end(),
            [](const Tally& a, const Tally& b) { return a.value < b.value; });
}

int64_t TextLayout::RowOf(int64_t baseline) const {
  const auto it = std::lower_bound(rows_.begin(), rows_.end(), baseline,
                                   [](const Tally& t, int64_t v) { return t.value < v; });
  // A baseline with nothing to show has no row; its blanks write nothing.
  return it != rows_.end() && it->value == baseline ? it->count : -1;
}

void TextLayout::AppendFrame(const rdx::Page& page, int orientation, std::string& out) {
  const int64_t columnWidth = CollectGlyphs(page, orientation);
  AssignRows();

  // Rows in use, by index; each a line of cells (0 is a blank column).
  for (int32_t slot : used_) lines_[static_cast<size_t>(slot)].clear();
  used_.clear();
  std::fill(slotOfRow_.begin(), slotOfRow_.end(), -1);
  uint32_t lastRun = 0;
  int64_t runEnd = 0;  // first free column after the run's last character
  int64_t lastY = 0;
  std::vector<char32_t>* current = nullptr;
  int64_t currentRow = -1;
  for (const Glyph& g : glyphs_) {
    int64_t column = std::max<int64_t>(0, RoundDiv(g.x, columnWidth));
    if (g.run == lastRun) column = std::max(column, runEnd);
    lastRun = g.run;
    runEnd = column + g.columns;
    if (g.ch == 0) continue;
    // Neighbouring characters mostly share their baseline.
    if (current == nullptr || g.y != lastY) {
      lastY = g.y;
      currentRow = RowOf(g.y);
      current = nullptr;
    }
    if (currentRow < 0 || currentRow >= kMaxRows || runEnd > kMaxColumns) continue;
    if (current == nullptr) current = &Line(currentRow);
    std::vector<char32_t>& cells = *current;
    if (cells.size() < static_cast<size_t>(runEnd)) cells.resize(static_cast<size_t>(runEnd), 0);
    bool free = true;
    for (int64_t c = column; c < runEnd; ++c) free &= cells[static_cast<size_t>(c)] == 0;
    if (!free) continue;
    cells[static_cast<size_t>(column)] = g.ch;
    if (g.columns == 2) cells[static_cast<size_t>(column) + 1] = kContinuation;
  }

  std::sort(used_.begin(), used_.end(), [this](int32_t a, int32_t b) {
    return rowOfSlot_[static_cast<size_t>(a)] < rowOfSlot_[static_cast<size_t>(b)];
  });
  int64_t nextRow = 0;
  for (int32_t slot : used_) {
    const int64_t row = rowOfSlot_[static_cast<size_t>(slot)];
    const std::vector<char32_t>& cells = lines_[static_cast<size_t>(slot)];
    out.append(static_cast<size_t>(row - nextRow), '\n');
    size_t used = cells.size();
    while (used > 0 && cells[used - 1] == 0) --used;  // trailing blanks
    for (size_t k = 0; k < used; ++k) {
      const char32_t c = cells[k];
      if (c == 0)
        out += ' ';
      else if (c < 0x80)
        out += static_cast<char>(c);
      else if (c != kContinuation)
        AppendUtf8(out, c);
    }
    out += '\n';
    nextRow = row + 1;
  }
}

std::vector<char32_t>& TextLayout::Line(int64_t row) {
  if (slotOfRow_.size() <= static_cast<size_t>(row)) slotOfRow_.resize(static_cast<size_t>(row) + 1, -1);
  int32_t& slot = slotOfRow_[static_cast<size_t>(row)];
  if (slot < 0) {
    slot = static_cast<int32_t>(used_.size());
    used_.push_back(slot);
    if (lines_.size() <= static_cast<size_t>(slot)) {
      lines_.resize(static_cast<size_t>(slot) + 1);
      rowOfSlot_.resize(static_cast<size_t>(slot) + 1);
    }
    rowOfSlot_[static_cast<size_t>(slot)] = row;
  }
  return lines_[static_cast<size_t>(slot)];
}

std::string PageText(const rdx::Page& page) {
  TextLayout layout;
  std::string text;
  layout.Append(page, text);
  return text;
}

}  // namespace scsrender
