// A page as plain text on a character grid; the rules are in
// text_layout.cpp. A TextLayout keeps its buffers from page to page.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "viewer/docbuilder/page_model.h"

namespace scsrender {

class TextLayout {
 public:
  // Appends the page's text to out (nothing for a page without text).
  void Append(const rdx::Page& page, std::string& out);

 private:
  struct Tally {
    int64_t value;
    int64_t count;
  };
  struct Member {
    int64_t baseline;
    int64_t main;
  };

  // Mostly the value counted last.
  static void Count(std::vector<Tally>& tallies, int64_t value, int64_t n) {
    if (!tallies.empty() && tallies.back().value == value)
      tallies.back().count += n;
    else
      CountAnew(tallies, value, n);
  }
  static void CountAnew(std::vector<Tally>& tallies, int64_t value, int64_t n);
  static int64_t MostCommon(const std::vector<Tally>& tallies, int64_t fallback);
  // The text of one orientation, a frame of its own: its runs placed in
  // the rows and columns of a grid, then the rows written.
  void AppendFrame(const rdx::Page& page, int orientation, std::string& out);
  void ClearRows();
  bool PlaceByColumn(const rdx::TextRun& run, std::span<const rdx::Cell> cells, int32_t slot,
                     int64_t columnWidth);
  void PlaceByPosition(const rdx::TextRun& run, std::span<const rdx::Cell> cells, int32_t slot,
                       int64_t columnWidth);
  void WriteRows(std::string& out);
  int64_t Measure(const rdx::Page& page, int orientation);
  void AssignRows(const rdx::Page& page, int orientation);
  void CountShown(const rdx::Page& page, int orientation);
  void GroupBaselines();
  int64_t RowOf(int64_t baseline);
  int32_t SlotOf(int64_t row);

  std::vector<Tally> frames_;     // orientation -> characters
  std::vector<Tally> baselines_;  // baseline -> characters shown on it
  bool exactCounts_ = true;       // or only whether any are
  std::vector<Tally> byCount_;
  std::vector<Tally> fixedAdvances_, allAdvances_, distances_;
  std::vector<int64_t> mains_;
  std::vector<Member> members_;
  std::vector<int64_t> mainRows_;
  std::vector<Tally> rows_;       // baseline -> row, sorted by baseline
  size_t rowCursor_ = 0;          // where RowOf found the last one
  // Cells of the rows in use, by slot, kept at their size from page to page;
  // past ends_ (the end of what was written) they are blank.
  std::vector<std::vector<char32_t>> lines_;
  std::vector<size_t> ends_;
  std::vector<bool> wide_;        // a row holds more than ASCII
  std::vector<int64_t> rowOfSlot_;
  std::vector<int32_t> slotOfRow_;
  std::vector<int32_t> used_;     // slots in use on this frame
};

}  // namespace scsrender
