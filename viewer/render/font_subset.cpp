#include "viewer/render/font_subset.h"

#include <hb-subset.h>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace scsrender {

namespace {

hb_face_t* FaceOf(const Face& face) { return hb_font_get_face(face.hb); }

std::string BytesOf(hb_blob_t* blob) {
  unsigned length = 0;
  const char* data = hb_blob_get_data(blob, &length);
  return std::string(data != nullptr ? data : "", length);
}

// Runs the subsetter and destroys the input.
std::string Subset(const Face& face, hb_subset_input_t* input) {
  hb_face_t* subset = hb_subset_or_fail(FaceOf(face), input);
  hb_subset_input_destroy(input);
  if (subset == nullptr) return {};
  hb_blob_t* blob = hb_face_reference_blob(subset);
  std::string bytes = BytesOf(blob);
  hb_blob_destroy(blob);
  hb_face_destroy(subset);
  return bytes;
}

// Hinting is of no use at the sizes and resolutions a page is shown at,
// and the glyph names only add bytes.
constexpr unsigned kSubsetFlags = HB_SUBSET_FLAGS_NO_HINTING | HB_SUBSET_FLAGS_DESUBROUTINIZE;

// Tables of a face that no reader of an embedded CIDFont program uses.
constexpr hb_tag_t kUnreadTables[] = {
    HB_TAG('c', 'm', 'a', 'p'), HB_TAG('G', 'D', 'E', 'F'), HB_TAG('G', 'S', 'U', 'B'),
    HB_TAG('G', 'P', 'O', 'S'), HB_TAG('B', 'A', 'S', 'E'), HB_TAG('J', 'S', 'T', 'F'),
    HB_TAG('M', 'A', 'T', 'H')};

void PutUint16(std::string& out, uint32_t v) {
  out += static_cast<char>((v >> 8) & 0xFF);
  out += static_cast<char>(v & 0xFF);
}

// A cmap of two subtables for one-byte codes: (1,0) format 6, code to
// glyph, and (3,0) format 4 over 0xF000 and the codes, a segment for each
// stretch of codes whose glyphs count up with them.
std::string CodesCmap(std::span<const uint32_t, 256> glyphOfCode) {
  unsigned first = 256, last = 0;
  for (unsigned c = 0; c < 256; ++c)
    if (glyphOfCode[c] != 0) {
      first = std::min(first, c);
      last = c;
    }
  if (first == 256) first = last = 0;
  struct Segment {
    unsigned start, end, glyph;
  };
  std::vector<Segment> segments;
  for (unsigned c = first; c <= last; ++c) {
    const unsigned g = glyphOfCode[c];
    if (g == 0) continue;
    if (!segments.empty() && segments.back().end + 1 == c &&
        segments.back().glyph + (c - segments.back().start) == g)
      segments.back().end = c;
    else
      segments.push_back({c, c, g});
  }
  const unsigned count = last - first + 1;
  const unsigned format6 = 10 + 2 * count;
  const unsigned segCount = static_cast<unsigned>(segments.size()) + 1;  // and the closing one
  unsigned searchRange = 2, entrySelector = 0;
  while (searchRange * 2 <= 2 * segCount) {
    searchRange *= 2;
    ++entrySelector;
  }
  std::string out;
  PutUint16(out, 0);  // version
  PutUint16(out, 2);  // subtables
  const uint32_t records = 4 + 2 * 8;
  for (const auto& [platform, offset] : {std::pair{1u, records}, std::pair{3u, records + format6}}) {
    PutUint16(out, platform);
    PutUint16(out, 0);
    PutUint16(out, offset >> 16);
    PutUint16(out, offset & 0xFFFF);
  }
  PutUint16(out, 6);
  PutUint16(out, format6);
  PutUint16(out, 0);  // language
  PutUint16(out, first);
  PutUint16(out, count);
  for (unsigned c = first; c <= last; ++c) PutUint16(out, glyphOfCode[c]);
  PutUint16(out, 4);
  PutUint16(out, 16 + 8 * segCount);
  PutUint16(out, 0);  // language
  PutUint16(out, 2 * segCount);
  PutUint16(out, searchRange);
  PutUint16(out, entrySelector);
  PutUint16(out, 2 * segCount - searchRange);
  for (const Segment& s : segments) PutUint16(out, 0xF000 + s.end);
  PutUint16(out, 0xFFFF);
  PutUint16(out, 0);  // reservedPad
  for (const Segment& s : segments) PutUint16(out, 0xF000 + s.start);
  PutUint16(out, 0xFFFF);
  for (const Segment& s : segments) PutUint16(out, (s.glyph - (0xF000 + s.start)) & 0xFFFF);
  PutUint16(out, 1);
  for (size_t k = 0; k < segCount; ++k) PutUint16(out, 0);  // idRangeOffset
  return out;
}

}  // namespace

