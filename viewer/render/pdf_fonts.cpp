#include "viewer/render/pdf_fonts.h"

#include <hb-ot.h>
#include <libdeflate.h>

#include <algorithm>
#include <utility>

#include "viewer/render/font_subset.h"
#include "viewer/util/fnv1a.h"

namespace scsrender {

namespace {

// Fonts are compressed once a document: as small as libdeflate makes them.
constexpr int kFontCompression = 12;
// A CMap block holds at most 100 entries.
constexpr size_t kCmapBlock = 100;

// A PDF name's characters: printable, no delimiters, no '#'.
std::string NameOf(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c > 0x20 && c < 0x7F && std::string_view("()<>[]{}/%#").find(c) == std::string_view::npos)
      out += c;
  }
  return out;
}

int16_t Int16At(hb_blob_t* blob, unsigned offset) {
  unsigned length = 0;
  const char* data = hb_blob_get_data(blob, &length);
  if (data == nullptr || offset + 2 > length) return 0;
  return static_cast<int16_t>((static_cast<uint8_t>(data[offset]) << 8) |
                              static_cast<uint8_t>(data[offset + 1]));
}

// What a font descriptor says of a face, in thousandths of an em.
struct Metrics {
  double bbox[4] = {0, 0, 0, 0};
  double ascent = 0, descent = 0, capHeight = 0, italicAngle = 0;
  bool fixedPitch = false;
  bool bold = false;
};

Metrics MetricsOf(const Face& face) {
  Metrics m;
  const double k = 1000.0 / face.unitsPerEm;
  hb_face_t* hbFace = hb_font_get_face(face.hb);
  hb_blob_t* head = hb_face_reference_table(hbFace, HB_TAG('h', 'e', 'a', 'd'));
  for (int n = 0; n < 4; ++n) m.bbox[n] = Int16At(head, 36 + 2 * n) * k;
  hb_blob_destroy(head);
  hb_position_t v = 0;
  if (hb_ot_metrics_get_position(face.hb, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &v)) m.ascent = v * k;
  if (hb_ot_metrics_get_position(face.hb, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &v)) m.descent = v * k;
  m.capHeight = hb_ot_metrics_get_position(face.hb, HB_OT_METRICS_TAG_CAP_HEIGHT, &v) ? v * k : m.ascent;
  hb_blob_t* post = hb_face_reference_table(hbFace, HB_TAG('p', 'o', 's', 't'));
  m.italicAngle = Int16At(post, 4) + static_cast<uint16_t>(Int16At(post, 6)) / 65536.0;
  m.fixedPitch = Int16At(post, 12) != 0 || Int16At(post, 14) != 0;
  hb_blob_destroy(post);
  hb_blob_t* os2 = hb_face_reference_table(hbFace, HB_TAG('O', 'S', '/', '2'));
  m.bold = Int16At(os2, 4) >= 600;  // usWeightClass
  hb_blob_destroy(os2);
  return m;
}

std::string PostScriptName(const Face& face) {
  char name[128];
  unsigned size = sizeof name;
  hb_ot_name_get_utf8(hb_font_get_face(face.hb), HB_OT_NAME_ID_POSTSCRIPT_NAME,
                      HB_LANGUAGE_INVALID, &size, name);
  std::string result = NameOf(std::string_view(name, size));
  return result.empty() ? FontResourceName(face) : result;
}

std::string Compress(std::string_view data, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  if (c == nullptr) return {};
  std::string out(libdeflate_zlib_compress_bound(c, data.size()), '\0');
  out.resize(libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

void Hex4(PdfBuffer& out, uint32_t v) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char* p = out.Reserve(4);
  for (int k = 3; k >= 0; --k) {
    p[k] = kHex[v & 15];
    v >>= 4;
  }
  out.Commit(p + 4);
}

}  // namespace

std::string FontResourceName(const Face& face, int64_t cell) {
  uint64_t hash = scsutil::Fnv1a(scsutil::kFnv1aStart, face.file);
  hash = scsutil::Fnv1a(hash, std::string_view("\0", 1));
  hash = scsutil::Fnv1a(hash, std::to_string(face.index));
  std::string name = "F";
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(hash >> shift) & 15];
  if (cell != 0) name += "W" + std::to_string(cell);
  return name;
}

// A face's program, descriptor and ToUnicode map are written once; each
// advance its glyphs were given (their own, or a cell's) has a Type0 font
// and CIDFont of its own over them.
struct PdfFonts::Font {
  const Face* face = nullptr;
  struct Widths {
    int64_t cell;     // as PageGlyphs::cells
    uint32_t object;  // the Type0 font dictionary
  };
  std::vector<Widths> dictionaries;  // in order of first use
  std::vector<bool> used;
  // The text of each glyph as (offset, length) in texts; length 0: none.
  std::vector<std::pair<uint32_t, uint32_t>> text;
  std::string texts;
};

PdfFonts::PdfFonts() = default;
PdfFonts::~PdfFonts() = default;

