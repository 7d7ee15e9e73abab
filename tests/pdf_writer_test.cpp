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
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness.h"
#include "tests/test_files.h"
#include "viewer/docbuilder/page_model.h"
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
};

const SampleCase kSamples[] = {
    {"Report", "report.scs", 37, 1},
    {"Japanese", "scripts/japanese.scs", 930, 81},
    {"Korean", "scripts/korean.scs", 833, 82},
    {"Chinese", "scripts/chinese.scs", 836, 86},
    {"Taiwanese", "scripts/taiwanese.scs", 37, 88},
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
  // a CID type, and emb, sub and uni all "yes".
  std::istringstream fonts(own.Tool("pdffonts"));
  std::string line;
  int listed = 0;
  for (int k = 0; std::getline(fonts, line); ++k) {
    if (k < 2) continue;
    ++listed;
    EXPECT_EQ(line.find('+'), 6u) << line;
    EXPECT_NE(line.find(" CID "), std::string::npos) << line;
    EXPECT_NE(line.find("Identity-H       yes yes yes"), std::string::npos) << line;
  }
  EXPECT_GT(listed, 0);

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

// Each script as its text in logical order: the CJK line, Arabic joined
// (lam-alef named by its presentation ligature, as the layout names it),
// Hebrew with its digits.
TEST(PdfWriter, CjkArabicAndHebrewExtract) {
  rdx::Page page = LetterPage();
  AddText(page, 480, 0, U"\u65e5\u672c", /*doubleByte=*/true);
  AddText(page, 720, 0, U"\u0633\u0644\u0627\u0645");
  AddText(page, 960, 0, U"\u05e9\u05dc\u05d5\u05dd 42");
  const PdfFileOnDisk pdf(WritePdf({page}), "scripts");
  EXPECT_EQ(PdfLines(pdf), (std::vector<std::string>{Utf8(U"\u65e5\u672c"),
                                                     Utf8(U"\u0633\ufefc\u0645"),
                                                     Utf8(U"\u05e9\u05dc\u05d5\u05dd 42")}));
}

// A glyph gives back the character it stands for wherever it stands: a
// letter seen first with a mark on it, and characters no font has, which
// all draw the one missing-glyph shape.
TEST(PdfWriter, EachGlyphGivesBackItsOwnCharacter) {
  rdx::Page page = LetterPage();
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

// The same pages give the same bytes: twice over, and with the pages made
// on four threads and added in order.
TEST(PdfWriter, SameBytesHoweverThePagesWereMade) {
  std::vector<rdx::Page> pages = SamplePages(kSamples[0]);
  for (const SampleCase& c : kSamples)
    if (c.name == std::string("Hebrew") || c.name == std::string("Japanese"))
      for (rdx::Page& page : SamplePages(c)) pages.push_back(std::move(page));
  const scsrender::PdfSettings settings{"\u00dcbersicht 2026", "scsview 0.1.0", 1767225600};
  const std::string once = WritePdf(pages, scsrender::MakePdfWriter, settings);
  EXPECT_TRUE(once == WritePdf(pages, scsrender::MakePdfWriter, settings));

  std::string threaded;
  auto writer = scsrender::MakePdfWriter(
      [&](const char* data, size_t n) {
        threaded.append(data, n);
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
    ASSERT_NE(parts[k], nullptr);
    parts[k]->pageNumber = static_cast<int>(k + 1);
    ASSERT_TRUE(writer->AddPart(std::move(parts[k]))) << writer->error();
  }
  ASSERT_TRUE(writer->Finish()) << writer->error();
  EXPECT_TRUE(once == threaded);

  const PdfFileOnDisk pdf(once, "info");
  const std::string info = pdf.Tool("pdfinfo -isodates");
  EXPECT_EQ(InfoField(info, "Title"), "\u00dcbersicht 2026") << info;
  EXPECT_EQ(InfoField(info, "Creator"), "scsview 0.1.0") << info;
  EXPECT_EQ(InfoField(info, "CreationDate"), "2026-01-01T00:00:00Z") << info;
  EXPECT_EQ(InfoField(info, "Pages"), std::to_string(pages.size())) << info;
}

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