std::string SubsetFont(const Face& face, std::span<const uint32_t> glyphs, bool retainGlyphIds) {
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  if (input == nullptr) return {};
  hb_set_t* set = hb_subset_input_glyph_set(input);
  hb_set_add(set, 0);
  for (uint32_t g : glyphs) hb_set_add(set, g);
  unsigned flags = kSubsetFlags;
  if (retainGlyphIds) flags |= HB_SUBSET_FLAGS_RETAIN_GIDS;
  hb_subset_input_set_flags(input, flags);
  // Only the glyphs asked for: no glyphs reached through the face's
  // layout tables, and no unicode mapping beyond what the writer gives.
  hb_set_clear(hb_subset_input_set(input, HB_SUBSET_SETS_LAYOUT_FEATURE_TAG));
  hb_set_clear(hb_subset_input_set(input, HB_SUBSET_SETS_UNICODE));
  // A reader draws a CIDFont's glyphs by number from the outlines and
  // metrics: it reads no cmap and no layout table. Those are also what the
  // subsetter cannot write for many scattered glyphs that keep their
  // numbers (a glyph class or a cmap segment for nearly every glyph
  // overflows), which failed faces of some thousand glyphs.
  hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (hb_tag_t tag : kUnreadTables) hb_set_add(drop, tag);
  return Subset(face, input);
}

std::string SubsetFontForCodes(const Face& face, std::span<const uint32_t, 256> byCode) {
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  if (input == nullptr) return {};
  hb_set_t* set = hb_subset_input_glyph_set(input);
  hb_set_add(set, 0);
  for (uint32_t g : byCode) hb_set_add(set, g);
  hb_subset_input_set_flags(input, kSubsetFlags);
  hb_set_clear(hb_subset_input_set(input, HB_SUBSET_SETS_LAYOUT_FEATURE_TAG));
  hb_set_clear(hb_subset_input_set(input, HB_SUBSET_SETS_UNICODE));
  hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (hb_tag_t tag : kUnreadTables) hb_set_add(drop, tag);
  // The plan tells the glyphs' new numbers, which the cmap added to the
  // subset's tables maps the codes to.
  hb_subset_plan_t* plan = hb_subset_plan_create_or_fail(FaceOf(face), input);
  hb_subset_input_destroy(input);
  if (plan == nullptr) return {};
  const hb_map_t* renumbered = hb_subset_plan_old_to_new_glyph_mapping(plan);
  uint32_t glyphOfCode[256];
  for (size_t c = 0; c < 256; ++c) {
    const hb_codepoint_t g = byCode[c] != 0 ? hb_map_get(renumbered, byCode[c]) : HB_MAP_VALUE_INVALID;
    glyphOfCode[c] = g == HB_MAP_VALUE_INVALID ? 0 : g;
  }
  hb_face_t* subset = hb_subset_plan_execute_or_fail(plan);
  hb_subset_plan_destroy(plan);
  if (subset == nullptr) return {};
  const std::string cmap = CodesCmap(glyphOfCode);
  hb_blob_t* table = hb_blob_create(cmap.data(), static_cast<unsigned>(cmap.size()),
                                    HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  const bool added = hb_face_builder_add_table(subset, HB_TAG('c', 'm', 'a', 'p'), table);
  hb_blob_destroy(table);
  std::string bytes;
  if (added) {
    hb_blob_t* blob = hb_face_reference_blob(subset);
    bytes = BytesOf(blob);
    hb_blob_destroy(blob);
  }
  hb_face_destroy(subset);
  return bytes;
}

std::string SubsetFontForText(const Face& face, std::span<const char32_t> characters,
                              std::span<const uint32_t> glyphs, bool keepLayout) {
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  if (input == nullptr) return {};
  hb_set_t* unicodes = hb_subset_input_unicode_set(input);
  for (char32_t ch : characters) hb_set_add(unicodes, ch);
  hb_set_t* set = hb_subset_input_glyph_set(input);
  hb_set_add(set, 0);
  for (uint32_t g : glyphs) hb_set_add(set, g);
  hb_subset_input_set_flags(input, kSubsetFlags);
  // The input's default feature list is HarfBuzz's own shaping default.
  if (!keepLayout) hb_set_clear(hb_subset_input_set(input, HB_SUBSET_SETS_LAYOUT_FEATURE_TAG));
  return Subset(face, input);
}

std::string FaceFontFile(const Face& face) {
  hb_face_t* source = FaceOf(face);
  hb_blob_t* file = hb_face_reference_blob(source);
  std::string bytes;
  if (hb_face_count(file) <= 1) {
    bytes = BytesOf(file);
  } else {
    // The face's tables, written out as one font.
    hb_face_t* builder = hb_face_builder_create();
    std::vector<hb_tag_t> tags(64);
    for (unsigned offset = 0;;) {
      unsigned count = static_cast<unsigned>(tags.size());
      hb_face_get_table_tags(source, offset, &count, tags.data());
      for (unsigned k = 0; k < count; ++k) {
        hb_blob_t* table = hb_face_reference_table(source, tags[k]);
        hb_face_builder_add_table(builder, tags[k], table);
        hb_blob_destroy(table);
      }
      if (count < tags.size()) break;
      offset += count;
    }
    hb_blob_t* single = hb_face_reference_blob(builder);
    bytes = BytesOf(single);
    hb_blob_destroy(single);
    hb_face_destroy(builder);
  }
  hb_blob_destroy(file);
  return bytes;
}

bool HasCffOutlines(const Face& face) {
  hb_blob_t* cff = hb_face_reference_table(FaceOf(face), HB_TAG('C', 'F', 'F', ' '));
  const bool has = hb_blob_get_length(cff) > 0;
  hb_blob_destroy(cff);
  return has;
}

}  // namespace scsrender
