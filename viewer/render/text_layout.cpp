// PageText: one page on a character grid.
//
// Rules, in the order they apply:
// - Reading frames: runs of each orientation are laid out in their own text
//   frame, where lines read left to right and follow each other downward,
//   whatever way the page turns them; the frame holding most characters
//   comes first, any other follows after a blank line.
// - Rows: the baselines holding most characters are main baselines; a
//   baseline within kSameLineTwips of a main one belongs to its row (a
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
// - Right-to-left text keeps its stored order, a character a column: as
//   printed (visual), it reads as the page shows it; as read (logical),
//   whoever shows the text applies the bidirectional display.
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

#include "viewer/render/page_frame.h"
#include "viewer/render/unicode_class.h"

namespace scsrender {

namespace {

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

void TextLayout::CountAnew(std::vector<Tally>& tallies, int64_t value, int64_t n) {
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

// Is the character written? ASCII, nearly every character, is decided here.
inline bool Shows(char32_t ch) {
  if (ch < 0x7F) return ch > 0x20;
  return !(IsBlank(ch) || IsUnprintable(ch));
}

// The column width of the runs of one orientation, and the characters shown
// on each of their baselines.
int64_t TextLayout::Measure(const rdx::Page& page, int orientation) {
  baselines_.clear();
  exactCounts_ = true;
  fixedAdvances_.clear();
  allAdvances_.clear();
  for (const rdx::Item& item : page.items) {
    const auto* run = std::get_if<rdx::TextRun>(&item);
    if (run == nullptr || rdx::OrientationDegrees(run->orientI, run->orientB) != orientation)
      continue;
    const auto cells = page.Cells(*run);
    int64_t shown = 0;
    if (run->pitch > 0) {
      // One advance for all its cells; whether the run shows anything is
      // mostly told by its first cells. Exact counts matter only where
      // baselines lie near each other, and are counted then.
      Count(allAdvances_, run->pitch, static_cast<int64_t>(cells.size()));
      if (!run->proportional) Count(fixedAdvances_, run->pitch, static_cast<int64_t>(cells.size()));
      for (const rdx::Cell& cell : cells)
        if (cell.ch < 0x7F ? cell.ch > 0x20 : Shows(cell.ch)) {
          shown = 1;
          break;
        }
      exactCounts_ = false;
    } else {
      // Neighbouring characters mostly share their advance: counted per change.
      int64_t lastAdvance = -1, pending = 0;
      auto countAdvance = [&]() {
        if (pending == 0) return;
        Count(allAdvances_, lastAdvance, pending);
        if (!run->proportional) Count(fixedAdvances_, lastAdvance, pending);
        pending = 0;
      };
      for (const rdx::Cell& cell : cells) {
        if (cell.advance > 0) {
          const int64_t perByte = cell.bytes == 2 ? cell.advance / 2 : cell.advance;
          if (perByte != lastAdvance) {
            countAdvance();
            lastAdvance = perByte;
          }
          ++pending;
        }
        shown += (cell.ch < 0x7F ? cell.ch > 0x20 : Shows(cell.ch)) ? 1 : 0;
      }
      countAdvance();
    }
    // The runs of a line mostly follow each other.
    if (shown > 0) {
      if (!baselines_.empty() && baselines_.back().value == run->b)
        baselines_.back().count += shown;
      else
        baselines_.push_back({run->b, shown});
    }
  }
  const int64_t columnWidth = MostCommon(fixedAdvances_.empty() ? allAdvances_ : fixedAdvances_,
                                         kDefaultColumnWidth);
  return columnWidth > 0 ? columnWidth : kDefaultColumnWidth;
}

// Row index for every distinct baseline, in rows_ sorted by baseline.
// The characters shown on each baseline, every one counted.
void TextLayout::CountShown(const rdx::Page& page, int orientation) {
  for (Tally& t : baselines_) t.count = 0;
  for (const rdx::Item& item : page.items) {
    const auto* run = std::get_if<rdx::TextRun>(&item);
    if (run == nullptr || rdx::OrientationDegrees(run->orientI, run->orientB) != orientation)
      continue;
    int64_t shown = 0;
    for (const rdx::Cell& cell : page.Cells(*run)) shown += Shows(cell.ch) ? 1 : 0;
    if (shown == 0) continue;
    auto it = std::lower_bound(baselines_.begin(), baselines_.end(), int64_t{run->b},
                               [](const Tally& t, int64_t v) { return t.value < v; });
    it->count += shown;
  }
}

void TextLayout::AssignRows(const rdx::Page& page, int orientation) {
  // Characters per distinct baseline. Lines mostly come down the page in
  // order, so the baselines mostly are in order already.
  auto byValue = [](const Tally& a, const Tally& b) { return a.value < b.value; };
  if (!std::is_sorted(baselines_.begin(), baselines_.end(), byValue))
    std::sort(baselines_.begin(), baselines_.end(), byValue);
  size_t distinct = 0;
  for (const Tally& t : baselines_) {
    if (distinct > 0 && baselines_[distinct - 1].value == t.value)
      baselines_[distinct - 1].count += t.count;
    else
      baselines_[distinct++] = t;
  }
  baselines_.resize(distinct);

  // The fullest baselines become main baselines; a baseline within the
  // tolerance of a main one joins the nearest (the upper one of two). On
  // most pages no two baselines are that near, and every one is a main one.
  bool apart = true;
  for (size_t k = 1; k < baselines_.size() && apart; ++k)
    apart = baselines_[k].value - baselines_[k - 1].value > kSameLineTwips;
  mains_.clear();   // sorted main baselines
  members_.clear();  // (baseline, its main)
  if (apart) {
    for (const Tally& t : baselines_) mains_.push_back(t.value);
  } else {
    if (!exactCounts_) CountShown(page, orientation);
    GroupBaselines();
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
  if (apart) {
    for (size_t k = 0; k < mains_.size(); ++k) rows_.push_back({mains_[k], mainRows_[k]});
    return;
  }
  for (const Member& m : members_) {
    const size_t k = static_cast<size_t>(
        std::lower_bound(mains_.begin(), mains_.end(), m.main) - mains_.begin());
    rows_.push_back({m.baseline, mainRows_[k]});
  }
  std::sort(rows_.begin(), rows_.end(), byValue);
}

// Main baselines of baselines that lie near each other: the fullest first.
void TextLayout::GroupBaselines() {
  // Fullest first; among equals the upper.
  byCount_.assign(baselines_.begin(), baselines_.end());
  std::sort(byCount_.begin(), byCount_.end(), [](const Tally& a, const Tally& b) {
    return a.count != b.count ? a.count > b.count : a.value < b.value;
  });
  for (const Tally& t : byCount_) {
    const int64_t baseline = t.value;
    auto it = std::lower_bound(mains_.begin(), mains_.end(), baseline - kSameLineTwips);
    int64_t nearest = 0;
    bool found = false;
    for (; it != mains_.end() && *it <= baseline + kSameLineTwips; ++it) {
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
}

int64_t TextLayout::RowOf(int64_t baseline) {
  // Runs mostly come down the page: the row after the one found last.
  if (rowCursor_ + 1 < rows_.size() && rows_[rowCursor_ + 1].value == baseline)
    return rows_[++rowCursor_].count;
  const auto it = std::lower_bound(rows_.begin(), rows_.end(), baseline,
                                   [](const Tally& t, int64_t v) { return t.value < v; });
  rowCursor_ = static_cast<size_t>(it - rows_.begin());
  // A baseline with nothing to show has no row; its blanks write nothing.
  return it != rows_.end() && it->value == baseline ? it->count : -1;
}

void TextLayout::AppendFrame(const rdx::Page& page, int orientation, std::string& out) {
  const int64_t columnWidth = Measure(page, orientation);
  AssignRows(page, orientation);
  ClearRows();
  int64_t lastBaseline = INT64_MIN, lastRow = -1;
  rowCursor_ = 0;
  for (const rdx::Item& item : page.items) {
    const auto* run = std::get_if<rdx::TextRun>(&item);
    if (run == nullptr || rdx::OrientationDegrees(run->orientI, run->orientB) != orientation)
      continue;
    // A run lies on one baseline; one without a character to show has no
    // row. The runs of a line mostly follow each other.
    if (run->b != lastBaseline) {
      lastBaseline = run->b;
      lastRow = RowOf(run->b);
    }
    const int64_t row = lastRow;
    if (row < 0 || row >= kMaxRows) continue;
    const auto cells = page.Cells(*run);
    if (cells.empty()) continue;
    const int32_t slot = SlotOf(row);
    if (run->pitch == columnWidth && PlaceByColumn(*run, cells, slot, columnWidth)) continue;
    PlaceByPosition(*run, cells, slot, columnWidth);
  }
  WriteRows(out);
}

// Rows in use, by index; each a line of cells (0 is a blank column). The
// rows of the last frame go back to blank, as far as they were written.
void TextLayout::ClearRows() {
  for (int32_t slot : used_) {
    std::vector<char32_t>& line = lines_[static_cast<size_t>(slot)];
    std::fill(line.begin(), line.begin() + static_cast<long>(ends_[static_cast<size_t>(slot)]), 0);
    ends_[static_cast<size_t>(slot)] = 0;
    wide_[static_cast<size_t>(slot)] = false;
  }
  used_.clear();
  std::fill(slotOfRow_.begin(), slotOfRow_.end(), -1);
}

// A cell a column, from the column nearest to where the run begins; false
// (nothing written) when the run would reach past the last column.
bool TextLayout::PlaceByColumn(const rdx::TextRun& run, std::span<const rdx::Cell> cells,
                               int32_t slot, int64_t columnWidth) {
  const int64_t start = std::max<int64_t>(0, RoundDiv(run.i, columnWidth));
  const int64_t end = start + static_cast<int64_t>(cells.size());
  if (end > kMaxColumns) return false;
  std::vector<char32_t>& line = lines_[static_cast<size_t>(slot)];
  size_t& lineEnd = ends_[static_cast<size_t>(slot)];
  if (line.size() < static_cast<size_t>(end))
    line.resize(std::max(static_cast<size_t>(end) + 64, 2 * line.size()), 0);
  char32_t* at = line.data() + start;
  const rdx::Cell* c = cells.data();
  const size_t n = cells.size();
  // The first character written into a column stays; blanks write
  // nothing. ASCII runs, nearly all, in a loop without a branch, which
  // the compiler makes wide.
  char32_t highest = 0;
  for (size_t k = 0; k < n; ++k) highest = std::max(highest, c[k].ch);
  if (highest < 0x7F) {
    for (size_t k = 0; k < n; ++k) {
      const char32_t ch = c[k].ch;
      at[k] = at[k] != 0 ? at[k] : (ch > 0x20 ? ch : 0);
    }
  } else {
    for (size_t k = 0; k < n; ++k) {
      const char32_t ch = c[k].ch;
      if (at[k] == 0 && Shows(ch)) at[k] = ch;
    }
    wide_[static_cast<size_t>(slot)] = true;
  }
  int64_t last = static_cast<int64_t>(n) - 1;  // the last cell that shows
  while (last >= 0 && !Shows(c[last].ch)) --last;
  if (last >= 0) lineEnd = std::max(lineEnd, static_cast<size_t>(start + last + 1));
  return true;
}

// Each character at the column nearest to where it stands.
void TextLayout::PlaceByPosition(const rdx::TextRun& run, std::span<const rdx::Cell> cells,
                                 int32_t slot, int64_t columnWidth) {
  std::vector<char32_t>& line = lines_[static_cast<size_t>(slot)];
  size_t& lineEnd = ends_[static_cast<size_t>(slot)];
  int64_t x = run.i;
  int64_t nearest = RoundDiv(x, columnWidth);  // the column nearest to x
  int64_t runEnd = std::max<int64_t>(0, nearest);  // first free column after the run so far
  int64_t shownEnd = 0;  // after the last character of the run that shows
  // Room for the run as it would be at one column a character; a run that
  // spreads further grows the line as it goes.
  const size_t room = static_cast<size_t>(std::min<int64_t>(runEnd, kMaxColumns)) + cells.size() + 2;
  if (line.size() < room) line.resize(std::max(room + 64, 2 * line.size()), 0);
  int64_t limit = std::min<int64_t>(static_cast<int64_t>(line.size()), kMaxColumns);
  for (const rdx::Cell& cell : cells) {
    // Within a run a character never lands left of the one before it.
    const int64_t column = std::max(nearest, runEnd);
    const int width = cell.bytes == 2 ? 2 : 1;
    runEnd = column + width;
    x += cell.advance;
    // One pitch on is one column on, without a division.
    nearest = cell.advance == columnWidth ? nearest + 1 : RoundDiv(x, columnWidth);
    const char32_t ch = cell.ch;
    if (width == 1 && ch < 0x7F && runEnd <= limit) {
      // The first character written into a column stays; blanks write
      // nothing. No branch on either: they alternate unpredictably.
      const bool shows = ch > 0x20;
      const char32_t shown = ch & (0u - static_cast<char32_t>(shows));
      char32_t& at = line[static_cast<size_t>(column)];
      at |= shown & (0u - static_cast<char32_t>(at == 0));
      shownEnd = shows ? runEnd : shownEnd;
      continue;
    }
    if (!Shows(ch) || runEnd > kMaxColumns) continue;
    shownEnd = runEnd;
    if (line.size() < static_cast<size_t>(runEnd)) {
      line.resize(std::max<size_t>(static_cast<size_t>(runEnd) + 64, 2 * line.size()), 0);
      limit = std::min<int64_t>(static_cast<int64_t>(line.size()), kMaxColumns);
    }
    char32_t* at = line.data() + column;
    if (at[0] != 0 || (width == 2 && at[1] != 0)) continue;
    at[0] = ch;
    if (width == 2) at[1] = kContinuation;
    if (ch >= 0x80 || width == 2) wide_[static_cast<size_t>(slot)] = true;
  }
  lineEnd = std::max(lineEnd, static_cast<size_t>(shownEnd));
}

// The rows in use, top to bottom, the blank rows between them as empty lines.
void TextLayout::WriteRows(std::string& out) {
  std::sort(used_.begin(), used_.end(), [this](int32_t a, int32_t b) {
    return rowOfSlot_[static_cast<size_t>(a)] < rowOfSlot_[static_cast<size_t>(b)];
  });
  int64_t nextRow = 0;
  for (int32_t slot : used_) {
    const int64_t row = rowOfSlot_[static_cast<size_t>(slot)];
    const std::vector<char32_t>& cells = lines_[static_cast<size_t>(slot)];
    size_t used = ends_[static_cast<size_t>(slot)];
    while (used > 0 && cells[used - 1] == 0) --used;  // trailing blanks
    // Blank rows, then the row: a byte a cell when it is all ASCII, in a
    // loop without an early exit, which the compiler makes wide.
    const size_t at = out.size();
    if (!wide_[static_cast<size_t>(slot)]) {
      out.resize(at + static_cast<size_t>(row - nextRow) + used + 1, '\n');
      char* p = out.data() + at + (row - nextRow);
      for (size_t k = 0; k < used; ++k)
        p[k] = cells[k] == 0 ? ' ' : static_cast<char>(cells[k]);
    } else {
      out.append(static_cast<size_t>(row - nextRow), '\n');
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
    }
    nextRow = row + 1;
  }
}

int32_t TextLayout::SlotOf(int64_t row) {
  if (slotOfRow_.size() <= static_cast<size_t>(row)) slotOfRow_.resize(static_cast<size_t>(row) + 1, -1);
  int32_t& slot = slotOfRow_[static_cast<size_t>(row)];
  if (slot < 0) {
    slot = static_cast<int32_t>(used_.size());
    used_.push_back(slot);
    if (lines_.size() <= static_cast<size_t>(slot)) {
      lines_.resize(static_cast<size_t>(slot) + 1);
      ends_.resize(static_cast<size_t>(slot) + 1, 0);
      wide_.resize(static_cast<size_t>(slot) + 1, false);
      rowOfSlot_.resize(static_cast<size_t>(slot) + 1);
    }
    rowOfSlot_[static_cast<size_t>(slot)] = row;
  }
  return slot;
}

std::string PageText(const rdx::Page& page) {
  TextLayout layout;
  std::string text;
  layout.Append(page, text);
  return text;
}

}  // namespace scsrender
