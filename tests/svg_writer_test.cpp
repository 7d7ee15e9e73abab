// The SVG writer: real text a browser can find and copy, from the samples
// through the real filter and from pages built by hand; the fonts it
// embeds or links. What a browser makes of it is tests/browser/.
#include <gtest/gtest.h>
#include <hb.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/sample_pages.h"
#include "tests/svg_dom.h"
#include "tests/test_files.h"
#include "tests/test_fonts.h"
#include "viewer/render/font_cache.h"
#include "viewer/render/font_subset.h"
#include "viewer/render/glyph_layout.h"
#include "viewer/render/render.h"
#include "viewer/render/svg_fonts.h"

// fontconfig leaks a little of the configuration it parses on first use;
// not ours to fix (as in render_test.cpp).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using scsrender::Face;
using scsrender::SvgSettings;
using scstest::Node;
using scstest::Utf32;

// ------------------------------------------------------------ parsing

Node Parse(const std::string& svg) {
  Node root;
  EXPECT_TRUE(scstest::ReadSvg(svg, &root)) << svg.substr(0, 400);
  return root;
}

// Each of the files is well-formed XML to expat (Python's xml.dom.minidom);
// the error when one is not.
std::string WellFormed(const std::vector<std::string>& svgs) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string command = std::string("'") + PYTHON3_PATH +
                        "' -c 'import sys, xml.dom.minidom\n"
                        "for f in sys.argv[1:]: xml.dom.minidom.parse(f)'";
  std::vector<std::string> paths;
  for (size_t k = 0; k < svgs.size(); ++k) {
    std::string name = std::string(test->name()) + "_" + std::to_string(getpid()) + "_" +
                       std::to_string(k) + ".svg";
    std::replace(name.begin(), name.end(), '/', '_');
    const std::string path = ::testing::TempDir() + "svg_" + name;
    std::ofstream(path, std::ios::binary) << svgs[k];
    command += " '" + path + "'";
    paths.push_back(path);
  }
  std::string out;
  int status = -1;
  if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    status = pclose(pipe);
  }
  for (const std::string& path : paths) std::remove(path.c_str());
  return status == 0 ? std::string() : out + " (status " + std::to_string(status) + ")";
}

// ------------------------------------------------------------ reading it back

