// The SVG writer: one SvgPage document a page, one file a page.
#include <memory>
#include <string>
#include <utility>

#include "viewer/render/render.h"
#include "viewer/render/svg_page.h"
#include "viewer/render/writer_base.h"

namespace scsrender {

namespace {

// Keeps one SvgPage and one buffer from page to page, both overwritten by each Make, so a maker
// can serve only one call at a time.
class SvgMaker : public PartMaker {
 public:
  explicit SvgMaker(const SvgSettings& settings) : settings_(settings) {}

  std::unique_ptr<PagePart> Make(const rdx::Page& page, std::string*) override {
    auto part = std::make_unique<BytesPart>();
    page_.Make(page, settings_, buffer_);
    // Read after page_.Make, because grown() tells of the last page made.
    part->grown = page_.grown();
    part->bytes = buffer_;  // a copy, so the buffer keeps its capacity
    return part;
  }

 private:
  // Held by reference, so the writer must outlive every maker it hands out.
  const SvgSettings& settings_;  // the writer's
  SvgPage page_;
  std::string buffer_;
};

class SvgWriter : public WriterBase {
 public:
  SvgWriter(PageSinkFactory sinkForPage, SvgSettings settings)
      : sinkForPage_(std::move(sinkForPage)), settings_(std::move(settings)) {}

  std::unique_ptr<PartMaker> NewMaker() override { return std::make_unique<SvgMaker>(settings_); }

  // The part must come from an SvgMaker: the cast to BytesPart is unchecked. The page is counted
  // first, so one that fails is counted too.
  bool AddPart(std::unique_ptr<PagePart> part) override {
    ++pages_;
    if (finished_) return Fail("SVG: a page was added after Finish");
    const std::string& svg = static_cast<BytesPart&>(*part).bytes;
    // Without a factory the sink stays empty and the next test reports it as a failed write. A
    // working sink gets the whole document in one call.
    ByteSink out = sinkForPage_ ? sinkForPage_(part->pageNumber) : ByteSink{};
    if (!out || !out(svg.data(), svg.size()))
      return Fail("SVG: the output could not be written" + Where(part->pageNumber));
    return true;
  }

 private:
  PageSinkFactory sinkForPage_;
  SvgSettings settings_;
};

}  // namespace

std::unique_ptr<PageWriter> MakeSvgWriter(PageSinkFactory sinkForPage) {
  return MakeSvgWriter(std::move(sinkForPage), SvgSettings{});
}

std::unique_ptr<PageWriter> MakeSvgWriter(PageSinkFactory sinkForPage,
                                          const SvgSettings& settings) {
  return std::make_unique<SvgWriter>(std::move(sinkForPage), settings);
}

std::string PageSvg(const rdx::Page& page, const SvgSettings& settings) {
  // One maker and buffer per thread, so concurrent calls share no state and later calls reuse the
  // capacity.
  thread_local SvgPage maker;
  thread_local std::string buffer;
  maker.Make(page, settings, buffer);
  return buffer;
}

}  // namespace scsrender
