// The fonts of an SVG page: the CSS family each face goes by and its
// @font-face rule, with the face's subset embedded or its font linked.
//
// A browser draws SVG text with whatever font a family name finds, so each
// face the glyph layout chose gets a name of its own and a rule that gives
// the browser that very font, whatever fonts its machine has.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "viewer/render/font_cache.h"
#include "viewer/render/render.h"

namespace scsrender {

// The family name of a face whose font is linked: from its font file's name
// and its index in the file ("scs-DejaVuSansMono-Bold", "scs-wqy-microhei-1"),
// the same on every page and in every process. Letters, digits, '-' and '_'
// only, so it also fits a URL path as it is.
std::string SvgFontFamily(const Face& face);

// The MIME type of the face's font file and of its subsets: "font/otf" for
// CFF outlines, else "font/ttf".
const char* FontMimeType(const Face& face);

// The faces one page uses, with the characters and glyphs it shows of each.
// Kept from page to page with its buffers.
class SvgFonts {
 public:
  void Clear();
  // The face's entry for this page (made on its first use); `shaped` when
  // the browser shapes text of it, so its subset keeps the layout tables.
  int Use(const Face* face, bool shaped);
  void AddGlyph(int use, uint32_t glyph) { At(use).glyphs.push_back(glyph); }
  void AddChar(int use, char32_t ch) { At(use).chars.push_back(ch); }
  // Decides each face's family and source: a subset embedded in the page,
  // or the URL the settings give (a face without a URL is embedded).
  void Resolve(const SvgSettings& settings);
  const std::string& Family(int use) const { return uses_[static_cast<size_t>(use)].family; }
  // One @font-face rule a face, in the order of first use.
  void AppendRules(std::string& out) const;

 private:
  struct Entry {
    const Face* face = nullptr;
    bool shaped = false;
    std::vector<uint32_t> glyphs;
    std::vector<char32_t> chars;
    std::string family;
    std::string url;     // linked
    std::string subset;  // embedded; empty when it could not be made
  };
  Entry& At(int use) { return uses_[static_cast<size_t>(use)]; }
  std::vector<Entry> uses_;  // entries past count_ keep their buffers
  size_t count_ = 0;
};

}  // namespace scsrender
