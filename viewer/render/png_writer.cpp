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

class PngWriter : public WriterBase {
 public:
  PngWriter(PageSinkFactory sinkForPage, int dpi)
      : sinkForPage_(std::move(sinkForPage)), dpi_(dpi) {}

  bool AddPage(const rdx::Page& page) override {
    ++pages_;
    const std::string where = Where();
    if (finished_) return Fail("PNG: a page was added after Finish");
    if (dpi_ <= 0 || dpi_ > kMaxDpi) {
      return Fail("PNG: resolution " + std::to_string(dpi_) + " dpi is not between 1 and " +
                  std::to_string(kMaxDpi));
    }
    layout_.Build(page);
    const PageFrame& frame = layout_.frame();
    double scale = dpi_ / kTwipsPerInch;
    double width = std::ceil(frame.viewWidth() * scale);
    double height = std::ceil(frame.viewDepth() * scale);
    if (width * height > kMaxPixels) return Fail("PNG: the page is too large at this resolution" + where);

    cairo_surface_t* surface = cairo_image_surface_create(
        CAIRO_FORMAT_RGB24, static_cast<int>(width), static_cast<int>(height));
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    SetViewMatrix(cr, frame, scale);
    DrawPage(cr, layout_, /*rasterRules=*/true);
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);

    SinkStream stream;
    if (status == CAIRO_STATUS_SUCCESS) {
      cairo_surface_flush(surface);
      stream.sink = sinkForPage_ ? sinkForPage_(pages_) : ByteSink{};
      status = cairo_surface_write_to_png_stream(surface, &SinkStream::Write, &stream);
    }
    cairo_surface_destroy(surface);
    std::string why = CairoError("PNG", stream, status);
    return why.empty() || Fail(why + where);
  }

 private:

  PageSinkFactory sinkForPage_;
  int dpi_;
  PageLayout layout_;
};

}  // namespace

std::unique_ptr<PageWriter> MakePngWriter(PageSinkFactory sinkForPage, int dpi) {
  return std::make_unique<PngWriter>(std::move(sinkForPage), dpi);
}

}  // namespace scsrender
