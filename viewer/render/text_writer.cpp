// The plain-text writer: PageText of every page, a form feed between pages
// and none after the last, so a file of one page has no form feed at all.
#include <memory>
#include <string>
#include <utility>

#include "viewer/render/render.h"
#include "viewer/render/text_layout.h"
#include "viewer/render/writer_base.h"

namespace scsrender {

namespace {

class TextMaker : public PartMaker {
 public:
  std::unique_ptr<PagePart> Make(const rdx::Page& page, std::string*) override {
    auto part = std::make_unique<BytesPart>();
    layout_.Append(page, part->bytes);
    return part;
  }

 private:
  TextLayout layout_;
};

class TextWriter : public WriterBase {
 public:
  explicit TextWriter(ByteSink out) : out_(std::move(out)) {}

  std::unique_ptr<PartMaker> NewMaker() override { return std::make_unique<TextMaker>(); }

  // A single-threaded caller's pages go straight into one buffer, kept from
  // page to page.
  bool AddPage(const rdx::Page& page, int pageNumber) override {
    if (!Ready()) return false;
    text_.clear();
    if (pages_ > 0) text_ += '\f';
    layout_.Append(page, text_);
    return Put(pageNumber > 0 ? pageNumber : pages_ + 1);
  }

  bool AddPart(std::unique_ptr<PagePart> part) override {
    if (!Ready()) return false;
    text_.clear();
    if (pages_ > 0) text_ += '\f';
    text_ += static_cast<BytesPart&>(*part).bytes;
    return Put(part->pageNumber);
  }

 private:
  bool Ready() {
    if (finished_) return Fail("text: a page was added after Finish");
    if (!out_) return Fail("text: no output");
    return true;
  }
  bool Put(int pageNumber) {
    ++pages_;
    if (!text_.empty() && !out_(text_.data(), text_.size()))
      return Fail("text: the output could not be written" + Where(pageNumber));
    return true;
  }

  ByteSink out_;
  TextLayout layout_;
  std::string text_;
};

}  // namespace

std::unique_ptr<PageWriter> MakeTextWriter(ByteSink out) {
  return std::make_unique<TextWriter>(std::move(out));
}

}  // namespace scsrender
