// The renderers, from page models built by hand: text layout, PDF through
// poppler-utils, PNG pixels, determinism and failing sinks (the SVG writer
// has svg_writer_test.cpp).
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/harness.h"
#include "tests/test_files.h"
#include "tests/test_fonts.h"
#include "viewer/docbuilder/page_model.h"
#include "viewer/render/bidi.h"
#include "viewer/render/font_cache.h"
#include "viewer/render/font_subset.h"
#include "viewer/render/glyph_layout.h"
#include "viewer/render/render.h"
#include "viewer/render/shaping.h"
#include "viewer/render/unicode_class.h"

// fontconfig leaks a little of the configuration it parses on first use
// (inside FcInitLoadConfigAndFonts); not ours to fix, so LeakSanitizer
// builds do not count it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using scstest::Utf8;

constexpr int32_t kLetterWidth = 12240;  // 8.5 in
constexpr int32_t kLetterDepth = 15840;  // 11 in

// A text run with its cells, before it goes into a page's buffers.
struct RunSketch : rdx::TextRun {
  std::vector<rdx::Cell> cells;
};
using Sketch = std::variant<RunSketch, rdx::Rect>;

void Add(rdx::Page& page, const Sketch& item) {
  if (const auto* run = std::get_if<RunSketch>(&item)) {
    std::string bytes;
    for (const rdx::Cell& cell : run->cells) bytes.append(cell.bytes, 'x');
    page.AddRun(*run, bytes, run->cells);
  } else {
    page.items.emplace_back(std::get<rdx::Rect>(item));
  }
}

// A run of one-byte cells at a fixed advance, as a fixed-pitch slot writes.
RunSketch Text(int32_t b, int32_t i, std::u32string_view text, int32_t advance = 144) {
  RunSketch run;
  run.b = b;
  run.i = i;
  run.slot = 9;
  run.height = 120;
  for (char32_t ch : text) run.cells.push_back({ch, advance, 1});
  run.width = advance * static_cast<int32_t>(text.size());
  run.pitch = advance;  // as the builder marks fixed-pitch single-byte runs
  return run;
}

// Double-byte cells: two bytes, two columns, twice the advance.
RunSketch DoubleByteRun(int32_t b, int32_t i, std::u32string_view text, int32_t pitch = 144) {
  RunSketch run = Text(b, i, text, 2 * pitch);
  run.doubleByte = true;
  run.pitch = 0;
  for (rdx::Cell& cell : run.cells) cell.bytes = 2;
  return run;
}

// Blanks of their own width, as a justified line's SVI gives them.
RunSketch JustifiedText(int32_t b, int32_t i, std::u32string_view text, int32_t blank) {
  RunSketch run = Text(b, i, text);
  run.pitch = 0;
  run.width = 0;
  for (rdx::Cell& cell : run.cells) {
    if (cell.ch == U' ') cell.advance = blank;
    run.width += cell.advance;
  }
  return run;
}

RunSketch Turned(RunSketch run, int32_t orientI, int32_t orientB) {
  run.orientI = orientI;
  run.orientB = orientB;
  return run;
}

rdx::Page LetterPage(const std::vector<Sketch>& items) {
  rdx::Page page;
  page.width = kLetterWidth;
  page.depth = kLetterDepth;
  for (const Sketch& item : items) Add(page, item);
  return page;
}

// ---------------------------------------------------------------- text

struct TextCase {
  const char* name;
  std::vector<Sketch> items;
  std::string expected;
};

// Two lines written turned by 90 degrees: in their own frame they read as
// upright lines do.
std::vector<Sketch> TurnedLines() {
  auto turned = [](int32_t line, int32_t column, std::u32string_view text) {
    return Turned(Text(line * 240, column * 144, text), 135, 0);
  };
  return {turned(1, 0, U"TURNED"), turned(2, 3, U"PAGE")};
}

