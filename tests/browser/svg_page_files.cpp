// The inputs of the browser test (svg_in_browser.py) and its image check:
//
//   svg_page_files write DIR
//     for each page below: NAME.svg from the SVG writer (fonts embedded),
//     NAME.png from the PNG writer at 96 dpi, and NAME.txt, the lines of
//     text the browser must find and copy, one a line (UTF-8).
//   svg_page_files compare SHOT.png REFERENCE.png
//     whether a browser's screenshot of an SVG looks like the PNG writer's
//     image of the page: exit 0 when it does, 1 when not, 2 when an image
//     cannot be read; the figures go to standard output.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/sample_pages.h"
#include "viewer/render/render.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

struct PageCase {
  const char* name;
  rdx::Page page;
  std::vector<std::string> lines;  // to be found and copied
};

// Every item of the page written turned by 90 degrees on a sheet turned
// likewise: the page is shown turned back, as the upright page.
rdx::Page TurnedWhole(rdx::Page page) {
  std::swap(page.width, page.depth);
  for (rdx::Item& item : page.items) {
    std::visit([](auto& i) { i.orientI = 135, i.orientB = 0; }, item);
  }
  return page;
}

// The page with a copy of its first run written upward along its left edge.
rdx::Page WithSideNote(rdx::Page page) {
  const auto first = std::find_if(page.items.begin(), page.items.end(), [](const rdx::Item& item) {
    return std::holds_alternative<rdx::TextRun>(item);
  });
  if (first == page.items.end()) return page;
  rdx::TextRun note = std::get<rdx::TextRun>(*first);
  const std::string bytes(page.Bytes(note));
  const std::vector<rdx::Cell> cells(page.Cells(note).begin(), page.Cells(note).end());
  note.orientI = 45;  // 270: upward
  note.orientB = 90;
  note.i = 2880;
  note.b = 540;
  page.AddRun(note, bytes, cells);
  return page;
}

std::vector<PageCase> Cases() {
  const rdx::Page report = scstest::SamplePages("report.scs", 1, 37, "PAY1007").at(0);
  auto script = [](const char* name, rdx::TextOrder order = rdx::TextOrder::kVisual) {
    for (const scstest::SampleScript& s : scstest::kSampleScripts)
      if (std::string(s.name) == name)
        return scstest::SamplePages(std::string("scripts/") + name + ".scs", s.country, s.codePage,
                                    nullptr, order)
            .at(0);
    return rdx::Page{};
  };
  constexpr rdx::TextOrder kLogical = rdx::TextOrder::kLogical;
  return {
      {"report",
       report,
       {"QUARTERLY OPERATIONS REPORT", "7. Batch job PAY1007 completed at 07:49",
        "Region             Units       Index         Trend"}},
      {"turned", TurnedWhole(report), {"Summary by region"}},
      {"sidenote",
       WithSideNote(report),
       {"Figures are in thousands of units; provisional where marked."}},
      // The samples store their lines as read.
      {"hebrew", script("hebrew", kLogical), {"דוח מכירות ירושלים 2026"}},
      {"arabic", script("arabic", kLogical), {"القاهرة"}},
      // Read as printed, a line stands as stored; an Arabic word shows as
      // its letters read from the right.
      {"hebrew_visual", script("hebrew"), {"דוח מכירות ירושלים 2026"}},
      {"arabic_visual", script("arabic"), {"ةرهاقلا"}},
      {"japanese", script("japanese"), {"東京"}},
      // Ideographs centred in wider cells: each row's words found whole.
      {"invoice-ja",
       scstest::SamplePages("invoice-ja.scs", 81, 930).at(0),
       {"株式会社　東京商事　御中", "品名　　　　数量　　単価　　金額"}},
  };
}

