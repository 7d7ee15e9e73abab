#include "viewer/render/pdf_fonts.h"

#include <hb-ot.h>
#include <libdeflate.h>

#include <algorithm>
#include <deque>
#include <span>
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
  for (int n = 0; n < 4; ++n) m.bbox[n] = Int16At(head, static_cast<unsigned>(36 + 2 * n)) * k;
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

// v in hex digits, two for each of `bytes`.
void HexCode(PdfBuffer& out, uint32_t v, int bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const int digits = 2 * bytes;
  char* p = out.Reserve(static_cast<size_t>(digits));
  for (int k = digits - 1; k >= 0; --k) {
    p[k] = kHex[v & 15];
    v >>= 4;
  }
  out.Commit(p + digits);
}

// A subset's name: a tag of six capitals made from its glyphs (and the kind
// of its codes, so that two programs never share a name), "+", the face's.
std::string SubsetName(const Face& face, std::span<const uint32_t> glyphs, int32_t block) {
  uint64_t hash = scsutil::Fnv1a(scsutil::kFnv1aStart, &block, sizeof block);
  for (uint32_t g : glyphs) hash = scsutil::Fnv1a(hash, &g, sizeof g);
  std::string name(6, 'A');
  for (char& c : name) {
    c = static_cast<char>('A' + hash % 26);
    hash /= 26;
  }
  return name + "+" + PostScriptName(face);
}

void WriteDescriptor(PdfFile& file, uint32_t object, const Face& face, const std::string& baseName,
                     bool cff, uint32_t program) {
  const Metrics m = MetricsOf(face);
  // Symbolic (4): the glyphs are the font's own, not a standard set.
  int flags = 4;
  if (m.fixedPitch) flags |= 1;
  if (m.italicAngle != 0) flags |= 64;
  PdfBuffer& desc = file.Begin(object);
  desc.Raw("<</Type/FontDescriptor/FontName/").Raw(baseName);
  desc.Raw("/Flags ").Int(flags).Raw("/FontBBox[");
  for (int n = 0; n < 4; ++n) desc.Real(m.bbox[n], 0).Raw(n < 3 ? " " : "]");
  desc.Raw("/ItalicAngle ").Real(m.italicAngle, 2).Raw("/Ascent ").Real(m.ascent, 0);
  desc.Raw("/Descent ").Real(m.descent, 0).Raw("/CapHeight ").Real(m.capHeight, 0);
  // No stem widths are kept in a TrueType font: a usual value by weight.
  desc.Raw("/StemV ").Int(m.bold ? 120 : 80).Raw(cff ? "/FontFile3 " : "/FontFile2 ");
  desc.Ref(program).Raw(">>");
  file.End();
}

void WriteProgram(PdfFile& file, uint32_t object, const std::string& program, bool cff) {
  const std::string packed = Compress(program, kFontCompression);
  std::string entries = "/Filter/FlateDecode";
  entries += cff ? "/Subtype/OpenType" : "/Length1 " + std::to_string(program.size());
  file.Stream(object, entries, packed);
}

// A code of a ToUnicode map and the text it stands for.
struct CodeText {
  uint32_t code;
  std::string utf16;
};

