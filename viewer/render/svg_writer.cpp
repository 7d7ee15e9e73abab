// The SVG writer: one cairo SVG surface, and so one SVG file, per page.
#include <cairo-svg.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "viewer/render/cairo_output.h"
#include "viewer/render/draw_page.h"
#include "viewer/render/render.h"
#include "viewer/render/writer_base.h"

namespace scsrender {

namespace {

constexpr double kTwipsPerPoint = 20;

// cairo names the page's group after a counter of all surfaces the process
// made ("surface42"), so the same page would come out differently the second
// time. Nothing refers to that name unless a surface is drawn as a pattern,
// which we never do; it becomes "surface1".
void NumberSurfaceAsFirst(std::string& svg) {
  static constexpr std::string_view kId = "<g id=\"surface";
  if (svg.find("#surface") != std::string::npos) return;
  size_t at = svg.find(kId);
  if (at == std::string::npos) return;
  size_t digits = at + kId.size();
  size_t end = digits;
  while (end < svg.size() && svg[end] >= '0' && svg[end] <= '9') ++end;
  if (end > digits) svg.replace(digits, end - digits, "1");
}

class SvgWriter : public WriterBase {
 public:
  explicit SvgWriter(PageSinkFactory sinkForPage) : sinkForPage_(std::move(sinkForPage)) {}

  bool AddPage(const rdx::Page& page) override {
    ++pages_;
    const std::string where = Where();
    if (finished_) return Fail("SVG: a page was added after Finish");
    layout_.Build(page);
    const PageFrame& frame = layout_.frame();
    std::string svg;  // a page at a time, so the group name can be fixed first
    SinkStream stream;
    stream.sink = [&svg](const char* data, size_t n) {
      svg.append(data, n);
      return true;
    };
    cairo_surface_t* surface = cairo_svg_surface_create_for_stream(
        &SinkStream::Write, &stream, frame.viewWidth() / kTwipsPerPoint,
        frame.viewDepth() / kTwipsPerPoint);
    cairo_t* cr = cairo_create(surface);
    SetViewMatrix(cr, frame, 1 / kTwipsPerPoint);
    DrawPage(cr, layout_);
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status == CAIRO_STATUS_SUCCESS) {
      NumberSurfaceAsFirst(svg);
      ByteSink out = sinkForPage_ ? sinkForPage_(pages_) : ByteSink{};
      stream.failed = !out || !out(svg.data(), svg.size());
    }
    std::string why = CairoError("SVG", stream, status);
    return why.empty() || Fail(why + where);
  }

 private:

  PageSinkFactory sinkForPage_;
  PageLayout layout_;
};

}  // namespace

std::unique_ptr<PageWriter> MakeSvgWriter(PageSinkFactory sinkForPage) {
  return std::make_unique<SvgWriter>(std::move(sinkForPage));
}

}  // namespace scsrender
