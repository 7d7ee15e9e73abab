// The font looks where their fonts are not installed: this process's
// fontconfig sees only the folder of DejaVu Sans Mono, so FreeMono and
// OCR B are missing and each look falls back to a DejaVu face. The
// configuration is made before anything in the process asks fontconfig.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/test_fonts.h"
#include "viewer/docbuilder/page_model.h"
#include "viewer/render/font_cache.h"
#include "viewer/render/glyph_layout.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// The folder of the installed DejaVu Sans Mono, asked of fc-match in a
// process of its own so that ours has not read the configuration yet.
std::string DejaVuFolder() {
  std::string file;
  if (FILE* pipe = popen("fc-match -f '%{file}' 'DejaVu Sans Mono' 2>/dev/null", "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) file.append(buffer, n);
    pclose(pipe);
  }
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

class FewFonts : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::string folder = DejaVuFolder();
    ASSERT_FALSE(folder.empty()) << "fc-match finds no DejaVu Sans Mono";
    // A folder of this process's own: test cases run as processes at once.
    own_ = std::filesystem::path(::testing::TempDir()) /
           ("few_fonts_" + std::to_string(getpid()));
    std::filesystem::create_directories(own_);
    const std::string config = (own_ / "fonts.conf").string();
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig>\n<dir>" << folder
                          << "</dir>\n<cachedir>" << (own_ / "cache").string()
                          << "</cachedir>\n</fontconfig>\n";
    setenv("FONTCONFIG_FILE", config.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!own_.empty()) std::filesystem::remove_all(own_, ignored);
  }

 private:
  std::filesystem::path own_;
};

const auto* const kFewFonts = ::testing::AddGlobalTestEnvironment(new FewFonts);

struct FallbackCase {
  const char* name;
  int32_t font;
  bool bold;
  const char* face;
};

void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name << " (font " << c.font << ")"; }

const FallbackCase kFallbackCases[] = {
    {"SerifWithoutFreeMono", 42, false, "DejaVu Sans Mono Book"},
    {"SerifEmphasizedStaysBold", 42, true, "DejaVu Sans Mono Bold"},
    {"PrestigeEliteBold", 111, false, "DejaVu Sans Mono Bold"},
    {"SerifItalicKeepsItsSlant", 43, false, "DejaVu Sans Mono Oblique"},
    {"SerifItalicEmphasized", 71, true, "DejaVu Sans Mono Bold Oblique"},
    {"CourierItalic", 18, false, "DejaVu Sans Mono Oblique"},
    {"OcrBWithoutItsPackage", 19, false, "DejaVu Sans Mono Book"},
    {"OcrBEmphasized", 19, true, "DejaVu Sans Mono Bold"},
    {"Courier", 416, false, "DejaVu Sans Mono Book"},
};

class FontFallback : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(FontFallback, TheLookFallsBackToDejaVuWithTheCellsKept) {
  const FallbackCase& c = GetParam();
  ASSERT_EQ(scsrender::FontCache::Instance().Get(scsrender::Family::kFreeMono, false)->file.find(
                "FreeMono"),
            std::string::npos)
      << "the case needs FreeMono out of sight";
  rdx::Page page;
  page.width = 12240;
  page.depth = 15840;
  rdx::TextRun run;
  run.b = 480;
  run.slot = c.bold ? 10 : 9;
  run.height = 120;
  run.font = c.font;
  run.bold = c.bold;
  const std::u32string text = U"OCR 4711";
  std::vector<rdx::Cell> cells;
  for (char32_t ch : text) cells.push_back({ch, 144, 1});
  run.width = 144 * static_cast<int32_t>(cells.size());
  run.pitch = 144;
  page.AddRun(run, std::string(cells.size(), 'x'), cells);

  scsrender::PageLayout layout;
  layout.Build(page);
  ASSERT_EQ(layout.runs().size(), 1u);
  const scsrender::GlyphRun& r = layout.run(0);
  ASSERT_NE(r.face, nullptr);
  EXPECT_EQ(scstest::FaceName(r.face->hb), c.face);
  const auto glyphs = layout.Glyphs(r);
  ASSERT_EQ(glyphs.size(), cells.size());
  for (size_t k = 0; k < glyphs.size(); ++k) {
    EXPECT_DOUBLE_EQ(glyphs[k].x, 144.0 * static_cast<double>(k)) << k;
    if (cells[k].ch != U' ') {
      EXPECT_NEAR(r.face->Advance(glyphs[k].id) * r.size * r.scaleX, 144, 1.0) << k;
    }
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, FontFallback, ::testing::ValuesIn(kFallbackCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
