// Our own PDF writer against the tools that read PDF (qpdf, poppler-utils)
// and against the cairo engine: every sample document through the real
// filter, then the writer's own cases (scripts, turned and grown pages,
// determinism, errors).
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness.h"
#include "tests/test_files.h"
#include "viewer/docbuilder/iconv_util.h"
#include "viewer/docbuilder/page_model.h"
#include "viewer/render/bidi.h"
#include "viewer/render/font_cache.h"
#include "viewer/render/pdf_objects.h"
#include "viewer/render/render.h"

// fontconfig keeps what it parses on first use for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using scstest::Utf8;

// ---------------------------------------------------------------- helpers

// A file under the test's temporary folder, named for this test and
// process, so that parallel runs do not meet.
std::string TempPath(const std::string& what) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("pdfw_") + test->test_suite_name() + "_" + test->name() + "_" +
                     std::to_string(getpid()) + "_" + what;
  std::replace(name.begin(), name.end(), '/', '_');
  return ::testing::TempDir() + name;
}

// Standard output and error of a command, and its exit status.
std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int rc = pclose(pipe);
  if (status != nullptr) *status = rc;
  return out;
}

// A PDF held in a temporary file while tools read it.
class PdfFileOnDisk {
 public:
  PdfFileOnDisk(const std::string& bytes, const std::string& what) : path_(TempPath(what + ".pdf")) {
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~PdfFileOnDisk() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }
  std::string Tool(const std::string& tool, int* status = nullptr) const {
    return Shell(tool + " '" + path_ + "'" + (tool.starts_with("pdftotext") ? " -" : ""), status);
  }

 private:
  std::string path_;
};

using MakeWriter = std::unique_ptr<scsrender::PageWriter> (*)(scsrender::ByteSink,
                                                               const scsrender::PdfSettings&);

std::string WritePdf(const std::vector<rdx::Page>& pages, MakeWriter make = scsrender::MakePdfWriter,
                     const scsrender::PdfSettings& settings = {}) {
  std::string pdf;
  auto writer = make(
      [&](const char* data, size_t n) {
        pdf.append(data, n);
        return true;
      },
      settings);
  for (const rdx::Page& page : pages) EXPECT_TRUE(writer->AddPage(page)) << writer->error();
  EXPECT_TRUE(writer->Finish()) << writer->error();
  return pdf;
}

std::vector<std::string> PdfLines(const PdfFileOnDisk& pdf) {
  return scstest::LayoutLines(pdf.Tool("pdftotext -layout"));
}

// The words pdftotext finds, each with its page and the corner of its box.
struct PlacedWord {
  int page;
  std::string text;
  double x, y;
};

std::vector<PlacedWord> PdfWords(const PdfFileOnDisk& pdf) {
  const std::string xml = pdf.Tool("pdftotext -bbox");
  std::vector<PlacedWord> words;
  int page = 0;
  for (size_t at = 0; (at = xml.find('<', at)) != std::string::npos; ++at) {
    if (xml.compare(at, 6, "<page ") == 0) {
      ++page;
    } else if (xml.compare(at, 6, "<word ") == 0) {
      const size_t close = xml.find('>', at), end = xml.find("</word>", at);
      if (close == std::string::npos || end == std::string::npos) break;
      auto attribute = [&](const char* name) {
        const size_t a = xml.find(name, at);
        return a < close ? std::atof(xml.c_str() + a + std::strlen(name)) : -1.0;
      };
      words.push_back({page, xml.substr(close + 1, end - close - 1), attribute("xMin=\""),
                       attribute("yMin=\"")});
    }
  }
  return words;
}

// Words printed over other words at the same place: which of the two a
// text tool reads first turns on a hundredth of a point.
std::set<std::string> StruckOver(const std::vector<PlacedWord>& words) {
  std::set<std::string> struck;
  for (size_t a = 0; a < words.size(); ++a)
    for (size_t b = a + 1; b < words.size(); ++b)
      if (words[a].page == words[b].page && words[a].text != words[b].text &&
          std::abs(words[a].x - words[b].x) < 1 && std::abs(words[a].y - words[b].y) < 1) {
        struck.insert(words[a].text);
        struck.insert(words[b].text);
      }
  return struck;
}

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The lines without the words given.
std::vector<std::string> Without(const std::vector<std::string>& lines,
                                 const std::set<std::string>& words) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    std::string kept;
    for (const std::string& w : Split(line))
      if (!words.contains(w)) kept += (kept.empty() ? "" : " ") + w;
    if (!kept.empty()) out.push_back(kept);
  }
  return out;
}

std::vector<std::string> SortedWords(const std::vector<std::string>& lines) {
  std::vector<std::string> all;
  for (const std::string& line : lines)
    for (std::string& w : Split(line)) all.push_back(std::move(w));
  std::sort(all.begin(), all.end());
  return all;
}

using Image = scstest::RgbImage;
using scstest::DecodePng;

// The first page image of a binary PPM (P6, maxval 255), as pdftoppm writes.
Image ReadPpm(const std::string& bytes) {
  Image image;
  std::istringstream in(bytes);
  std::string magic;
  int maxval = 0;
  in >> magic >> image.width >> image.height >> maxval;
  in.get();
  if (magic != "P6" || maxval != 255 || image.width <= 0 || image.height <= 0) return {};
  image.rgb.resize(static_cast<size_t>(image.width) * image.height * 3);
  in.read(reinterpret_cast<char*>(image.rgb.data()), static_cast<std::streamsize>(image.rgb.size()));
  return image;
}

// Mean absolute difference of two images of one size, over every channel
// of the pixels of [x0, x1) x [y0, y1), 0 to 255; b is read dy rows lower.
double MeanDifference(const Image& a, const Image& b, int x0, int y0, int x1, int y1, int dy = 0) {
  double sum = 0;
  for (int y = y0; y < y1; ++y) {
    const int by = std::clamp(y + dy, 0, b.height - 1);
    for (int x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c)
        sum += std::abs(a.rgb[(static_cast<size_t>(y) * a.width + x) * 3 + c] -
                        b.rgb[(static_cast<size_t>(by) * b.width + x) * 3 + c]);
  }
  const double n = 3.0 * (x1 - x0) * (y1 - y0);
  return n > 0 ? sum / n : 0;
}

// The page's mean difference with b moved a pixel up, not at all or a
// pixel down, the least of the three: pdftoppm and cairo round a glyph's
// origin to a pixel each their own way, and a line often lands a pixel
// apart.
double PageDifference(const Image& a, const Image& b) {
  double least = 255;
  for (int dy : {-1, 0, 1})
    least = std::min(least, MeanDifference(a, b, 0, 0, a.width, a.height, dy));
  return least;
}

// The mean difference of the worst square of kTile pixels: a word missing
// or out of place shows there, however large the page.
constexpr int kTile = 32;
double WorstTileDifference(const Image& a, const Image& b) {
  double worst = 0;
  for (int y = 0; y < a.height; y += kTile)
    for (int x = 0; x < a.width; x += kTile)
      worst = std::max(worst, MeanDifference(a, b, x, y, std::min(x + kTile, a.width),
                                             std::min(y + kTile, a.height)));
  return worst;
}

// The difference as a picture: white where the images agree, darker the
// more they differ, red where only a has ink and blue where only b has.
void WriteDifference(const Image& a, const Image& b, const std::string& path) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, a.width, a.height);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < a.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < a.width; ++x) {
      const size_t k = (static_cast<size_t>(y) * a.width + x) * 3;
      const int inkA = 255 - (a.rgb[k] + a.rgb[k + 1] + a.rgb[k + 2]) / 3;
      const int inkB = 255 - (b.rgb[k] + b.rgb[k + 1] + b.rgb[k + 2]) / 3;
      const int d = std::abs(inkA - inkB);
      const uint32_t r = 255 - (inkB > inkA ? d : 0), bl = 255 - (inkA > inkB ? d : 0);
      const uint32_t g = 255 - d;
      row[x] = (r << 16) | (g << 8) | bl;
    }
  }
  cairo_surface_mark_dirty(surface);
  cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
}

// The cairo PNG writer's image of each page at 96 dpi.
std::vector<Image> CairoImages(const std::vector<rdx::Page>& pages) {
  std::map<int, std::string> files;
  auto writer = scsrender::MakePngWriter(
      [&files](int n) -> scsrender::ByteSink {
        return [&files, n](const char* data, size_t size) {
          files[n].append(data, size);
          return true;
        };
      },
      96);
  for (const rdx::Page& page : pages) EXPECT_TRUE(writer->AddPage(page)) << writer->error();
  EXPECT_TRUE(writer->Finish());
  std::vector<Image> images;
  for (const auto& [n, png] : files) images.push_back(DecodePng(png));
  return images;
}

// ---------------------------------------------------------------- samples

struct SampleCase {
  const char* name;
  const char* file;  // under SAMPLES_DIR
  int32_t codePage;
  int32_t country;
  // Its ideographs take a font of two-byte codes (Identity-H); every other
  // face one-byte codes, in simple TrueType fonts.
  bool twoByte = false;
};

