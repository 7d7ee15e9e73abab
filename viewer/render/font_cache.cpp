#include "viewer/render/font_cache.h"

#include <fontconfig/fontconfig.h>

#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>

namespace scsrender {

namespace {

// A font fontconfig is asked for: a family, upright or slanted.
struct Candidate {
  const char* family;
  bool slanted = false;
};

// The fonts a family is drawn with, the first installed one taken. The last
// is whatever fontconfig answers for it, installed or not.
std::span<const Candidate> CandidatesOf(Family family) {
  static constexpr Candidate kMono[] = {{"DejaVu Sans Mono"}};
  static constexpr Candidate kSans[] = {{"DejaVu Sans"}};
  static constexpr Candidate kFreeMono[] = {{"FreeMono"}};
  static constexpr Candidate kFreeSans[] = {{"FreeSans"}};
  static constexpr Candidate kFreeSerif[] = {{"FreeSerif"}};
  static constexpr Candidate kCjkMono[] = {{"WenQuanYi Micro Hei Mono"}};
  static constexpr Candidate kSerifMono[] = {{"FreeMono"}, {"DejaVu Sans Mono"}};
  static constexpr Candidate kSerifMonoSlant[] = {
      {"FreeMono", true}, {"DejaVu Sans Mono", true}, {"DejaVu Sans Mono"}};
  static constexpr Candidate kSansMonoSlant[] = {
      {"DejaVu Sans Mono", true}, {"FreeMono", true}, {"DejaVu Sans Mono"}};
  static constexpr Candidate kOcrB[] = {{"OCR B"}, {"DejaVu Sans Mono"}};
  switch (family) {
    case Family::kMono: return kMono;
    case Family::kSans: return kSans;
    case Family::kFreeMono: return kFreeMono;
    case Family::kFreeSans: return kFreeSans;
    case Family::kFreeSerif: return kFreeSerif;
    case Family::kCjkMono: return kCjkMono;
    case Family::kSerifMono: return kSerifMono;
    case Family::kSerifMonoSlant: return kSerifMonoSlant;
    case Family::kSansMonoSlant: return kSansMonoSlant;
    case Family::kOcrB: return kOcrB;
  }
  return kMono;
}

// Whether fontconfig's match is the font asked for, not a stand-in for a
// family or slant that is not installed.
bool MatchIs(FcPattern* match, const Candidate& candidate) {
  int slant = FC_SLANT_ROMAN;
  FcPatternGetInteger(match, FC_SLANT, 0, &slant);
  if ((slant != FC_SLANT_ROMAN) != candidate.slanted) return false;
  FcChar8* name = nullptr;
  for (int k = 0; FcPatternGetString(match, FC_FAMILY, k, &name) == FcResultMatch; ++k)
    if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(candidate.family)) == 0)
      return true;
  return false;
}


// File and face index of the font fontconfig matches for a pattern that
// already holds what we ask for (family or characters) and the weight;
// with `exact`, only when the match is that candidate itself.
bool MatchFile(FcPattern* pattern, bool bold, bool slanted, const Candidate* exact,
               std::pair<std::string, int>* file) {
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, slanted ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  bool found = false;
  if (match != nullptr && (exact == nullptr || MatchIs(match, *exact))) {
    FcChar8* path = nullptr;
    int index = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
      FcPatternGetInteger(match, FC_INDEX, 0, &index);
      *file = {reinterpret_cast<const char*>(path), index};
      found = true;
    }
    FcPatternDestroy(match);
  }
  return found;
}

}  // namespace

// Font global identifiers of the faces with a look of their own. Courier,
// Letter Gothic and the rest keep DejaVu Sans Mono; each italic keeps the
// serif or sans look of its upright family.
FontLook LookOfFont(int32_t font) {
  struct Row {
    int32_t font;
    FontLook look;
  };
  static constexpr Row kRows[] = {
      {12, {Family::kSerifMono}},         // Prestige Pica 10
      {18, {Family::kSansMonoSlant}},     // Courier Italic 10
      {19, {Family::kOcrB}},              // OCR-B 10
      {42, {Family::kSerifMono}},         // Serif 10
      {43, {Family::kSerifMonoSlant}},    // Serif Italic 10
      {68, {Family::kSansMonoSlant}},     // Gothic Italic 12
      {70, {Family::kSerifMono}},         // Serif 12
      {71, {Family::kSerifMonoSlant}},    // Serif Italic 12
      {86, {Family::kSerifMono}},         // Prestige Elite 12
      {92, {Family::kSansMonoSlant}},     // Courier Italic 12
      {111, {Family::kSerifMono, true}},  // Prestige Elite Bold 12
      {112, {Family::kSerifMonoSlant}},   // Prestige Elite Italic 12
      {221, {Family::kSerifMono}},        // Prestige 15
      {229, {Family::kSerifMono}},        // Serif 15
  };
  for (const Row& row : kRows)
    if (row.font == font) return row.look;
  return {};
}

bool Face::GlyphBeyondTable(char32_t ch, uint32_t* glyph) const {
  hb_codepoint_t g = 0;
  if (!hb_font_get_nominal_glyph(hb, ch, &g)) return false;
  *glyph = g;
  return true;
}

double Face::AdvanceBeyondTable(uint32_t glyph) const {
  return static_cast<double>(hb_font_get_glyph_h_advance(hb, glyph)) / unitsPerEm;
}

