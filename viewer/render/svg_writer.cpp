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

class SvgMaker : public PartMaker {
 public:
  std::unique_ptr<PagePart> Make(const rdx::Page& page, std::string* error) override {
    layout_.Build(page);
    const PageFrame& frame = layout_.frame();
    auto part = std::make_unique<BytesPart>();
    SinkStream stream;
    stream.sink = [&part](const char* data, size_t n) {
      part->bytes.append(data, n);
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
    *error = CairoError("SVG", stream, status);
    if (!error->empty()) return nullptr;
    NumberSurfaceAsFirst(part->bytes);
    return part;
  }

 private:
  PageLayout layout_;
};

class SvgWriter : public WriterBase {
 public:
  explicit SvgWriter(PageSinkFactory sinkForPage) : sinkForPage_(std::move(sinkForPage)) {}

  std::unique_ptr<PartMaker> NewMaker() override { return std::make_unique<SvgMaker>(); }

  bool AddPart(std::unique_ptr<PagePart> part) override {
    ++pages_;
    if (finished_) return Fail("SVG: a page was added after Finish");
    const std::string& svg = static_cast<BytesPart&>(*part).bytes;
    ByteSink out = sinkForPage_ ? sinkForPage_(part->pageNumber) : ByteSink{};
    if (!out || !out(svg.data(), svg.size()))
      return Fail("SVG: the output could not be written" + Where(part->pageNumber));
    return true;
  }

 private:
  PageSinkFactory sinkForPage_;
};

}  // namespace

std::unique_ptr<PageWriter> MakeSvgWriter(PageSinkFactory sinkForPage) {
  return std::make_unique<SvgWriter>(std::move(sinkForPage));
}

}  // namespace scsrender
