// Output written to a temporary file beside its target and renamed into
// place only when complete, so a failed or interrupted run leaves no partial
// file and an existing file is not lost. "-" is standard output. What is no
// regular file (a device, a FIFO, a socket, a terminal) is written directly,
// never replaced; a symbolic link is followed, and the file it points at is
// replaced (the link stays a link).
#pragma once

#include <cstdio>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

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
  // Discards an output not committed; one placed by CommitTogether but
  // not settled is taken back first.
  void Discard();
  const std::string& path() const { return path_; }
  // Written as it goes (standard output, a device, a FIFO): nothing to
  // rename, and what was written cannot be taken back.
  bool direct() const { return direct_; }
  // Why the last Write failed ("No space left on device").
  const std::string& writeError() const { return writeError_; }

 private:
  friend bool CommitTogether(const std::vector<std::unique_ptr<OutputFile>>& files,
                             std::string* failedPath, std::string* reason);
  bool OpenDirect(const std::string& target, bool isSocket, std::string* reason);
  // The closed file renamed into place. A regular file it replaces is
  // swapped out to the temporary name rather than lost, until Settle
  // removes it or TakeBack puts it back.
  bool Place(std::string* reason);
  void TakeBack();
  void Settle();

  std::string path_;    // as named, for messages
  std::string target_;  // what the rename replaces: path_ with its links followed
  std::string temp_;
  std::FILE* file_ = nullptr;
  bool toStdout_ = false;
  bool direct_ = false;
  bool hold_ = false;
  bool closed_ = false;
  bool placed_ = false;    // under its name, not yet settled
  bool replaced_ = false;  // and the file it replaced is at temp_
  std::string held_;
  std::string writeError_;
  std::list<std::string>::iterator listed_;  // temp_ among the temporary files
};

// Whether an output of that name is written directly: "-", or a name that
// leads (through links) to something that is neither a regular file nor a
// folder. Such an output takes one stream: a file a page makes no sense.
bool WritesDirectly(const std::string& path);

// Commits every file or none: each is closed, then all are renamed into
// place; when a rename fails, those before it are taken back (the files
// they replaced come back, where the file system can swap two names) and
// false names the file and why. The caller
// then discards them all. An interrupt waits until it is done.
bool CommitTogether(const std::vector<std::unique_ptr<OutputFile>>& files, std::string* failedPath,
                    std::string* reason);

// While one lives, an interrupt waits: the renames of a commit of several
// files all happen before the run ends, so a run stopped during its commit
// leaves every file under its name or none. Commits on several threads may
// hold one each.
class CommitSection {
 public:
  CommitSection();
  ~CommitSection();
  CommitSection(const CommitSection&) = delete;
  CommitSection& operator=(const CommitSection&) = delete;
};

// Temporary files that are not yet renamed into place, removed when the
// run is interrupted (see HandleInterrupts). Any thread may add and remove.
namespace temporary_files {
// mkstemp of the pattern, the file listed at once; the descriptor, or -1.
int Create(std::string pattern, std::list<std::string>::iterator* entry);
void Remove(std::list<std::string>::iterator entry);
// Unlinks every file still listed, once a commit under way is done; the
// run is then ending: no file is made, and a commit waits for ever. Never
// call it from within a CommitSection.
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
