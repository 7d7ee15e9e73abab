// Font subsets for writers that embed the fonts they use (our PDF and SVG
// writers): HarfBuzz's subsetter over the face's own font file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "viewer/render/font_cache.h"

namespace scsrender {

// The face cut down to the given glyphs (glyph 0 always stays), as the
// bytes of a font file of the face's format (TrueType or CFF-based
// OpenType). With retainGlyphIds every glyph keeps its number, so text
// already written with the face's glyph ids needs no renumbering. Empty
// when the face cannot be subset. Thread-safe; the same glyphs give the
// same bytes.
std::string SubsetFont(const Face& face, std::span<const uint32_t> glyphs, bool retainGlyphIds);

// True when the face's outlines are CFF (OpenType with a 'CFF ' table)
// rather than TrueType ('glyf').
bool HasCffOutlines(const Face& face);

}  // namespace scsrender
