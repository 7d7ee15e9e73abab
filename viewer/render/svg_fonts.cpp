/*
 * Gathers the faces a page draws with and what it shows of each, then writes the CSS rules that
 * supply them. The calls go in one order: Clear, then Use with glyphs and characters added under
 * the index it returns, then Resolve, and only then Family and AppendRules, which read what
 * Resolve decided. Entries stay in the vector from page to page, and count_ marks how many belong
 * to the current one.
 */
#include "viewer/render/svg_fonts.h"

#include <algorithm>

#include "viewer/render/font_subset.h"
#include "viewer/render/svg_out.h"
#include "viewer/util/fnv1a.h"

namespace scsrender {

namespace {

// Names an embedded subset after its bytes.
uint32_t Hash(std::string_view bytes) { return scsutil::Fnv1a32(scsutil::kFnv1a32Start, bytes); }

// Eight digits, high nibble first, leading zeros kept: 0x1f gives "0000001f".
void AppendHex(std::string& out, uint32_t v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = 28; shift >= 0; shift -= 4) out += kDigits[(v >> shift) & 15];
}

template <typename T>
void SortUnique(std::vector<T>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

std::string SvgFontFamily(const Face& face) {
  std::string_view file = face.file;
  const size_t slash = file.rfind('/');
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  const size_t dot = file.rfind('.');
  // A leading dot starts no extension, since cutting there would leave nothing. With index 1,
  // "fonts/a.b.ttc" gives "scs-a_b-1".
  if (dot != std::string_view::npos && dot > 0) file = file.substr(0, dot);
  std::string name = "scs-";
  for (char c : file) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    name += plain ? c : '_';
  }
  if (face.index != 0) {
    name += '-';
    svg::AppendNumber(name, face.index, 0);
  }
  return name;
}

const char* FontMimeType(const Face& face) {
  return HasCffOutlines(face) ? "font/otf" : "font/ttf";
}

void SvgFonts::Clear() {
  for (size_t k = 0; k < count_; ++k) {
    Entry& u = uses_[k];
    u.glyphs.clear();
    u.chars.clear();
    u.family.clear();
    // A stale URL would win over the next page's subset in AppendRules, as Resolve does not reset
    // it when it embeds without asking fontUrl.
    u.url.clear();
    u.subset.clear();
  }
  count_ = 0;
}

int SvgFonts::Use(const Face* face, bool shaped) {
  for (size_t k = 0; k < count_; ++k) {
    if (uses_[k].face == face) {
      // One shaped use is enough for the face's single subset to need its layout tables.
      uses_[k].shaped |= shaped;
      return static_cast<int>(k);
    }
  }
  if (count_ == uses_.size()) uses_.emplace_back();
  Entry& u = uses_[count_];
  u.face = face;
  u.shaped = shaped;
  // A blank between runs is written in whatever face its line starts with.
  u.chars.push_back(' ');
  return static_cast<int>(count_++);
}

void SvgFonts::Resolve(const SvgSettings& settings) {
  for (size_t k = 0; k < count_; ++k) {
    Entry& u = uses_[k];
    u.family = SvgFontFamily(*u.face);
    if (settings.fonts == SvgSettings::Fonts::kLinked && settings.fontUrl) {
      u.url = settings.fontUrl(*u.face);
      if (!u.url.empty()) continue;
    }
    // Sorted and without repeats, the lists no longer depend on the order in which the page used
    // them.
    SortUnique(u.glyphs);
    SortUnique(u.chars);
    u.subset = SubsetFontForText(*u.face, u.chars, u.glyphs, u.shaped);
    // Embedded subsets differ from page to page: each takes a name of its
    // own, so that pages shown together in one document keep their fonts.
    u.family += '-';
    AppendHex(u.family, Hash(u.subset));
  }
}

void SvgFonts::AppendRules(std::string& out) const {
  for (size_t k = 0; k < count_; ++k) {
    const Entry& u = uses_[k];
    // With neither source there is no rule, though the text still names the family.
    if (u.url.empty() && u.subset.empty()) continue;
    out += "@font-face{font-family:\"";
    out += u.family;
    out += "\";src:url(";
    if (!u.url.empty()) {
      svg::AppendCssString(out, u.url);
    } else {
      out += "data:";
      out += FontMimeType(*u.face);
      out += ";base64,";
      svg::AppendBase64(out, u.subset);
    }
    out += ")}\n";
  }
}

}  // namespace scsrender
