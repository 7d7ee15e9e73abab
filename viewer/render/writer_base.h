// What every writer shares: AddPage through a maker of its own, the count
// of pages added, the finished state and the error of the last failure.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "viewer/render/render.h"

namespace scsrender {

class WriterBase : public PageWriter {
 public:
  bool AddPage(const rdx::Page& page, int pageNumber) override {
    if (!maker_) maker_ = NewMaker();
    std::string why;
    std::unique_ptr<PagePart> part =
        maker_->MakeNumbered(page, pageNumber > 0 ? pageNumber : pages_ + 1, &why);
    if (!part) {
      ++pages_;
      return Fail(why);
    }
    return AddPart(std::move(part));
  }
  bool Finish() override {
    finished_ = true;
    return true;
  }
  std::string error() const override { return error_; }

 protected:
  bool Fail(std::string message) {
    error_ = std::move(message);
    return false;
  }
  // " (page N)".
  static std::string Where(int pageNumber) { return PageWhere(pageNumber); }

  int pages_ = 0;  // parts added
  bool finished_ = false;

 private:
  std::string error_;
  std::unique_ptr<PartMaker> maker_;
};

// What a writer of a plugin that cannot be loaded is: every call fails
// with the reason, as a writer that cannot write.
class UnavailableWriter : public WriterBase {
 public:
  UnavailableWriter(const char* format, const std::string& why)
      : why_(std::string(format) + ": " + why) {
    Fail(why_);
  }
  std::unique_ptr<PartMaker> NewMaker() override { return std::make_unique<Maker>(why_); }
  bool AddPart(std::unique_ptr<PagePart>) override { return Fail(why_); }
  bool Finish() override { return Fail(why_); }

 private:
  class Maker : public PartMaker {
   public:
    explicit Maker(std::string why) : why_(std::move(why)) {}
    std::unique_ptr<PagePart> Make(const rdx::Page&, std::string* error) override {
      *error = why_;
      return nullptr;
    }

   private:
    std::string why_;
  };
  std::string why_;
};

// A part that is the page's bytes, for writers whose pages are plain output.
struct BytesPart : PagePart {
  std::string bytes;
};

}  // namespace scsrender
