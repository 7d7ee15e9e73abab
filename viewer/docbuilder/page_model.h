// The page model: what the document builder records while imaging is on, and
// what every renderer replays. Positions are twips from the top-left corner
// of the page, before the medium origin is added.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace rdx {

// One character of a text run, decoded to Unicode, with the advance the
// builder gave it (SIA included for every character but the last).
struct Cell {
  char32_t ch;
  int32_t advance;
  uint8_t bytes;  // 1, or 2 for a double-byte character
};

struct TextRun {
  int32_t b = 0;            // baseline
  int32_t i = 0;            // inline start
  uint16_t slot = 0;        // font slot 1..22
  int32_t font = 0;         // font identifier declared for the slot
  uint16_t cpgid = 0;       // code page the bytes were translated for
  int32_t height = 0;       // tenths of a point, as declared for the slot
  std::string bytes;        // in the output encoding
  int32_t encoding = 0;     // last RDX_SetEncoding value
  int32_t svi = 0;          // blank width in force (0 none)
  int32_t sia = 0;          // inter-character space in force
  int32_t orientI = 0;      // inline direction, units of 2 degrees
  int32_t orientB = 45;     // baseline direction, units of 2 degrees
  bool highlighted = false;
  bool proportional = false;  // measured with the proportional face
  bool bold = false;          // an emphasized slot
  bool doubleByte = false;    // bytes decode as the country's double-byte code page
  int32_t width = 0;        // total advance
  std::vector<Cell> cells;
};

struct Rect {
  int32_t b = 0;  // top edge
  int32_t i = 0;  // left edge
  int32_t width = 0;
  int32_t height = 0;
};

using Item = std::variant<TextRun, Rect>;

struct Page {
  int32_t width = 0;    // extent in force when the page ended
  int32_t depth = 0;
  int32_t originB = 0;  // medium origin
  int32_t originI = 0;
  std::vector<Item> items;
};

struct PageModel {
  std::vector<Page> pages;
};

}  // namespace rdx
