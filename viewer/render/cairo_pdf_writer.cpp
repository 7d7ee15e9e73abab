// The cairo PDF writer: one cairo PDF surface for the document, a PDF page
// per page, each sized to its drawn box. Kept beside our own PDF writer to
// compare the two; cairo draws one page at a time, so the parts its makers
// hand over are the pages laid out (once: the frame that tells whether a
// page grew is the one drawn), drawn in order. The surface keeps the
// fonts of the pages it has drawn and reads their glyphs again when it
// emits a page and the font subsets: that happens under LockCairoGlyphs,
// as the drawing does, for any other thread may be drawing glyphs too.
#include <cairo-pdf.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "viewer/render/cairo_engine.h"
#include "viewer/render/cairo_output.h"
#include "viewer/render/draw_page.h"
#include "viewer/render/render.h"
#include "viewer/render/writer_base.h"

namespace scsrender {

namespace {

// cairo writes the current time unless told a date; the same input must
// give the same bytes, so a PDF without a date of its own carries this one.
constexpr const char* kFixedDate = "2000-01-01T00:00:00Z";
constexpr double kTwipsPerPoint = 20;

// Layouts handed from the makers to the drawing and back, so that a page is
// laid out once, and each layout's buffers and tables serve page after page.
class LayoutPool {
 public:
  std::unique_ptr<PageLayout> Take() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!free_.empty()) {
        std::unique_ptr<PageLayout> layout = std::move(free_.back());
        free_.pop_back();
        return layout;
      }
    }
    return std::make_unique<PageLayout>();
  }
  void Give(std::unique_ptr<PageLayout> layout) {
    const std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(layout));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<PageLayout>> free_;
};

// A page laid out, to be drawn in order.
struct LaidOutPart : PagePart {
  std::unique_ptr<PageLayout> layout;
};

class LayoutMaker : public PartMaker {
 public:
  explicit LayoutMaker(std::shared_ptr<LayoutPool> pool) : pool_(std::move(pool)) {}
  std::unique_ptr<PagePart> Make(const rdx::Page& page, std::string*) override {
    auto part = std::make_unique<LaidOutPart>();
    part->layout = pool_->Take();
    part->layout->Build(page);
    part->grown = part->layout->frame().grown;
    return part;
  }

 private:
  std::shared_ptr<LayoutPool> pool_;
};

// Seconds since the epoch as cairo's ISO 8601 date.
std::string IsoDate(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

class CairoPdfWriter : public WriterBase {
 public:
  CairoPdfWriter(ByteSink out, const PdfSettings& settings) : settings_(settings) {
    stream_.sink = std::move(out);
  }

  ~CairoPdfWriter() override {
    if (surface_ != nullptr) {
      stream_.discard = true;  // no Finish: write nothing more
      const std::unique_lock<std::mutex> lock = LockCairoGlyphs();
      cairo_surface_destroy(surface_);
    }
  }

  std::unique_ptr<PartMaker> NewMaker() override { return std::make_unique<LayoutMaker>(pool_); }

  bool AddPart(std::unique_ptr<PagePart> part) override {
    auto& laidOut = static_cast<LaidOutPart&>(*part);
    const bool drawn = Draw(*laidOut.layout, part->pageNumber);
    pool_->Give(std::move(laidOut.layout));
    return drawn;
  }

  bool AddPage(const rdx::Page& page, int pageNumber) override {
    layout_.Build(page);
    return Draw(layout_, pageNumber > 0 ? pageNumber : pages_ + 1);
  }

  bool Finish() override {
    if (finished_) return error().empty();
    finished_ = true;
    if (surface_ == nullptr) return Fail("PDF: the document has no pages");
    cairo_status_t status;
    {
      const std::unique_lock<std::mutex> lock = LockCairoGlyphs();
      cairo_surface_finish(surface_);
      status = cairo_surface_status(surface_);
      cairo_surface_destroy(surface_);
    }
    surface_ = nullptr;
    return Check(status, "");
  }

 private:
  bool Draw(const PageLayout& layout, int pageNumber) {
    ++pages_;
    if (finished_) return Fail("PDF: a page was added after Finish");
    const PageFrame& frame = layout.frame();
    // cairo has no page rotation of its own: a turned page is drawn upright.
    const double width = frame.viewWidth() / kTwipsPerPoint;
    const double depth = frame.viewDepth() / kTwipsPerPoint;
    if (surface_ == nullptr) {
      surface_ = cairo_pdf_surface_create_for_stream(&SinkStream::Write, &stream_, width, depth);
      const std::string date = settings_.created >= 0 ? IsoDate(settings_.created) : kFixedDate;
      cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATE_DATE, date.c_str());
      cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_MOD_DATE, date.c_str());
      if (!settings_.title.empty())
        cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, settings_.title.c_str());
      if (!settings_.creator.empty())
        cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR,
                                       settings_.creator.c_str());
    } else {
      cairo_pdf_surface_set_size(surface_, width, depth);
    }
    cairo_t* cr = cairo_create(surface_);
    SetViewMatrix(cr, frame, 1 / kTwipsPerPoint);
    DrawPage(cr, layout, /*rasterRules=*/false, /*cffAsOutlines=*/true);
    cairo_status_t status;
    {
      const std::unique_lock<std::mutex> lock = LockCairoGlyphs();
      cairo_show_page(cr);
      status = cairo_status(cr);
      cairo_destroy(cr);
      if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface_);
    }
    return Check(status, Where(pageNumber));
  }

  bool Check(cairo_status_t status, const std::string& where) {
    std::string why = CairoError("PDF", stream_, status);
    return why.empty() || Fail(why + where);
  }

  PdfSettings settings_;
  SinkStream stream_;
  cairo_surface_t* surface_ = nullptr;
  PageLayout layout_;  // of AddPage
  std::shared_ptr<LayoutPool> pool_ = std::make_shared<LayoutPool>();
};

}  // namespace

std::unique_ptr<PageWriter> NewCairoPdfWriter(ByteSink out, const PdfSettings& settings) {
  return std::make_unique<CairoPdfWriter>(std::move(out), settings);
}

}  // namespace scsrender
