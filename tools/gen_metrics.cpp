// Writes the proportional face's advance widths as a C++ table, so that
// measurement needs no font files at run time and gives the same numbers on
// every machine.
//
//   gen_metrics [REGULAR.ttf BOLD.ttf] > viewer/docbuilder/proportional_metrics.inc
//
// Without arguments the faces are found through fontconfig ("DejaVu Sans"
// and "DejaVu Sans:bold"; Debian's fonts-dejavu-core installs them under
// /usr/share/fonts/truetype/dejavu/). Built with the project as
// build/bin/gen_metrics; the test Metrics.CommittedTableIsGenerated
// (tools/check-metrics) fails when the committed table is not what it makes.
//
// Coverage: every character that the single-byte output encodings can hold
// (the bytes 0x20-0xFF of CP1250-CP1256, the single bytes of CP932, CP936,
// CP949 and CP950), halfwidth katakana, '?' and U+FFFD.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

std::string FindFace(const char* pattern) {
  FcInit();
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  std::string path;
  FcChar8* file = nullptr;
  FcChar8* family = nullptr;
  if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
      FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
      std::strcmp(reinterpret_cast<const char*>(family), "DejaVu Sans") == 0)
    path = reinterpret_cast<const char*>(file);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pat);
  return path;
}

// The code point of one encoded character, or 0 when it has none.
uint32_t Decode(const char* encoding, const unsigned char* bytes, size_t n) {
  iconv_t cd = iconv_open("UTF-32LE", encoding);
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(bytes));
  unsigned char out[8];
  char* o = reinterpret_cast<char*>(out);
  size_t inLeft = n, outLeft = sizeof out;
  const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || inLeft != 0 || sizeof out - outLeft != 4) return 0;
  return out[0] | out[1] << 8 | out[2] << 16 | static_cast<uint32_t>(out[3]) << 24;
}

std::set<uint32_t> Coverage() {
  std::set<uint32_t> cps;
  for (const char* enc : {"CP1250", "CP1251", "CP1252", "CP1253", "CP1254", "CP1255", "CP1256"})
    for (unsigned b = 0x20; b <= 0xFF; ++b) {
      const unsigned char byte = static_cast<unsigned char>(b);
      if (uint32_t cp = Decode(enc, &byte, 1); cp >= 0x20 && (cp < 0x7F || cp > 0x9F))
        cps.insert(cp);
    }
  for (const char* enc : {"CP932", "CP936", "CP949", "CP950"})
    for (unsigned b = 0x20; b <= 0xFF; ++b) {
      const unsigned char byte = static_cast<unsigned char>(b);
      if (uint32_t cp = Decode(enc, &byte, 1); cp >= 0x20 && (cp < 0x7F || cp > 0x9F))
        cps.insert(cp);
    }
  for (uint32_t cp = 0xFF61; cp <= 0xFF9F; ++cp) cps.insert(cp);
  cps.insert('?');
  cps.insert(0xFFFD);
  return cps;
}

bool Emit(FT_Library lib, const std::string& path, const char* name,
          const std::set<uint32_t>& cps, int* unitsPerEm, int* missing) {
  FT_Face face;
  if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) {
    std::fprintf(stderr, "gen_metrics: cannot open %s\n", path.c_str());
    return false;
  }
  *unitsPerEm = face->units_per_EM;
  auto advance = [&](FT_UInt glyph) -> long {
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return -1;
    return face->glyph->advance.x;
  };
  const long question = advance(FT_Get_Char_Index(face, '?'));
  std::printf("inline constexpr GlyphAdvance %s[] = {\n", name);
  int column = 0;
  for (uint32_t cp : cps) {
    const FT_UInt glyph = FT_Get_Char_Index(face, cp);
    long adv = glyph != 0 ? advance(glyph) : -1;
    // The face has no halfwidth katakana: they take half an em by definition.
    // Other characters it lacks are drawn with a fallback face; they take
    // the width of '?'.
    if (adv < 0) {
      adv = (cp >= 0xFF61 && cp <= 0xFF9F) ? face->units_per_EM / 2 : question;
      ++*missing;
    }
    std::printf("%s{0x%04X, %ld},", column == 0 ? "    " : " ", cp, adv);
    if (++column == 6) {
      std::printf("\n");
      column = 0;
    }
  }
  std::printf("%s};\n", column ? "\n" : "");
  FT_Done_Face(face);
  return true;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps its configuration for the life of the process; what it
// holds at exit is not a leak of ours (the sanitizer build runs the table's
// check too).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// The statistics of what the suppression hid would go to standard error.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

int main(int argc, char** argv) {
  std::string regular = argc > 2 ? argv[1] : FindFace("DejaVu Sans:style=Book");
  std::string bold = argc > 2 ? argv[2] : FindFace("DejaVu Sans:style=Bold");
  if (regular.empty() || bold.empty()) {
    std::fprintf(stderr, "usage: gen_metrics [REGULAR.ttf BOLD.ttf]\n"
                         "  (DejaVu Sans not found through fontconfig)\n");
    return 2;
  }
  FT_Library lib;
  if (FT_Init_FreeType(&lib) != 0) return 2;
  const std::set<uint32_t> cps = Coverage();
  std::printf("// Advance widths of DejaVu Sans and DejaVu Sans Bold in font units, made by\n"
              "// tools/gen_metrics.cpp. Do not edit.\n\n");
  int upemRegular = 0, upemBold = 0, missingRegular = 0, missingBold = 0;
  if (!Emit(lib, regular, "kSansAdvances", cps, &upemRegular, &missingRegular)) return 1;
  std::printf("\n");
  if (!Emit(lib, bold, "kSansBoldAdvances", cps, &upemBold, &missingBold)) return 1;
  std::fprintf(stderr, "gen_metrics: %zu characters; without a glyph: %d regular, %d bold\n",
               cps.size(), missingRegular, missingBold);
  if (upemRegular != upemBold) {
    std::fprintf(stderr, "gen_metrics: faces differ in units per em\n");
    return 1;
  }
  std::printf("\ninline constexpr int kSansUnitsPerEm = %d;\n", upemRegular);
  FT_Done_FreeType(lib);
  return 0;
}
