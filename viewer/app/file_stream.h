// The viewer's file functions: a HostStream over files opened read-only.
#pragma once

#include <cstdint>
#include <string>

#include "host/host_stream.h"

namespace scsview {

// An open input file behind a FileHandle the filter can pass back.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // False with a reason naming what went wrong ("no such file", ...).
  bool Open(const std::string& path, std::string* reason);
  FileHandle handle() const { return handle_; }
  uint64_t size() const { return size_; }

  static const HostStream* Stream();

 private:
  FileHandle handle_ = 0;
  uint64_t size_ = 0;
};

}  // namespace scsview