// ToUnicode: each code with a text, in ranges where codes and their single
// UTF-16 units both count up (within one last byte); codes of codeBytes.
void WriteToUnicode(PdfFile& file, uint32_t object, const std::vector<CodeText>& entries,
                    int codeBytes) {
  auto unit = [](const CodeText& e) {
    return e.utf16.size() == 2 ? static_cast<int>((static_cast<uint8_t>(e.utf16[0]) << 8) |
                                                  static_cast<uint8_t>(e.utf16[1]))
                               : -1;
  };
  struct Range {
    size_t first, count;
  };
  std::vector<Range> ranges, singles;
  for (size_t k = 0; k < entries.size();) {
    size_t n = 1;
    const int u = unit(entries[k]);
    while (u >= 0 && k + n < entries.size() && entries[k + n].code == entries[k].code + n &&
           (entries[k + n].code >> 8) == (entries[k].code >> 8) &&
           unit(entries[k + n]) == u + static_cast<int>(n) &&
           ((static_cast<size_t>(u) + n) >> 8) == (static_cast<size_t>(u) >> 8))
      ++n;
    (n > 1 ? ranges : singles).push_back({k, n});
    k += n;
  }
  PdfBuffer cmap;
  cmap.Raw("/CIDInit/ProcSet findresource begin\n12 dict begin\nbegincmap\n");
  cmap.Raw("/CIDSystemInfo<</Registry(Adobe)/Ordering(UCS)/Supplement 0>>def\n");
  cmap.Raw("/CMapName/Adobe-Identity-UCS def\n/CMapType 2 def\n");
  cmap.Raw(codeBytes == 1 ? "1 begincodespacerange\n<00><FF>\nendcodespacerange\n"
                          : "1 begincodespacerange\n<0000><FFFF>\nendcodespacerange\n");
  for (size_t k = 0; k < singles.size(); k += kCmapBlock) {
    const size_t n = std::min(kCmapBlock, singles.size() - k);
    cmap.Int(static_cast<int64_t>(n)).Raw(" beginbfchar\n");
    for (size_t j = k; j < k + n; ++j) {
      const CodeText& e = entries[singles[j].first];
      cmap.Char('<');
      HexCode(cmap, e.code, codeBytes);
      cmap.Char('>').Hex(e.utf16).Char('\n');
    }
    cmap.Raw("endbfchar\n");
  }
  for (size_t k = 0; k < ranges.size(); k += kCmapBlock) {
    const size_t n = std::min(kCmapBlock, ranges.size() - k);
    cmap.Int(static_cast<int64_t>(n)).Raw(" beginbfrange\n");
    for (size_t j = k; j < k + n; ++j) {
      const CodeText& e = entries[ranges[j].first];
      cmap.Char('<');
      HexCode(cmap, e.code, codeBytes);
      cmap.Raw("><");
      HexCode(cmap, e.code + static_cast<uint32_t>(ranges[j].count) - 1, codeBytes);
      cmap.Char('>').Hex(e.utf16).Char('\n');
    }
    cmap.Raw("endbfrange\n");
  }
  cmap.Raw("endcmap\nCMapName currentdict/CMap defineresource pop\nend\nend\n");
  file.Stream(object, "/Filter/FlateDecode", Compress(cmap.view(), kFontCompression));
}

}  // namespace

std::string FontResourceName(const Face& face, int64_t cell, int32_t block) {
  uint64_t hash = scsutil::Fnv1a(scsutil::kFnv1aStart, face.file);
  hash = scsutil::Fnv1a(hash, std::string_view("\0", 1));
  hash = scsutil::Fnv1a(hash, std::to_string(face.index));
  std::string name = "F";
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(hash >> shift) & 15];
  if (cell != 0) name += "W" + std::to_string(cell);
  if (block != kTwoByteCodes) name += "S" + std::to_string(block);
  return name;
}

bool OneByteFace(const Face& face) {
  // Ideographic faces hold tens of thousands of glyphs; alphabets fit in
  // far fewer.
  constexpr size_t kMostGlyphs = 16384;
  return face.advances.size() <= kMostGlyphs && !HasCffOutlines(face);
}

// A face's programs, descriptors and ToUnicode maps are written once each
// (its two-byte font's, each block's); each advance its glyphs were given
// (their own, or a cell's) has font dictionaries of its own over them.
struct PdfFonts::Dictionary {
  int64_t cell;     // as PageGlyphs::cells
  int32_t block;    // or kTwoByteCodes
  uint32_t object;  // the font dictionary (Type0 or TrueType)
  std::string name;  // its resource name
};

struct PdfFonts::Font {
  const Face* face = nullptr;
  std::deque<Dictionary> dictionaries;  // in order of first use; stable for Resource
  // The glyphs used with two-byte codes and with one-byte ones.
  std::vector<bool> twoByte, oneByte;
  // The text of each glyph as (offset, length) in texts; length 0: none.
  std::vector<std::pair<uint32_t, uint32_t>> text;
  std::string texts;