std::string Squeezed(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// What a copy of the page holds, a line a <text>: the characters of every
// <tspan> but those struck over (class o), blanks squeezed.
// A word shaped from visual data (direction rtl, its order overridden) is
// read as it stands, from the left: its letters reversed.
std::string AsShown(const std::string& word) {
  const std::u32string read = Utf32(word);
  return scstest::Utf8(std::u32string(read.rbegin(), read.rend()));
}

std::vector<std::string> CopiedLines(const Node& svg) {
  std::vector<std::string> lines;
  for (const Node* text : svg.All("text")) {
    std::string line;
    for (const Node& span : text->children) {
      if (span.Attribute("class") == "o") continue;
      std::string spanText;
      for (const Node& t : span.children) spanText += t.text;
      spanText += span.text;
      const bool overridden = span.Attribute("direction") == "rtl" &&
                              span.Attribute("unicode-bidi") == "bidi-override";
      line += overridden ? AsShown(spanText) : spanText;
    }
    lines.push_back(Squeezed(line));
  }
  return lines;
}

// The page's plain text, a line a line of text, blanks squeezed.
std::vector<std::string> PlainLines(const rdx::Page& page) {
  std::vector<std::string> lines;
  const std::string text = scsrender::PageText(page);
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = Squeezed(std::string_view(text).substr(start, end - start));
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::vector<double> Numbers(const std::string& list) {
  std::vector<double> v;
  const char* p = list.c_str();
  for (char* end = nullptr;; p = end) {
    while (*p == ' ' || *p == ',' || *p == '(') ++p;
    if (*p == '\0' || *p == ')') break;
    v.push_back(std::strtod(p, &end));
    if (end == p) break;
  }
  return v;
}

// The text transform: matrix(a b c d e f).
std::vector<double> Matrix(const Node& text) {
  const std::string t = text.Attribute("transform");
  EXPECT_EQ(t.rfind("matrix(", 0), 0u) << t;
  std::vector<double> m = Numbers(t.substr(6));
  EXPECT_EQ(m.size(), 6u) << t;
  m.resize(6);
  return m;
}

// The @font-face rules: family -> src.
std::map<std::string, std::string> FontFaces(const Node& svg) {
  std::map<std::string, std::string> faces;
  for (const Node* style : svg.All("style")) {
    std::string css;
    for (const Node& t : style->children) css += t.text;
    for (size_t at = 0; (at = css.find("@font-face{", at)) != std::string::npos; ++at) {
      const size_t family = css.find("font-family:\"", at) + 13;
      const size_t familyEnd = css.find('"', family);
      const size_t src = css.find("src:url(", familyEnd) + 8;
      const size_t srcEnd = css.find(')', src);
      faces[css.substr(family, familyEnd - family)] = css.substr(src, srcEnd - src);
    }
  }
  return faces;
}

std::string Base64Decoded(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    const int v = value(c);
    if (v < 0) return {};
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

using scstest::Font;

// ------------------------------------------------------------ writing

std::map<int, std::string> Svgs(const std::vector<rdx::Page>& pages,
                                const SvgSettings& settings = {}) {
  std::map<int, std::string> files;
  auto writer = scsrender::MakeSvgWriter(
      [&files](int page) -> scsrender::ByteSink {
        return [&files, page](const char* data, size_t n) {
          files[page].append(data, n);
          return true;
        };
      },
      settings);
  for (const rdx::Page& page : pages) EXPECT_TRUE(writer->AddPage(page)) << writer->error();
  EXPECT_TRUE(writer->Finish()) << writer->error();
  return files;
}

std::string Svg(const rdx::Page& page, const SvgSettings& settings = {}) {
  return Svgs({page}, settings)[1];
}

// A run of one-byte cells at a fixed advance, as a fixed-pitch slot writes.
rdx::TextRun& Write(rdx::Page& page, int32_t b, int32_t i, std::u32string_view text,
                    int32_t advance = 144) {
  rdx::TextRun run;
  run.b = b;
  run.i = i;
  run.slot = 9;
  run.height = 120;
  std::vector<rdx::Cell> cells;
  for (char32_t ch : text) cells.push_back({ch, advance, 1});
  run.width = advance * static_cast<int32_t>(text.size());
  return page.AddRun(run, std::string(text.size(), 'x'), cells);
}

rdx::Page Letter() {
  rdx::Page page;
  page.width = 12240;
  page.depth = 15840;
  return page;
}

// ------------------------------------------------------------ samples

struct SampleCase {
  std::string name;
  std::string file;
  int32_t country;
  int32_t codePage;
  rdx::TextOrder order = rdx::TextOrder::kVisual;
};

std::vector<SampleCase> SampleCases() {
  std::vector<SampleCase> cases = {{"report", "report.scs", 1, 37}};
  for (const scstest::SampleScript& s : scstest::kSampleScripts)
    cases.push_back({s.name, std::string("scripts/") + s.name + ".scs", s.country, s.codePage});
  // Right-to-left scripts read as stored for a display, too.
  for (const char* name : {"hebrew", "arabic"})
    for (const scstest::SampleScript& s : scstest::kSampleScripts)
      if (s.name == std::string(name))
        cases.push_back({std::string(name) + "_logical", std::string("scripts/") + name + ".scs",
                         s.country, s.codePage, rdx::TextOrder::kLogical});
  return cases;
}

void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.name; }

class SvgSample : public ::testing::TestWithParam<SampleCase> {
 protected:
  std::vector<rdx::Page> Pages() const {
    const SampleCase& c = GetParam();
    return scstest::SamplePages(c.file, c.country, c.codePage, nullptr, c.order);
  }
};

// expat reads every page, and a copy of each line (its <text>) reads as the
// plain text's line.
TEST_P(SvgSample, WellFormedAndEveryLineOfTheTextCopies) {
  const std::vector<rdx::Page> pages = Pages();
  ASSERT_FALSE(pages.empty());
  std::map<int, std::string> files = Svgs(pages);
  ASSERT_EQ(files.size(), pages.size());
  std::vector<std::string> all;
  for (const auto& [number, svg] : files) all.push_back(svg);
  EXPECT_EQ(WellFormed(all), "");
  for (size_t p = 0; p < pages.size(); ++p) {
    const Node svg = Parse(files[static_cast<int>(p) + 1]);
    EXPECT_EQ(CopiedLines(svg), PlainLines(pages[p])) << "page " << p + 1;
  }
}

// Every character of the page has a glyph in the font its family names,
// and that font is in the page, as a subset HarfBuzz opens.
TEST_P(SvgSample, EmbeddedFontsHoldEveryCharacterShown) {
  const std::vector<rdx::Page> pages = Pages();
  const Node svg = Parse(Svg(pages.at(0)));
  const std::map<std::string, std::string> faces = FontFaces(svg);
  ASSERT_FALSE(faces.empty());
  std::map<std::string, std::unique_ptr<Font>> fonts;
  for (const auto& [family, src] : faces) {
    ASSERT_EQ(src.rfind("data:font/ttf;base64,", 0), 0u) << family;
    const std::string bytes = Base64Decoded(src.substr(21));
    ASSERT_GT(bytes.size(), 100u) << family;
    fonts[family] = std::make_unique<Font>(bytes);
    EXPECT_GT(fonts[family]->Glyphs(), 1u) << family;
  }
  int checked = 0;
  for (const Node* text : svg.All("text")) {
    for (const Node& span : text->children) {
      std::string family = span.Attribute("font-family");
      if (family.empty()) family = text->Attribute("font-family");
      ASSERT_EQ(fonts.count(family), 1u) << family;
      for (const Node& t : span.children)
        for (char32_t ch : Utf32(t.text)) {
          EXPECT_TRUE(fonts[family]->Has(ch))
              << "U+" << std::hex << static_cast<uint32_t>(ch) << " in " << family;
          ++checked;
        }
    }
  }
  EXPECT_GT(checked, 10);
}

TEST_P(SvgSample, SameBytesTwiceAndFromPageSvg) {
  const std::vector<rdx::Page> pages = Pages();
  const std::map<int, std::string> first = Svgs(pages);
  EXPECT_TRUE(first == Svgs(pages));
  EXPECT_TRUE(first.at(1) == scsrender::PageSvg(pages.at(0), SvgSettings{}));
}

INSTANTIATE_TEST_SUITE_P(Samples, SvgSample, ::testing::ValuesIn(SampleCases()),
                         [](const auto& info) { return info.param.name; });

// ------------------------------------------------------------ structure

// The view in points, the viewBox in twips, a white page behind it all.
TEST(SvgWriter, SizeOfTheViewAndAWhitePage) {
  rdx::Page landscape = Letter();
  std::swap(landscape.width, landscape.depth);
  Write(landscape, 240, 0, U"WIDE");
  const Node svg = Parse(Svg(landscape));
  EXPECT_EQ(svg.name, "svg");
  EXPECT_EQ(svg.Attribute("width"), "792pt");
  EXPECT_EQ(svg.Attribute("height"), "612pt");
  EXPECT_EQ(svg.Attribute("viewBox"), "0 0 15840 12240");
  const std::vector<const Node*> rects = svg.All("rect");
  ASSERT_FALSE(rects.empty());
  EXPECT_EQ(rects[0]->Attribute("fill"), "#fff");
  EXPECT_EQ(rects[0]->Attribute("width"), "15840");
}

// A page written wholly turned (here on a sheet turned likewise) is shown
// upright: the size of the upright page, its lines read without a turn.
TEST(SvgWriter, TurnedPageShowsUpright) {
  rdx::Page page = Letter();
  std::swap(page.width, page.depth);
  Write(page, 240, 0, U"TURNED");
  Write(page, 480, 0, U"PAGE");
  for (rdx::Item& item : page.items) {
    std::get<rdx::TextRun>(item).orientI = 135;
    std::get<rdx::TextRun>(item).orientB = 0;
  }
  const Node svg = Parse(Svg(page));
  EXPECT_EQ(svg.Attribute("width"), "612pt");
  EXPECT_EQ(svg.Attribute("height"), "792pt");
  EXPECT_EQ(svg.Attribute("viewBox"), "0 0 12240 15840");
  const std::vector<const Node*> texts = svg.All("text");
  ASSERT_EQ(texts.size(), 2u);
  const std::vector<double> m = Matrix(*texts[0]);
  EXPECT_GT(m[0], 0);
  EXPECT_EQ(m[1], 0);
  EXPECT_EQ(m[2], 0);
  EXPECT_EQ(m[3], 1);
  EXPECT_EQ(CopiedLines(svg), (std::vector<std::string>{"TURNED", "PAGE"}));
}

// Each character lands at its cell: x times the line's glyph scale is the
// cell's position, the medium origin added; a run turned on an upright page
// has its orientation's transform.
TEST(SvgWriter, CharactersAtTheirCells) {
  rdx::Page page = Letter();
  page.originI = 360;
  page.originB = 720;
  Write(page, 480, 1440, U"AB");
  rdx::TextRun& side = Write(page, 240, 0, U"UP");
  side.orientI = 45;  // 270: inline upward from the bottom-left corner
  side.orientB = 90;
  const Node svg = Parse(Svg(page));
  const std::vector<const Node*> texts = svg.All("text");
  ASSERT_EQ(texts.size(), 2u);

  const std::vector<double> m = Matrix(*texts[0]);
  const Node& ab = texts[0]->children.at(0);
  std::vector<double> x = Numbers(ab.Attribute("x"));
  ASSERT_EQ(x.size(), 2u);
  EXPECT_NEAR(x[0] * m[0] + m[4], 1440 + 360, 0.05);
  EXPECT_NEAR(x[1] * m[0] + m[4], 1440 + 360 + 144, 0.05);
  EXPECT_EQ(ab.Attribute("y"), "1200");

  // 270: the sheet's x is b, its y the depth less i.
  const std::vector<double> t = Matrix(*texts[1]);
  const Node& up = texts[1]->children.at(0);
  x = Numbers(up.Attribute("x"));
  const double y = std::strtod(up.Attribute("y").c_str(), nullptr);
  ASSERT_EQ(x.size(), 2u);
  EXPECT_NEAR(t[0] * x[1] + t[2] * y + t[4], 240 + 720, 0.05);
  EXPECT_NEAR(t[1] * x[1] + t[3] * y + t[5], 15840 - (360 + 144), 0.05);
}

// A run of another pitch on the line keeps its glyphs' own scale through
// textLength: the advances its characters have in the face, scaled as the
// glyph layout scales them, in the line's units.
TEST(SvgWriter, RunOfAnotherPitchIsFittedToItsCells) {
  rdx::Page page = Letter();
  Write(page, 480, 0, U"TEN CPI TEXT");
  Write(page, 480, 2160, U"FIFTEEN", 96);
  scsrender::PageLayout layout;
  layout.Build(page);
  ASSERT_EQ(layout.runs().size(), 2u);
  const scsrender::GlyphRun& ten = layout.run(0);
  const scsrender::GlyphRun& fifteen = layout.run(1);
  double natural = 0;
  for (const scsrender::PlacedGlyph& g : layout.Glyphs(fifteen))
    natural += fifteen.face->Advance(g.id);

  const Node svg = Parse(Svg(page));
  const std::vector<const Node*> texts = svg.All("text");
  ASSERT_EQ(texts.size(), 1u) << "one line";
  const std::vector<double> m = Matrix(*texts[0]);
  EXPECT_NEAR(m[0], ten.scaleX, 1e-6) << "the line's scale is that of most glyphs";
  const std::vector<const Node*> spans = texts[0]->All("tspan");
  ASSERT_EQ(spans.size(), 3u) << "ten, the gap, fifteen";
  EXPECT_EQ(spans[0]->Attribute("textLength"), "");
  const Node& fitted = *spans[2];
  EXPECT_EQ(fitted.Attribute("lengthAdjust"), "spacingAndGlyphs");
  EXPECT_NEAR(std::strtod(fitted.Attribute("textLength").c_str(), nullptr) * m[0],
              natural * fifteen.size * fifteen.scaleX, 0.05);
  EXPECT_EQ(CopiedLines(svg), (std::vector<std::string>{"TEN CPI TEXT FIFTEEN"}));
}

// Double-byte glyphs kept to their shape, centred in cells of another
// advance (on lines nearer than their size): the run is one tspan, each
// character at its glyph's place as the layout has it, and each advancing
// by its cell, so that the browser selects and finds the word as one.
struct CellRunCase {
  const char* name;
  std::u32string before;  // single-byte text before it on the line
  int32_t cell;
};

const CellRunCase kCellRuns[] = {
    {"TenPitch", U"", 288},
    {"NarrowerThanTheGlyphs", U"", 192},
    {"AfterTextOfAnotherScale", U"TOTAL AMOUNT DUE:", 288},
};

void PrintTo(const CellRunCase& c, std::ostream* os) { *os << c.name; }

class SvgCellRun : public ::testing::TestWithParam<CellRunCase> {};

TEST_P(SvgCellRun, RunOfCellsIsOneWordAdvancingByItsCells) {
  const CellRunCase& c = GetParam();
  rdx::Page page = Letter();
  const std::u32string word = U"\u682a\u5f0f\u4f1a\u793e";
  const int32_t start = c.before.empty() ? 0 : 144 * static_cast<int32_t>(c.before.size() + 1);
  if (!c.before.empty()) Write(page, 480, 0, c.before);
  // Rows 200 twips apart, nearer than the 12 points of their height.
  const std::pair<int32_t, std::u32string> rows[] = {{480, word}, {680, U"\u6771\u4eac"}};
  for (const auto& [b, text] : rows) {
    rdx::TextRun run;
    run.b = b;
    run.i = b == 480 ? start : 0;
    run.slot = 9;
    run.height = 120;
    run.doubleByte = true;
    std::vector<rdx::Cell> cells;
    for (char32_t ch : text) cells.push_back({ch, c.cell, 2});
    run.width = c.cell * static_cast<int32_t>(cells.size());
    page.AddRun(run, std::string(2 * cells.size(), 'x'), cells);
  }
  scsrender::PageLayout layout;
  layout.Build(page);
  const scsrender::GlyphRun* laid = nullptr;
  for (const scsrender::GlyphRun& r : layout.runs())
    if (r.b == 480 && r.cell > 0) laid = &r;
  ASSERT_NE(laid, nullptr) << "centred in its cells";
  ASSERT_EQ(laid->cell, c.cell);
  const auto glyphs = layout.Glyphs(*laid);
  ASSERT_EQ(glyphs.size(), word.size());

  const Node svg = Parse(Svg(page));
  const std::vector<const Node*> texts = svg.All("text");
  ASSERT_EQ(texts.size(), 2u);
  const std::string expected = scstest::Utf8(word);
  EXPECT_EQ(CopiedLines(svg)[0],
            c.before.empty() ? expected : scstest::Utf8(c.before) + " " + expected);
  const Node* span = nullptr;
  for (const Node* t : texts[0]->All("tspan"))
    if (!t->children.empty() && t->children[0].text.find(expected) != std::string::npos) span = t;
  ASSERT_NE(span, nullptr) << "the word in one tspan";
  EXPECT_EQ(span->children[0].text, expected);

  const std::vector<double> m = Matrix(*texts[0]);
  const std::vector<double> x = Numbers(span->Attribute("x"));
  ASSERT_EQ(x.size(), glyphs.size());
  std::string size = span->Attribute("font-size");
  if (size.empty()) size = texts[0]->Attribute("font-size");
  double natural = 0;  // in the span's units, as the browser sums them
  for (size_t k = 0; k < glyphs.size(); ++k) {
    EXPECT_NEAR(x[k] * m[0] + m[4], laid->i + glyphs[k].x, 0.05) << k;
    natural += laid->face->Advance(glyphs[k].id) * std::strtod(size.c_str(), nullptr);
  }
  // What the browser lays out, the spacing after each character added,
  // then fitted to textLength when the span has one.
  const double n = static_cast<double>(glyphs.size());
  const double spacing = std::strtod(span->Attribute("letter-spacing").c_str(), nullptr);
  const double spaced = natural + n * spacing;
  const std::string length = span->Attribute("textLength");
  const double fit = length.empty() ? 1 : std::strtod(length.c_str(), nullptr) / spaced;
  EXPECT_NEAR(spaced * fit * m[0], n * c.cell, 0.1) << "each character advances by its cell";
  EXPECT_NEAR(fit * m[0], laid->scaleX, 1e-4) << "the glyphs keep their shape";
}

INSTANTIATE_TEST_SUITE_P(Cases, SvgCellRun, ::testing::ValuesIn(kCellRuns),
                         [](const auto& info) { return std::string(info.param.name); });

// The gap between two runs holds a blank a column, so a copied line keeps
// its columns; a run struck over another is drawn but left out of copies.
TEST(SvgWriter, GapsAsBlanksAndOverstrikesOutOfTheCopy) {
  rdx::Page page = Letter();
  Write(page, 240, 0, U"NAME");
  Write(page, 240, 1440, U"QTY");
  Write(page, 480, 0, U"VOID");
  Write(page, 480, 0, U"////");
  Write(page, 480, 576, U"ED");
  const Node svg = Parse(Svg(page));
  const std::vector<const Node*> texts = svg.All("text");
  ASSERT_EQ(texts.size(), 2u);
  std::string first;
  for (const Node* span : texts[0]->All("tspan")) first += span->children.at(0).text;
  EXPECT_EQ(first, "NAME      QTY");
  const std::vector<const Node*> second = texts[1]->All("tspan");
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[1]->children.at(0).text, "////");
  EXPECT_EQ(second[1]->Attribute("class"), "o");
  EXPECT_EQ(second[2]->Attribute("class"), "") << "ED lies beside VOID, not over it";
  EXPECT_EQ(CopiedLines(svg)[1], "VOIDED");
}

// Hebrew and Arabic stored as read are left to the browser to order and
// shape: the run's characters in logical order, right to left, anchored at
// the run's right end and fitted to its width.
TEST(SvgWriter, RightToLeftRunFitsItsBox) {
  const std::vector<rdx::Page> pages =
      scstest::SamplePages("scripts/hebrew.scs", 1, 424, nullptr, rdx::TextOrder::kLogical);
  const rdx::Page& page = pages.at(0);
  const auto& run = std::get<rdx::TextRun>(page.items.at(0));
  const Node svg = Parse(Svg(page));
  const std::vector<const Node*> spans = svg.All("tspan");
  ASSERT_EQ(spans.size(), 1u);
  const Node& span = *spans[0];
  EXPECT_EQ(span.children.at(0).text, "דוח מכירות ירושלים 2026");
  EXPECT_EQ(span.Attribute("direction"), "rtl");
  EXPECT_EQ(span.Attribute("unicode-bidi"), "isolate");
  EXPECT_EQ(span.Attribute("class"), "s");
  const double scale = Matrix(*svg.All("text")[0])[0];
  EXPECT_NEAR(std::strtod(span.Attribute("x").c_str(), nullptr) * scale,
              run.i + page.originI + run.width, 0.05);
  EXPECT_NEAR(std::strtod(span.Attribute("textLength").c_str(), nullptr) * scale, run.width, 0.05);
}

// Stored as printed, nothing is reordered by the browser: a Hebrew line is
// its characters left to right, each at its cell, the order overridden; an
// Arabic word is its letters as read, shown strictly from the right over
// the cells it was stored in.
TEST(SvgWriter, VisualRunsStandAsStored) {
  {
    const std::vector<rdx::Page> pages = scstest::SamplePages("scripts/hebrew.scs", 1, 424);
    const rdx::Page& page = pages.at(0);
    const auto& run = std::get<rdx::TextRun>(page.items.at(0));
    const Node svg = Parse(Svg(page));
    const std::vector<const Node*> spans = svg.All("tspan");
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0]->children.at(0).text, "דוח מכירות "
                                             "ירושלים 2026");
    EXPECT_EQ(spans[0]->Attribute("direction"), "ltr");
    EXPECT_EQ(spans[0]->Attribute("unicode-bidi"), "bidi-override");
    const std::vector<double> xs = Numbers(spans[0]->Attribute("x"));
    ASSERT_EQ(xs.size(), page.Cells(run).size());
    const double scale = Matrix(*svg.All("text")[0])[0];
    double at = run.i + page.originI;
    for (size_t k = 0; k < xs.size(); ++k) {
      EXPECT_NEAR(xs[k] * scale, at, 0.05) << "cell " << k;
      at += page.Cells(run)[k].advance;
    }
  }
  const std::vector<rdx::Page> pages = scstest::SamplePages("scripts/arabic.scs", 1, 420);
  const rdx::Page& page = pages.at(0);
  const auto& run = std::get<rdx::TextRun>(page.items.at(0));
  const Node svg = Parse(Svg(page));
  const double scale = Matrix(*svg.All("text")[0])[0];
  // The words' cells: from a cell after a blank to the next blank.
  std::vector<std::pair<double, double>> words;
  double at = run.i + page.originI;
  for (const rdx::Cell& cell : page.Cells(run)) {
    const bool letter = cell.ch >= 0x0621 && cell.ch <= 0x064A;
    if (letter && (words.empty() || words.back().second != at)) words.push_back({at, at});
    at += cell.advance;
    if (letter) words.back().second = at;
  }
  ASSERT_EQ(words.size(), 3u);
  std::vector<const Node*> shaped;
  for (const Node* span : svg.All("tspan"))
    if (span->Attribute("class") == "s") shaped.push_back(span);
  ASSERT_EQ(shaped.size(), words.size());
  // The first word is stored teh, qaf, reh, yeh, reh: read from the right.
  EXPECT_EQ(shaped[0]->children.at(0).text, "ريرقت");
  for (size_t k = 0; k < shaped.size(); ++k) {
    EXPECT_EQ(shaped[k]->Attribute("direction"), "rtl");
    EXPECT_EQ(shaped[k]->Attribute("unicode-bidi"), "bidi-override");
    EXPECT_NEAR(std::strtod(shaped[k]->Attribute("x").c_str(), nullptr) * scale, words[k].second,
                0.05) << "word " << k << " anchored at its right end";
    EXPECT_NEAR(std::strtod(shaped[k]->Attribute("textLength").c_str(), nullptr) * scale,
                words[k].second - words[k].first, 0.05) << "word " << k;
  }
}

