// The PNG writer: an image per page at the writer's resolution, white
// where nothing is drawn, each written to the sink for its page.
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "viewer/render/cairo_output.h"
#include "viewer/render/draw_page.h"
#include "viewer/render/render.h"
#include "viewer/render/writer_base.h"

namespace scsrender {

namespace {

constexpr double kTwipsPerInch = 1440;
constexpr int kMaxDpi = 2400;
// 64 megapixels (a quarter of a gigabyte): letter size up to about 900 dpi.
constexpr double kMaxPixels = 64.0 * 1024 * 1024;

class PngMaker : public PartMaker {
 public:
  explicit PngMaker(int dpi) : dpi_(dpi) {}

  std::unique_ptr<PagePart> Make(const rdx::Page& page, std::string* error) override {
    if (dpi_ <= 0 || dpi_ > kMaxDpi) {
      *error = "PNG: resolution " + std::to_string(dpi_) + " dpi is not between 1 and " +
               std::to_string(kMaxDpi);
      return nullptr;
    }
    layout_.Build(page);
    const PageFrame& frame = layout_.frame();
    const double scale = dpi_ / kTwipsPerInch;
    const double width = std::ceil(frame.viewWidth() * scale);
    const double height = std::ceil(frame.viewDepth() * scale);
    if (width * height > kMaxPixels) {
      *error = "PNG: the page is too large at " + std::to_string(dpi_) + " dpi; " +
               std::to_string(LargestDpi(frame)) + " dpi is the most it allows";
      return nullptr;
    }
    cairo_surface_t* surface = cairo_image_surface_create(
        CAIRO_FORMAT_RGB24, static_cast<int>(width), static_cast<int>(height));
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    SetViewMatrix(cr, frame, scale);
    DrawPage(cr, layout_, /*rasterRules=*/true);
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);

    auto part = std::make_unique<BytesPart>();
    part->grown = frame.grown;
    SinkStream stream;
    if (status == CAIRO_STATUS_SUCCESS) {
      cairo_surface_flush(surface);
      stream.sink = [&part](const char* data, size_t n) {
        part->bytes.append(data, n);
        return true;
      };
      status = cairo_surface_write_to_png_stream(surface, &SinkStream::Write, &stream);
    }
    cairo_surface_destroy(surface);
    *error = CairoError("PNG", stream, status);
    if (!error->empty()) return nullptr;
    return part;
  }

  // The largest resolution at which the page stays within kMaxPixels.
  static int LargestDpi(const PageFrame& frame) {
    const double squareInches = frame.viewWidth() * frame.viewDepth() / (kTwipsPerInch * kTwipsPerInch);
    int dpi = static_cast<int>(std::sqrt(kMaxPixels / squareInches));
    while (dpi > 1 && std::ceil(frame.viewWidth() * dpi / kTwipsPerInch) *
                              std::ceil(frame.viewDepth() * dpi / kTwipsPerInch) > kMaxPixels)
      --dpi;
    return dpi;
  }

 private:
  int dpi_;
  PageLayout layout_;
};

class PngWriter : public WriterBase {
 public:
  PngWriter(PageSinkFactory sinkForPage, int dpi)
      : sinkForPage_(std::move(sinkForPage)), dpi_(dpi) {}

  std::unique_ptr<PartMaker> NewMaker() override { return std::make_unique<PngMaker>(dpi_); }

  bool AddPart(std::unique_ptr<PagePart> part) override {
    ++pages_;
    if (finished_) return Fail("PNG: a page was added after Finish");
    const std::string& png = static_cast<BytesPart&>(*part).bytes;
    ByteSink out = sinkForPage_ ? sinkForPage_(part->pageNumber) : ByteSink{};
    if (!out || !out(png.data(), png.size()))
      return Fail("PNG: the output could not be written" + Where(part->pageNumber));
    return true;
  }

 private:
  PageSinkFactory sinkForPage_;
  int dpi_;
};

}  // namespace

std::unique_ptr<PageWriter> MakePngWriter(PageSinkFactory sinkForPage, int dpi) {
  return std::make_unique<PngWriter>(std::move(sinkForPage), dpi);
}

}  // namespace scsrender
