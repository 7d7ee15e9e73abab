/*
 * Collects one output's bytes and makes them visible only on Commit. For a path, Open creates a
 * hidden temporary file, Write fills it and Commit renames it over the target; for "-", bytes go
 * to standard output, at once or from memory at Commit. Discard, also run by the destructor, drops
 * whatever was not committed.
 */
#include "viewer/app/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace scsview {

namespace {

constexpr size_t kBufferSize = 1 << 18;  // fewer, larger writes

// "out/a.pdf" gives "out", "/a.pdf" gives "/" and "a.pdf" gives ".". The temporary file goes there
// because rename cannot cross file systems.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& path, std::string* reason, bool holdOutput) {
  path_ = path;
  failed_ = false;
  if (path == "-") {
    toStdout_ = true;
    hold_ = holdOutput;
    file_ = stdout;
    return true;
  }
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    *reason = "is a directory";
    return false;
  }
  std::string pattern = DirectoryOf(path) + "/." + BaseName(path) + ".XXXXXX";
  // mkstemp replaces the X's in place, so pattern then holds the real name.
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    *reason = errno == ENOENT ? "no such directory" : std::strerror(errno);
    return false;
  }
  // mkstemp makes the file private; give it the permissions a new file gets.
  const mode_t mask = umask(0);
  // The mask can only be read by setting it, so it is put straight back; a mask of 022 gives 0644.
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  file_ = fdopen(fd, "wb");
  if (file_ != nullptr) std::setvbuf(file_, nullptr, _IOFBF, kBufferSize);
  if (file_ == nullptr) {
    *reason = std::strerror(errno);
    close(fd);
    unlink(pattern.c_str());
    return false;
  }
  temp_ = pattern;
  return true;
}

// A short write sets failed_, which refuses later writes and makes Commit fail.
bool OutputFile::Write(const char* data, size_t n) {
  if (file_ == nullptr || failed_) return false;
  if (hold_) {
    held_.append(data, n);
    return true;
  }
  if (n != 0 && std::fwrite(data, 1, n, file_) != n) failed_ = true;
  return !failed_;
}

bool OutputFile::Commit(std::string* reason) {
  if (file_ == nullptr) {
    *reason = "not open";
    return false;
  }
  if (toStdout_) {
    if (hold_ && !held_.empty() && std::fwrite(held_.data(), 1, held_.size(), file_) != held_.size())
      failed_ = true;
    held_.clear();
    const bool ok = !failed_ && std::fflush(file_) == 0;
    file_ = nullptr;
    if (!ok) *reason = "cannot write to standard output";
    return ok;
  }
  // No fsync: the rename already keeps a half-written file from ever
  // standing under the output's name, and waiting for the disk on every
  // output (a file a page for PNG) would cost more than the conversion.
  bool ok = !failed_ && std::fflush(file_) == 0;
  const int writeError = errno;
  // fclose stands left of && so that the file is closed even after a failed flush.
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (!ok) {
    *reason = std::strerror(writeError != 0 ? writeError : EIO);
    unlink(temp_.c_str());
    temp_.clear();
    return false;
  }
  if (rename(temp_.c_str(), path_.c_str()) != 0) {
    *reason = std::strerror(errno);
    unlink(temp_.c_str());
    temp_.clear();
    return false;
  }
  temp_.clear();
  return true;
}

// After a Commit this finds nothing left to remove. Standard output is let go but not closed.
void OutputFile::Discard() {
  held_.clear();
  if (file_ != nullptr && !toStdout_) std::fclose(file_);
  file_ = nullptr;
  if (!temp_.empty()) {
    unlink(temp_.c_str());
    temp_.clear();
  }
}

}  // namespace scsview