// Highlighted runs get their shade first, in light yellow, as a hit.
TEST(SvgWriter, HighlightedRunsAreHits) {
  const std::vector<rdx::Page> pages = scstest::SamplePages("report.scs", 1, 37, "PAY1007");
  const rdx::Page& page = pages.at(0);
  std::vector<const rdx::TextRun*> marked;
  for (const rdx::Item& item : page.items)
    if (const auto* run = std::get_if<rdx::TextRun>(&item); run && run->highlighted)
      marked.push_back(run);
  ASSERT_EQ(marked.size(), 1u);
  const Node svg = Parse(Svg(page));
  std::vector<const Node*> hits;
  for (const Node* rect : svg.All("rect"))
    if (rect->Attribute("class") == "hit") hits.push_back(rect);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]->Attribute("fill"), "#ffff99");
  const std::vector<const Node*> elements = svg.Elements();
  ASSERT_GE(elements.size(), 3u);
  EXPECT_EQ(elements[1]->Attribute("fill"), "#fff") << "the page's white first";
  EXPECT_EQ(elements[2], hits[0]) << "then the shade, before any text";
  const double x = std::strtod(hits[0]->Attribute("x").c_str(), nullptr);
  const double y = std::strtod(hits[0]->Attribute("y").c_str(), nullptr);
  const double height = std::strtod(hits[0]->Attribute("height").c_str(), nullptr);
  EXPECT_NEAR(x, marked[0]->i + page.originI, 0.05);
  EXPECT_NEAR(std::strtod(hits[0]->Attribute("width").c_str(), nullptr), marked[0]->width, 0.05);
  const double baseline = marked[0]->b + page.originB;
  EXPECT_LT(y, baseline);
  EXPECT_GT(y + height, baseline);
}