const SampleCase kSamples[] = {
    {"Report", "report.scs", 37, 1},
    {"Japanese", "scripts/japanese.scs", 930, 81, true},
    {"Korean", "scripts/korean.scs", 833, 82, true},
    {"Chinese", "scripts/chinese.scs", 836, 86, true},
    {"Taiwanese", "scripts/taiwanese.scs", 37, 88, true},
    {"Greek", "scripts/greek.scs", 875, 1},
    {"Hebrew", "scripts/hebrew.scs", 424, 1},
    {"Arabic", "scripts/arabic.scs", 420, 1},
};

void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.name; }

std::vector<rdx::Page> SamplePages(const SampleCase& c) {
  scstest::Harness h(scstest::Slurp(std::string(SAMPLES_DIR) + "/" + c.file),
                     scstest::Options{.country = c.country, .codePage = c.codePage,
                                      .journal = false, .log = false});
  h.ConvertAll();
  return h.doc().model().pages;
}

// Against the cairo PNG of the page: cairo's own PDF, drawn by pdftoppm,
// differs from it by 4.3 on the report's pages (anti-aliasing, rules
// rounded to pixels differently), ours by 4.1; a page turned, scaled,
// shifted or without its text is far beyond 5.
constexpr double kMostPageDifference = 5;
// Against cairo's PDF drawn by the same pdftoppm, where only the placing
// of the glyphs can differ, square by square: 5.7 at worst on the report;
// a single glyph of it drawn as a blank makes 16.7.
constexpr double kMostTileDifference = 12;

// Rasterizes page n (1-based) of a PDF at 96 dpi with pdftoppm.
Image Rasterize(const PdfFileOnDisk& pdf, size_t n) {
  const std::string ppm = pdf.path() + "_page" + std::to_string(n);
  Shell("pdftoppm -r 96 -f " + std::to_string(n) + " -l " + std::to_string(n) + " -singlefile '" +
        pdf.path() + "' '" + ppm + "'");
  Image image = ReadPpm(scstest::Slurp(ppm + ".ppm"));
  std::remove((ppm + ".ppm").c_str());
  return image;
}

class PdfSamples : public ::testing::TestWithParam<SampleCase> {};

