// Font subsets: the PDF writer's, which keep glyph numbers for any number of
// glyphs or map one-byte codes through a cmap of their own, and those for
// text a browser lays out itself (the SVG writer's fonts): the cmap, the
// layout tables, a face of a collection.
#include <gtest/gtest.h>
#include <hb.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/test_fonts.h"
#include "viewer/render/font_cache.h"
#include "viewer/render/font_subset.h"

// fontconfig leaks a little of the configuration it parses on first use;
// not ours to fix (as in render_test.cpp).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using scsrender::Face;

using scstest::Font;

// Glyph count and total advance (font units) of right-to-left text.
std::pair<unsigned, int> ShapeRtl(hb_font_t* font, std::u32string_view text) {
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(text.data()),
                      static_cast<int>(text.size()), 0, -1);
  hb_buffer_set_direction(buffer, HB_DIRECTION_RTL);
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(font, buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
  int advance = 0;
  for (unsigned k = 0; k < count; ++k) advance += pos[k].x_advance;
  hb_buffer_destroy(buffer);
  return {count, advance};
}

const Face& FaceOf(scsrender::Family family) {
  const Face* face = scsrender::FontCache::Instance().Get(family, false);
  EXPECT_NE(face, nullptr);
  return *face;
}

// A browser maps characters: the subset keeps the cmap of the characters
// given, though no glyph was asked for.
TEST(FontSubset, SubsetForTextMapsItsCharacters) {
  const Face& mono = FaceOf(scsrender::Family::kMono);
  const char32_t chars[] = {'A', 'Z'};
  const Font subset(scsrender::SubsetFontForText(mono, chars, {}, false));
  EXPECT_TRUE(subset.Has('A'));
  EXPECT_TRUE(subset.Has('Z'));
  EXPECT_FALSE(subset.Has('B'));
  EXPECT_EQ(subset.Glyphs(), 3u) << "glyph 0 and the two";
}

// With its layout tables the subset shapes Arabic as the whole face does
// (the letters join: lam-alef is one glyph); without them it cannot.
TEST(FontSubset, SubsetWithLayoutShapesAsTheFace) {
  const Face& freeMono = FaceOf(scsrender::Family::kFreeMono);
  const std::u32string text = U"\u0633\u0644\u0627\u0645";
  const std::pair<unsigned, int> whole = ShapeRtl(freeMono.hb, text);
  ASSERT_EQ(whole.first, 3u);
  const Font joined(scsrender::SubsetFontForText(freeMono, text, {}, true));
  EXPECT_EQ(ShapeRtl(joined.hb(), text), whole);
  const Font apart(scsrender::SubsetFontForText(freeMono, text, {}, false));
  EXPECT_EQ(ShapeRtl(apart.hb(), text).first, 4u);
}