// Characters XML gives a meaning are escaped; controls never appear.
TEST(SvgWriter, EscapesWhatXmlReserves) {
  rdx::Page page = Letter();
  Write(page, 240, 0, U"A&B <C> \"D\" 'E'\x01\x85]]>");
  const std::string svg = Svg(page);
  EXPECT_EQ(WellFormed({svg}), "");
  EXPECT_EQ(CopiedLines(Parse(svg)), (std::vector<std::string>{"A&B <C> \"D\" 'E']]>"}));
  EXPECT_EQ(svg.find('\x01'), std::string::npos);
  EXPECT_EQ(svg.find("\xc2\x85"), std::string::npos);
}

// ------------------------------------------------------------ linked fonts

// Linked: each face's source is the URL the settings give, its family the
// face's own name on every page; nothing embedded. A face the settings give
// no URL is embedded instead.
TEST(SvgWriter, LinkedFontsKeepTheirFamilyOnEveryPage) {
  const std::vector<rdx::Page> pages = scstest::SamplePages("report.scs");
  ASSERT_GE(pages.size(), 2u);
  std::set<std::string> asked;
  SvgSettings settings;
  settings.fonts = SvgSettings::Fonts::kLinked;
  settings.fontUrl = [&asked](const Face& face) {
    asked.insert(scsrender::SvgFontFamily(face));
    return "/fonts/" + scsrender::SvgFontFamily(face) + "?a=1&b=\"2\"";
  };
  std::map<int, std::string> files = Svgs(pages, settings);
  EXPECT_EQ(WellFormed({files[1], files[2]}), "");
  EXPECT_EQ(files[1].find("base64"), std::string::npos);
  const std::map<std::string, std::string> one = FontFaces(Parse(files[1]));
  const std::map<std::string, std::string> two = FontFaces(Parse(files[2]));
  ASSERT_EQ(one.size(), 2u) << "DejaVu Sans Mono and its bold";
  EXPECT_TRUE(one.count("scs-DejaVuSansMono") == 1 && one.count("scs-DejaVuSansMono-Bold") == 1);
  for (const auto& [family, src] : one) {
    EXPECT_EQ(src, "\"/fonts/" + family + "?a=1&b=\\\"2\\\"\"");
    EXPECT_EQ(two.count(family), 1u) << family;
    EXPECT_EQ(asked.count(family), 1u) << family;
  }

  settings.fontUrl = [](const Face& face) {
    const std::string family = scsrender::SvgFontFamily(face);
    return family.find("Bold") == std::string::npos ? "/fonts/" + family : std::string();
  };
  const std::map<std::string, std::string> mixed = FontFaces(Parse(Svg(pages[0], settings)));
  ASSERT_EQ(mixed.size(), 2u);
  for (const auto& [family, src] : mixed) {
    const bool bold = family.find("Bold") != std::string::npos;
    EXPECT_EQ(src.rfind("data:font/ttf;base64,", 0) == 0, bold)
        << family << " " << src.substr(0, 40);
  }
}

