// Output written to a temporary file beside its target and renamed into
// place only when complete, so a failed or interrupted run leaves no partial
// file and an existing file is not lost. "-" is standard output.
#pragma once

#include <cstdio>
#include <functional>
#include <list>
#include <string>

namespace scsjob {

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
  // Flushes and closes the temporary file, which waits for Commit: for
  // outputs of a file a page, which would otherwise hold a descriptor each.
  bool Close(std::string* reason);
  // Closes and renames into place; false with a reason when that fails.
  bool Commit(std::string* reason);
  void Discard();
  const std::string& path() const { return path_; }
  // Why the last Write failed ("No space left on device").
  const std::string& writeError() const { return writeError_; }

 private:
  std::string path_;
  std::string temp_;
  std::FILE* file_ = nullptr;
  bool toStdout_ = false;
  bool hold_ = false;
  bool closed_ = false;
  std::string held_;
  std::string writeError_;
  std::list<std::string>::iterator listed_;  // temp_ among the temporary files
};

// Temporary files that are not yet renamed into place, removed when the
// run is interrupted (see HandleInterrupts). Any thread may add and remove.
namespace temporary_files {
// mkstemp of the pattern, the file listed at once; the descriptor, or -1.
int Create(std::string pattern, std::list<std::string>::iterator* entry);
void Remove(std::list<std::string>::iterator entry);
// Unlinks every file still listed.
void RemoveAll();
}  // namespace temporary_files

// Makes SIGINT, SIGTERM and SIGHUP end the run: the temporary files go and
// the process exits with 128 plus the signal's number (130, 143, 129), or,
// when onSignal is given, it is called instead (a server stops). Call it
// before any other thread is started: threads inherit the blocked signals,
// and one thread of its own waits for them. Throws std::system_error when
// that thread cannot start, the signals then as they were.
void HandleInterrupts(std::function<void(int signo)> onSignal = {});

}  // namespace scsjob