  std::vector<CodeText> Texts(std::span<const uint32_t> glyphs, uint32_t firstCode) const {
    std::vector<CodeText> entries;
    for (uint32_t g : glyphs) {
      const auto [at, size] = g < text.size() ? text[g] : std::pair<uint32_t, uint32_t>{0, 0};
      if (size == 0) continue;
      CodeText e{g - firstCode, {}};
      AppendUtf16Be(e.utf16, std::string_view(texts).substr(at, size));
      entries.push_back(std::move(e));
    }
    return entries;
  }
};

PdfFonts::PdfFonts() = default;
PdfFonts::~PdfFonts() = default;

void PdfFonts::Add(const PageGlyphs& used, PdfFile& file, std::vector<Resource>* resources) {
  resources->clear();
  // The page's face indices to our fonts.
  Font* fonts[64];
  std::vector<Font*> more;
  for (size_t k = 0; k < used.faces.size(); ++k) {
    const Face* face = used.faces[k];
    Font* font = nullptr;
    for (const auto& f : fonts_)
      if (f->face == face) font = f.get();
    if (font == nullptr) {
      font = fonts_.emplace_back(std::make_unique<Font>()).get();
      font->face = face;
      font->twoByte.resize(face->advances.size());
      font->oneByte.resize(face->advances.size());
      font->text.resize(face->advances.size());
    }
    if (k < 64) fonts[k] = font;
    else more.push_back(font);
  }
  auto fontOf = [&](uint32_t face) { return face < 64 ? fonts[face] : more[face - 64]; };
  oneByte_.assign(used.faces.size(), false);
  for (const PageGlyphs::Font& f : used.fonts) {
    if (f.block != kTwoByteCodes) oneByte_[f.face] = true;
    Font& font = *fontOf(f.face);
    const int64_t cell = used.cells[f.face];
    const Dictionary* dictionary = nullptr;
    for (const Dictionary& d : font.dictionaries)
      if (d.cell == cell && d.block == f.block) dictionary = &d;
    if (dictionary == nullptr)
      dictionary = &font.dictionaries.emplace_back(
          Dictionary{cell, f.block, file.Reserve(), FontResourceName(*font.face, cell, f.block)});
    resources->push_back({&dictionary->name, dictionary->object});
  }
  for (const PageGlyphs::Glyph& g : used.glyphs) {
    Font& font = *fontOf(g.face);
    if (g.id >= font.text.size()) {
      font.twoByte.resize(g.id + 1);
      font.oneByte.resize(g.id + 1);
      font.text.resize(g.id + 1);
    }
    (oneByte_[g.face] ? font.oneByte : font.twoByte)[g.id] = true;
    // The first text a glyph was seen with in the document stays its text.
    if (g.textSize > 0 && font.text[g.id].second == 0) {
      font.text[g.id] = {static_cast<uint32_t>(font.texts.size()), g.textSize};
      font.texts.append(used.text, g.textBegin, g.textSize);
    }
  }
}

