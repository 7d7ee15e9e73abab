// What every writer shares: the page count, the finished state and the
// error of the last failure.
#pragma once

#include <string>
#include <utility>

#include "viewer/render/render.h"

namespace scsrender {

class WriterBase : public PageWriter {
 public:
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
  // " (page N)" for the page being added.
  std::string Where() const { return " (page " + std::to_string(pages_) + ")"; }

  int pages_ = 0;
  bool finished_ = false;

 private:
  std::string error_;
};

}  // namespace scsrender