void PdfFonts::Add(const PageGlyphs& used, PdfFile& file, std::vector<uint32_t>* objects) {
  objects->clear();
  // The page's face indices to our fonts.
  Font* fonts[64];
  std::vector<Font*> more;
  for (size_t k = 0; k < used.faces.size(); ++k) {
    const Face* face = used.faces[k];
    const int64_t cell = used.cells[k];
    Font* font = nullptr;
    for (const auto& f : fonts_)
      if (f->face == face) font = f.get();
    if (font == nullptr) {
      font = fonts_.emplace_back(std::make_unique<Font>()).get();
      font->face = face;
      font->used.resize(face->advances.size());
      font->text.resize(face->advances.size());
    }
    uint32_t object = 0;
    for (const Font::Widths& d : font->dictionaries)
      if (d.cell == cell) object = d.object;
    if (object == 0) {
      object = file.Reserve();
      font->dictionaries.push_back({cell, object});
    }
    if (k < 64) fonts[k] = font;
    else more.push_back(font);
    objects->push_back(object);
  }
  for (const PageGlyphs::Glyph& g : used.glyphs) {
    Font& font = *(g.face < 64 ? fonts[g.face] : more[g.face - 64]);
    if (g.id >= font.used.size()) {
      font.used.resize(g.id + 1);
      font.text.resize(g.id + 1);
    }
    font.used[g.id] = true;
    // The first text a glyph was seen with in the document stays its text.
    if (g.textSize > 0 && font.text[g.id].second == 0) {
      font.text[g.id] = {static_cast<uint32_t>(font.texts.size()), g.textSize};
      font.texts.append(used.text, g.textBegin, g.textSize);
    }
  }
}

