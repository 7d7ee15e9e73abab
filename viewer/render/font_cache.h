// Fonts for drawing: faces found through fontconfig by family name, one
// cairo font face and one HarfBuzz font per font file, made once for the
// process and kept (a face per run would make a new font subset per run in a
// PDF). Thread-safe.
#pragma once

#include <hb.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// cairo's type, declared as cairo.h does: this header is read by code that
// never draws with cairo.
typedef struct _cairo_font_face cairo_font_face_t;

namespace scsrender {

// The families the renderers ask for; fontconfig names them in font_cache.cpp.
enum class Family {
  kMono,       // DejaVu Sans Mono: fixed-pitch slots
  kSans,       // DejaVu Sans: the proportional slots
  kFreeMono,   // FreeMono: fixed-pitch Hebrew and Arabic
  kFreeSans,   // FreeSans: proportional Hebrew
  kFreeSerif,  // FreeSerif: proportional Arabic (FreeSans has none)
  kCjkMono,    // WenQuanYi Micro Hei Mono: double-byte text
  // The looks of fixed-pitch font identifiers (LookOfFont); each falls back
  // to DejaVu Sans Mono when its fonts are not installed.
  kSerifMono,       // FreeMono: serif typewriter faces
  kSerifMonoSlant,  // FreeMono Oblique, else DejaVu Sans Mono Oblique
  kSansMonoSlant,   // DejaVu Sans Mono Oblique
  kOcrB,            // OCR B (fonts-ocr-b), which has no bold
};

// What a font identifier declared for a fixed-pitch single-byte slot draws
// with: its family, and bold for an identifier of a bold face whatever the
// slot. Identifiers of no known look draw as kMono. The one mapping of every
// writer: the glyph layout asks it for each run.
struct FontLook {
  Family family = Family::kMono;
  bool bold = false;
};
FontLook LookOfFont(int32_t font);

struct Face {
  // Shared by every thread: cairo draws with it only under LockCairoGlyphs
  // (draw_page.h), for its glyph caches serve all fonts at once. Made there
  // the first time cairo draws with the face (CairoFace), so that the
  // writers without cairo never open the font for it.
  mutable cairo_font_face_t* cairo = nullptr;
  hb_font_t* hb = nullptr;  // scaled to font units
  int unitsPerEm = 1000;
  std::string file;  // the font file and the face's index in it, for
  int index = 0;     // writers that embed or link the font itself

  // The face's glyph for ch, or false when it has none. Asked for every
  // character drawn: the Basic Multilingual Plane answers from a table.
  bool Glyph(char32_t ch, uint32_t* glyph) const {
    if (ch < kTableSize) {
      *glyph = bmp[ch];
      return *glyph != 0;
    }
    return GlyphBeyondTable(ch, glyph);
  }
  // Horizontal advance of a glyph in ems.
  double Advance(uint32_t glyph) const {
    return glyph < advances.size() ? advances[glyph] : AdvanceBeyondTable(glyph);
  }

  static constexpr char32_t kTableSize = 0x10000;
  std::unique_ptr<uint16_t[]> bmp;  // glyph of each code point below kTableSize, 0 none
  std::vector<double> advances;     // of each glyph, in ems

 private:
  bool GlyphBeyondTable(char32_t ch, uint32_t* glyph) const;
  double AdvanceBeyondTable(uint32_t glyph) const;
};

class FontCache {
 public:
  // The one cache of the process. It is never destroyed: cairo may hold
  // its faces in caches of its own until the process ends.
  static FontCache& Instance();

  // The face of a family; null only when fontconfig finds no font at all.
  // A family without a bold face (WenQuanYi) answers with its regular one.
  const Face* Get(Family family, bool bold);
  // A face holding ch, chosen by fontconfig when none of ours does; null
  // when no installed font holds it.
  const Face* Fallback(char32_t ch, bool bold);

 private:
  FontCache();
  ~FontCache() = delete;
  struct Impl;
  Impl* impl_;
};

}  // namespace scsrender
