// The plain-text writer: PageText of every page, a form feed between pages
// and none after the last, so a file of one page has no form feed at all.
#include <memory>
#include <string>
#include <utility>

#include "viewer/render/render.h"

namespace scsrender {

namespace {

class TextWriter : public PageWriter {
 public:
  explicit TextWriter(ByteSink out) : out_(std::move(out)) {}

  bool AddPage(const rdx::Page& page) override {
    if (finished_) return Fail("text: a page was added after Finish");
    if (!out_) return Fail("text: no output");
    std::string text = pages_ > 0 ? "\f" : "";
    text += PageText(page);
    ++pages_;
    if (!text.empty() && !out_(text.data(), text.size())) {
      return Fail("text: the output could not be written (page " + std::to_string(pages_) + ")");
    }
    return true;
  }

  bool Finish() override {
    finished_ = true;
    return true;
  }

  std::string error() const override { return error_; }

 private:
  bool Fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  ByteSink out_;
  int pages_ = 0;
  bool finished_ = false;
  std::string error_;
};

}  // namespace

std::unique_ptr<PageWriter> MakeTextWriter(ByteSink out) {
  return std::make_unique<TextWriter>(std::move(out));
}

}  // namespace scsrender
