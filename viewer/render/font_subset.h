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
// same bytes. A font program for a PDF CIDFont, drawn by glyph number: no
// cmap and no layout tables.
std::string SubsetFont(const Face& face, std::span<const uint32_t> glyphs, bool retainGlyphIds);

// The face cut down to the glyphs of at most 256 one-byte codes, renumbered
// from 1, with a cmap that maps each code to its glyph: a program for a
// PDF simple TrueType font with no encoding, which a reader draws by the
// cmap's (1,0) subtable, code to glyph, or its (3,0) subtable at 0xF000
// and the code. byCode[c] is the face's glyph of code c, 0 for a code not
// used. Empty when the face cannot be subset. The same codes give the same
// bytes.
std::string SubsetFontForCodes(const Face& face, std::span<const uint32_t, 256> byCode);

// The face cut down for text that a browser lays out itself: the given
// characters keep their cmap entries (a browser maps characters, and
// shaped text shows glyphs no character maps to), the given glyphs stay
// too, and glyph numbers are not kept. With layout, the face's default
// layout features stay with every glyph they reach, so that the browser
// shapes as the glyph layout's HarfBuzz did (Arabic joins); without, the
// font has no layout tables, so no ligature can merge characters that are
// placed one by one. Empty when the face cannot be subset.
std::string SubsetFontForText(const Face& face, std::span<const char32_t> characters,
                              std::span<const uint32_t> glyphs, bool keepLayout);

// The face as a font file of its own, for a server that links its fonts:
// the bytes of its file, or, for a face of a collection (.ttc), its tables
// as a single font, since browsers load no collections. Empty when the file
// could not be read.
std::string FaceFontFile(const Face& face);

// True when the face's outlines are CFF (OpenType with a 'CFF ' table)
// rather than TrueType ('glyf').
bool HasCffOutlines(const Face& face);

}  // namespace scsrender
