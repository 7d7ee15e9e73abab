// The PNG writer: an image per page at the writer's resolution, white
// where nothing is drawn, each written to the sink for its page.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "viewer/render/cairo_engine.h"
#include "viewer/render/draw_page.h"
#include "viewer/render/png_encode.h"
#include "viewer/render/render.h"
#include "viewer/render/writer_base.h"

namespace scsrender {

namespace {

constexpr double kTwipsPerInch = 1440;
constexpr int kMaxDpi = 2400;
// 64 megapixels (a quarter of a gigabyte): letter size up to about 900 dpi.
constexpr double kMaxPixels = 64.0 * 1024 * 1024;
// The longest side of an image cairo draws.
constexpr double kMaxSide = 32767;

// Pixel memory for the images being drawn, shared by the workers. A
// buffer goes back to the pool for the next page rather than to malloc,
// and all of them together stay within kBytes, so that workers drawing
// large pages at a high resolution take turns rather than memory. One
// image is always let through, whatever its size.
class PixelPool {
 public:
  static constexpr size_t kBytes = 24u << 20;

  struct Buffer {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
  };

  // A buffer of `bytes` or more for as long as it lives.
  class Lease {
   public:
    explicit Lease(size_t bytes) : buffer_(Instance().Take(bytes)) {}
    ~Lease() { Instance().Give(std::move(buffer_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    uint8_t* data() const { return buffer_.data.get(); }

   private:
    Buffer buffer_;
  };

 private:
  static PixelPool& Instance() {
    static PixelPool pool;
    return pool;
  }

  Buffer Take(size_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      auto fit = spare_.end();
      for (auto it = spare_.begin(); it != spare_.end(); ++it)
        if (it->size >= bytes && (fit == spare_.end() || it->size < fit->size)) fit = it;
      if (fit != spare_.end()) {
        Buffer b = std::move(*fit);
        spare_.erase(fit);
        spareBytes_ -= b.size;
        used_ += b.size;
        return b;
      }
      if (used_ == 0 || used_ + bytes <= kBytes) break;
      room_.wait(lock);
    }
    // Spare buffers too small for this image make room for it.
    while (!spare_.empty() && used_ + spareBytes_ + bytes > kBytes) {
      spareBytes_ -= spare_.back().size;
      spare_.pop_back();
    }
    Buffer b{std::make_unique_for_overwrite<uint8_t[]>(bytes), bytes};
    used_ += bytes;
    return b;
  }

  void Give(Buffer b) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      used_ -= b.size;
      if (used_ + spareBytes_ + b.size <= kBytes) {
        spareBytes_ += b.size;
        spare_.push_back(std::move(b));
      }
    }
    room_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable room_;
  std::vector<Buffer> spare_;
  size_t spareBytes_ = 0;
  size_t used_ = 0;
};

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
    if (!Fits(width, height)) {
      *error = "PNG: the page is too large at " + std::to_string(dpi_) + " dpi; " +
               std::to_string(LargestDpi(frame)) + " dpi is the most it allows";
      return nullptr;
    }
    // Drawn while the images of the other workers leave room for it.
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, w);
    const PixelPool::Lease pixels(static_cast<size_t>(stride) * static_cast<size_t>(h));
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_RGB24, w, h, stride);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    SetViewMatrix(cr, frame, scale);
    DrawPage(cr, layout_, /*rasterRules=*/true);
    cairo_status_t status = cairo_status(cr);
    DestroyDrawn(cr);

    auto part = std::make_unique<BytesPart>();
    part->grown = frame.grown;
    const bool drawn = status == CAIRO_STATUS_SUCCESS;
    const bool encoded = drawn && encoder_.Encode(surface, dpi_, &part->bytes);
    cairo_surface_destroy(surface);
    if (!encoded) {
      *error = drawn ? "PNG: not enough memory to encode the page"
                     : std::string("PNG: ") + cairo_status_to_string(status);
      return nullptr;
    }
    return part;
  }

  // Within kMaxPixels, and no side longer than cairo draws.
  static bool Fits(double width, double height) {
    return width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
  }

  // The largest resolution at which the page fits.
  static int LargestDpi(const PageFrame& frame) {
    const double squareInches = frame.viewWidth() * frame.viewDepth() / (kTwipsPerInch * kTwipsPerInch);
    int dpi = static_cast<int>(std::sqrt(kMaxPixels / squareInches));
    const double longest = std::max(frame.viewWidth(), frame.viewDepth());
    dpi = std::min(dpi, static_cast<int>(kMaxSide * kTwipsPerInch / longest));
    while (dpi > 1 && !Fits(std::ceil(frame.viewWidth() * dpi / kTwipsPerInch),
                            std::ceil(frame.viewDepth() * dpi / kTwipsPerInch)))
      --dpi;
    return dpi;
  }

 private:
  int dpi_;
  PageLayout layout_;
  PngEncoder encoder_;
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

std::unique_ptr<PageWriter> NewPngWriter(PageSinkFactory sinkForPage, int dpi) {
  return std::make_unique<PngWriter>(std::move(sinkForPage), dpi);
}

}  // namespace scsrender