bool Save(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

int Write(const std::string& dir) {
  for (const PageCase& c : Cases()) {
    std::string svg, png;
    auto svgWriter = scsrender::MakeSvgWriter([&svg](int) -> scsrender::ByteSink {
      return [&svg](const char* data, size_t n) { return svg.append(data, n), true; };
    });
    auto pngWriter = scsrender::MakePngWriter(
        [&png](int) -> scsrender::ByteSink {
          return [&png](const char* data, size_t n) { return png.append(data, n), true; };
        },
        96);
    if (!svgWriter->AddPage(c.page) || !svgWriter->Finish() || !pngWriter->AddPage(c.page) ||
        !pngWriter->Finish()) {
      std::fprintf(stderr, "%s: %s%s\n", c.name, svgWriter->error().c_str(),
                   pngWriter->error().c_str());
      return 2;
    }
    std::string lines;
    for (const std::string& line : c.lines) lines += line + "\n";
    const std::string base = dir + "/" + c.name;
    if (!Save(base + ".svg", svg) || !Save(base + ".png", png) || !Save(base + ".txt", lines)) {
      std::fprintf(stderr, "%s: cannot be written\n", base.c_str());
      return 2;
    }
  }
  return 0;
}

// Darkness of each 4 by 4 block of pixels, 0 (white) to 255 (black).
struct Blocks {
  static constexpr int kSide = 4;
  int columns = 0, rows = 0;
  std::vector<double> darkness;
};

bool Read(const char* path, Blocks* blocks) {
  cairo_surface_t* image = cairo_image_surface_create_from_png(path);
  const bool ok = cairo_surface_status(image) == CAIRO_STATUS_SUCCESS;
  if (ok) {
    cairo_surface_flush(image);
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const bool alpha = cairo_image_surface_get_format(image) == CAIRO_FORMAT_ARGB32;
    const unsigned char* data = cairo_image_surface_get_data(image);
    blocks->columns = width / Blocks::kSide;
    blocks->rows = height / Blocks::kSide;
    blocks->darkness.assign(static_cast<size_t>(blocks->columns) * blocks->rows, 0);
    for (int y = 0; y < blocks->rows * Blocks::kSide; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
      for (int x = 0; x < blocks->columns * Blocks::kSide; ++x) {
        const uint32_t p = row[x];
        // Premultiplied: what lies over white shows as white plus colour.
        const int a = alpha ? static_cast<int>(p >> 24) : 255;
        const int r = static_cast<int>((p >> 16) & 255) + 255 - a;
        const int g = static_cast<int>((p >> 8) & 255) + 255 - a;
        const int b = static_cast<int>(p & 255) + 255 - a;
        blocks->darkness[static_cast<size_t>(y / Blocks::kSide) * blocks->columns +
                         x / Blocks::kSide] += 255 - (r + g + b) / 3.0;
      }
    }
    for (double& d : blocks->darkness) d /= Blocks::kSide * Blocks::kSide;
  }
  cairo_surface_destroy(image);
  return ok;
}

// Coarse on purpose: two rasterisers never agree on every pixel's shade,
// but the ink of every line of text and every rule must lie in the same
// blocks of 4 pixels (a third of a character at 10 cpi), in about the same
// amount. Alike, a page here has about 2% of its inked blocks apart; text
// 2 pixels to the side has a third of them apart, text in another font 12%.
int Compare(const char* shotPath, const char* referencePath) {
  Blocks shot, reference;
  if (!Read(shotPath, &shot) || !Read(referencePath, &reference)) {
    std::printf("an image cannot be read\n");
    return 2;
  }
  if (shot.columns != reference.columns || shot.rows != reference.rows) {
    std::printf("sizes differ: %d x %d blocks against %d x %d\n", shot.columns, shot.rows,
                reference.columns, reference.rows);
    return 1;
  }
  constexpr double kInked = 12;  // a block with some ink in it
  constexpr double kApart = 40;  // a block whose ink plainly differs
  double inkShot = 0, inkReference = 0;
  int inked = 0, apart = 0;
  for (size_t k = 0; k < shot.darkness.size(); ++k) {
    const double a = shot.darkness[k], b = reference.darkness[k];
    inkShot += a;
    inkReference += b;
    if (std::max(a, b) < kInked) continue;
    ++inked;
    if (std::abs(a - b) > kApart) ++apart;
  }
  const double ratio = inkReference > 0 ? inkShot / inkReference : 0;
  const double apartShare = inked > 0 ? static_cast<double>(apart) / inked : 1;
  std::printf("ink ratio %.3f, %d inked blocks, %d of them apart (%.1f%%)\n", ratio, inked, apart,
              100 * apartShare);
  const bool blank = inkShot < 1e-3 * inkReference || inked == 0;
  return !blank && ratio > 0.85 && ratio < 1.18 && apartShare < 0.05 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "write" && argc == 3) return Write(argv[2]);
  if (mode == "compare" && argc == 4) return Compare(argv[2], argv[3]);
  std::fprintf(stderr, "usage: svg_page_files write DIR | compare SHOT.png REFERENCE.png\n");
  return 64;
}
