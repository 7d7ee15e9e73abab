#include "viewer/render/font_subset.h"

#include <hb-subset.h>

namespace scsrender {

namespace {

hb_face_t* FaceOf(const Face& face) { return hb_font_get_face(face.hb); }

}  // namespace

std::string SubsetFont(const Face& face, std::span<const uint32_t> glyphs, bool retainGlyphIds) {
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  if (input == nullptr) return {};
  hb_set_t* set = hb_subset_input_glyph_set(input);
  hb_set_add(set, 0);
  for (uint32_t g : glyphs) hb_set_add(set, g);
  // Hinting is of no use at the sizes and resolutions a page is shown at,
  // and the glyph names only add bytes.
  unsigned flags = HB_SUBSET_FLAGS_NO_HINTING | HB_SUBSET_FLAGS_DESUBROUTINIZE;
  if (retainGlyphIds) flags |= HB_SUBSET_FLAGS_RETAIN_GIDS;
  hb_subset_input_set_flags(input, flags);
  // Only the glyphs asked for: no glyphs reached through the face's
  // layout tables, and no unicode mapping beyond what the writer gives.
  hb_set_clear(hb_subset_input_set(input, HB_SUBSET_SETS_LAYOUT_FEATURE_TAG));
  hb_set_clear(hb_subset_input_set(input, HB_SUBSET_SETS_UNICODE));
  hb_face_t* subset = hb_subset_or_fail(FaceOf(face), input);
  hb_subset_input_destroy(input);
  if (subset == nullptr) return {};
  hb_blob_t* blob = hb_face_reference_blob(subset);
  unsigned length = 0;
  const char* data = hb_blob_get_data(blob, &length);
  std::string bytes(data != nullptr ? data : "", length);
  hb_blob_destroy(blob);
  hb_face_destroy(subset);
  return bytes;
}

bool HasCffOutlines(const Face& face) {
  hb_blob_t* cff = hb_face_reference_table(FaceOf(face), HB_TAG('C', 'F', 'F', ' '));
  const bool has = hb_blob_get_length(cff) > 0;
  hb_blob_destroy(cff);
  return has;
}

}  // namespace scsrender