bool PdfFonts::Write(PdfFile& file, std::string* error) {
  for (const auto& fontPtr : fonts_) {
    const Font& font = *fontPtr;
    const Face& face = *font.face;
    std::vector<uint32_t> glyphs;
    for (uint32_t g = 0; g < font.used.size(); ++g)
      if (font.used[g] || g == 0) glyphs.push_back(g);
    // The subset keeps every glyph's number, so CIDs are glyph ids.
    const std::string program = SubsetFont(face, glyphs, /*retainGlyphIds=*/true);
    if (program.empty()) {
      *error = "the font " + face.file + " could not be subset";
      return false;
    }
    const bool cff = HasCffOutlines(face);

    // A subset's name carries a tag of six capitals made from its glyphs.
    uint64_t hash = scsutil::kFnv1aStart;
    for (uint32_t g : glyphs) hash = scsutil::Fnv1a(hash, &g, sizeof g);
    std::string baseName(6, 'A');
    for (char& c : baseName) {
      c = static_cast<char>('A' + hash % 26);
      hash /= 26;
    }
    baseName += "+" + PostScriptName(face);

    std::vector<uint32_t> cidFonts(font.dictionaries.size());
    cidFonts[0] = file.Reserve();
    const uint32_t descriptor = file.Reserve();
    const uint32_t programObject = file.Reserve(), toUnicode = file.Reserve();
    for (size_t d = 1; d < cidFonts.size(); ++d) cidFonts[d] = file.Reserve();

    for (size_t d = 0; d < cidFonts.size(); ++d) {
      PdfBuffer& out = file.Begin(font.dictionaries[d].object);
      out.Raw("<</Type/Font/Subtype/Type0/BaseFont/").Raw(baseName);
      out.Raw("/Encoding/Identity-H/DescendantFonts[").Ref(cidFonts[d]).Raw("]/ToUnicode ");
      out.Ref(toUnicode).Raw(">>");
      file.End();

      PdfBuffer& cid = file.Begin(cidFonts[d]);
      cid.Raw("<</Type/Font/Subtype/").Raw(cff ? "CIDFontType0" : "CIDFontType2");
      cid.Raw("/BaseFont/").Raw(baseName);
      cid.Raw("/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>/FontDescriptor ");
      cid.Ref(descriptor);
      // Every glyph used, in ranges of one width ("first last width"; what
      // lies between the glyphs of a range is never shown). Not /DW: poppler
      // reads a default width only when it is an integer.
      cid.Raw("/W[");
      if (const int64_t cell = font.dictionaries[d].cell; cell != 0) {
        cid.Int(glyphs.front()).Char(' ').Int(glyphs.back()).Char(' ');
        cid.Real(static_cast<double>(cell) / 1000, kWidthDecimals).Char(']');
      } else {
        for (size_t k = 0; k < glyphs.size();) {
          const double width = PdfWidth(face, glyphs[k]);
          size_t last = k;
          while (last + 1 < glyphs.size() && PdfWidth(face, glyphs[last + 1]) == width) ++last;
          cid.Int(glyphs[k]).Char(' ').Int(glyphs[last]).Char(' ').Real(width, kWidthDecimals);
          cid.Char(last + 1 < glyphs.size() ? ' ' : ']');
          k = last + 1;
        }
      }
      if (!cff) cid.Raw("/CIDToGIDMap/Identity");
      cid.Raw(">>");
      file.End();
    }

    const Metrics m = MetricsOf(face);
    // Symbolic (4): the glyphs are the font's own, not a standard set.
    int flags = 4;
    if (m.fixedPitch) flags |= 1;
    if (m.italicAngle != 0) flags |= 64;
    PdfBuffer& desc = file.Begin(descriptor);
    desc.Raw("<</Type/FontDescriptor/FontName/").Raw(baseName);
    desc.Raw("/Flags ").Int(flags).Raw("/FontBBox[");
    for (int n = 0; n < 4; ++n) desc.Real(m.bbox[n], 0).Raw(n < 3 ? " " : "]");
    desc.Raw("/ItalicAngle ").Real(m.italicAngle, 2).Raw("/Ascent ").Real(m.ascent, 0);
    desc.Raw("/Descent ").Real(m.descent, 0).Raw("/CapHeight ").Real(m.capHeight, 0);
    // No stem widths are kept in a TrueType font: a usual value by weight.
    desc.Raw("/StemV ").Int(m.bold ? 120 : 80).Raw(cff ? "/FontFile3 " : "/FontFile2 ");
    desc.Ref(programObject).Raw(">>");
    file.End();

    const std::string packed = Compress(program, kFontCompression);
    std::string entries = "/Filter/FlateDecode";
    entries += cff ? "/Subtype/OpenType" : "/Length1 " + std::to_string(program.size());
    file.Stream(programObject, entries, packed);

    // ToUnicode: each glyph with a text, in ranges where glyphs and their
    // single UTF-16 units both count up (within one last byte).
    struct Entry {
      uint32_t glyph;
      std::string utf16;
    };
    std::vector<Entry> entriesOf;
    for (uint32_t g : glyphs) {
      const auto [at, size] = font.text[g];
      if (size == 0) continue;
      Entry e{g, {}};
      AppendUtf16Be(e.utf16, std::string_view(font.texts).substr(at, size));
      entriesOf.push_back(std::move(e));
    }
    auto unit = [](const Entry& e) {
      return e.utf16.size() == 2
                 ? static_cast<int>((static_cast<uint8_t>(e.utf16[0]) << 8) | static_cast<uint8_t>(e.utf16[1]))
                 : -1;
    };
    struct Range {
      size_t first, count;
    };
    std::vector<Range> ranges, singles;
    for (size_t k = 0; k < entriesOf.size();) {
      size_t n = 1;
      const int u = unit(entriesOf[k]);
      while (u >= 0 && k + n < entriesOf.size() &&
             entriesOf[k + n].glyph == entriesOf[k].glyph + n &&
             (entriesOf[k + n].glyph >> 8) == (entriesOf[k].glyph >> 8) &&
             unit(entriesOf[k + n]) == u + static_cast<int>(n) && ((u + n) >> 8) == (static_cast<size_t>(u) >> 8))
        ++n;
      (n > 1 ? ranges : singles).push_back({k, n});
      k += n;
    }
    PdfBuffer cmap;
    cmap.Raw("/CIDInit/ProcSet findresource begin\n12 dict begin\nbegincmap\n");
    cmap.Raw("/CIDSystemInfo<</Registry(Adobe)/Ordering(UCS)/Supplement 0>>def\n");
    cmap.Raw("/CMapName/Adobe-Identity-UCS def\n/CMapType 2 def\n");
    cmap.Raw("1 begincodespacerange\n<0000><FFFF>\nendcodespacerange\n");
    for (size_t k = 0; k < singles.size(); k += kCmapBlock) {
      const size_t n = std::min(kCmapBlock, singles.size() - k);
      cmap.Int(static_cast<int64_t>(n)).Raw(" beginbfchar\n");
      for (size_t j = k; j < k + n; ++j) {
        const Entry& e = entriesOf[singles[j].first];
        cmap.Char('<');
        Hex4(cmap, e.glyph);
        cmap.Char('>').Hex(e.utf16).Char('\n');
      }
      cmap.Raw("endbfchar\n");
    }
    for (size_t k = 0; k < ranges.size(); k += kCmapBlock) {
      const size_t n = std::min(kCmapBlock, ranges.size() - k);
      cmap.Int(static_cast<int64_t>(n)).Raw(" beginbfrange\n");
      for (size_t j = k; j < k + n; ++j) {
        const Entry& e = entriesOf[ranges[j].first];
        cmap.Char('<');
        Hex4(cmap, e.glyph);
        cmap.Raw("><");
        Hex4(cmap, e.glyph + static_cast<uint32_t>(ranges[j].count) - 1);
        cmap.Char('>').Hex(e.utf16).Char('\n');
      }
      cmap.Raw("endbfrange\n");
    }
    cmap.Raw("endcmap\nCMapName currentdict/CMap defineresource pop\nend\nend\n");
    file.Stream(toUnicode, "/Filter/FlateDecode", Compress(cmap.view(), kFontCompression));
    if (file.failed()) return true;  // the caller reports the output
  }
  return true;
}

}  // namespace scsrender
