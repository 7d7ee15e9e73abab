// A page as plain text on a character grid; the rules are in
// text_layout.cpp. A TextLayout keeps its buffers from page to page.
#pragma once

#include <cstdint>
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
  struct Glyph {
    int64_t x;      // inline position in the reading frame
    int64_t y;      // baseline in the reading frame
    uint32_t run;   // which run, for the no-going-back rule
    char32_t ch;    // 0: a blank, which takes its column but writes nothing
    int columns;    // 1, or 2 for a double-byte character
  };
  struct Member {
    int64_t baseline;
    int64_t main;
  };

  static void Count(std::vector<Tally>& tallies, int64_t value, int64_t n);
  static int64_t MostCommon(const std::vector<Tally>& tallies, int64_t fallback);
  void AppendFrame(const rdx::Page& page, int orientation, std::string& out);
  int64_t CollectGlyphs(const rdx::Page& page, int orientation);
  void AssignRows();
  int64_t RowOf(int64_t baseline) const;
  std::vector<char32_t>& Line(int64_t row);

  std::vector<Tally> frames_;     // orientation -> characters
  std::vector<Glyph> glyphs_;
  std::vector<Tally> baselines_;  // baseline -> characters shown on it
  std::vector<Tally> byCount_;
  std::vector<Tally> fixedAdvances_, allAdvances_, distances_;
  std::vector<int64_t> mains_;
  std::vector<Member> members_;
  std::vector<int64_t> mainRows_;
  std::vector<Tally> rows_;       // baseline -> row, sorted by baseline
  std::vector<std::vector<char32_t>> lines_;  // cells of the rows in use, by slot
  std::vector<int64_t> rowOfSlot_;
  std::vector<int32_t> slotOfRow_;
  std::vector<int32_t> used_;     // slots in use on this frame
};

}  // namespace scsrender