bool PdfFonts::WriteTwoByte(const Font& font, PdfFile& file, std::string* error) {
  const Face& face = *font.face;
  std::vector<uint32_t> glyphs;
  for (uint32_t g = 0; g < font.twoByte.size(); ++g)
    if (font.twoByte[g] || g == 0) glyphs.push_back(g);
  // The subset keeps every glyph's number, so CIDs are glyph ids.
  const std::string program = SubsetFont(face, glyphs, /*retainGlyphIds=*/true);
  if (program.empty()) {
    *error = "the font " + face.file + " could not be subset";
    return false;
  }
  const bool cff = HasCffOutlines(face);
  const std::string baseName = SubsetName(face, glyphs, kTwoByteCodes);

  std::vector<const Dictionary*> dictionaries;
  for (const Dictionary& d : font.dictionaries)
    if (d.block == kTwoByteCodes) dictionaries.push_back(&d);
  std::vector<uint32_t> cidFonts(dictionaries.size());
  cidFonts[0] = file.Reserve();
  const uint32_t descriptor = file.Reserve();
  const uint32_t programObject = file.Reserve(), toUnicode = file.Reserve();
  for (size_t d = 1; d < cidFonts.size(); ++d) cidFonts[d] = file.Reserve();

  for (size_t d = 0; d < cidFonts.size(); ++d) {
    PdfBuffer& out = file.Begin(dictionaries[d]->object);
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
    if (const int64_t cell = dictionaries[d]->cell; cell != 0) {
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
  WriteDescriptor(file, descriptor, face, baseName, cff, programObject);
  WriteProgram(file, programObject, program, cff);
  WriteToUnicode(file, toUnicode, font.Texts(glyphs, 0), 2);
  return true;
}

bool PdfFonts::WriteBlock(const Font& font, int32_t block, PdfFile& file, std::string* error) {
  const Face& face = *font.face;
  const uint32_t first = static_cast<uint32_t>(block) * 256;
  const uint32_t end = std::min<uint32_t>(first + 256, static_cast<uint32_t>(font.oneByte.size()));
  // Code 0 of block 0 is glyph 0, the missing glyph, which every subset
  // holds as its own glyph 0: it needs no cmap entry, but a width.
  uint32_t byCode[256] = {};
  bool used[256] = {};
  std::vector<uint32_t> glyphs;
  for (uint32_t g = first; g < end; ++g)
    if (font.oneByte[g]) {
      byCode[g - first] = g;
      used[g - first] = true;
      glyphs.push_back(g);
    }
  const std::string program = SubsetFontForCodes(face, byCode);
  if (program.empty() || glyphs.empty()) {
    *error = "the font " + face.file + " could not be subset";
    return false;
  }
  const std::string baseName = SubsetName(face, glyphs, block);
  const uint32_t descriptor = file.Reserve();
  const uint32_t programObject = file.Reserve(), toUnicode = file.Reserve();
  const uint32_t firstCode = glyphs.front() - first, lastCode = glyphs.back() - first;
  for (const Dictionary& d : font.dictionaries) {
    if (d.block != block) continue;
    PdfBuffer& out = file.Begin(d.object);
    out.Raw("<</Type/Font/Subtype/TrueType/BaseFont/").Raw(baseName);
    out.Raw("/FirstChar ").Int(firstCode).Raw("/LastChar ").Int(lastCode).Raw("/Widths[");
    for (uint32_t c = firstCode; c <= lastCode; ++c) {
      const double width = !used[c]     ? 0
                           : d.cell != 0 ? static_cast<double>(d.cell) / 1000
                                         : PdfWidth(face, first + c);
      out.Real(width, kWidthDecimals).Char(c < lastCode ? ' ' : ']');
    }
    out.Raw("/FontDescriptor ").Ref(descriptor).Raw("/ToUnicode ").Ref(toUnicode).Raw(">>");
    file.End();
  }
  WriteDescriptor(file, descriptor, face, baseName, /*cff=*/false, programObject);
  WriteProgram(file, programObject, program, /*cff=*/false);
  WriteToUnicode(file, toUnicode, font.Texts(glyphs, first), 1);
  return true;
}

bool PdfFonts::Write(PdfFile& file, std::string* error) {
  for (const auto& font : fonts_) {
    // The two-byte font, then each block, in the order of first use.
    std::vector<int32_t> blocks;
    bool twoByte = false;
    for (const Dictionary& d : font->dictionaries) {
      if (d.block == kTwoByteCodes) twoByte = true;
      else if (std::find(blocks.begin(), blocks.end(), d.block) == blocks.end()) blocks.push_back(d.block);
    }
    if (twoByte && !WriteTwoByte(*font, file, error)) return false;
    for (int32_t block : blocks)
      if (!WriteBlock(*font, block, file, error)) return false;
    if (file.failed()) return true;  // the caller reports the output
  }
  return true;
}

}  // namespace scsrender
