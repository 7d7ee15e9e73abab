#include "viewer/job/output_file.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace scsjob {

namespace {

constexpr size_t kBufferSize = 1 << 18;  // fewer, larger writes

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

std::string Reason(int error) {
  if (error == ENOENT) return "no such directory";
  if (error == ENOTDIR) return "a part of the path is not a directory";
  return std::strerror(error);
}

// ------------------------------------------------------- the temporary files

struct Listed {
  std::mutex mutex;
  std::list<std::string> files;
  bool ending = false;  // the run is being interrupted: no file is made any more
};

Listed& Temporaries() {
  static Listed* listed = new Listed;  // never destroyed: the signal thread may outlive main
  return *listed;
}

}  // namespace

namespace temporary_files {

int Create(std::string pattern, std::list<std::string>::iterator* entry) {
  Listed& l = Temporaries();
  // Made and listed at once: an interrupt finds it listed once it exists.
  std::lock_guard<std::mutex> lock(l.mutex);
  if (l.ending) {
    errno = EINTR;
    return -1;
  }
  // Listed before it exists: listing may run out of memory, a file made
  // and then not listed could not be removed.
  const auto it = l.files.insert(l.files.end(), std::move(pattern));
  const int fd = mkstemp(it->data());
  if (fd < 0) {
    const int error = errno;
    l.files.erase(it);
    errno = error;
    return -1;
  }
  *entry = it;
  return fd;
}

void Remove(std::list<std::string>::iterator entry) {
  Listed& l = Temporaries();
  std::lock_guard<std::mutex> lock(l.mutex);
  l.files.erase(entry);
}

void RemoveAll() {
  Listed& l = Temporaries();
  std::lock_guard<std::mutex> lock(l.mutex);
  l.ending = true;
  for (const std::string& path : l.files) unlink(path.c_str());
  l.files.clear();
}

}  // namespace temporary_files

void HandleInterrupts(std::function<void(int signo)> onSignal) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &set, &before);
  // A thread of its own takes the signals: there it may lock and unlink as
  // any code does, which a signal handler may not. Without it the signals
  // are not left blocked, where nothing would take them.
  std::thread taker;
  try {
    taker = std::thread([set, onSignal = std::move(onSignal)]() {
      for (;;) {
        int signo = 0;
        if (sigwait(&set, &signo) != 0) continue;
        if (onSignal) {
          onSignal(signo);
          continue;
        }
        temporary_files::RemoveAll();
        _exit(128 + signo);
      }
    });
  } catch (const std::system_error& e) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw std::system_error(e.code(), "cannot start the thread that takes interrupts");
  }
  taker.detach();
}

namespace {

}  // namespace

// ------------------------------------------------------------ OutputFile

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& path, std::string* reason, bool holdOutput) {
  path_ = path;
  writeError_.clear();
  closed_ = false;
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
  const int fd = temporary_files::Create(pattern, &listed_);
  if (fd < 0) {
    *reason = Reason(errno);
    return false;
  }
  try {
    temp_ = *listed_;  // from here on Discard removes it
  } catch (...) {
    close(fd);
    unlink(listed_->c_str());
    temporary_files::Remove(listed_);
    throw;
  }
  // mkstemp makes the file private; give it the permissions a new file gets.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    *reason = std::strerror(errno);
    close(fd);
    Discard();
    return false;
  }
  std::setvbuf(file_, nullptr, _IOFBF, kBufferSize);
  return true;
}

bool OutputFile::Write(const char* data, size_t n) {
  if (file_ == nullptr || !writeError_.empty()) return false;
  if (hold_) {
    held_.append(data, n);
    return true;
  }
  if (n != 0 && std::fwrite(data, 1, n, file_) != n) writeError_ = std::strerror(errno);
  return writeError_.empty();
}

bool OutputFile::Close(std::string* reason) {
  if (closed_) return true;
  if (file_ == nullptr) {
    *reason = "not open";
    return false;
  }
  if (toStdout_) {
    if (hold_ && !held_.empty() && std::fwrite(held_.data(), 1, held_.size(), file_) != held_.size())
      writeError_ = std::strerror(errno);
    held_.clear();
    if (writeError_.empty() && std::fflush(file_) != 0) writeError_ = std::strerror(errno);
    file_ = nullptr;
    closed_ = true;
    if (!writeError_.empty()) *reason = writeError_;
    return writeError_.empty();
  }
  // No fsync: the rename already keeps a half-written file from ever
  // standing under the output's name, and waiting for the disk on every
  // output (a file a page for PNG) would cost more than the conversion.
  if (writeError_.empty() && std::fflush(file_) != 0) writeError_ = std::strerror(errno);
  if (std::fclose(file_) != 0 && writeError_.empty()) writeError_ = std::strerror(errno);
  file_ = nullptr;
  closed_ = true;
  if (!writeError_.empty()) {
    *reason = writeError_;
    return false;
  }
  return true;
}

bool OutputFile::Commit(std::string* reason) {
  if (!Close(reason)) {
    Discard();
    return false;
  }
  if (toStdout_) return true;
  if (rename(temp_.c_str(), path_.c_str()) != 0) {
    *reason = Reason(errno);
    Discard();
    return false;
  }
  temporary_files::Remove(listed_);
  temp_.clear();
  return true;
}

void OutputFile::Discard() {
  held_.clear();
  if (file_ != nullptr && !toStdout_) std::fclose(file_);
  file_ = nullptr;
  if (!temp_.empty()) {
    unlink(temp_.c_str());
    temporary_files::Remove(listed_);
    temp_.clear();
  }
}

}  // namespace scsjob