namespace {

// The tables Glyph and Advance answer from, made once when the face loads.
void FillTables(Face& face) {
  face.bmp = std::make_unique<uint16_t[]>(Face::kTableSize);  // zeroed: no glyph
  const auto put = [&face](hb_codepoint_t c) {
    hb_codepoint_t glyph = 0;
    if (hb_font_get_nominal_glyph(face.hb, c, &glyph) && glyph <= UINT16_MAX)
      face.bmp[c] = static_cast<uint16_t>(glyph);
  };
  // Asked only for the code points the face maps (a few thousand of the
  // 65,536), and for the two ranges a symbol font's cmap answers for
  // through one another (U+0000-00FF as U+F000-F0FF).
  hb_set_t* mapped = hb_set_create();
  hb_face_collect_unicodes(hb_font_get_face(face.hb), mapped);
  for (hb_codepoint_t c = HB_SET_VALUE_INVALID; hb_set_next(mapped, &c) && c < Face::kTableSize;) put(c);
  hb_set_destroy(mapped);
  for (hb_codepoint_t c = 0; c < 0x100; ++c) {
    put(c);
    put(0xF000 + c);
  }
  const unsigned count = hb_face_get_glyph_count(hb_font_get_face(face.hb));
  std::vector<hb_codepoint_t> ids(count);
  std::vector<hb_position_t> advances(count);
  for (unsigned g = 0; g < count; ++g) ids[g] = g;
  hb_font_get_glyph_h_advances(face.hb, count, ids.data(), sizeof(hb_codepoint_t), advances.data(),
                               sizeof(hb_position_t));
  face.advances.resize(count);
  for (unsigned g = 0; g < count; ++g)
    face.advances[g] = static_cast<double>(advances[g]) / face.unitsPerEm;
}

}  // namespace

struct FontCache::Impl {
  std::mutex mutex;
  std::map<std::pair<std::string, int>, std::unique_ptr<Face>> byFile;
  std::map<std::pair<Family, bool>, const Face*> byFamily;
  std::map<std::pair<char32_t, bool>, const Face*> byCharacter;

  const Face* Load(const std::pair<std::string, int>& file) {
    auto found = byFile.find(file);
    if (found != byFile.end()) return found->second.get();
    auto face = std::make_unique<Face>();
    // HarfBuzz reads the file itself, so shaping never depends on the size
    // or transform cairo last set on the FreeType face.
    hb_blob_t* blob = hb_blob_create_from_file(file.first.c_str());
    // fontconfig's index keeps a named instance in its upper 16 bits.
    hb_face_t* hbFace = hb_face_create(blob, static_cast<unsigned>(file.second) & 0xFFFF);
    hb_blob_destroy(blob);
    // A file that cannot be read or holds no such face: no face.
    if (hb_face_get_glyph_count(hbFace) == 0) {
      hb_face_destroy(hbFace);
      return nullptr;
    }
    face->unitsPerEm = static_cast<int>(hb_face_get_upem(hbFace));
    if (face->unitsPerEm <= 0) face->unitsPerEm = 1000;
    face->hb = hb_font_create(hbFace);
    hb_face_destroy(hbFace);
    hb_font_set_scale(face->hb, face->unitsPerEm, face->unitsPerEm);
    face->file = file.first;
    face->index = file.second;
    FillTables(*face);
    const Face* result = face.get();
    byFile.emplace(file, std::move(face));
    return result;
  }
};

FontCache& FontCache::Instance() {
  static FontCache* cache = new FontCache;
  return *cache;
}

FontCache::FontCache() : impl_(new Impl) {}

const Face* FontCache::Get(Family family, bool bold) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  auto key = std::make_pair(family, bold);
  auto found = impl_->byFamily.find(key);
  if (found != impl_->byFamily.end()) return found->second;
  const Face* face = nullptr;
  const std::span<const Candidate> candidates = CandidatesOf(family);
  for (size_t k = 0; k < candidates.size() && face == nullptr; ++k) {
    const Candidate& c = candidates[k];
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(c.family));
    std::pair<std::string, int> file;
    const bool last = k + 1 == candidates.size();
    if (MatchFile(pattern, bold, c.slanted, last ? nullptr : &c, &file)) face = impl_->Load(file);
    FcPatternDestroy(pattern);
  }
  impl_->byFamily.emplace(key, face);
  return face;
}

const Face* FontCache::Fallback(char32_t ch, bool bold) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  auto key = std::make_pair(ch, bold);
  auto found = impl_->byCharacter.find(key);
  if (found != impl_->byCharacter.end()) return found->second;
  const Face* face = nullptr;
  FcPattern* pattern = FcPatternCreate();
  FcCharSet* chars = FcCharSetCreate();
  FcCharSetAddChar(chars, ch);
  FcPatternAddCharSet(pattern, FC_CHARSET, chars);
  FcCharSetDestroy(chars);
  std::pair<std::string, int> file;
  uint32_t glyph = 0;
  if (MatchFile(pattern, bold, false, nullptr, &file)) {
    face = impl_->Load(file);
    if (face != nullptr && !face->Glyph(ch, &glyph)) face = nullptr;
  }
  FcPatternDestroy(pattern);
  impl_->byCharacter.emplace(key, face);
  return face;
}

}  // namespace scsrender