// A face of a collection is served as a font of its own, that face and
// not the file's first; any other face as its file.
TEST(FontSubset, FaceFontFileOfACollectionIsOneFont) {
  const Face& cjk = FaceOf(scsrender::Family::kCjkMono);
  ASSERT_NE(cjk.index, 0) << "WenQuanYi Micro Hei Mono is the second face of its file";
  const std::string single = scsrender::FaceFontFile(cjk);
  hb_blob_t* blob = hb_blob_create(single.data(), static_cast<unsigned>(single.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  EXPECT_EQ(hb_face_count(blob), 1u);
  hb_blob_destroy(blob);
  const Font font(single);
  const Font face(cjk.file, static_cast<unsigned>(cjk.index));
  const Font first(cjk.file, 0);
  EXPECT_EQ(font.Glyphs(), face.Glyphs());
  EXPECT_TRUE(font.Has(U'\u6771'));
  // The first face, WenQuanYi Micro Hei, is proportional: its Latin
  // letters are not as wide as the Mono face's.
  ASSERT_GT(face.Advance('M'), 0);
  EXPECT_EQ(font.Advance('M'), face.Advance('M'));
  EXPECT_NE(first.Advance('M'), face.Advance('M'));

  const Face& mono = FaceOf(scsrender::Family::kMono);
  std::ifstream in(mono.file, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(scsrender::FaceFontFile(mono) == file);
}

// A simple font's program: each code given reaches, through the cmap's
// symbol subtable (0xF000 and the code), a glyph with the outline and
// advance of the face's glyph it was given for; codes not given reach
// none. Blocks past the first, scattered codes, the codes PDF strings
// escape.
TEST(FontSubset, SubsetForCodesMapsEachCodeToItsGlyph) {
  for (const scsrender::Family family : {scsrender::Family::kMono, scsrender::Family::kFreeSerif}) {
    const Face& face = FaceOf(family);
    const Font whole(face.file, static_cast<unsigned>(face.index));
    for (const uint32_t block : {0u, 1u, 3u}) {
      uint32_t byCode[256] = {};
      for (uint32_t c = 1; c < 256; ++c)
        if (c % 3 == 0 || c == '(' || c == ')' || c == '\\' || c == '\r') byCode[c] = block * 256 + c;
      const std::string bytes = scsrender::SubsetFontForCodes(face, byCode);
      ASSERT_FALSE(bytes.empty()) << "block " << block;
      EXPECT_EQ(bytes, scsrender::SubsetFontForCodes(face, byCode)) << "the same bytes again";
      const Font subset(bytes);
      EXPECT_LT(subset.Glyphs(), 200u) << "renumbered: the glyphs given, their components and glyph 0";
      size_t inked = 0;
      for (uint32_t c = 0; c < 256; ++c) {
        hb_codepoint_t g = 0;
        const bool mapped = hb_font_get_nominal_glyph(subset.hb(), 0xF000 + c, &g);
        if (byCode[c] == 0) {
          EXPECT_FALSE(mapped && g != 0) << "code " << c << " of block " << block;
          continue;
        }
        ASSERT_TRUE(mapped) << "code " << c << " of block " << block;
        EXPECT_EQ(hb_font_get_glyph_h_advance(subset.hb(), g),
                  hb_font_get_glyph_h_advance(whole.hb(), byCode[c]))
            << "code " << c << " of block " << block;
        hb_glyph_extents_t want{}, got{};
        if (hb_font_get_glyph_extents(whole.hb(), byCode[c], &want) && want.width != 0) {
          ++inked;
          ASSERT_TRUE(hb_font_get_glyph_extents(subset.hb(), g, &got));
          EXPECT_EQ(got.width, want.width) << "code " << c << " of block " << block;
          EXPECT_EQ(got.height, want.height) << "code " << c << " of block " << block;
        }
      }
      EXPECT_GT(inked, 40u) << "block " << block;
    }
  }
}


// The PDF writer's subset keeps every glyph asked for under its own number,
// with its outline and advance, and drops the others, however many and
// however scattered: thousands of scattered glyphs that keep their numbers
// once made the subsetter fail on a glyph class table and on the cmap.
struct GlyphSetCase {
  const char* name;
  scsrender::Family family;
  uint32_t first, step, count;  // the glyphs first, first + step, ...
};

const GlyphSetCase kGlyphSets[] = {
    {"CjkFew", scsrender::Family::kCjkMono, 10000, 7, 100},
    {"CjkPastNineHundredScattered", scsrender::Family::kCjkMono, 1000, 7, 900},
    {"CjkThousandsScattered", scsrender::Family::kCjkMono, 1000, 9, 5000},
    {"CjkThousandsInARow", scsrender::Family::kCjkMono, 3000, 1, 6000},
    {"CjkEveryOtherGlyph", scsrender::Family::kCjkMono, 1, 2, 24000},
    {"LatinScattered", scsrender::Family::kSans, 3, 3, 1900},
    {"MonoLatinScattered", scsrender::Family::kMono, 1, 2, 1600},
};

void PrintTo(const GlyphSetCase& c, std::ostream* os) { *os << c.name; }

class SubsetGlyphSets : public ::testing::TestWithParam<GlyphSetCase> {};

TEST_P(SubsetGlyphSets, KeepsEveryGlyphAndItsNumber) {
  const GlyphSetCase& c = GetParam();
  const Face& face = FaceOf(c.family);
  const Font whole(face.file, static_cast<unsigned>(face.index));
  std::vector<uint32_t> glyphs;
  for (uint32_t k = 0; k < c.count; ++k) glyphs.push_back(c.first + k * c.step);
  ASSERT_LT(glyphs.back(), whole.Glyphs()) << "the case asks for glyphs the face has";

  const std::string bytes = scsrender::SubsetFont(face, glyphs, /*retainGlyphIds=*/true);
  ASSERT_FALSE(bytes.empty()) << "the face could not be subset";
  const Font subset(bytes);
  // Numbers kept: up to the last glyph asked for, or past it to the
  // components a composite glyph of them is made of.
  EXPECT_GE(subset.Glyphs(), glyphs.back() + 1);
  EXPECT_LE(subset.Glyphs(), whole.Glyphs());
  EXPECT_LT(bytes.size(), scsrender::FaceFontFile(face).size());

  // An outline of each glyph asked for (checked where the whole face has
  // one), the same advance; none left of a glyph between them.
  size_t outlines = 0;
  for (uint32_t g : glyphs) {
    hb_glyph_extents_t want{}, got{};
    const bool inked = hb_font_get_glyph_extents(whole.hb(), g, &want) && want.width != 0;
    if (inked) {
      ++outlines;
      ASSERT_TRUE(hb_font_get_glyph_extents(subset.hb(), g, &got)) << "glyph " << g;
      EXPECT_EQ(got.width, want.width) << "glyph " << g;
      EXPECT_EQ(got.height, want.height) << "glyph " << g;
    }
    EXPECT_EQ(hb_font_get_glyph_h_advance(subset.hb(), g), hb_font_get_glyph_h_advance(whole.hb(), g))
        << "glyph " << g;
  }
  EXPECT_GT(outlines, glyphs.size() / 2);
  // Of the glyphs between those asked for, most are gone (a composite
  // glyph keeps the glyphs it is made of).
  if (c.step > 1) {
    size_t between = 0, dropped = 0;
    for (uint32_t g = c.first; g < glyphs.back(); ++g) {
      hb_glyph_extents_t want{}, got{};
      if ((g - c.first) % c.step == 0 || !hb_font_get_glyph_extents(whole.hb(), g, &want) ||
          want.width == 0)
        continue;
      ++between;
      if (!hb_font_get_glyph_extents(subset.hb(), g, &got) || got.width == 0) ++dropped;
    }
    EXPECT_GT(dropped, between / 2) << between << " glyphs between";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SubsetGlyphSets, ::testing::ValuesIn(kGlyphSets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
