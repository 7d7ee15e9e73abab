// HarfBuzz shaping of one stretch of text in one direction: Arabic letters
// join, Hebrew reads from the right, marks sit on their letters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/render/font_cache.h"

namespace scsrender {

struct ShapedGlyph {
  uint32_t id;
  double x;  // origin in ems from the left end of the stretch
  double y;  // in ems, downward
};

struct ShapedText {
  // The text, logical order; a lam-alef ligature glyph is named by its
  // presentation form (U+FEF5-U+FEFC), see shaping.cpp.
  std::string utf8;
  std::vector<ShapedGlyph> glyphs;  // left to right
  double advance = 0;               // total width in ems
  // (bytes of utf8, glyphs) per cluster, in logical order; for right-to-left
  // text the glyphs of the first cluster are the last ones.
  struct Cluster {
    int bytes;
    int glyphs;
  };
  std::vector<Cluster> clusters;
  bool rightToLeft = false;
};

ShapedText Shape(const Face& face, std::u32string_view text, bool rightToLeft);

}  // namespace scsrender
