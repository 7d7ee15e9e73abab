// A font file opened by HarfBuzz, for tests that look into the fonts a
// writer embeds or serves.
#pragma once

#include <hb-ot.h>
#include <hb.h>

#include <string>

namespace scstest {

// A font's family and style as its name table gives them ("FreeMono Bold").
inline std::string FaceName(hb_font_t* font) {
  auto name = [&](hb_ot_name_id_t id) {
    char text[128];
    unsigned size = sizeof text;
    hb_ot_name_get_utf8(hb_font_get_face(font), id, HB_LANGUAGE_INVALID, &size, text);
    std::string s(text, size);
    while (!s.empty() && s.back() == ' ') s.pop_back();  // "OCR B "
    return s;
  };
  return name(HB_OT_NAME_ID_FONT_FAMILY) + " " + name(HB_OT_NAME_ID_FONT_SUBFAMILY);
}

// A font file opened by HarfBuzz: from bytes in memory, or face `index` of
// a file.
class Font {
 public:
  explicit Font(const std::string& bytes) : bytes_(bytes) {
    Open(hb_blob_create(bytes_.data(), static_cast<unsigned>(bytes_.size()),
                        HB_MEMORY_MODE_READONLY, nullptr, nullptr),
         0);
  }
  Font(const std::string& path, unsigned index) {
    Open(hb_blob_create_from_file(path.c_str()), index);
  }
  ~Font() {
    hb_font_destroy(font_);
    hb_face_destroy(face_);
  }
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  unsigned Glyphs() const { return hb_face_get_glyph_count(face_); }
  bool Has(char32_t ch) const {
    hb_codepoint_t g = 0;
    return hb_font_get_nominal_glyph(font_, ch, &g);
  }
  // The advance of the glyph of ch, font units; -1 when it has none.
  int Advance(char32_t ch) const {
    hb_codepoint_t g = 0;
    return hb_font_get_nominal_glyph(font_, ch, &g) ? hb_font_get_glyph_h_advance(font_, g) : -1;
  }
  hb_font_t* hb() const { return font_; }

 private:
  void Open(hb_blob_t* blob, unsigned index) {
    face_ = hb_face_create(blob, index);
    hb_blob_destroy(blob);
    font_ = hb_font_create(face_);
  }

  std::string bytes_;
  hb_face_t* face_ = nullptr;
  hb_font_t* font_ = nullptr;
};

}  // namespace scstest
