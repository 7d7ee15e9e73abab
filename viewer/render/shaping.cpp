#include "viewer/render/shaping.h"

#include <hb.h>

#include <string>
#include <utility>

#include "viewer/render/unicode_class.h"

namespace scsrender {

namespace {

// The script of the first character that has one of its own.
hb_script_t ScriptOf(std::u32string_view text) {
  hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();
  for (char32_t ch : text) {
    hb_script_t script = hb_unicode_script(funcs, ch);
    if (script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED &&
        script != HB_SCRIPT_UNKNOWN) {
      return script;
    }
  }
  return HB_SCRIPT_COMMON;
}

// The presentation ligature of lam followed by an alef (U+0622, U+0623,
// U+0625, U+0627), isolated or final; 0 for any other letter.
char32_t LamAlefLigature(char32_t alef, bool final) {
  char32_t isolated = 0;
  switch (alef) {
    case 0x0622: isolated = 0xFEF5; break;
    case 0x0623: isolated = 0xFEF7; break;
    case 0x0625: isolated = 0xFEF9; break;
    case 0x0627: isolated = 0xFEFB; break;
    default: return 0;
  }
  return final ? isolated + 1 : isolated;
}

// Arabic letters that join the letter after them (dual-joining, tatweel).
bool JoinsForward(char32_t ch) {
  switch (ch) {
    case 0x0621: case 0x0622: case 0x0623: case 0x0624: case 0x0625: case 0x0627:
    case 0x0629: case 0x062F: case 0x0630: case 0x0631: case 0x0632: case 0x0648:
      return false;
    default:
      return (ch >= 0x0626 && ch <= 0x064A) || ch == 0x0640;
  }
}

// A lam-alef glyph stands for two letters. Text extractors read a line's
// glyphs from the left and reverse right-to-left text character by
// character, which turns a two-letter glyph into alef-lam; named as its one
// presentation ligature (which folds back to lam, alef) the glyph reads
// right everywhere.
void NameLamAlefLigatures(std::u32string_view text, ShapedText& shaped) {
  std::string utf8;
  std::vector<ShapedText::Cluster> clusters = shaped.clusters;
  size_t ch = 0;  // the next character of text
  for (ShapedText::Cluster& cluster : clusters) {
    size_t first = ch;
    std::string original;
    while (static_cast<int>(original.size()) < cluster.bytes && ch < text.size()) {
      AppendUtf8(original, text[ch++]);
    }
    char32_t ligature = 0;
    if (ch - first == 2 && cluster.glyphs == 1 && text[first] == 0x0644) {
      ligature = LamAlefLigature(text[first + 1], first > 0 && JoinsForward(text[first - 1]));
    }
    if (ligature == 0) {
      utf8 += original;
      continue;
    }
    size_t before = utf8.size();
    AppendUtf8(utf8, ligature);
    cluster.bytes = static_cast<int>(utf8.size() - before);
  }
  if (ch == text.size() && utf8.size() <= shaped.utf8.size()) {
    shaped.utf8 = std::move(utf8);
    shaped.clusters = std::move(clusters);
  }
}

}  // namespace

ShapedText Shape(const Face& face, std::u32string_view text, bool rightToLeft) {
  ShapedText shaped;
  shaped.rightToLeft = rightToLeft;
  for (char32_t ch : text) AppendUtf8(shaped.utf8, ch);

  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf8(buffer, shaped.utf8.data(), static_cast<int>(shaped.utf8.size()), 0, -1);
  hb_buffer_set_direction(buffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_script(buffer, ScriptOf(text));
  // No language: the process locale must not change the glyphs.
  hb_shape(face.hb, buffer, nullptr, 0);

  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
  const double em = face.unitsPerEm;
  double pen = 0;
  for (unsigned k = 0; k < count; ++k) {
    shaped.glyphs.push_back({info[k].codepoint, (pen + pos[k].x_offset) / em, -pos[k].y_offset / em});
    pen += pos[k].x_advance;
  }
  shaped.advance = pen / em;

  // Clusters in logical order: the glyph array read forward for
  // left-to-right text and backward for right-to-left text; each cluster's
  // bytes run up to the next cluster's start.
  auto logical = [&](unsigned n) { return info[rightToLeft ? count - 1 - n : n].cluster; };
  uint32_t covered = 0;
  bool valid = true;
  for (unsigned n = 0; n < count;) {
    uint32_t start = logical(n);
    int glyphs = 0;
    for (; n < count && logical(n) == start; ++n) ++glyphs;
    uint32_t next = n < count ? logical(n) : static_cast<uint32_t>(shaped.utf8.size());
    if (next <= covered) valid = false;
    shaped.clusters.push_back({static_cast<int>(next - covered), glyphs});
    covered = next;
  }
  hb_buffer_destroy(buffer);
  // Clusters always ascend with the default cluster level; should they not,
  // one cluster for the whole stretch still maps the text to its glyphs.
  if (!valid || count == 0) {
    shaped.clusters.clear();
    if (count > 0) {
      shaped.clusters.push_back({static_cast<int>(shaped.utf8.size()), static_cast<int>(count)});
    }
    return shaped;
  }
  if (rightToLeft) NameLamAlefLigatures(text, shaped);
  return shaped;
}

}  // namespace scsrender
