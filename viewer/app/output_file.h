// Output written to a temporary file beside its target and renamed into
// place only when complete, so a failed run leaves no partial file and an
// existing file is not lost. "-" is standard output.
#pragma once

#include <cstdio>
#include <string>

namespace scsview {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // discards an output that was not committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // holdOutput: standard output too gets nothing until Commit, for
  // outputs that may still turn out to be wrong (a second page of PNG).
  bool Open(const std::string& path, std::string* reason, bool holdOutput = false);
  bool Write(const char* data, size_t n);
  // Flushes and renames into place; false with a reason when that fails.
  bool Commit(std::string* reason);
  void Discard();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string temp_;
  std::FILE* file_ = nullptr;
  bool toStdout_ = false;
  bool hold_ = false;
  std::string held_;
  bool failed_ = false;
};

}  // namespace scsview