TEST_P(PdfSamples, ValidEmbeddedSameTextAndLooks) {
  const std::vector<rdx::Page> pages = SamplePages(GetParam());
  ASSERT_FALSE(pages.empty());
  const PdfFileOnDisk own(WritePdf(pages), "own");
  const PdfFileOnDisk cairo(WritePdf(pages, scsrender::MakeCairoPdfWriter), "cairo");

  int status = -1;
  const std::string check = own.Tool("qpdf --check", &status);
  EXPECT_EQ(status, 0) << check;
  EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
  EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;

  // Below pdffonts' two heading lines, each font: a subset's tagged name,
  // a simple TrueType font or a CID one with Identity-H, and emb, sub and
  // uni all "yes".
  std::istringstream fonts(own.Tool("pdffonts"));
  std::string line;
  int simple = 0, cid = 0;
  for (int k = 0; std::getline(fonts, line); ++k) {
    if (k < 2) continue;
    EXPECT_EQ(line.find('+'), 6u) << line;
    const size_t type = line.find_first_not_of(' ', line.find(' '));
    if (line.compare(type, 4, "CID ") == 0) {
      ++cid;
      EXPECT_NE(line.find("Identity-H       yes yes yes"), std::string::npos) << line;
    } else {
      ++simple;
      EXPECT_EQ(line.compare(type, 9, "TrueType "), 0) << line;
      EXPECT_NE(line.find(" yes yes yes "), std::string::npos) << line;
    }
  }
  EXPECT_GT(simple, 0);
  EXPECT_EQ(cid > 0, GetParam().twoByte) << cid << " CID fonts";

  // The same lines, but for words struck over others, which must be there.
  const std::vector<std::string> ownLines = PdfLines(own), cairoLines = PdfLines(cairo);
  const std::set<std::string> struck = StruckOver(PdfWords(own));
  EXPECT_EQ(Without(ownLines, struck), Without(cairoLines, struck));
  EXPECT_EQ(SortedWords(ownLines), SortedWords(cairoLines));

  const std::vector<Image> expected = CairoImages(pages);
  ASSERT_EQ(expected.size(), pages.size());
  for (size_t n = 1; n <= pages.size(); ++n) {
    const Image image = Rasterize(own, n);
    const Image& png = expected[n - 1];
    ASSERT_EQ(image.width, png.width) << "page " << n;
    ASSERT_EQ(image.height, png.height) << "page " << n;
    const Image theirs = Rasterize(cairo, n);
    ASSERT_EQ(theirs.width, image.width) << "page " << n;
    const double page = PageDifference(image, png), tile = WorstTileDifference(image, theirs);
    if (page >= kMostPageDifference || tile >= kMostTileDifference) {
      const std::string path = TempPath("page" + std::to_string(n) + "_difference.png");
      WriteDifference(image, page >= kMostPageDifference ? png : theirs, path);
      ADD_FAILURE() << "page " << n << " differs from cairo's image by " << page
                    << " on average and from cairo's PDF by " << tile
                    << " in its worst square; red: only ours has ink, blue: only cairo's: " << path;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, PdfSamples, ::testing::ValuesIn(kSamples),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------- many glyphs

// A double-byte document of `count` distinct ideographs of a mixed code
// page, 30 a line wrapped in SO/SI, 50 lines a page, and the characters
// the code page gives back for them, in order: those beyond the Basic
// Multilingual Plane first (1399 has some), then the unified ideographs.
struct Ideographs {
  std::string scs;
  std::u32string text;
};

Ideographs DistinctIdeographs(const char* charset, size_t count) {
  constexpr size_t kPerLine = 30, kLinesPerPage = 50;
  rdx::Converter toEbcdic(charset, "UTF-32LE"), fromEbcdic("UTF-32LE", charset);
  EXPECT_TRUE(toEbcdic.ok() && fromEbcdic.ok()) << charset;
  Ideographs doc;
  std::string line;
  const std::pair<char32_t, char32_t> kRanges[] = {{0x20000, 0x2FA20}, {0x4E00, 0xA000}};
  for (const auto& [first, end] : kRanges) {
    for (char32_t ch = first; ch < end && doc.text.size() < count; ++ch) {
      uint8_t e[8];
      if (rdx::EncodeOne(toEbcdic, ch, e, sizeof e) != 4 || e[0] != 0x0E || e[3] != 0x0F) continue;
      const char32_t back = rdx::DecodeOne(fromEbcdic, e, 4);
      if (back == rdx::kNoChar) continue;
      doc.text += back;
      line.append(reinterpret_cast<const char*>(e + 1), 2);
      if (line.size() == 2 * kPerLine || doc.text.size() == count) {
        doc.scs += "\x0E" + line + "\x0F\x15";  // SO, the pairs, SI, NL
        line.clear();
        if (doc.text.size() % (kPerLine * kLinesPerPage) == 0) doc.scs += '\x0C';  // FF
      }
    }
  }
  if (doc.scs.back() != '\x0C') doc.scs += '\x0C';
  return doc;
}

struct ManyGlyphsCase {
  const char* name;
  const char* charset;
  int32_t codePage, country;
  size_t leastShown;  // distinct characters the pages show, not blanks
};

// 1399's codes past 930's, its extensions, show as blanks (a code the
// table does not know).
const ManyGlyphsCase kManyGlyphs[] = {
    {"Japanese", "IBM930", 930, 81, 2900},
    {"JapaneseLatinWithExtensions", "IBM1399", 1399, 81, 1500},
    {"Korean", "IBM933", 933, 82, 2800},
    {"SimplifiedChinese", "IBM935", 935, 86, 2900},
    {"TraditionalChinese", "IBM937", 937, 88, 2900},
};

void PrintTo(const ManyGlyphsCase& c, std::ostream* os) { *os << c.name; }

class PdfManyGlyphs : public ::testing::TestWithParam<ManyGlyphsCase> {};

// A document may use any number of glyphs: 3000 distinct ideographs (the
// font once could not be subset from some 900 on) make a valid file that
// gives every character back and draws each as cairo does.
TEST_P(PdfManyGlyphs, ThousandsOfDistinctCharactersEmbedAndExtract) {
  const ManyGlyphsCase& c = GetParam();
  const Ideographs doc = DistinctIdeographs(c.charset, 3000);
  ASSERT_EQ(doc.text.size(), 3000u);
  ASSERT_GT(std::set<char32_t>(doc.text.begin(), doc.text.end()).size(), 2900u);
  scstest::Harness h(doc.scs, scstest::Options{.country = c.country, .codePage = c.codePage,
                                               .journal = false, .log = false});
  h.ConvertAll();
  const std::vector<rdx::Page>& pages = h.doc().model().pages;
  ASSERT_EQ(pages.size(), 2u);
  const PdfFileOnDisk pdf(WritePdf(pages), "many");

  int status = -1;
  const std::string check = pdf.Tool("qpdf --check", &status);
  EXPECT_EQ(status, 0) << check;
  EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
  // Every character of the pages but blanks, as the page model holds them
  // (a code the code page's table does not know is an ideographic space).
  std::u32string held;
  for (const rdx::Page& page : pages)
    for (const rdx::Cell& cell : page.cells)
      if (cell.ch != U' ' && cell.ch != U'\u3000') held += cell.ch;
  EXPECT_GT(std::set<char32_t>(held.begin(), held.end()).size(), c.leastShown);
  // In the lines' order: with blanks between them, pdftotext's reading
  // order takes some characters as columns of their own (in cairo's PDF
  // too).
  std::string text = pdf.Tool("pdftotext -layout");
  for (size_t at; (at = text.find(Utf8(U"\u3000"))) != std::string::npos;) text.erase(at, 3);
  std::erase_if(text, [](char ch) { return ch == ' ' || ch == '\n' || ch == '\f'; });
  EXPECT_TRUE(text == Utf8(held)) << "pdftotext gives back " << text.size() << " bytes of "
                                  << Utf8(held).size();

  // Drawn as cairo's PDF of the pages is, square by square.
  const PdfFileOnDisk cairo(WritePdf(pages, scsrender::MakeCairoPdfWriter), "cairo");
  for (size_t n = 1; n <= pages.size(); ++n) {
    const Image image = Rasterize(pdf, n), theirs = Rasterize(cairo, n);
    ASSERT_EQ(image.width, theirs.width) << "page " << n;
    ASSERT_EQ(image.height, theirs.height) << "page " << n;
    EXPECT_LT(WorstTileDifference(image, theirs), kMostTileDifference) << "page " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PdfManyGlyphs, ::testing::ValuesIn(kManyGlyphs),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------- pages by hand

constexpr int32_t kLetterWidth = 12240;  // 8.5 in
constexpr int32_t kLetterDepth = 15840;  // 11 in

// A run of cells at a fixed advance, as a fixed-pitch slot writes; two
// bytes a cell and twice the advance for double-byte text.
rdx::TextRun AddText(rdx::Page& page, int32_t b, int32_t i, std::u32string_view text,
                     bool doubleByte = false, int32_t orientI = 0, int32_t orientB = 45) {
  rdx::TextRun run;
  run.b = b;
  run.i = i;
  run.slot = 9;
  run.height = 120;
  run.doubleByte = doubleByte;
  run.orientI = orientI;
  run.orientB = orientB;
  std::vector<rdx::Cell> cells;
  for (char32_t ch : text) cells.push_back({ch, doubleByte ? 288 : 144, static_cast<uint8_t>(doubleByte ? 2 : 1)});
  run.width = static_cast<int32_t>(cells.size()) * (doubleByte ? 288 : 144);
  return page.AddRun(run, std::string(cells.size() * (doubleByte ? 2 : 1), 'x'), cells);
}

rdx::Page LetterPage() {
  rdx::Page page;
  page.width = kLetterWidth;
  page.depth = kLetterDepth;
  return page;
}

// A field of pdfinfo's report ("Page    1 size"), blanks after the colon
// dropped.
std::string InfoField(const std::string& info, const std::string& name) {
  const size_t at = info.find(name + ":");
  if (at == std::string::npos) return {};
  const size_t value = info.find_first_not_of(' ', at + name.size() + 1);
  return info.substr(value, info.find('\n', value) - value);
}

// The lines pdftotext gives, its embedding marks kept.
std::vector<std::string> MarkedLines(const PdfFileOnDisk& pdf) {
  std::vector<std::string> lines;
  std::istringstream in(pdf.Tool("pdftotext"));
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line != "\f") lines.push_back(line);
  return lines;
}

// A line pdftotext reads (as read, with its embedding marks), shown by
// FriBidi as it stands on the page, lam-alef ligatures as their letters,
// the marks left out: the stored line of text stored as printed.
std::u32string FoldLamAlef(const std::string& read) {
  static constexpr char32_t kAlefs[] = {0x0622, 0x0623, 0x0625, 0x0627};
  std::u32string letters;
  for (char32_t c : scstest::Utf32(read)) {
    if (c >= 0xFEF5 && c <= 0xFEFC) {
      letters += U'\u0644';
      letters += kAlefs[(c - 0xFEF5) / 2];
    } else {
      letters += c;
    }
  }
  return letters;
}

std::string AsPrinted(const std::string& read) {
  const std::u32string letters = FoldLamAlef(read);
  std::u32string shown;
  for (char32_t c : scsrender::VisualOrder(letters))
    if (!(c >= 0x202A && c <= 0x202E) && c != 0x200E && c != 0x200F) shown += c;
  return Utf8(shown);
}

// Each script as its text in logical order: the CJK line, Arabic joined
// (lam-alef named by its presentation ligature, as the layout names it),
// Hebrew with its digits. pdftotext reads right-to-left text from the
// right and gives a line as read: text stored as read gives itself back;
// text stored as printed (the visual form of the same words) gives the
// same line, and FriBidi's display of that is the stored line again, as
// the plain text has it. Stored as printed, the glyphs stand in the stored
// order: in the content stream, which pdftotext -raw follows word by word,
// the Hebrew word comes before the number.
TEST(PdfWriter, CjkArabicAndHebrewExtract) {
  struct Case {
    rdx::TextOrder order;
    std::u32string arabic, hebrew;  // as stored
    const char* raw;                // the Hebrew line's words in the content stream
  };
  const Case cases[] = {
      {rdx::TextOrder::kLogical, U"\u0633\u0644\u0627\u0645", U"\u05e9\u05dc\u05d5\u05dd 42",
       "42 \u202b\u05e9\u05dc\u05d5\u05dd\u202c"},
      {rdx::TextOrder::kVisual, U"\u0645\u0627\u0644\u0633", U"42 \u05dd\u05d5\u05dc\u05e9",
       "42 \u202b\u05e9\u05dc\u05d5\u05dd\u202c"},
      {rdx::TextOrder::kVisual, U"\u0645\u0627\u0644\u0633", U"\u05dd\u05d5\u05dc\u05e9 42",
       "\u202b\u05e9\u05dc\u05d5\u05dd\u202c 42"},
  };
  for (const Case& c : cases) {
    rdx::Page page = LetterPage();
    page.textOrder = c.order;
    AddText(page, 480, 0, U"\u65e5\u672c", /*doubleByte=*/true);
    AddText(page, 720, 0, c.arabic);
    AddText(page, 960, 0, c.hebrew);
    const PdfFileOnDisk pdf(WritePdf({page}), "scripts");
    const std::string hebrew = Utf8(c.hebrew);
    const bool visual = c.order == rdx::TextOrder::kVisual;
    if (hebrew.starts_with("42")) {
      EXPECT_EQ(PdfLines(pdf), (std::vector<std::string>{Utf8(U"\u65e5\u672c"),
                                                         Utf8(U"\u0633\ufefc\u0645"),
                                                         Utf8(U"\u05e9\u05dc\u05d5\u05dd 42")}))
          << hebrew;
    }
    const std::vector<std::string> marked = MarkedLines(pdf);
    ASSERT_EQ(marked.size(), 3u) << hebrew;
    const std::string text = scsrender::PageText(page);
    const std::vector<std::string> plain = scstest::LayoutLines(text);
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(plain[1], Utf8(c.arabic));
    EXPECT_EQ(plain[2], hebrew);
    for (size_t k = 1; k < 3; ++k) {
      const std::string read = scstest::LayoutLines(marked[k]).at(0);
      EXPECT_EQ(visual ? AsPrinted(marked[k]) : Utf8(FoldLamAlef(read)), plain[k])
          << hebrew << " line " << k;
    }
    std::istringstream rawText(pdf.Tool("pdftotext -raw"));
    std::vector<std::string> rawLines;
    for (std::string line; std::getline(rawText, line);) rawLines.push_back(line);
    ASSERT_GE(rawLines.size(), 3u);
    EXPECT_EQ(rawLines[2], c.raw) << hebrew;
  }
}

// ------------------------------------------------------- double-byte cells

// Double-byte glyphs kept to their shape, centred in cells of another
// advance than their own (on lines nearer than the font's size, as 10 cpi
// Japanese prints): each run of cells reads as one word, plain and laid
// out, and is drawn as cairo draws it. A glyph used in cells of two widths
// has a font dictionary for each over the one embedded program.
struct CellRowsCase {
  const char* name;
  const char* file;  // a sample under SAMPLES_DIR (its words are its plain text's), or
  int32_t codePage, country;
  // rows of double-byte cells of these advances, kRowPitch apart
  std::vector<std::pair<int32_t, std::u32string>> rows;
  int fonts;     // font dictionaries (Type0 and simple TrueType)
  int programs;  // embedded font programs
};

// Nearer than the 12 points (240 twips) the rows are declared in: their
// glyphs are drawn at 10 points.
constexpr int32_t kRowPitch = 200;

const CellRowsCase kCellRows[] = {
    {"TenPitchRows", nullptr, 0, 0,
     {{288, U"\u682a\u5f0f\u4f1a\u793e"}, {288, U"\u6771\u4eac\u5546\u4e8b"}}, 1, 1},
    // Narrower than the glyphs: they overlap a little, in order still.
    {"FifteenPitchRows", nullptr, 0, 0,
     {{192, U"\u682a\u5f0f\u4f1a\u793e"}, {192, U"\u6771\u4eac\u5546\u4e8b"}}, 1, 1},
    {"SameGlyphsInCellsOfTwoWidths", nullptr, 0, 0,
     {{288, U"\u682a\u5f0f\u4f1a\u793e"}, {240, U"\u4f1a\u793e\u682a\u5f0f"},
      {288, U"\u5f0f\u793e"}},
     2, 1},
    {"WithIdeographicBlanks", nullptr, 0, 0,
     {{288, U"\u682a\u5f0f\u4f1a\u793e\u3000\u3000\u6771\u4eac"}, {288, U"\u5fa1\u4e2d"}},
     1, 1},
    // Single-byte blanks and digits between the words, in their own font.
    {"InvoiceSample", "invoice-ja.scs", 930, 81, {}, 3, 2},
};

void PrintTo(const CellRowsCase& c, std::ostream* os) { *os << c.name; }

class PdfCellRows : public ::testing::TestWithParam<CellRowsCase> {};

// The same glyphs at the same places: pdftoppm draws such rows of ours and
// of cairo's PDF alike, square by square (0 in every case here).
constexpr double kSameDrawing = 1;

// The occurrences of s in text.
int Occurrences(const std::string& text, std::string_view s) {
  int n = 0;
  for (size_t at = 0; (at = text.find(s, at)) != std::string::npos; at += s.size()) ++n;
  return n;
}

// The words of each line (blanks of any width apart), lines without any
// left out.
std::vector<std::vector<std::string>> LineWords(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    for (size_t at; (at = line.find(Utf8(U"\u3000"))) != std::string::npos;)
      line.replace(at, 3, " ");
    std::erase(line, '\f');
    if (std::vector<std::string> words = Split(line); !words.empty()) lines.push_back(words);
  }
  return lines;
}

TEST_P(PdfCellRows, EachRunOfCellsIsOneWordDrawnAsCairoDraws) {
  const CellRowsCase& c = GetParam();
  std::vector<rdx::Page> pages;
  std::string expected;  // a line a row
  if (c.file != nullptr) {
    pages = SamplePages({c.name, c.file, c.codePage, c.country});
    for (const rdx::Page& page : pages) expected += scsrender::PageText(page);
  } else {
    rdx::Page page = LetterPage();
    int32_t b = 480;
    for (const auto& [advance, text] : c.rows) {
      rdx::TextRun run;
      run.b = b;
      run.slot = 9;
      run.height = 120;
      run.doubleByte = true;
      std::vector<rdx::Cell> cells;
      for (char32_t ch : text) cells.push_back({ch, advance, 2});
      run.width = advance * static_cast<int32_t>(cells.size());
      page.AddRun(run, std::string(2 * cells.size(), 'x'), cells);
      expected += Utf8(text) + "\n";
      b += kRowPitch;
    }
    pages.push_back(std::move(page));
  }
  ASSERT_FALSE(pages.empty());
  const PdfFileOnDisk pdf(WritePdf(pages), "own");

  int status = -1;
  const std::string check = pdf.Tool("qpdf --check", &status);
  EXPECT_EQ(status, 0) << check;
  EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;

  // Laid out, the lines' words; plain, pdftotext reads a wide gap as a
  // column's edge and the words come in another order.
  const auto lines = LineWords(expected);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(LineWords(pdf.Tool("pdftotext -layout")), lines);
  auto sorted = [](const std::vector<std::vector<std::string>>& of) {
    std::vector<std::string> all;
    for (const auto& line : of) all.insert(all.end(), line.begin(), line.end());
    std::sort(all.begin(), all.end());
    return all;
  };
  EXPECT_EQ(sorted(LineWords(pdf.Tool("pdftotext"))), sorted(lines));

  const std::string plain = pdf.path() + "_plain.pdf";
  Shell("qpdf --qdf --object-streams=disable '" + pdf.path() + "' '" + plain + "'");
  const std::string objects = scstest::Slurp(plain);
  std::remove(plain.c_str());
  EXPECT_EQ(Occurrences(objects, "/DescendantFonts") + Occurrences(objects, "/FirstChar"), c.fonts);
  EXPECT_EQ(Occurrences(objects, "/FontFile"), c.programs);

  const PdfFileOnDisk cairo(WritePdf(pages, scsrender::MakeCairoPdfWriter), "cairo");
  const std::vector<Image> expectedImages = CairoImages(pages);
  ASSERT_EQ(expectedImages.size(), pages.size());
  for (size_t n = 1; n <= pages.size(); ++n) {
    const Image image = Rasterize(pdf, n), theirs = Rasterize(cairo, n);
    ASSERT_EQ(image.width, theirs.width) << "page " << n;
    ASSERT_EQ(image.height, theirs.height) << "page " << n;
    EXPECT_LT(PageDifference(image, expectedImages[n - 1]), kMostPageDifference) << "page " << n;
    EXPECT_LT(WorstTileDifference(image, theirs), kSameDrawing) << "page " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PdfCellRows, ::testing::ValuesIn(kCellRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------- one-byte fonts

// Text in a TrueType face takes one-byte codes from a simple font for each
// block of 256 glyph ids it uses; a page whose glyphs of a face lie in more
// blocks than a page takes so (four) draws that face with two-byte codes.
// Lines of characters of the given ranges, in cells, to check that either
// way every character comes back, drawn as cairo draws it.
struct FontBlocksCase {
  const char* name;
  // The pages, each a list of lines (single-byte cells, or double-byte
  // ones where the line is marked so); lines on one baseline are the runs
  // of one line, side by side.
  struct Line {
    std::u32string text;
    bool doubleByte = false;
    bool sameLine = false;  // goes on the line before, after its cells
  };
  std::vector<std::vector<Line>> pages;
  size_t leastMonoGlyphs;  // distinct glyphs of the plain fixed-pitch face on a page
  int oneByteFonts;        // simple TrueType fonts pdffonts lists
  int twoByteFonts;        // CID fonts
};

// The characters of [first, last] that draw in the plain fixed-pitch face
// as letters of their own: no blanks, controls or combining marks.
std::u32string MonoLetters(char32_t first, char32_t last) {
  const scsrender::Face* face = scsrender::FontCache::Instance().Get(scsrender::Family::kMono, false);
  std::u32string out;
  for (char32_t ch = first; ch <= last && face != nullptr; ++ch) {
    uint32_t glyph = 0;
    const bool mark = (ch >= 0x300 && ch < 0x370) || (ch >= 0x483 && ch < 0x48A);
    if (ch != 0xA0 && ch != 0xAD && !mark && face->Glyph(ch, &glyph)) out += ch;
  }
  return out;
}

// Lines of 60 characters.
std::vector<FontBlocksCase::Line> LinesOf(const std::u32string& text) {
  std::vector<FontBlocksCase::Line> lines;
  for (size_t at = 0; at < text.size(); at += 60) lines.push_back({text.substr(at, 60)});
  return lines;
}

// Latin to Extended-B (blocks 0 and 1 of the face) and Cyrillic (block 3):
// more than 256 glyphs in three blocks. With Greek (2), arrows and math
// (7, 8) and box drawing (9): six blocks.
const std::u32string kThreeBlocks = MonoLetters(0x21, 0x24F) + MonoLetters(0x400, 0x4FF);
const std::u32string kSixBlocks = kThreeBlocks + MonoLetters(0x391, 0x3C9) +
                                  MonoLetters(0x2190, 0x22FF) + MonoLetters(0x2500, 0x257F);

const FontBlocksCase kFontBlocks[] = {
    {"MoreThan256GlyphsInThreeBlocks", {LinesOf(kThreeBlocks)}, 400, 3, 0},
    {"SixBlocksTakeTwoByteCodes", {LinesOf(kSixBlocks)}, 700, 0, 1},
    // One face both ways in one document, a page each: the page after the
    // one that took two-byte codes takes one-byte codes again.
    {"OnePageOfEach", {LinesOf(kSixBlocks), LinesOf(kThreeBlocks)}, 400, 3, 1},
    // A simple script beside double-byte and right-to-left text on one
    // line: the fonts change within the line, each run in its own.
    {"LatinBesideIdeographsAndHebrew",
     {{{U"Invoice "},
       {U"\u682a\u5f0f\u4f1a\u793e", true, true},
       {U" total 42 ", false, true},
       {U"\u05e9\u05dc\u05d5\u05dd", false, true},
       {U"\u00c4rger \u00fcber \u0160koda"}}},
     20, 4, 1},  // blocks 0 and 1 (\u0160) of the plain face, the Hebrew face's; the ideographs
};

void PrintTo(const FontBlocksCase& c, std::ostream* os) { *os << c.name; }

std::vector<rdx::Page> FontBlocksPages(const FontBlocksCase& c) {
  std::vector<rdx::Page> pages;
  for (const auto& lines : c.pages) {
    rdx::Page page = LetterPage();
    page.textOrder = rdx::TextOrder::kLogical;  // Hebrew stored as read
    int32_t b = 480, i = 0;
    for (const FontBlocksCase::Line& line : lines) {
      if (line.sameLine) {
        b -= 240;
      } else {
        i = 0;
      }
      AddText(page, b, i, line.text, line.doubleByte);
      i += static_cast<int32_t>(line.text.size()) * (line.doubleByte ? 288 : 144);
      b += 240;
    }
    pages.push_back(std::move(page));
  }
  return pages;
}

class PdfFontBlocks : public ::testing::TestWithParam<FontBlocksCase> {};

TEST_P(PdfFontBlocks, EveryCharacterBackDrawnAsCairoDraws) {
  const FontBlocksCase& c = GetParam();
  const std::vector<rdx::Page> pages = FontBlocksPages(c);
  const scsrender::Face* mono = scsrender::FontCache::Instance().Get(scsrender::Family::kMono, false);
  ASSERT_NE(mono, nullptr);
  for (const auto& lines : c.pages) {
    std::set<uint32_t> glyphs;
    for (const FontBlocksCase::Line& line : lines)
      for (char32_t ch : line.text)
        if (uint32_t g = 0; !line.doubleByte && mono->Glyph(ch, &g)) glyphs.insert(g);
    EXPECT_GE(glyphs.size(), c.leastMonoGlyphs) << "the case has the glyphs it claims";
  }
  const PdfFileOnDisk own(WritePdf(pages), "own");
  const PdfFileOnDisk cairo(WritePdf(pages, scsrender::MakeCairoPdfWriter), "cairo");

  int status = -1;
  const std::string check = own.Tool("qpdf --check", &status);
  EXPECT_EQ(status, 0) << check;
  EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;

  // pdffonts lists each font once in the document.
  std::istringstream fonts(own.Tool("pdffonts"));
  int simple = 0, cid = 0;
  std::string line;
  for (int k = 0; std::getline(fonts, line); ++k) {
    if (k < 2) continue;
    EXPECT_NE(line.find(" yes yes yes "), std::string::npos) << line;
    if (line.find(" CID TrueType ") != std::string::npos) ++cid;
    else if (line.find(" TrueType ") != std::string::npos) ++simple;
  }
  EXPECT_EQ(simple, c.oneByteFonts);
  EXPECT_EQ(cid, c.twoByteFonts);

  // Every character back, line by line, as from cairo's PDF of the pages.
  std::vector<std::string> expected;
  for (const auto& lines : c.pages)
    for (const FontBlocksCase::Line& l : lines) {
      if (l.sameLine) expected.back() += Utf8(l.text);
      else expected.push_back(Utf8(l.text));
    }
  const std::vector<std::string> read = PdfLines(own);
  EXPECT_EQ(read, PdfLines(cairo));
  EXPECT_EQ(read, expected);

  for (size_t n = 1; n <= pages.size(); ++n) {
    const Image image = Rasterize(own, n), theirs = Rasterize(cairo, n);
    ASSERT_EQ(image.width, theirs.width) << "page " << n;
    ASSERT_EQ(image.height, theirs.height) << "page " << n;
    EXPECT_LT(WorstTileDifference(image, theirs), kMostTileDifference) << "page " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PdfFontBlocks, ::testing::ValuesIn(kFontBlocks),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------- line steps

// A line straight below the last one is reached by T* and the leading,
// which is set only when the distance changes, and kept across text
// objects (a rule drawn between lines ends one); other moves take Td. The
// lines come back in order and draw as cairo's PDF draws them.
struct LineStepsCase {
  const char* name;
  struct Line {
    int32_t b, i;
    std::u32string text;
    bool ruleBefore = false;  // a rule across the page just above it
  };
  std::vector<Line> lines;
  std::vector<std::string> expected;  // pdftotext -layout, trimmed, blank lines left out
  int leadings;  // TL operators
  int steps;     // T* operators
};

const LineStepsCase kLineSteps[] = {
    {"OnePitch",
     {{480, 0, U"one"}, {720, 0, U"two"}, {960, 0, U"three"}, {1200, 0, U"four"}},
     {"one", "two", "three", "four"}, 1, 3},
    // 12 points, a blank line (24), 12 again, then 7.5.
    {"PitchChangesAndGaps",
     {{480, 0, U"a1"}, {720, 0, U"a2"}, {1200, 0, U"a3"}, {1440, 0, U"a4"}, {1590, 0, U"a5"}},
     {"a1", "a2", "a3", "a4", "a5"}, 4, 4},
    // Indented: down and across takes Td; straight below it, T* again.
    {"IndentedLines",
     {{480, 0, U"head"}, {720, 1440, U"body"}, {960, 1440, U"more"}, {1200, 0, U"foot"}},
     {"head", "body", "more", "foot"}, 1, 1},
    // Back up the page (an overlay written after the lines below it).
    {"LineAboveTheLast",
     {{960, 0, U"lower"}, {480, 0, U"upper"}, {720, 0, U"middle"}},
     {"upper", "middle", "lower"}, 1, 1},
    // The rule ends the text object; the next line is placed anew, the one
    // after it steps by the leading set before the rule.
    {"AcrossARule",
     {{480, 0, U"r1"}, {720, 0, U"r2"}, {960, 0, U"r3", true}, {1200, 0, U"r4"}},
     {"r1", "r2", "r3", "r4"}, 1, 2},
};

void PrintTo(const LineStepsCase& c, std::ostream* os) { *os << c.name; }

class PdfLineSteps : public ::testing::TestWithParam<LineStepsCase> {};

TEST_P(PdfLineSteps, LinesBelowStepByTheLeading) {
  const LineStepsCase& c = GetParam();
  rdx::Page page = LetterPage();
  for (const LineStepsCase::Line& line : c.lines) {
    if (line.ruleBefore) {
      rdx::Rect rule;
      rule.b = line.b - 200;
      rule.width = 7200;
      rule.height = 10;
      page.items.emplace_back(rule);
    }
    AddText(page, line.b, line.i, line.text);
  }
  const PdfFileOnDisk own(WritePdf({page}), "own");
  const PdfFileOnDisk cairo(WritePdf({page}, scsrender::MakeCairoPdfWriter), "cairo");
  int status = -1;
  const std::string check = own.Tool("qpdf --check", &status);
  EXPECT_EQ(status, 0) << check;
  EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;

  std::vector<std::string> read = PdfLines(own);
  EXPECT_EQ(read, PdfLines(cairo));
  EXPECT_EQ(read, c.expected);

  const std::string plain = own.path() + "_plain.pdf";
  Shell("qpdf --qdf --object-streams=disable '" + own.path() + "' '" + plain + "'");
  const std::string objects = scstest::Slurp(plain);
  std::remove(plain.c_str());
  EXPECT_EQ(Occurrences(objects, " TL\n"), c.leadings) << objects;
  EXPECT_EQ(Occurrences(objects, "\nT*\n"), c.steps) << objects;

  const Image image = Rasterize(own, 1), theirs = Rasterize(cairo, 1);
  ASSERT_EQ(image.width, theirs.width);
  ASSERT_EQ(image.height, theirs.height);
  EXPECT_LT(WorstTileDifference(image, theirs), kMostTileDifference);
}

INSTANTIATE_TEST_SUITE_P(Cases, PdfLineSteps, ::testing::ValuesIn(kLineSteps),
                         [](const auto& info) { return std::string(info.param.name); });

// A glyph gives back the character it stands for wherever it stands: a
// letter seen first with a mark on it, and characters no font has, which
// all draw the one missing-glyph shape.
TEST(PdfWriter, EachGlyphGivesBackItsOwnCharacter) {
  rdx::Page page = LetterPage();
  page.textOrder = rdx::TextOrder::kLogical;  // the mark shaped on its letter
  AddText(page, 480, 0, U"\u05d1\u05b0\u05d2");
  AddText(page, 720, 0, U"\u05d2\u05d1\u05d2");
  AddText(page, 960, 0, U"\ue000\ue001", /*doubleByte=*/true);
  AddText(page, 1200, 0, U"\ue001\ue000\ue002", /*doubleByte=*/true);
  const PdfFileOnDisk pdf(WritePdf({page}), "characters");
  EXPECT_EQ(PdfLines(pdf), (std::vector<std::string>{
                               Utf8(U"\u05d1\u05b0\u05d2"), Utf8(U"\u05d2\u05d1\u05d2"),
                               Utf8(U"\ue000\ue001"), Utf8(U"\ue001\ue000\ue002")}));
}

// A page written wholly at 90 degrees is its sheet, turned by the viewer to
// read upright; a page with text past its right edge grows to hold it.
TEST(PdfWriter, TurnedPageRotatesGrownPageWidens) {
  rdx::Page turned = LetterPage();
  AddText(turned, 240, 0, U"TURNED", false, 135, 0);
  AddText(turned, 480, 144, U"PAGE", false, 135, 0);
  rdx::Page grown = LetterPage();
  AddText(grown, 240, 0, U"NEAR");
  AddText(grown, 240, 14400, U"FAR");  // 10 inches in, on a page 8.5 wide
  const PdfFileOnDisk pdf(WritePdf({turned, grown}), "frames");
  const std::string info = pdf.Tool("pdfinfo -f 1 -l 2");
  EXPECT_EQ(InfoField(info, "Page    1 size").substr(0, 13), "612 x 792 pts") << info;
  EXPECT_EQ(InfoField(info, "Page    1 rot"), "270") << info;
  // To the end of R's ink, in whole twips: past the middle of its cell
  // (14688 to 14832 twips), and no farther than a twip past the cell.
  const std::string size = InfoField(info, "Page    2 size");
  const double width = std::strtod(size.c_str(), nullptr) * 20;
  EXPECT_GT(width, 14688 + 72) << info;
  EXPECT_LE(width, 14832 + 1) << info;
  EXPECT_NE(size.find(" x 792 pts"), std::string::npos) << info;
  EXPECT_EQ(InfoField(info, "Page    2 rot"), "0") << info;
  EXPECT_EQ(PdfLines(pdf), (std::vector<std::string>{"TURNED", "PAGE", "NEAR FAR"}));
}

// ------------------------------------------------------- numbers

// Numbers as PDF reads them: the value rounded half away from zero to the
// decimals asked, trailing zeros (and a bare point) dropped, no "-0".
struct NumberCase {
  double value;
  int decimals;
  const char* text;
};

const NumberCase kNumbers[] = {
    {0, 3, "0"},          {-0.0004, 3, "0"},     {0.0005, 3, "0.001"},  {-0.0005, 3, "-0.001"},
    {12.5, 3, "12.5"},    {12.5, 0, "13"},       {-12.5, 0, "-13"},     {0.125, 3, "0.125"},
    {0.1, 3, "0.1"},      {0.05, 3, "0.05"},     {753.0, 3, "753"},     {-10.8, 3, "-10.8"},
    {99.6593, 4, "99.6593"}, {-7224.64, 1, "-7224.6"}, {9.99951, 3, "10"},  {100, 3, "100"},
    {1234567.891, 3, "1234567.891"}, {0.000001, 6, "0.000001"}, {1e15, 3, "1000000000000"},
    {-1e15, 6, "-1000000000000"},
};

TEST(PdfNumbers, RoundedTrimmedAndExact) {
  for (const NumberCase& c : kNumbers) {
    scsrender::PdfBuffer out;
    out.Real(c.value, c.decimals);
    EXPECT_EQ(out.view(), c.text) << c.value << " to " << c.decimals;
  }
  // Against plain arithmetic on the scaled value, for numbers of every
  // length and each number of decimals.
  uint64_t state = 12345;
  for (int k = 0; k < 20000; ++k) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const int decimals = static_cast<int>((state >> 60) % 7);
    const int digits = static_cast<int>((state >> 56) % 14);
    const double magnitude = static_cast<double>((state >> 8) % 1000000007) / 1e9 * std::pow(10.0, digits);
    const double value = (state & 1) ? -magnitude : magnitude;
    const int64_t scaled = scsrender::ScaledForPdf(value, decimals);
    const uint64_t unit = static_cast<uint64_t>(std::llround(std::pow(10.0, decimals)));
    const uint64_t abs = static_cast<uint64_t>(scaled < 0 ? -scaled : scaled);
    std::string expected = (scaled < 0 ? "-" : "") + std::to_string(abs / unit);
    if (abs % unit != 0) {
      std::string fraction = std::to_string(abs % unit);
      fraction.insert(0, static_cast<size_t>(decimals) - fraction.size(), '0');
      while (fraction.back() == '0') fraction.pop_back();
      expected += "." + fraction;
    }
    scsrender::PdfBuffer out;
    out.Real(value, decimals);
    ASSERT_EQ(out.view(), expected) << value << " to " << decimals;
    // What a reader reads back is what the writers track (exact below 2^53).
    if (abs < (uint64_t{1} << 53)) {
      ASSERT_EQ(std::strtod(expected.c_str(), nullptr), scsrender::RoundedTo(value, decimals));
    }
    out.Clear();
    out.Int(scaled);
    ASSERT_EQ(out.view(), std::to_string(scaled));
  }
  scsrender::PdfBuffer extremes;
  extremes.Int(INT64_MIN).Char(' ').Int(INT64_MAX).Char(' ').Int(-9).Char(' ').Int(10);
  EXPECT_EQ(extremes.view(), "-9223372036854775808 9223372036854775807 -9 10");
}

// The same pages give the same bytes: twice over, and with the pages made
// on four threads and added in order; among them a face in one-byte fonts
// of several blocks on one page and in its two-byte font on another.
TEST(PdfWriter, SameBytesHoweverThePagesWereMade) {
  std::vector<rdx::Page> pages = SamplePages(kSamples[0]);
  for (const SampleCase& c : kSamples)
    if (c.name == std::string("Hebrew") || c.name == std::string("Japanese"))
      for (rdx::Page& page : SamplePages(c)) pages.push_back(std::move(page));
  for (const FontBlocksCase& c : kFontBlocks)
    for (rdx::Page& page : FontBlocksPages(c)) pages.push_back(std::move(page));
  rdx::Page grown = LetterPage();
  AddText(grown, 240, 0, U"NEAR");
  AddText(grown, 240, 14400, U"FAR");  // past the right edge: the page grows
  pages.push_back(std::move(grown));
  const scsrender::PdfSettings settings{"\u00dcbersicht 2026", "scsview 0.1.0", 1767225600};

  // Each page's part made by makers on four threads, added in order; which
  // pages grew, as the parts tell.
  auto threaded = [&](MakeWriter make, std::vector<bool>* grew) {
    std::string bytes;
    auto writer = make(
        [&](const char* data, size_t n) {
          bytes.append(data, n);
          return true;
        },
        settings);
    constexpr size_t kThreads = 4;
    std::vector<std::unique_ptr<scsrender::PagePart>> parts(pages.size());
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        auto maker = writer->NewMaker();
        std::string error;
        for (size_t k = t; k < pages.size(); k += kThreads) parts[k] = maker->Make(pages[k], &error);
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (size_t k = 0; k < parts.size(); ++k) {
      EXPECT_NE(parts[k], nullptr);
      if (parts[k] == nullptr) return std::string();
      parts[k]->pageNumber = static_cast<int>(k + 1);
      grew->push_back(parts[k]->grown);
      EXPECT_TRUE(writer->AddPart(std::move(parts[k]))) << writer->error();
    }
    EXPECT_TRUE(writer->Finish()) << writer->error();
    return bytes;
  };
  // Ours, and cairo's (whose makers hand the drawing their layouts).
  std::vector<bool> grewOwn, grewCairo;
  const std::string once = WritePdf(pages, scsrender::MakePdfWriter, settings);
  EXPECT_TRUE(once == WritePdf(pages, scsrender::MakePdfWriter, settings));
  EXPECT_TRUE(once == threaded(scsrender::MakePdfWriter, &grewOwn));
  const std::string cairoOnce = WritePdf(pages, scsrender::MakeCairoPdfWriter, settings);
  EXPECT_TRUE(cairoOnce == threaded(scsrender::MakeCairoPdfWriter, &grewCairo));
  EXPECT_EQ(grewCairo, grewOwn);
  ASSERT_EQ(grewOwn.size(), pages.size());
  EXPECT_FALSE(grewOwn.front());
  EXPECT_TRUE(grewOwn.back());

  const PdfFileOnDisk pdf(once, "info");
  const std::string info = pdf.Tool("pdfinfo -isodates");
  EXPECT_EQ(InfoField(info, "Title"), "\u00dcbersicht 2026") << info;
  EXPECT_EQ(InfoField(info, "Creator"), "scsview 0.1.0") << info;
  EXPECT_EQ(InfoField(info, "CreationDate"), "2026-01-01T00:00:00Z") << info;
  EXPECT_EQ(InfoField(info, "Pages"), std::to_string(pages.size())) << info;
}

// The page tree is numbered again at the end from where faces were first
// used: faces first met on the last page the root holds itself, on the
// first page of a node, on a node's last page and later; a root with more
// nodes than a node has pages.
struct PageTreeCase {
  const char* name;
  int pages;
  std::vector<int> newFaces;  // the pages where the next face is first used
};

const PageTreeCase kPageTrees[] = {
    {"OnePage", 1, {0, 0, 0}},
    {"RootOnly", 64, {0, 63}},
    {"FacesAtNodeEdges", 200, {63, 64, 127, 128, 199}},
    {"FacesOnlyLate", 130, {129, 129}},
    {"MoreNodesThanANodeHas", 4300, {0, 64, 4159, 4160, 4299}},
};

void PrintTo(const PageTreeCase& c, std::ostream* os) { *os << c.name; }

class PdfPageTree : public ::testing::TestWithParam<PageTreeCase> {};

TEST_P(PdfPageTree, EveryPageInItsPlaceWithItsFonts) {
  const PageTreeCase& c = GetParam();
  // What each face draws: Latin proportional, bold, double-byte, Hebrew
  // fixed and proportional.
  struct Word {
    std::u32string text;
    bool proportional, bold, doubleByte;
  };
  const Word kWords[] = {{U"SANS", true, false, false},
                         {U"BOLD", false, true, false},
                         {U"\u65e5\u672c", false, false, true},
                         {U"\u05e9\u05dc\u05d5\u05dd", false, false, false},
                         {U"\u05d0\u05de\u05df", true, false, false}};
  ASSERT_LE(c.newFaces.size(), std::size(kWords));
  std::vector<rdx::Page> pages;
  std::vector<std::string> expected(c.pages);
  for (int k = 0; k < c.pages; ++k) {
    rdx::Page page = LetterPage();
    // The Hebrew words are held as they are read, and pdftotext gives them so.
    page.textOrder = rdx::TextOrder::kLogical;
    std::u32string number = U"P";
    for (char ch : std::to_string(k + 1)) number += static_cast<char32_t>(ch);
    AddText(page, 240, 0, number);
    expected[k] = Utf8(number);
    // Each face from its first page on, on every later page too.
    for (size_t f = 0; f < c.newFaces.size(); ++f) {
      if (k < c.newFaces[f]) continue;
      const Word& w = kWords[f];
      AddText(page, 480 + 240 * static_cast<int32_t>(f), 0, w.text, w.doubleByte);
      auto& run = std::get<rdx::TextRun>(page.items.back());
      run.proportional = w.proportional;
      run.bold = w.bold;
      expected[k] += "\n" + Utf8(w.text);
    }
    pages.push_back(std::move(page));
  }
  const PdfFileOnDisk pdf(WritePdf(pages), "tree");
  int status = -1;
  const std::string check = pdf.Tool("qpdf --check", &status);
  EXPECT_EQ(status, 0) << check;
  EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
  EXPECT_EQ(InfoField(pdf.Tool("pdfinfo"), "Pages"), std::to_string(c.pages));

  // Page by page, in order: its number and the words of its faces.
  const std::string text = pdf.Tool("pdftotext -layout");
  size_t from = 0;
  for (int k = 0; k < c.pages; ++k) {
    const size_t end = text.find('\f', from);
    ASSERT_NE(end, std::string::npos) << "page " << k + 1;
    std::string lines;
    for (const std::string& line : scstest::LayoutLines(text.substr(from, end - from)))
      lines += (lines.empty() ? "" : "\n") + line;
    ASSERT_EQ(lines, expected[k]) << "page " << k + 1;
    from = end + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PdfPageTree, ::testing::ValuesIn(kPageTrees),
                         [](const auto& info) { return std::string(info.param.name); });

// However many pages, the page tree holds each once, in order, under a
// parent that names it, each node at most kPagesPerNode kids (the root the
// first pages besides) and a /Count of the pages under it: a root of the
// pages' nodes up to 64 of them, layers of nodes of nodes above.
struct TreeLayersCase {
  const char* name;
  uint32_t pages;
  int depth;  // of the deepest page below the root
};

const TreeLayersCase kTreeLayers[] = {
    {"RootAlone", 64, 1},
    {"OneNode", 65, 2},
    {"AsManyNodesAsTheRootTakes", 64 + 64 * 64, 2},
    {"OneNodeMore", 64 + 64 * 64 + 1, 3},
    {"ThreeLayers", 64 + 64 * 64 * 64, 3},
    {"FourLayers", 64 + 64 * 64 * 64 + 1, 4},
};

void PrintTo(const TreeLayersCase& c, std::ostream* os) { *os << c.name; }

class PdfTreeLayers : public ::testing::TestWithParam<TreeLayersCase> {};

TEST_P(PdfTreeLayers, EveryPageOnceInOrderUnderItsParent) {
  const TreeLayersCase& c = GetParam();
  const rdx::Page empty = LetterPage();
  std::string bytes;
  auto writer = scsrender::MakePdfWriter([&bytes](const char* data, size_t n) {
    bytes.append(data, n);
    return true;
  });
  for (uint32_t k = 0; k < c.pages; ++k) ASSERT_TRUE(writer->AddPage(empty)) << writer->error();
  ASSERT_TRUE(writer->Finish()) << writer->error();

  // The dictionaries of the page tree's objects by number.
  std::map<uint32_t, std::string> tree;
  for (size_t at = 0; (at = bytes.find(" 0 obj\n<</Type/Page", at)) != std::string::npos; ++at) {
    const size_t line = bytes.rfind('\n', at) + 1;
    const size_t end = bytes.find(">>\nendobj", at);
    ASSERT_NE(end, std::string::npos);
    const size_t dict = at + std::strlen(" 0 obj\n<<");
    tree[static_cast<uint32_t>(std::stoul(bytes.substr(line, at - line)))] = bytes.substr(dict, end - dict);
  }
  auto number = [](const std::string& dict, const std::string& key) -> int64_t {
    const size_t at = dict.find(key + " ");
    return at == std::string::npos ? -1 : std::stoll(dict.substr(at + key.size() + 1));
  };
  std::vector<uint32_t> leaves;
  int deepest = 0;
  // Returns the pages under the object; kids checked on the way.
  std::function<int64_t(uint32_t, uint32_t, int)> walk = [&](uint32_t object, uint32_t parent,
                                                              int depth) -> int64_t {
    const auto found = tree.find(object);
    if (found == tree.end()) {
      ADD_FAILURE() << "object " << object << " is no page nor node";
      return 0;
    }
    const std::string& dict = found->second;
    if (parent != 0) {
      EXPECT_EQ(number(dict, "/Parent"), parent) << "object " << object;
    }
    if (dict.starts_with("/Type/Page/")) {
      leaves.push_back(object);
      deepest = std::max(deepest, depth);
      return 1;
    }
    const size_t kids = dict.find("/Kids[");
    std::istringstream in(dict.substr(kids + 6));
    int64_t pages = 0, count = 0;
    for (std::string n, zero, r; in >> n >> zero >> r && r == "R";) {
      ++count;
      pages += walk(static_cast<uint32_t>(std::stoul(n)), object, depth + 1);
    }
    EXPECT_LE(count, parent == 0 ? 128 : 64) << "kids of object " << object;
    EXPECT_EQ(number(dict, "/Count"), pages) << "object " << object;
    return pages;
  };
  EXPECT_EQ(walk(1, 0, 0), c.pages);
  ASSERT_EQ(leaves.size(), c.pages);
  EXPECT_TRUE(std::is_sorted(leaves.begin(), leaves.end())) << "pages in their order";
  EXPECT_EQ(std::set<uint32_t>(leaves.begin(), leaves.end()).size(), leaves.size()) << "each once";
  EXPECT_EQ(deepest, c.depth);
  EXPECT_EQ(tree.size(), leaves.size() + std::count_if(tree.begin(), tree.end(), [](const auto& e) {
                           return e.second.starts_with("/Type/Pages");
                         })) << "no node outside the tree";
}

INSTANTIATE_TEST_SUITE_P(Cases, PdfTreeLayers, ::testing::ValuesIn(kTreeLayers),
                         [](const auto& info) { return std::string(info.param.name); });

// The file keeps a byte or two an object for the cross-reference table
// (objects in the order of their numbers, some written late, one of a
// stream that goes to the sink as it is), and the table finds each.
struct OffsetsCase {
  const char* name;
  uint32_t objects;
  uint32_t lateEvery;  // every n-th object is written after all others; 0 none
  bool lateRising;     // those in the order of their numbers, else last first
  uint32_t unwritten;  // an object never written; 0 none
  uint32_t mostPad;    // objects of 20 bytes and up to this more, by chance; 0: all alike
  // The most the offsets may keep an object once the pages are written
  // (besides the chunk being filled).
  double mostBytes;
};

const OffsetsCase kOffsets[] = {
    {"InOrder", 300000, 0, false, 0, 300, 2},
    {"AllAlike", 300000, 0, false, 0, 0, 0.05},
    {"FarApart", 2000, 0, false, 0, 40000, 3},
    {"SomeLateInOrder", 300000, 97, true, 0, 300, 2.5},
    {"SomeLateLastFirst", 50000, 97, false, 0, 300, 2.5},
    {"FirstOneLate", 50000, 50000, false, 0, 300, 2},
    {"OneNeverWritten", 1000, 0, false, 500, 300, 2},
    {"LastNeverWritten", 1000, 10, false, 1000, 300, 2},
};

void PrintTo(const OffsetsCase& c, std::ostream* os) { *os << c.name; }

class PdfObjectOffsets : public ::testing::TestWithParam<OffsetsCase> {};

TEST_P(PdfObjectOffsets, TableFindsEveryObjectInFewBytesEach) {
  const OffsetsCase& c = GetParam();
  std::string bytes;
  scsrender::PdfFile file([&bytes](const char* data, size_t n) {
    bytes.append(data, n);
    return true;
  });
  file.Header();
  for (uint32_t k = 1; k <= c.objects; ++k) ASSERT_EQ(file.Reserve(), k);
  // Objects of 20 bytes and more, one stream larger than the buffer;
  // "late" ones at the end.
  const std::string big(100000, 'x');
  auto write = [&](uint32_t k) {
    if (k == c.unwritten) return;
    if (k == c.objects / 2) {
      file.Stream(k, "", big);
      return;
    }
    uint64_t mixed = k * 0x9E3779B97F4A7C15ull;
    mixed ^= mixed >> 29;
    const size_t pad = c.mostPad == 0 ? 40 : mixed % c.mostPad;
    file.Begin(k).Raw("<</N ").Int(k % 10).Raw("/Pad(").Raw(std::string(pad, 'p')).Raw(")>>");
    file.End();
  };
  const auto late = [&c](uint32_t k) { return c.lateEvery != 0 && k % c.lateEvery == 1 % c.lateEvery; };
  for (uint32_t k = 1; k <= c.objects; ++k)
    if (!late(k)) write(k);
  const size_t retained = file.RetainedBytes();
  EXPECT_LT(retained, scsrender::ObjectOffsets::kChunk + c.mostBytes * c.objects + 4096);
  for (uint32_t n = 1; n <= c.objects; ++n) {
    const uint32_t k = c.lateRising ? n : c.objects + 1 - n;
    if (late(k)) write(k);
  }
  if (c.lateRising) {
    EXPECT_LT(file.RetainedBytes(), retained + 8 * (c.objects / c.lateEvery) + 4096) << "late ones";
  }
  EXPECT_EQ(file.Finish("/Root 1 0 R"), c.unwritten == 0);

  // The table, entry by entry: where "N 0 obj" begins.
  const size_t xref = bytes.rfind("xref\n0 ");
  ASSERT_NE(xref, std::string::npos);
  const size_t startxref = bytes.rfind("startxref\n");
  ASSERT_NE(startxref, std::string::npos);
  EXPECT_EQ(std::strtoull(bytes.c_str() + startxref + 10, nullptr, 10), xref);
  EXPECT_EQ(std::strtoul(bytes.c_str() + xref + 7, nullptr, 10), c.objects + 1);
  const size_t table = bytes.find('\n', xref + 5) + 1 + 20;  // past object 0
  size_t found = 0;
  for (uint32_t k = 1; k <= c.objects; ++k) {
    const std::string entry = bytes.substr(table + 20 * (k - 1), 20);
    ASSERT_EQ(entry.size(), 20u);
    ASSERT_EQ(entry.substr(10), " 00000 n \n") << "object " << k;
    const uint64_t offset = std::strtoull(entry.c_str(), nullptr, 10);
    const std::string head = std::to_string(k) + " 0 obj\n";
    if (k == c.unwritten) {
      EXPECT_NE(bytes.compare(offset, head.size(), head), 0) << "object " << k;
      continue;
    }
    ASSERT_EQ(bytes.compare(offset, head.size(), head), 0) << "object " << k << " at " << offset;
    ++found;
  }
  EXPECT_EQ(found, c.objects - (c.unwritten != 0 ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(Cases, PdfObjectOffsets, ::testing::ValuesIn(kOffsets),
                         [](const auto& info) { return std::string(info.param.name); });

// Past ten digits of offsets a classic table cannot point: from the limit
// on (lowered here), the file ends in a cross-reference stream that the
// readers take as well.
struct CrossReferenceCase {
  const char* name;
  uint64_t classicLimit;
  const char* section;  // what starts the cross-reference section
};

const CrossReferenceCase kCrossReferences[] = {
    {"Classic", scsrender::PdfFile::kClassicLimit, "xref\n0 6\n"},
    {"StreamFromTheFirstByte", 0, "6 0 obj\n<</Type/XRef/Size 7/W[1 5 2]"},
    {"StreamPastTheLimit", 200, "6 0 obj\n<</Type/XRef/Size 7/W[1 5 2]"},
};

void PrintTo(const CrossReferenceCase& c, std::ostream* os) { *os << c.name; }

class PdfCrossReference : public ::testing::TestWithParam<CrossReferenceCase> {};

TEST_P(PdfCrossReference, ReadersFindEveryObject) {
  const CrossReferenceCase& c = GetParam();
  std::string bytes;
  scsrender::PdfFile file(
      [&bytes](const char* data, size_t n) {
        bytes.append(data, n);
        return true;
      },
      c.classicLimit);
  file.Header();
  const uint32_t catalog = file.Reserve(), pages = file.Reserve(), info = file.Reserve();
  const uint32_t page = file.Reserve(), contents = file.Reserve();
  file.Stream(contents, "", "0 0 1 rg 10 10 50 50 re f\n");
  file.Begin(page).Raw("<</Type/Page/Parent ").Ref(pages).Raw("/MediaBox[0 0 200 100]/Contents ");
  file.out().Ref(contents).Raw(">>");
  file.End();
  file.Begin(pages).Raw("<</Type/Pages/Count 1/Kids[").Ref(page).Raw("]>>");
  file.End();
  file.Begin(info).Raw("<</Title(Far)>>");
  file.End();
  file.Begin(catalog).Raw("<</Type/Catalog/Pages ").Ref(pages).Raw(">>");
  file.End();
  ASSERT_TRUE(file.Finish("/Root 1 0 R/Info 3 0 R"));
  const size_t startxref = bytes.rfind("startxref\n");
  ASSERT_NE(startxref, std::string::npos);
  const size_t section = std::strtoull(bytes.c_str() + startxref + 10, nullptr, 10);
  EXPECT_EQ(bytes.compare(section, std::strlen(c.section), c.section), 0) << bytes.substr(section, 40);

  const PdfFileOnDisk pdf(bytes, "xref");
  int status = -1;
  const std::string check = pdf.Tool("qpdf --check", &status);
  EXPECT_EQ(status, 0) << check;
  EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
  // Every object where the section says, as qpdf reads it.
  std::istringstream xref(pdf.Tool("qpdf --show-xref"));
  int listed = 0;
  for (std::string line; std::getline(xref, line);) {
    unsigned object = 0, generation = 0;
    unsigned long long offset = 0;
    if (std::sscanf(line.c_str(), "%u/%u: uncompressed; offset = %llu", &object, &generation,
                    &offset) != 3)
      continue;
    ++listed;
    const std::string head = std::to_string(object) + " 0 obj\n";
    EXPECT_EQ(bytes.compare(offset, head.size(), head), 0) << line;
  }
  // The stream's own object is one of them.
  EXPECT_EQ(listed, std::string_view(c.section).starts_with("xref") ? 5 : 6);
  const std::string info2 = pdf.Tool("pdfinfo");
  EXPECT_EQ(InfoField(info2, "Title"), "Far") << info2;
  EXPECT_EQ(InfoField(info2, "Pages"), "1") << info2;
}

INSTANTIATE_TEST_SUITE_P(Cases, PdfCrossReference, ::testing::ValuesIn(kCrossReferences),
                         [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
  const char* name;
  bool (*steps)(scsrender::PageWriter& writer);  // false once a step fails
  const char* error;                              // part of the message
  bool refuse;                                    // the sink refuses every byte
};

const ErrorCase kErrors[] = {
    {"NoPages", [](scsrender::PageWriter& w) { return w.Finish(); }, "no pages", false},
    {"FailingSink",
     [](scsrender::PageWriter& w) {
       rdx::Page page = LetterPage();
       AddText(page, 240, 0, U"LOST");
       return w.AddPage(page) && w.Finish();
     },
     "could not be written", true},
    {"PageAfterFinish",
     [](scsrender::PageWriter& w) {
       const rdx::Page page = LetterPage();
       return w.AddPage(page) && w.Finish() && w.AddPage(page);
     },
     "after Finish", false},
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class PdfWriterError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(PdfWriterError, FailsAndSaysWhy) {
  const bool refuse = GetParam().refuse;
  auto writer = scsrender::MakePdfWriter([refuse](const char*, size_t) { return !refuse; });
  EXPECT_FALSE(GetParam().steps(*writer));
  EXPECT_NE(writer->error().find(GetParam().error), std::string::npos) << writer->error();
  EXPECT_EQ(writer->error().rfind("PDF: ", 0), 0u) << writer->error();
}

INSTANTIATE_TEST_SUITE_P(Cases, PdfWriterError, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