// Runs of a serif, an italic and an OCR-B font identifier: each line's
// family is its face's, and each face is served in its own type.
TEST(SvgWriter, FontIdentifiersTakeTheFamiliesOfTheirLooks) {
  rdx::Page page = Letter();
  const std::pair<int32_t, const char*> fonts[] = {
      {42, "scs-FreeMono"}, {43, "scs-FreeMonoOblique"}, {18, "scs-DejaVuSansMono-Oblique"},
      {19, "scs-OCRB"},     {416, "scs-DejaVuSansMono"}};
  int32_t b = 480;
  for (const auto& [font, family] : fonts) {
    Write(page, b, 0, U"LOOK 4711").font = font;
    b += 240;
  }
  SvgSettings settings;
  settings.fonts = SvgSettings::Fonts::kLinked;
  std::map<std::string, std::string> types;
  settings.fontUrl = [&types](const Face& face) {
    types[scsrender::SvgFontFamily(face)] = scsrender::FontMimeType(face);
    return "/font/" + scsrender::SvgFontFamily(face);
  };
  const std::string svg = Svg(page, settings);
  EXPECT_EQ(WellFormed({svg}), "");
  const Node root = Parse(svg);
  const std::vector<const Node*> texts = root.All("text");
  ASSERT_EQ(texts.size(), std::size(fonts));
  for (size_t k = 0; k < texts.size(); ++k) {
    const std::vector<const Node*> spans = texts[k]->All("tspan");
    const std::string family =
        texts[k]->Attribute("font-family").empty() && !spans.empty()
            ? spans[0]->Attribute("font-family")
            : texts[k]->Attribute("font-family");
    EXPECT_EQ(family, fonts[k].second) << "line " << k;
  }
  EXPECT_EQ(types, (std::map<std::string, std::string>{
                       {"scs-DejaVuSansMono", "font/ttf"},
                       {"scs-DejaVuSansMono-Oblique", "font/ttf"},
                       {"scs-FreeMono", "font/ttf"},
                       {"scs-FreeMonoOblique", "font/ttf"},
                       {"scs-OCRB", "font/otf"}}));
  EXPECT_EQ(CopiedLines(root), std::vector<std::string>(std::size(fonts), "LOOK 4711"));
}

// ------------------------------------------------------------ fonts

TEST(SvgFonts, FamilyNamesFromFileAndIndexAndTheirType) {
  Face face;
  face.file = "/fonts/dejavu/DejaVuSansMono-Bold.ttf";
  EXPECT_EQ(scsrender::SvgFontFamily(face), "scs-DejaVuSansMono-Bold");
  face.file = "/fonts/wqy micro+hei.ttc";
  face.index = 1;
  EXPECT_EQ(scsrender::SvgFontFamily(face), "scs-wqy_micro_hei-1");
  const Face* mono = scsrender::FontCache::Instance().Get(scsrender::Family::kMono, false);
  ASSERT_NE(mono, nullptr);
  EXPECT_STREQ(scsrender::FontMimeType(*mono), "font/ttf");
}

}  // namespace
