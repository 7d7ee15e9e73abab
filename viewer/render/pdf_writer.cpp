// The PDF writer: one cairo PDF surface for the document, a PDF page per
// page, each sized to its page's extent.
#include <cairo-pdf.h>

#include <memory>
#include <string>
#include <utility>

#include "viewer/render/cairo_output.h"
#include "viewer/render/draw_page.h"
#include "viewer/render/render.h"
#include "viewer/render/writer_base.h"

namespace scsrender {

namespace {

// cairo writes the current time unless told a date; the same input must
// give the same bytes, so every PDF carries this one.
constexpr const char* kFixedDate = "2000-01-01T00:00:00Z";
constexpr double kTwipsPerPoint = 20;

class PdfWriter : public WriterBase {
 public:
  explicit PdfWriter(ByteSink out) { stream_.sink = std::move(out); }

  ~PdfWriter() override {
    if (surface_ != nullptr) {
      stream_.discard = true;  // no Finish: write nothing more
      cairo_surface_destroy(surface_);
    }
  }

  bool AddPage(const rdx::Page& page) override {
    if (finished_) return Fail("PDF: a page was added after Finish");
    layout_.Build(page);
    const PageFrame& frame = layout_.frame();
    // cairo has no page rotation of its own: a turned page is drawn upright.
    double width = frame.viewWidth() / kTwipsPerPoint;
    double depth = frame.viewDepth() / kTwipsPerPoint;
    if (surface_ == nullptr) {
      surface_ = cairo_pdf_surface_create_for_stream(&SinkStream::Write, &stream_, width, depth);
      cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATE_DATE, kFixedDate);
      cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_MOD_DATE, kFixedDate);
    } else {
      cairo_pdf_surface_set_size(surface_, width, depth);
    }
    cairo_t* cr = cairo_create(surface_);
    SetViewMatrix(cr, frame, 1 / kTwipsPerPoint);
    DrawPage(cr, layout_);
    cairo_show_page(cr);
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    ++pages_;
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface_);
    return Check(status, Where());
  }

  bool Finish() override {
    if (finished_) return error().empty();
    finished_ = true;
    if (surface_ == nullptr) return Fail("PDF: the document has no pages");
    cairo_surface_finish(surface_);
    cairo_status_t status = cairo_surface_status(surface_);
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    return Check(status, "");
  }

 private:
  bool Check(cairo_status_t status, const std::string& where) {
    std::string why = CairoError("PDF", stream_, status);
    return why.empty() || Fail(why + where);
  }

  SinkStream stream_;
  cairo_surface_t* surface_ = nullptr;
  PageLayout layout_;
};

}  // namespace

std::unique_ptr<PageWriter> MakePdfWriter(ByteSink out) {
  return std::make_unique<PdfWriter>(std::move(out));
}

}  // namespace scsrender