// An upright page with a short run turned inside it: the turned run reads
// in its own frame, after the page's lines.
std::vector<Sketch> MixedFrames() {
  return {Text(240, 0, U"INVOICE"), Turned(Text(240, 0, U"SIDE"), 45, 90),
          Text(480, 0, U"TOTAL")};
}
const TextCase kTextCases[] = {
    {"ColumnsAt10Cpi",
     {Text(240, 0, U"NAME"), Text(240, 1440, U"QTY"), Text(480, 144, U"BOLTS"), Text(480, 1440, U"12")},
     "NAME      QTY\n BOLTS    12\n"},
    {"ColumnsAt15Cpi",
     {Text(240, 0, U"AB", 96), Text(240, 960, U"CD", 96), Text(480, 1440, U"EF", 96)},
     "AB        CD\n               EF\n"},
    {"BlankRowKept",
     {Text(240, 0, U"ONE"), Text(480, 0, U"TWO"), Text(960, 0, U"FOUR"), Text(1200, 0, U"FIVE")},
     "ONE\nTWO\n\nFOUR\nFIVE\n"},
    {"TopMarginAsBlankRows", {Text(720, 0, U"THIRD")}, "\n\nTHIRD\n"},
    {"DoubleByteCellTakesTwoColumns",
     {DoubleByteRun(240, 0, U"\u65e5\u672c"), Text(240, 720, U"X"), Text(480, 0, U"ABCDEF")},
     "\u65e5\u672c X\nABCDEF\n"},
    {"OverstrikeKeepsFirstCharacter",
     {Text(240, 0, U"AB D"), Text(240, 0, U"____"), Text(240, 576, U"E"), Text(240, 576, U"/")},
     "AB_DE\n"},
    {"RaisedRunStaysOnItsLine",
     {Text(240, 0, U"X"), Text(480, 0, U"E=MC"), Text(430, 576, U"2"), Text(530, 720, U"3")},
     "X\nE=MC23\n"},
    {"DenseRunKeepsEveryCharacter",
     {Text(240, 0, U"10 CPI TEXT"), Text(480, 0, U"15 CPI", 96), Text(480, 1440, U"Z")},
     "10 CPI TEXT\n15 CPI    Z\n"},
    {"TrailingBlanksAndControlsDropped", {Text(240, 0, U"AB\f\n   ")}, "AB\n"},
    {"RectanglesWriteNothing", {rdx::Rect{300, 0, 2880, 20}, Text(240, 0, U"RULE")}, "RULE\n"},
    {"TurnedPageReadsUpright", TurnedLines(), "TURNED\n   PAGE\n"},
    {"EachOrientationInItsOwnFrame", MixedFrames(), "INVOICE\nTOTAL\n\nSIDE\n"},
    {"WideBlanksOfAJustifiedLine", {JustifiedText(240, 0, U"A B C", 432), Text(480, 0, U"ABCDEFG")},
     "A   B   C\nABCDEFG\n"},
    {"EmptyPage", {}, ""},
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class RenderText : public ::testing::TestWithParam<TextCase> {};

TEST_P(RenderText, PageLayout) {
  EXPECT_EQ(scsrender::PageText(LetterPage(GetParam().items)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderText, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RenderText, FormFeedBetweenPagesNoneAfterLast) {
  std::string out;
  auto writer = scsrender::MakeTextWriter([&](const char* data, size_t n) {
    out.append(data, n);
    return true;
  });
  ASSERT_TRUE(writer->AddPage(LetterPage({Text(240, 0, U"ONE")})));
  ASSERT_TRUE(writer->AddPage(LetterPage({})));
  ASSERT_TRUE(writer->AddPage(LetterPage({Text(240, 0, U"THREE")})));
  ASSERT_TRUE(writer->Finish());
  EXPECT_EQ(out, "ONE\n\f\fTHREE\n");
  EXPECT_FALSE(writer->AddPage(LetterPage({})));
}

// ---------------------------------------------------------- helpers

std::string RenderPdf(const std::vector<rdx::Page>& pages) {
  std::string pdf;
  auto writer = scsrender::MakeCairoPdfWriter([&](const char* data, size_t n) {
    pdf.append(data, n);
    return true;
  });
  for (const rdx::Page& page : pages) EXPECT_TRUE(writer->AddPage(page)) << writer->error();
  EXPECT_TRUE(writer->Finish()) << writer->error();
  return pdf;
}

// Cells at the advances of the proportional face, as the builder measures
// slots 11 and 12.
RunSketch ProportionalText(int32_t b, int32_t i, std::u32string_view text) {
  const scsrender::Face* face = scsrender::FontCache::Instance().Get(scsrender::Family::kSans, false);
  RunSketch run = Text(b, i, text);
  run.proportional = true;
  run.pitch = 0;
  run.width = 0;
  for (rdx::Cell& cell : run.cells) {
    uint32_t glyph = 0;
    cell.advance = face != nullptr && face->Glyph(cell.ch, &glyph)
                       ? static_cast<int32_t>(face->Advance(glyph) * run.height * 2 + 0.5)
                       : 144;
    run.width += cell.advance;
  }
  return run;
}

// Arabic presentation forms of lam-alef folded back to their letters, as
// compatibility normalization does.
std::string FoldLamAlef(std::u32string_view text) {
  static constexpr char32_t kAlefs[] = {0x0622, 0x0623, 0x0625, 0x0627};
  std::u32string folded;
  for (char32_t c : text) {
    if (c >= 0xFEF5 && c <= 0xFEFC) {
      folded += U'\u0644';
      folded += kAlefs[(c - 0xFEF5) / 2];
    } else {
      folded += c;
    }
  }
  return Utf8(folded);
}

std::u32string Utf32(std::string_view utf8) {
  std::u32string out;
  for (size_t k = 0; k < utf8.size();) {
    unsigned char b = utf8[k];
    int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (int j = 1; j < n && k + j < utf8.size(); ++j) c = (c << 6) | (utf8[k + j] & 0x3F);
    out += c;
    k += n;
  }
  return out;
}

// One output per page from a per-page writer.
std::map<int, std::string> RenderPerPage(
    const std::vector<rdx::Page>& pages,
    std::unique_ptr<scsrender::PageWriter> (*make)(scsrender::PageSinkFactory)) {
  std::map<int, std::string> files;
  auto writer = make([&](int pageNumber) -> scsrender::ByteSink {
    return [&files, pageNumber](const char* data, size_t n) {
      files[pageNumber].append(data, n);
      return true;
    };
  });
  for (const rdx::Page& page : pages) EXPECT_TRUE(writer->AddPage(page)) << writer->error();
  EXPECT_TRUE(writer->Finish()) << writer->error();
  return files;
}

std::unique_ptr<scsrender::PageWriter> MakePng96(scsrender::PageSinkFactory sinks) {
  return scsrender::MakePngWriter(std::move(sinks), 96);
}

// Standard output of a poppler-utils tool run on a PDF (pdftotext writes
// to standard output). The file lives under the test's temporary folder
// with a name of this test and process, so parallel runs do not meet.
std::string Poppler(const std::string& tool, const std::string& pdf) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string path = ::testing::TempDir() + "render_" + test->name() + "_" +
                     std::to_string(getpid()) + ".pdf";
  std::replace(path.begin() + static_cast<long>(::testing::TempDir().size()), path.end(), '/', '_');
  std::ofstream(path, std::ios::binary) << pdf;
  std::string command = tool + " '" + path + "'";
  if (tool.starts_with("pdftotext")) command += " -";
  std::string out;
  if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  std::remove(path.c_str());
  return out;
}

std::vector<std::string> PdfLines(const std::string& pdf) {
  return scstest::LayoutLines(Poppler("pdftotext -layout", pdf));
}

using Image = scstest::RgbImage;
using scstest::DecodePng;

// ---------------------------------------------------------------- ink

// The ink of a glyph run in its text frame, from the glyphs' own outlines.
struct Ink {
  double i0 = 1e300, b0 = 1e300, i1 = -1e300, b1 = -1e300;
  bool empty() const { return i0 > i1; }
  void Add(const Ink& o) {
    i0 = std::min(i0, o.i0), b0 = std::min(b0, o.b0);
    i1 = std::max(i1, o.i1), b1 = std::max(b1, o.b1);
  }
};

Ink InkOf(const scsrender::PageLayout& layout, const scsrender::GlyphRun& r) {
  Ink ink;
  const double unit = r.size / r.face->unitsPerEm;
  for (const scsrender::PlacedGlyph& g : layout.Glyphs(r)) {
    hb_glyph_extents_t e{};
    if (!hb_font_get_glyph_extents(r.face->hb, g.id, &e) || e.width == 0 || e.height == 0)
      continue;
    const double left = r.i + g.x + e.x_bearing * unit * r.scaleX;
    const double top = r.b + g.y - e.y_bearing * unit;
    ink.Add({std::min(left, left + e.width * unit * r.scaleX), top,
             std::max(left, left + e.width * unit * r.scaleX), top - e.height * unit});
  }
  return ink;
}

// Rows of a double-byte invoice at a line distance closer than the slot's
// height: the single-byte digits beside the double-byte characters fit the
// row as those do, so no row's ink reaches into the next one.
struct InvoiceRowCase {
  const char* name;
  int32_t country;
  int32_t codePage;
  std::string row;  // "TOTAL 1200": double-byte between SO and SI, single-byte digits
  int32_t lineDistance;
};

const InvoiceRowCase kInvoiceRows[] = {
    {"Korean933", 82, 933, "\x0e\xd0\x73\x89\x81\x0f\x40\xf1\xf2\xf0\xf0", 180},
    {"Chinese935", 86, 935, "\x0e\x4d\xce\x4e\xc5\x0f\x40\xf1\xf2\xf0\xf0", 180},
    {"Taiwanese937", 88, 937, "\x0e\x4d\xd8\x53\xd3\x0f\x40\xf1\xf2\xf0\xf0", 180},
    // The double-byte default, 10.25 points.
    {"KoreanAtTheDefaultDistance", 82, 933, "\x0e\xd0\x73\x89\x81\x0f\x40\xf1\xf2\xf0\xf0", 205},
    // Digits alone on their rows, as an amount column written apart.
    {"DigitsAloneBetweenDoubleByteRows", 82, 933, "\x40\xf1\xf2\xf0\xf0", 180},
};

void PrintTo(const InvoiceRowCase& c, std::ostream* os) { *os << c.name; }

class RenderInvoiceRows : public ::testing::TestWithParam<InvoiceRowCase> {};

TEST_P(RenderInvoiceRows, DigitsStayInsideTheirRow) {
  const InvoiceRowCase& c = GetParam();
  const std::string doubleByteRow = "\x0e\xd0\x73\x89\x81\x0f";
  // The line distance, then 5 cpi (FW 288): slot 13, 14.4 points, the
  // double-byte slot height the single-byte font keeps.
  std::string scs = "\x2b\xd2\x04\x15";
  scs += static_cast<char>(c.lineDistance >> 8);
  scs += static_cast<char>(c.lineDistance & 0xff);
  scs += std::string("\x2b\xd1\x07\x05\x00\x0b\x01\x20\x00", 9);
  for (int k = 0; k < 4; ++k) scs += (k % 2 == 1 && c.row[0] == '\x40' ? doubleByteRow : c.row) + "\x15";
  scs += "\x0c";
  scstest::Harness h(scs, {.country = c.country, .codePage = c.codePage, .journal = false,
                           .log = false});
  h.ConvertAll();
  const auto& pages = h.doc().model().pages;
  ASSERT_EQ(pages.size(), 1u);
  scsrender::PageLayout layout;
  layout.Build(pages[0]);
  std::map<double, Ink> rows;  // by baseline
  std::map<double, Ink> digits;
  for (const scsrender::GlyphRun& r : layout.runs()) {
    const Ink ink = InkOf(layout, r);
    if (ink.empty()) continue;
    rows[r.b].Add(ink);
    if (layout.Text(r).find_first_of("0123456789") != std::string_view::npos) digits[r.b].Add(ink);
  }
  ASSERT_EQ(rows.size(), 4u);
  ASSERT_FALSE(digits.empty());
  double previous = -1;
  for (const auto& [b, ink] : rows) {
    if (previous >= 0) {
      EXPECT_NEAR(b - previous, c.lineDistance, 1);
      EXPECT_LE(rows[previous].b1, ink.b0) << "the row at " << previous << " reaches into the next";
    }
    previous = b;
  }
  for (const auto& [b, ink] : digits) {
    EXPECT_GT(ink.b0, b - c.lineDistance) << "digits at " << b << " reach above the row's top";
    EXPECT_LT(ink.b1, b + c.lineDistance / 2) << "digits at " << b;
    EXPECT_GT(ink.b1 - ink.b0, c.lineDistance / 2) << "digits at " << b << " drawn too small";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderInvoiceRows, ::testing::ValuesIn(kInvoiceRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Without double-byte text a page keeps its slots' sizes, however close its
// lines: only a double-byte document's font fits its line.
TEST(RenderInvoiceRows, SingleByteDocumentKeepsItsSizes) {
  RunSketch first = Text(240, 0, U"1200", 288), second = Text(420, 0, U"3400", 288);
  first.height = second.height = 144;
  scsrender::PageLayout layout;
  layout.Build(LetterPage({first, second}));
  ASSERT_EQ(layout.runs().size(), 2u);
  for (const scsrender::GlyphRun& r : layout.runs()) EXPECT_EQ(r.size, 288) << layout.Text(r);
}

// Ink at a page's edges: the drawn box holds every glyph's ink, grown by no
// more than lies past the sheet; blanks, and rules moved past an edge by
// less than the slack, grow nothing.
struct EdgeCase {
  const char* name;
  std::vector<Sketch> items;
  // Which edges the box grows past: left, top, right, bottom.
  bool left, top, right, bottom;
};

RunSketch Sized(RunSketch run, int32_t height) {
  run.height = height;
  return run;
}

const EdgeCase kEdgeCases[] = {
    // Baseline 120 twips from the top: the accents of 12-point capitals
    // reach about 100 twips above the sheet.
    {"AccentsOfTheFirstLineAboveTheTop", {Text(120, 2160, U"\u00c9\u00c0\u00d6 SEITE")},
     false, true, false, false},
    {"AccentsInsideTheTopMargin", {Text(300, 2160, U"\u00c9\u00c0\u00d6 SEITE")},
     false, false, false, false},
    // The last digit's cell starts 40 twips before the right edge.
    {"LastGlyphJustPastTheRightEdge",
     {Text(1440, 12240 - 13 * 144 - 40, U"\u03a3\u0395\u039b\u0399\u0394\u0391 1 \u0391\u03a0\u039f 2")},
     false, false, true, false},
    {"BlanksPastTheRightEdgeShowNothing", {Text(1440, 12240 - 2 * 144, U"X     ")},
     false, false, false, false},
    {"DescendersBelowTheBottom", {Text(15840 - 20, 1440, U"gjpqy")}, false, false, false, true},
    {"GlyphLeftOfTheSheet", {Text(1440, -60, U"WAGE")}, true, false, false, false},
    // A larger face reaches farther: 24 points at 200 twips from the top.
    {"LargeCapitalsAboveTheTop", {Sized(Text(200, 1440, U"\u00c5NGSTR\u00d6M", 288), 240)},
     false, true, false, false},
    // Upright capitals on a page written at 90 degrees: their tops point to
    // the sheet's right edge.
    {"TurnedLineAtTheTopOfItsFrame", {Turned(Text(120, 1440, U"\u00c9T\u00c9"), 135, 0)},
     false, false, true, false},
    {"RuleWithinTheSlackIsCut", {rdx::Rect{1440, 0, 12240 + 60, 20}}, false, false, false, false},
    {"RuleFarPastTheEdgeGrows", {rdx::Rect{1440, 0, 12240 + 600, 20}}, false, false, true, false},
    // Once the box grows, it holds everything: a rule within the slack too.
    {"RuleWithinTheSlackOnAGrownPage",
     {Text(120, 2160, U"\u00c9\u00c0\u00d6"), rdx::Rect{1440, 0, 12240 + 60, 20}},
     false, true, true, false},
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class RenderEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(RenderEdges, TheDrawnBoxHoldsTheInk) {
  const EdgeCase& c = GetParam();
  scsrender::PageLayout layout;
  const rdx::Page page = LetterPage(c.items);
  layout.Build(page);
  const scsrender::PageFrame& f = layout.frame();
  // The ink in sheet coordinates.
  Ink ink;
  for (const scsrender::GlyphRun& r : layout.runs()) {
    const Ink run = InkOf(layout, r);
    if (run.empty()) continue;
    const scsrender::Affine m = scsrender::TextToSheet(r.orientation, f);
    const double xs[] = {m.X(run.i0, run.b0), m.X(run.i1, run.b1)};
    const double ys[] = {m.Y(run.i0, run.b0), m.Y(run.i1, run.b1)};
    ink.Add({std::min(xs[0], xs[1]), std::min(ys[0], ys[1]), std::max(xs[0], xs[1]),
             std::max(ys[0], ys[1])});
  }
  // And the fills, which the box holds once it grows.
  Ink all = ink;
  for (const scsrender::DrawOp& op : layout.ops()) {
    if (op.kind != scsrender::DrawOp::kFill) continue;
    const scsrender::Box& box = layout.fill(op.index);
    const scsrender::Affine m = scsrender::TextToSheet(box.orientation, f);
    const double xs[] = {m.X(box.i, box.b), m.X(box.i + box.width, box.b + box.height)};
    const double ys[] = {m.Y(box.i, box.b), m.Y(box.i + box.width, box.b + box.height)};
    all.Add({std::min(xs[0], xs[1]), std::min(ys[0], ys[1]), std::max(xs[0], xs[1]),
             std::max(ys[0], ys[1])});
  }
  const bool grows = c.left || c.top || c.right || c.bottom;
  EXPECT_EQ(f.grown, grows);
  EXPECT_EQ(f.left < 0, c.left) << f.left;
  EXPECT_EQ(f.top < 0, c.top) << f.top;
  EXPECT_EQ(f.left + f.width > f.sheetWidth, c.right) << f.width;
  EXPECT_EQ(f.top + f.depth > f.sheetDepth, c.bottom) << f.depth;
  if (!ink.empty()) {
    EXPECT_GE(ink.i0, f.left);
    EXPECT_GE(ink.b0, f.top);
    EXPECT_LE(ink.i1, f.left + f.width);
    EXPECT_LE(ink.b1, f.top + f.depth);
  }
  // Grown by what lies past the edge, to the next twip, and no more.
  if (c.left) {
    EXPECT_LT(all.i0, f.left + 1);
  }
  if (c.top) {
    EXPECT_LT(all.b0, f.top + 1);
  }
  if (c.right) {
    EXPECT_GT(all.i1, f.left + f.width - 1);
  }
  if (c.bottom) {
    EXPECT_GT(all.b1, f.top + f.depth - 1);
  }
  EXPECT_EQ(scsrender::FrameOf(page).width, f.width);
  EXPECT_EQ(scsrender::FrameOf(page).depth, f.depth);
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderEdges, ::testing::ValuesIn(kEdgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- PDF

TEST(RenderPdf, PageCountAndSizesFromExtents) {
  rdx::Page landscape = LetterPage({Text(240, 0, U"WIDE")});
  std::swap(landscape.width, landscape.depth);
  std::string info = Poppler("pdfinfo -f 1 -l 2", RenderPdf({LetterPage({}), landscape}));
  auto field = [&](const std::string& name) {
    size_t at = info.find(name + ":");
    if (at == std::string::npos) return std::string();
    size_t value = info.find_first_not_of(' ', at + name.size() + 1);
    return info.substr(value, info.find('\n', value) - value);
  };
  EXPECT_EQ(field("Pages"), "2");
  EXPECT_EQ(field("Page    1 size").substr(0, 13), "612 x 792 pts");
  EXPECT_EQ(field("Page    2 size").substr(0, 13), "792 x 612 pts");
}

TEST(RenderPdf, TextComesBackLineByLine) {
  RunSketch bold = Text(960, 0, U"TOTAL DUE     99.50");
  bold.bold = true;
  RunSketch marked = Text(1200, 0, U"FOUND HERE");
  marked.highlighted = true;
  RunSketch proportional = ProportionalText(1440, 0, U"Proportional");
  rdx::Page page = LetterPage({Text(480, 0, U"INVOICE 4711"), Text(720, 0, U"QTY ITEM", 96),
                               Text(720, 1440, U"PRICE"), bold, marked, proportional,
                               rdx::Rect{1300, 0, 2880, 20}});
  page.originB = 720;
  page.originI = 360;
  EXPECT_EQ(PdfLines(RenderPdf({page})),
            (std::vector<std::string>{"INVOICE 4711", "QTY ITEM PRICE", "TOTAL DUE 99.50",
                                      "FOUND HERE", "Proportional"}));
}

// Each cell starts at its own position plus the medium origin: with the
// origin at 360 twips, a word at 1440 starts at 90 points.
TEST(RenderPdf, CellsLandOnTheirColumns) {
  rdx::Page page = LetterPage({Text(480, 0, U"AT0"), Text(480, 1440, U"AT1440"),
                               Text(720, 0, U"FIFTEEN CPI", 96)});
  page.originI = 360;
  std::string boxes = Poppler("pdftotext -bbox", RenderPdf({page}));
  auto edge = [&](const std::string& attribute, const std::string& word) {
    size_t at = boxes.find(">" + word + "</word>");
    size_t x = boxes.rfind(attribute + "=\"", at);
    if (at == std::string::npos || x == std::string::npos) return -1.0;
    return std::stod(boxes.substr(x + attribute.size() + 2));
  };
  EXPECT_NEAR(edge("xMin", "AT0"), 18.0, 0.05) << boxes;
  EXPECT_NEAR(edge("xMin", "AT1440"), 90.0, 0.05) << boxes;
  // At 15 cpi the glyphs are narrowed to the cell: "CPI" is cells 9 to 11.
  EXPECT_NEAR(edge("xMin", "CPI"), 18.0 + 8 * 96 / 20.0, 0.05) << boxes;
  EXPECT_NEAR(edge("xMax", "CPI"), 18.0 + 11 * 96 / 20.0, 0.05) << boxes;
}

// Rendered on either side of a change of the clock's second, so a date
// taken from the clock would show.
TEST(RenderPdf, SameInputSameBytes) {
  RunSketch marked = Text(480, 0, U"MARKED \u05e9\u05dc\u05d5\u05dd");
  marked.highlighted = true;
  std::vector<rdx::Page> pages = {LetterPage({Text(240, 0, U"PAGE ONE"), marked}),
                                  LetterPage({DoubleByteRun(240, 0, U"\u65e5\u672c")})};
  std::time_t started = std::time(nullptr);
  std::string first = RenderPdf(pages);
  ASSERT_GT(first.size(), 1000u);
  while (std::time(nullptr) == started) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(first == RenderPdf(pages));
}

// Each script comes back as its text in logical order, from its own face.
TEST(RenderPdf, CjkArabicAndHebrewExtract) {
  rdx::Page page = LetterPage({DoubleByteRun(480, 0, U"\u65e5\u672c"),
                               Text(720, 0, U"\u0633\u0644\u0627\u0645"),
                               Text(960, 0, U"\u05e9\u05dc\u05d5\u05dd 42")});
  page.textOrder = rdx::TextOrder::kLogical;
  std::string pdf = RenderPdf({page});
  std::vector<std::string> lines = PdfLines(pdf);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], Utf8(U"\u65e5\u672c"));
  // Joined Arabic extracts as its letters; lam-alef as its presentation
  // ligature, which folds back to lam, alef.
  EXPECT_EQ(FoldLamAlef(Utf32(lines[1])), Utf8(U"\u0633\u0644\u0627\u0645"));
  EXPECT_EQ(lines[2], Utf8(U"\u05e9\u05dc\u05d5\u05dd 42"));
  std::string fonts = Poppler("pdffonts", pdf);
  EXPECT_NE(fonts.find("WenQuanYiMicroHeiMono"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("FreeMono"), std::string::npos) << fonts;
}

// Faces are made once: many runs over several pages share one font subset
// per face (a face per run would list a font per run).
TEST(RenderPdf, OneFontPerFace) {
  std::vector<rdx::Page> pages;
  for (int p = 0; p < 3; ++p) {
    rdx::Page page = LetterPage({});
    for (int line = 1; line <= 5; ++line) {
      Add(page, Text(240 * line, 0, U"LINE"));
      RunSketch bold = Text(240 * line, 1440, U"BOLD");
      bold.bold = true;
      Add(page, bold);
    }
    pages.push_back(page);
  }
  std::string fonts = Poppler("pdffonts", RenderPdf(pages));
  auto count = [&](const std::string& name) {
    int n = 0;
    for (size_t at = 0; (at = fonts.find("+" + name + " ", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  EXPECT_EQ(count("DejaVuSansMono"), 1) << fonts;
  EXPECT_EQ(count("DejaVuSansMono-Bold"), 1) << fonts;
}

TEST(RenderPdf, NoPagesIsAnError) {
  auto writer = scsrender::MakeCairoPdfWriter([](const char*, size_t) { return true; });
  EXPECT_FALSE(writer->Finish());
  EXPECT_FALSE(writer->error().empty());
}

// ---------------------------------------------------------------- PNG
// A Greek invoice's first page: accents above the top, the last digit of
// its page count just past the right edge. Every writer draws the grown box,
// and the PNG shows the ink that lies past the sheet.
TEST(RenderEdges, EveryWriterDrawsTheGrownBox) {
  const rdx::Page page =
      LetterPage({Text(120, 2160, U"\u00c9\u00c0\u00d6 \u0388\u039d\u03a4\u03a5\u03a0\u039f"),
                  Text(1440, 12240 - 13 * 144 - 40,
                       U"\u03a3\u0395\u039b\u0399\u0394\u0391 1 \u0391\u03a0\u039f 2")});
  scsrender::PageLayout layout;
  layout.Build(page);
  const scsrender::PageFrame& f = layout.frame();
  ASSERT_TRUE(f.grown);
  ASSERT_LT(f.top, -30);
  ASSERT_GT(f.width, 12240 + 20);

  const Image image = DecodePng(RenderPerPage({page}, MakePng96)[1]);
  EXPECT_EQ(image.width, static_cast<int>(std::ceil(f.width / 15)));
  EXPECT_EQ(image.height, static_cast<int>(std::ceil(f.depth / 15)));
  auto inkIn = [&](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += Image::Green(image.At(x, y)) < 160;
    return n;
  };
  // Above the sheet's top (its first rows are the grown part), and right
  // of its right edge.
  const int sheetTop = static_cast<int>(-f.top / 15), sheetRight = 12240 / 15;
  EXPECT_GT(inkIn(0, 0, image.width, sheetTop), 0);
  EXPECT_GT(inkIn(sheetRight, 0, image.width, image.height), 0);

  std::string svg = RenderPerPage({page}, scsrender::MakeSvgWriter)[1];
  std::ostringstream size;
  size << "width=\"" << f.width / 20 << "pt\" height=\"" << f.depth / 20 << "pt\"";
  EXPECT_NE(svg.find(size.str()), std::string::npos) << svg.substr(0, 200);

  std::string pdf;
  auto writer = scsrender::MakePdfWriter([&](const char* data, size_t n) {
    pdf.append(data, n);
    return true;
  });
  ASSERT_TRUE(writer->AddPage(page) && writer->Finish()) << writer->error();
  std::ostringstream points;
  points << "Page    1 size:  " << f.width / 20 << " x " << f.depth / 20 << " pts";
  for (const std::string& info :
       {Poppler("pdfinfo -f 1 -l 1", pdf), Poppler("pdfinfo -f 1 -l 1", RenderPdf({page}))})
    EXPECT_NE(info.find(points.str()), std::string::npos) << info;
}


// 96 dpi: 15 twips a pixel. A rule, a highlighted run of blanks (the band
// and no ink) and the medium origin (720 down, 360 across).
TEST(RenderPng, RuleBlackHighlightYellowElsewhereWhite) {
  RunSketch marked = Text(2880, 1440, U"          ");
  marked.highlighted = true;
  rdx::Page page = LetterPage({rdx::Rect{1440, 1440, 2880, 60}, marked});
  page.originB = 720;
  page.originI = 360;
  std::map<int, std::string> files = RenderPerPage({page}, MakePng96);
  ASSERT_EQ(files.size(), 1u);
  Image image = DecodePng(files[1]);
  ASSERT_EQ(image.width, 816);
  ASSERT_EQ(image.height, 1056);

  uint32_t rule = image.At((1440 + 360 + 1440) / 15, (1440 + 720 + 30) / 15);
  EXPECT_EQ(rule, 0x000000u);
  uint32_t band = image.At((1440 + 360 + 720) / 15, (2880 + 720 - 60) / 15);
  EXPECT_GT(Image::Red(band), 230);
  EXPECT_GT(Image::Green(band), 230);
  EXPECT_LT(Image::Blue(band), 200);
  EXPECT_EQ(image.At((1440 + 1440) / 15, (1440 + 30) / 15), 0xFFFFFFu);  // where the rule would be without the origin
  EXPECT_EQ(image.At(700, 1000), 0xFFFFFFu);
}

// The file itself: signature, header, resolution (pixels a metre, both
// ways) and image data, each chunk with its checksum, the end last.
TEST(RenderPng, ChunksCarryTheResolutionAndTheirChecksums) {
  rdx::Page page = LetterPage({rdx::Rect{1440, 1440, 2880, 60}});
  const std::string png = RenderPerPage({page}, [](scsrender::PageSinkFactory sinks) {
    return scsrender::MakePngWriter(std::move(sinks), 150);
  })[1];
  ASSERT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
  auto word = [&](size_t at) {
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<uint8_t>(png[at + k]);
    return v;
  };
  std::vector<std::string> types;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t n = word(at);
    ASSERT_LE(at + 12 + n, png.size());
    types.push_back(png.substr(at + 4, 4));
    EXPECT_EQ(word(at + 8 + n), libdeflate_crc32(0, png.data() + at + 4, n + 4)) << types.back();
    if (types.back() == "IHDR") {
      EXPECT_EQ(word(at + 8), 8.5 * 150);
      EXPECT_EQ(word(at + 12), 11u * 150);
    }
    if (types.back() == "pHYs") {
      EXPECT_EQ(word(at + 8), 5906u);
      EXPECT_EQ(word(at + 12), 5906u);
      EXPECT_EQ(png[at + 16], 1);
    }
    at += 12 + n;
  }
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "pHYs", "IDAT", "IEND"}));
}

// An underscore is 2 twips thick, an eighth of a pixel at 96 dpi: it is
// drawn a pixel thick so that it does not fade out.
// A page too large at the resolution asked for: the error names the
// largest that works, and that one does. A long narrow page meets cairo's
// longest side before the pixel limit.
TEST(RenderPng, TheLargestResolutionOfferedWorks) {
  rdx::Page page = LetterPage({Text(240, 0, U"LONG")});
  page.width = 200 * 1440;
  page.depth = 1440;
  std::string error;
  auto convert = [&](int dpi) {
    auto writer = scsrender::MakePngWriter(
        [](int) -> scsrender::ByteSink { return [](const char*, size_t) { return true; }; }, dpi);
    const bool ok = writer->AddPage(page) && writer->Finish();
    error = writer->error();
    return ok;
  };
  ASSERT_FALSE(convert(300));
  const size_t at = error.find("; ");
  ASSERT_NE(at, std::string::npos) << error;
  EXPECT_NE(error.find(" dpi is the most it allows"), std::string::npos) << error;
  const int largest = std::atoi(error.c_str() + at + 2);
  EXPECT_EQ(largest, 32767 / 200) << error;
  EXPECT_TRUE(convert(largest)) << error;
  EXPECT_FALSE(convert(largest + 1));
}

TEST(RenderPng, ThinRuleStaysVisible) {
  rdx::Page page = LetterPage({rdx::Rect{1447, 1440, 2880, 2}});
  Image image = DecodePng(RenderPerPage({page}, MakePng96)[1]);
  int darkest = 255;
  for (int y = 1440 / 15 - 1; y <= 1450 / 15 + 1; ++y)
    darkest = std::min(darkest, static_cast<int>(Image::Green(image.At(2160 / 15, y))));
  EXPECT_LT(darkest, 64);
}

// A run of four 'X' at the middle of a 2-inch page, in each orientation:
// its ink lies along the inline direction from the start point, on the
// side the glyphs' tops point to, on a sheet 2 inches square. A small
// upright mark in the top-left corner keeps the page from being one turned
// page (which would be shown turned back).
struct OrientationCase {
  const char* name;
  int32_t orientI, orientB;
  int startX, startY;  // where the run begins on the sheet, twips
  int alongX, alongY;  // inline direction
  int upX, upY;        // where the glyph tops point
};

// The run is written at i 1440, b 1440; the medium origin adds 60 to both.
const OrientationCase kOrientations[] = {
    {"Normal", 0, 45, 1500, 1500, 1, 0, 0, -1},
    {"Turned90", 135, 0, 2880 - 1500, 1500, 0, 1, 1, 0},
    {"Turned180", 90, 135, 2880 - 1500, 2880 - 1500, -1, 0, 0, 1},
    {"Turned270", 45, 90, 1500, 2880 - 1500, 0, -1, -1, 0},
};

void PrintTo(const OrientationCase& c, std::ostream* os) { *os << c.name; }

class RenderPngOrientation : public ::testing::TestWithParam<OrientationCase> {};

TEST_P(RenderPngOrientation, InkFollowsTheInlineDirection) {
  const OrientationCase& c = GetParam();
  rdx::Page page;
  page.width = page.depth = 2880;
  page.originB = page.originI = 60;
  Add(page, Text(120, 0, U"."));
  Add(page, Turned(Text(1440, 1440, U"XXXX"), c.orientI, c.orientB));
  Image image = DecodePng(RenderPerPage({page}, MakePng96)[1]);
  ASSERT_EQ(image.width, 192);
  ASSERT_EQ(image.height, 192);
  int minX = image.width, minY = image.height, maxX = -1, maxY = -1;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (x < 24 && y < 24) continue;  // the mark
      if (Image::Green(image.At(x, y)) < 128) {
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
    }
  }
  ASSERT_GE(maxX, 0) << "no ink";
  // The four cells span 576 twips (38 pixels) along, a glyph about 12 across.
  int along = c.alongX != 0 ? maxX - minX : maxY - minY;
  int across = c.alongX != 0 ? maxY - minY : maxX - minX;
  EXPECT_GT(along, 30);
  EXPECT_LT(across, 16);
  double centreX = (minX + maxX) / 2.0 - c.startX / 15.0;
  double centreY = (minY + maxY) / 2.0 - c.startY / 15.0;
  // About 19 pixels along the line and 5 up from where it begins.
  EXPECT_NEAR(centreX * c.alongX + centreY * c.alongY, 19, 4)
      << "ink centred at " << centreX << "," << centreY;
  EXPECT_NEAR(centreX * c.upX + centreY * c.upY, 5, 3)
      << "ink centred at " << centreX << "," << centreY;
}

// A page written wholly in a turned orientation is shown turned back: its
// image is the upright page on the sheet turned the same way.
TEST_P(RenderPngOrientation, AWhollyTurnedPageIsShownUpright) {
  const OrientationCase& c = GetParam();
  auto page = [](int32_t width, int32_t depth, int32_t orientI, int32_t orientB) {
    rdx::Page p;
    p.width = width;
    p.depth = depth;
    p.originB = p.originI = 60;
    Add(p, Turned(Text(240, 0, U"PRICE LIST"), orientI, orientB));
    Add(p, Turned(Text(480, 144, U"BOLTS 12"), orientI, orientB));
    p.items.emplace_back(rdx::Rect{600, 0, 2880, 20, orientI, orientB});
    return p;
  };
  const bool sideways = c.alongY != 0;
  const rdx::Page turned = page(4320, 2880, c.orientI, c.orientB);
  const rdx::Page upright = sideways ? page(2880, 4320, 0, 45) : page(4320, 2880, 0, 45);
  const Image a = DecodePng(RenderPerPage({turned}, MakePng96)[1]);
  const Image b = DecodePng(RenderPerPage({upright}, MakePng96)[1]);
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  ASSERT_EQ(a.width, sideways ? 192 : 288);
  int differing = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) differing += a.At(x, y) != b.At(x, y);
  EXPECT_LT(differing, 40) << "of " << a.width * a.height << " pixels";
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderPngOrientation, ::testing::ValuesIn(kOrientations),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- errors

struct FailingSinkCase {
  const char* name;
  // Makes a writer whose every sink refuses the bytes.
  std::unique_ptr<scsrender::PageWriter> (*make)();
};

scsrender::ByteSink Refuse() {
  return [](const char*, size_t) { return false; };
}

const FailingSinkCase kFailingSinks[] = {
    {"Text", [] { return scsrender::MakeTextWriter(Refuse()); }},
    {"Pdf", [] { return scsrender::MakeCairoPdfWriter(Refuse()); }},
    {"Png", [] { return scsrender::MakePngWriter([](int) { return Refuse(); }, 96); }},
    {"Svg", [] { return scsrender::MakeSvgWriter([](int) { return Refuse(); }); }},
};

void PrintTo(const FailingSinkCase& c, std::ostream* os) { *os << c.name; }

class RenderFailingSink : public ::testing::TestWithParam<FailingSinkCase> {};

TEST_P(RenderFailingSink, AddPageOrFinishSaysSo) {
  auto writer = GetParam().make();
  bool ok = writer->AddPage(LetterPage({Text(240, 0, U"LOST")})) && writer->Finish();
  EXPECT_FALSE(ok);
  EXPECT_NE(writer->error().find("could not be written"), std::string::npos) << writer->error();
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderFailingSink, ::testing::ValuesIn(kFailingSinks),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- RTL

// Visual order of a line: Hebrew from the right, digits and Latin text
// left to right inside it.
TEST(RenderBidi, VisualRuns) {
  struct Case {
    std::u32string text;
    std::u32string visual;  // the characters left to right
  };
  const Case cases[] = {
      {U"\u05d0\u05d1\u05d2", U"\u05d2\u05d1\u05d0"},
      {U"\u05d0\u05d1 12 \u05d2", U"\u05d2 12 \u05d1\u05d0"},
      {U"\u05d0\u05d1 ABC", U"ABC \u05d1\u05d0"},
      {U"AB \u05d0\u05d1 CD", U"AB \u05d1\u05d0 CD"},
      {U"PLAIN 42", U"PLAIN 42"},
      // Brackets pair up and take the direction of what they enclose; shown
      // right to left they are mirrored.
      {U"\u05d0\u05d1 (12) \u05d2", U"\u05d2 (12) \u05d1\u05d0"},
      {U"\u05d0 (\u05d1\u05d2) 7", U"7 (\u05d2\u05d1) \u05d0"},
      {U"AB (\u05d0\u05d1) CD", U"AB (\u05d1\u05d0) CD"},
      // A number with its separators stays whole; Arabic digits too.
      {U"\u05e1\u05db\u05d5\u05dd 1,234.50", U"1,234.50 \u05dd\u05d5\u05db\u05e1"},
      {U"\u0639\u062f\u062f \u0661\u0662", U"\u0661\u0662 \u062f\u062f\u0639"},
      // An explicit embedding (its marks left out here): the Latin words in
      // it read left to right; without it the blank between them would be
      // right to left.
      {U"\u05d0 \u202aAB CD\u202c \u05d1", U"\u05d1 AB CD \u05d0"},
      {U"\u05d0 \u202bAB \u05d1\u202c \u05d2", U"\u05d2 \u05d1 AB \u05d0"},
      {U"", U""},
  };
  for (const Case& c : cases) {
    // The level runs, each in its own direction, make the visual order;
    // with brackets mirrored it is VisualOrder's.
    std::u32string visual;
    for (const scsrender::LevelRun& run : scsrender::VisualRuns(c.text)) {
      std::u32string part = c.text.substr(run.begin, run.end - run.begin);
      if (run.level % 2 == 1) {
        std::reverse(part.begin(), part.end());
        for (char32_t& ch : part) ch = ch == '(' ? ')' : ch == ')' ? '(' : ch;
      }
      visual += part;
    }
    auto unmarked = [](std::u32string t) {
      std::erase_if(t, [](char32_t ch) { return ch >= 0x202A && ch <= 0x202E; });
      return Utf8(t);
    };
    EXPECT_EQ(unmarked(visual), Utf8(c.visual)) << Utf8(c.text);
    EXPECT_EQ(unmarked(scsrender::VisualOrder(c.text)), Utf8(c.visual)) << Utf8(c.text);
  }
}

// The glyphs of a line from the left, as the characters they are drawn
// for: a face's own glyph of each character (marks and ligatures aside).
std::u32string DrawnLine(const rdx::Page& page) {
  scsrender::PageLayout layout;
  layout.Build(page);
  std::vector<std::pair<double, char32_t>> placed;
  for (const scsrender::GlyphRun& run : layout.runs()) {
    for (const scsrender::PlacedGlyph& g : layout.Glyphs(run)) {
      char32_t found = U'?';
      for (char32_t ch : std::u32string(U" ()0123456789ABCD\u05d0\u05d1\u05d2\u05d3\u05dd\u05d5\u05dc\u05e9")) {
        uint32_t id = 0;
        if (run.face->Glyph(ch, &id) && id == g.id) found = ch;
      }
      placed.emplace_back(run.i + g.x, found);
    }
  }
  std::stable_sort(placed.begin(), placed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::u32string line;
  for (const auto& [x, ch] : placed) line += ch;
  return line;
}

// What the drawing writers draw, from the left: text stored as printed in
// its stored order, each character in its own cell; text stored as read as
// FriBidi orders it, brackets mirrored by the shaping.
TEST(RenderBidi, GlyphsStandInTheOrderTheTextIsShown) {
  struct Case {
    rdx::TextOrder order;
    std::u32string stored;
    std::u32string drawn;
  };
  const Case cases[] = {
      {rdx::TextOrder::kVisual, U"\u05dd\u05d5\u05dc\u05e9 (12)", U"\u05dd\u05d5\u05dc\u05e9 (12)"},
      {rdx::TextOrder::kVisual, U"AB \u05d0\u05d1 11-12", U"AB \u05d0\u05d1 11-12"},
      {rdx::TextOrder::kLogical, U"\u05e9\u05dc\u05d5\u05dd (12)", U"(12) \u05dd\u05d5\u05dc\u05e9"},
      {rdx::TextOrder::kLogical, U"\u05d0 (\u05d1\u05d2) 7", U"7 (\u05d2\u05d1) \u05d0"},
      {rdx::TextOrder::kLogical, U"AB (\u05d0\u05d1) CD", U"AB (\u05d1\u05d0) CD"},
  };
  for (const Case& c : cases) {
    rdx::Page page = LetterPage({Text(480, 0, c.stored)});
    page.textOrder = c.order;
    std::u32string drawn = DrawnLine(page);
    // Blanks are drawn too; a hyphen is not among the characters told.
    for (char32_t& ch : drawn) ch = ch == U'?' ? U'-' : ch;
    EXPECT_EQ(Utf8(drawn), Utf8(c.drawn)) << Utf8(c.stored);
    if (c.order == rdx::TextOrder::kVisual) {
      // Each glyph at its own cell.
      scsrender::PageLayout layout;
      layout.Build(page);
      double cell = 0;
      for (const scsrender::GlyphRun& run : layout.runs())
        for (const scsrender::PlacedGlyph& g : layout.Glyphs(run)) {
          EXPECT_NEAR(g.x, cell, 1e-6) << Utf8(c.stored);
          cell += 144;
        }
    }
  }
}

// Stored as printed, an Arabic word is its last letter first: its letters
// are shaped as read, right to left, and fill the cells they were stored
// in; the number and the blank keep theirs.
TEST(RenderBidi, VisualArabicWordIsShapedInItsCells) {
  // "salam" stored as printed, then a blank and 42: meem alef lam seen.
  rdx::Page page = LetterPage({Text(480, 0, U"\u0645\u0627\u0644\u0633 42")});
  scsrender::PageLayout layout;
  layout.Build(page);
  ASSERT_EQ(layout.runs().size(), 2u);
  const scsrender::GlyphRun& word = layout.runs()[0];
  EXPECT_TRUE(word.rightToLeft);
  EXPECT_EQ(std::string(layout.Text(word)), Utf8(U"\u0633\ufefc\u0645")) << "read as salam";
  EXPECT_DOUBLE_EQ(word.wordStart, 0);
  EXPECT_DOUBLE_EQ(word.wordEnd, 4 * 144);
  const scsrender::ShapedText shaped = scsrender::Shape(*word.face, U"\u0633\u0644\u0627\u0645", true);
  const auto glyphs = layout.Glyphs(word);
  ASSERT_EQ(glyphs.size(), shaped.glyphs.size());
  for (size_t k = 0; k < glyphs.size(); ++k) EXPECT_EQ(glyphs[k].id, shaped.glyphs[k].id) << k;
  EXPECT_LT(glyphs.back().x, 4 * 144);
  const scsrender::GlyphRun& rest = layout.runs()[1];
  EXPECT_FALSE(rest.rightToLeft);
  EXPECT_EQ(std::string(layout.Text(rest)), " 42");
  const auto cells = layout.Glyphs(rest);
  ASSERT_EQ(cells.size(), 3u);
  for (size_t k = 0; k < cells.size(); ++k) EXPECT_DOUBLE_EQ(cells[k].x, (4.0 + k) * 144);
  // Stored as read, the same cells are one line reordered: the number
  // stands left of the word.
  page.textOrder = rdx::TextOrder::kLogical;
  layout.Build(page);
  ASSERT_FALSE(layout.runs().empty());
  EXPECT_EQ(std::string(layout.Text(layout.runs()[0])), "42");
}

// HarfBuzz joins Arabic: seen takes its initial form and lam-alef becomes
// one ligature, so four letters are three glyphs.
TEST(RenderShaping, ArabicLettersJoin) {
  const scsrender::Face* face = scsrender::FontCache::Instance().Get(scsrender::Family::kFreeMono, false);
  ASSERT_NE(face, nullptr);
  scsrender::ShapedText shaped = scsrender::Shape(*face, U"\u0633\u0644\u0627\u0645", true);
  ASSERT_EQ(shaped.glyphs.size(), 3u);
  uint32_t isolatedSeen = 0;
  ASSERT_TRUE(face->Glyph(0x0633, &isolatedSeen));
  EXPECT_NE(shaped.glyphs.back().id, isolatedSeen);  // seen is rightmost
  // The clusters cover the text, which names the ligature by its
  // presentation form: the final one, as seen joins it.
  size_t bytes = 0;
  for (const auto& cluster : shaped.clusters) bytes += cluster.bytes;
  EXPECT_EQ(bytes, shaped.utf8.size());
  EXPECT_EQ(shaped.utf8, Utf8(U"\u0633\ufefc\u0645"));
  EXPECT_EQ(scsrender::Shape(*face, U"\u0644\u0627", true).utf8, Utf8(U"\ufefb"));  // isolated
  EXPECT_TRUE(shaped.rightToLeft);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- fonts

TEST(RenderFonts, SubsetKeepsTheGlyphsAskedForAndTheirNumbers) {
  const scsrender::Face* face = scsrender::FontCache::Instance().Get(scsrender::Family::kMono, false);
  ASSERT_NE(face, nullptr);
  uint32_t a = 0, z = 0;
  ASSERT_TRUE(face->Glyph('A', &a));
  ASSERT_TRUE(face->Glyph('Z', &z));
  const uint32_t glyphs[] = {a, z};
  for (bool retain : {true, false}) {
    const std::string subset = scsrender::SubsetFont(*face, glyphs, retain);
    ASSERT_FALSE(subset.empty());
    EXPECT_LT(subset.size(), 40000u) << "a subset of two glyphs, not the whole face";
    hb_blob_t* blob = hb_blob_create(subset.data(), static_cast<unsigned>(subset.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* cut = hb_face_create(blob, 0);
    const unsigned count = hb_face_get_glyph_count(cut);
    if (retain)
      EXPECT_EQ(count, std::max(a, z) + 1) << "glyph numbers kept";
    else
      EXPECT_EQ(count, 3u) << "glyph 0 and the two asked for";
    hb_face_destroy(cut);
    hb_blob_destroy(blob);
    EXPECT_EQ(subset, scsrender::SubsetFont(*face, glyphs, retain)) << "the same bytes again";
  }
  EXPECT_FALSE(scsrender::HasCffOutlines(*face));
}

// ---------------------------------------------------------------- font looks

struct LookCase {
  const char* name;
  int32_t font;
  bool bold;  // an emphasized slot
  bool proportional;
  int32_t advance;  // of every cell, twips
  const char* face;
};

const LookCase kLookCases[] = {
    {"CourierStaysPlainMono", 416, false, false, 144, "DejaVu Sans Mono Book"},
    {"CourierEmphasizedIsBold", 420, true, false, 144, "DejaVu Sans Mono Bold"},
    {"UndeclaredIsPlainMono", 0, false, false, 144, "DejaVu Sans Mono Book"},
    {"LetterGothicStaysPlainMono", 87, false, false, 120, "DejaVu Sans Mono Book"},
    {"Serif10", 42, false, false, 144, "FreeMono Regular"},
    {"Serif10Emphasized", 42, true, false, 144, "FreeMono Bold"},
    {"Serif12", 70, false, false, 120, "FreeMono Regular"},
    {"Serif15", 229, false, false, 96, "FreeMono Regular"},
    {"PrestigePica10", 12, false, false, 144, "FreeMono Regular"},
    {"PrestigeElite12", 86, false, false, 120, "FreeMono Regular"},
    {"PrestigeEliteBoldInANormalSlot", 111, false, false, 120, "FreeMono Bold"},
    {"CourierItalic10", 18, false, false, 144, "DejaVu Sans Mono Oblique"},
    {"CourierItalic12Emphasized", 92, true, false, 120, "DejaVu Sans Mono Bold Oblique"},
    {"GothicItalic12", 68, false, false, 120, "DejaVu Sans Mono Oblique"},
    {"SerifItalic10", 43, false, false, 144, "FreeMono Oblique"},
    {"SerifItalic12", 71, false, false, 120, "FreeMono Oblique"},
    {"PrestigeEliteItalicEmphasized", 112, true, false, 120, "FreeMono Bold Oblique"},
    {"OcrB", 19, false, false, 144, "OCR B Regular"},
    {"OcrBEmphasizedHasNoBold", 19, true, false, 144, "OCR B Regular"},
    {"ProportionalSlotKeepsItsFace", 42, false, true, 0, "DejaVu Sans Book"},
};

void PrintTo(const LookCase& c, std::ostream* os) { *os << c.name << " (font " << c.font << ")"; }

class RenderLook : public ::testing::TestWithParam<LookCase> {};

// Each identifier's run is drawn with the face of its look, its glyphs on
// their cells and scaled to the cells' width.
TEST_P(RenderLook, FaceOfTheFontAndWidthsOfThePitch) {
  const LookCase& c = GetParam();
  RunSketch run = c.proportional ? ProportionalText(480, 0, U"Invoice 4711")
                                 : Text(480, 0, U"Invoice 4711", c.advance);
  run.font = c.font;
  run.bold = c.bold;
  scsrender::PageLayout layout;
  layout.Build(LetterPage({run}));
  ASSERT_EQ(layout.runs().size(), 1u);
  const scsrender::GlyphRun& r = layout.run(0);
  ASSERT_NE(r.face, nullptr);
  EXPECT_EQ(scstest::FaceName(r.face->hb), c.face);
  const auto glyphs = layout.Glyphs(r);
  ASSERT_EQ(glyphs.size(), run.cells.size());
  double x = 0;
  for (size_t k = 0; k < glyphs.size(); ++k) {
    EXPECT_DOUBLE_EQ(glyphs[k].x, x) << k;
    if (run.cells[k].ch != U' ') {
      EXPECT_NEAR(r.face->Advance(glyphs[k].id) * r.size * r.scaleX, run.cells[k].advance, 1.0)
          << k;
    }
    x += run.cells[k].advance;
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, RenderLook, ::testing::ValuesIn(kLookCases),
                         [](const auto& info) { return std::string(info.param.name); });

// OCR B has few accented letters: the others come from the plain
// fixed-pitch face, not from whatever font fontconfig would pick.
TEST(RenderLook, CharactersTheLookLacksComeFromThePlainMonoFace) {
  const scsrender::Face* ocr = scsrender::FontCache::Instance().Get(scsrender::Family::kOcrB, false);
  const scsrender::Face* mono = scsrender::FontCache::Instance().Get(scsrender::Family::kMono, false);
  ASSERT_NE(ocr, nullptr);
  ASSERT_NE(mono, nullptr);
  uint32_t glyph = 0;
  ASSERT_FALSE(ocr->Glyph(U'\u00e9', &glyph)) << "the case needs a character OCR B lacks";
  RunSketch run = Text(480, 0, U"CAF\u00c9 caf\u00e9");
  run.font = 19;
  scsrender::PageLayout layout;
  layout.Build(LetterPage({run}));
  std::vector<std::string> faces;
  for (const scsrender::GlyphRun& r : layout.runs())
    faces.push_back(scstest::FaceName(r.face->hb) + ":" + std::string(layout.Text(r)));
  EXPECT_EQ(faces, (std::vector<std::string>{
                       "OCR B Regular:CAF", "DejaVu Sans Mono Book:\u00c9",
                       "OCR B Regular: caf", "DejaVu Sans Mono Book:\u00e9"}));
}

// Dark pixels of a band of rows of page 1 drawn by pdftoppm at 72 dpi
// (rows are points).
int DarkPixelsInRows(const std::string& pdf, int top, int bottom) {
  const std::string pgm = Poppler("pdftoppm -r 72 -gray -f 1 -l 1", pdf);
  std::istringstream in(pgm);
  std::string magic;
  int width = 0, height = 0, maxValue = 0;
  in >> magic >> width >> height >> maxValue;
  in.get();
  const size_t at = static_cast<size_t>(in.tellg());
  if (magic != "P5" || width <= 0 || pgm.size() < at + static_cast<size_t>(width) * height)
    return -1;
  int dark = 0;
  for (int y = std::max(top, 0); y < std::min(bottom, height); ++y)
    for (int x = 0; x < width; ++x)
      dark += static_cast<unsigned char>(pgm[at + static_cast<size_t>(y) * width + x]) < 128;
  return dark;
}

// A document of a serif, an italic and an OCR-B font embeds those faces.
// Cairo's PDF fills OCR B's glyphs as paths (it cannot embed that font), so
// there its line shows but does not extract.
TEST(RenderLook, PdfEmbedsTheFacesOfTheLooks) {
  RunSketch serif = Text(480, 0, U"SERIF 10");
  serif.font = 42;
  RunSketch italic = Text(720, 0, U"SERIF ITALIC 10");
  italic.font = 43;
  RunSketch courierItalic = Text(960, 0, U"COURIER ITALIC 10");
  courierItalic.font = 18;
  RunSketch ocr = Text(1200, 0, U"OCR-B 10");
  ocr.font = 19;
  const std::vector<rdx::Page> pages = {LetterPage({serif, italic, courierItalic, ocr})};
  std::string own;
  auto writer = scsrender::MakePdfWriter([&](const char* data, size_t n) {
    own.append(data, n);
    return true;
  });
  for (const rdx::Page& page : pages) ASSERT_TRUE(writer->AddPage(page)) << writer->error();
  ASSERT_TRUE(writer->Finish()) << writer->error();
  const std::string cairo = RenderPdf(pages);
  const std::vector<std::string> threeLines = {"SERIF 10", "SERIF ITALIC 10", "COURIER ITALIC 10"};
  const std::string* const pdfs[] = {&own, &cairo};
  for (const std::string* pdf : pdfs) {
    const bool ours = pdf == &own;
    const std::string fonts = Poppler("pdffonts", *pdf);
    EXPECT_EQ(fonts.find("Error"), std::string::npos) << fonts;
    for (const char* name : {"+FreeMono ", "+FreeMonoOblique ", "+DejaVuSansMono-Oblique "})
      EXPECT_NE(fonts.find(name), std::string::npos) << name << "\n" << fonts;
    EXPECT_EQ(fonts.find("+DejaVuSansMono "), std::string::npos) << fonts;
    EXPECT_EQ(fonts.find("+OCRB-Regular ") != std::string::npos, ours) << fonts;
    std::vector<std::string> lines = threeLines;
    if (ours) lines.push_back("OCR-B 10");
    EXPECT_EQ(PdfLines(*pdf), lines) << (ours ? "own" : "cairo");
    // The OCR-B line from 1 to 8 twips above its baseline at 60 points.
    EXPECT_GT(DarkPixelsInRows(*pdf, 52, 60), 20) << (ours ? "own" : "cairo");
  }
  EXPECT_EQ(DarkPixelsInRows(RenderPdf({LetterPage({serif, italic, courierItalic})}), 52, 60), 0)
      << "the band holds nothing but the OCR-B line";
}

}  // namespace

namespace {

// The one UTF-8 encoder and decoder of the viewer (viewer/util/utf8.h):
// every character it reads, and where it goes on after a broken sequence.
struct Utf8Case {
  const char* name;
  std::string_view bytes;
  std::u32string chars;
};

const Utf8Case kUtf8Cases[] = {
    {"Ascii", "Ab", U"Ab"},
    {"TwoThreeFour", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"\u00E9\u20AC\U0001F600"},
    {"StrayContinuation", "\x80" "A", U"\uFFFDA"},
    {"BrokenBeforeAscii", "\xC3" "A", U"\uFFFDA"},
    {"BrokenThreeAfterTwo", "\xE2\x82" "A", U"\uFFFDA"},
    {"CutAtTheEnd", "A\xF0\x9F\x98", U"A\uFFFD"},
    {"LeadBeyondRange", "\xF5\x80\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"Surrogate", "\xED\xA0\x80" "A", U"\uFFFDA"},
};

TEST(Utf8, NextUtf8ReadsEachCharacterOnce) {
  for (const Utf8Case& c : kUtf8Cases) {
    std::u32string read;
    for (size_t at = 0; at < c.bytes.size();) {
      const size_t before = at;
      read += scsrender::NextUtf8(c.bytes, &at);
      ASSERT_GT(at, before) << c.name;
      ASSERT_LE(at, c.bytes.size()) << c.name;
    }
    EXPECT_EQ(read, c.chars) << c.name;
  }
}

TEST(Utf8, WhatIsWrittenReadsBack) {
  for (char32_t ch : {U'\0', U'A', U'\u00E9', U'\u07FF', U'\u0800', U'\uFFFD', U'\U00010000',
                      U'\U0010FFFF'}) {
    std::string out;
    scsrender::AppendUtf8(out, ch);
    char bytes[4];
    EXPECT_EQ(std::string(bytes, scsrender::PutUtf8(bytes, ch)), out);
    size_t at = 0;
    EXPECT_EQ(scsrender::NextUtf8(out, &at), ch);
    EXPECT_EQ(at, out.size());
  }
  // What no UTF-8 can carry is written as U+FFFD.
  for (char32_t ch : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}}) {
    std::string out;
    scsrender::AppendUtf8(out, ch);
    EXPECT_EQ(out, "\xEF\xBF\xBD");
  }
}

}  // namespace
