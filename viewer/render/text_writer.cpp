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

class TextWriter : public WriterBase {
 public:
  explicit TextWriter(ByteSink out) : out_(std::move(out)) {}

  bool AddPage(const rdx::Page& page) override {
    if (finished_) return Fail("text: a page was added after Finish");
    if (!out_) return Fail("text: no output");
    text_.clear();
    if (pages_ > 0) text_ += '\f';
    layout_.Append(page, text_);
    ++pages_;
    if (!text_.empty() && !out_(text_.data(), text_.size())) {
      return Fail("text: the output could not be written" + Where());
    }
    return true;
  }

 private:

  ByteSink out_;
  TextLayout layout_;
  std::string text_;  // the page's text, its buffer kept from page to page
};

}  // namespace

std::unique_ptr<PageWriter> MakeTextWriter(ByteSink out) {
  return std::make_unique<TextWriter>(std::move(out));
}

}  // namespace scsrender
