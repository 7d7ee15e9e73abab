#include "viewer/job/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <thread>

namespace scsjob {

namespace {

constexpr size_t kBufferSize = 1 << 18;  // fewer, larger writes
constexpr int kMaxLinks = 40;            // links followed in a row, as the kernel does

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

// The name an output is finally renamed to: a symbolic link followed to what
// it points at, also when that does not exist yet (as the shell's > makes
// it), so that the file is replaced and the link stays a link.
bool FollowLinks(const std::string& path, std::string* target, std::string* reason) {
  std::string p = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *target = std::move(p);
      return true;
    }
    char to[PATH_MAX];
    const ssize_t n = readlink(p.c_str(), to, sizeof to);
    if (n < 0 || static_cast<size_t>(n) >= sizeof to) {
      *reason = Reason(n < 0 ? errno : ENAMETOOLONG);
      return false;
    }
    const std::string link(to, static_cast<size_t>(n));
    p = link.front() == '/' || p.find('/') == std::string::npos ? link : DirectoryOf(p) + "/" + link;
  }
  *reason = Reason(ELOOP);
  return false;
}

// A stream socket's peer, for an output that names a socket (which open
// cannot open); the descriptor, or -1 with errno set.
int ConnectTo(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// --------------------------------------------------------------- interrupts

struct Interrupts {
  // Commits hold it shared; an interrupt takes it alone before it ends the
  // run (and keeps it), so it waits for the renames under way.
  std::shared_mutex commits;
  std::atomic<bool> ending{false};  // an interrupt has come
};

Interrupts& TheInterrupts() {
  static Interrupts* interrupts = new Interrupts;  // never destroyed, as Temporaries
  return *interrupts;
}

// For the tests of a stopped commit: with SCS_TEST_SIGNAL_AFTER_RENAMES=N
// the process sends itself SIGTERM once N outputs are renamed, then waits
// until the interrupt has been taken and a little longer, so that an
// interrupt not held off by the commit would end the run part way.
void SignalAfterRenameForTests() {
  static const long after = [] {
    const char* v = std::getenv("SCS_TEST_SIGNAL_AFTER_RENAMES");
    return v != nullptr ? std::strtol(v, nullptr, 10) : 0L;
  }();
  static std::atomic<long> renamed{0};
  if (after <= 0 || ++renamed != after) return;
  kill(getpid(), SIGTERM);
  for (int k = 0; k < 5000 && !TheInterrupts().ending.load(); ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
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
  // A commit under way ends first, every file renamed or none; a later one
  // waits for ever, as the run is ending.
  Interrupts& interrupts = TheInterrupts();
  interrupts.ending.store(true);
  interrupts.commits.lock();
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

CommitSection::CommitSection() { TheInterrupts().commits.lock_shared(); }

CommitSection::~CommitSection() {
  Interrupts& interrupts = TheInterrupts();
  interrupts.commits.unlock_shared();
  // An interrupt that came during the commit ends the run as soon as the
  // commit is done: this thread goes no further, so that it cannot end the
  // process first with its own exit status.
  if (interrupts.ending.load())
    for (;;) pause();
}

bool WritesDirectly(const std::string& path) {
  struct stat st;
  return path == "-" ||
         (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode));
}

// ------------------------------------------------------------ OutputFile

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& path, std::string* reason, bool holdOutput) {
  path_ = path;
  target_.clear();
  writeError_.clear();
  closed_ = false;
  toStdout_ = direct_ = false;
  hold_ = holdOutput;
  if (path == "-") {
    toStdout_ = direct_ = true;
    file_ = stdout;
    return true;
  }
  // Through any links: a device, a FIFO or a socket is written, never
  // replaced (as root, a rename would put a file in place of /dev/null).
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      *reason = "is a directory";
      return false;
    }
    if (!S_ISREG(st.st_mode)) return OpenDirect(path, S_ISSOCK(st.st_mode), reason);
  }
  hold_ = false;  // the temporary file holds it
  if (!FollowLinks(path, &target_, reason)) return false;
  std::string pattern = DirectoryOf(target_) + "/." + BaseName(target_) + ".XXXXXX";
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

bool OutputFile::OpenDirect(const std::string& target, bool isSocket, std::string* reason) {
  // Opening a FIFO waits for its reader, as the shell's > does.
  int fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == ENXIO && isSocket) fd = ConnectTo(target);
  if (fd < 0) {
    *reason = Reason(errno);
    return false;
  }
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    *reason = std::strerror(errno);
    close(fd);
    return false;
  }
  std::setvbuf(file_, nullptr, _IOFBF, kBufferSize);
  direct_ = true;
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
  // Closed before: the answer is that close's, so that a Commit after a
  // failed Close does not rename a file that never got its last bytes.
  if (closed_) {
    if (!writeError_.empty()) *reason = writeError_;
    return writeError_.empty();
  }
  if (file_ == nullptr) {
    *reason = "not open";
    return false;
  }
  if (direct_) {
    if (hold_ && !held_.empty() && std::fwrite(held_.data(), 1, held_.size(), file_) != held_.size())
      writeError_ = std::strerror(errno);
    held_.clear();
    if (writeError_.empty() && std::fflush(file_) != 0) writeError_ = std::strerror(errno);
    if (!toStdout_ && std::fclose(file_) != 0 && writeError_.empty())
      writeError_ = std::strerror(errno);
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
  if (!Close(reason) || !Place(reason)) {
    Discard();
    return false;
  }
  Settle();
  return true;
}

bool OutputFile::Place(std::string* reason) {
  if (direct_ || temp_.empty()) return true;
  struct stat st;
  replaced_ = false;
  // Where the file system cannot swap (EINVAL), a plain rename replaces.
  if (lstat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0) {
    replaced_ = true;
  } else if (rename(temp_.c_str(), target_.c_str()) != 0) {
    *reason = Reason(errno);
    return false;
  }
  placed_ = true;
  SignalAfterRenameForTests();
  return true;
}

void OutputFile::TakeBack() {
  if (!placed_) return;
  // The new file goes back to the temporary name, which Discard removes.
  if (replaced_)
    renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE);
  else
    rename(target_.c_str(), temp_.c_str());
  placed_ = replaced_ = false;
}

void OutputFile::Settle() {
  if (!temp_.empty()) {
    if (replaced_) unlink(temp_.c_str());  // the file replaced
    temporary_files::Remove(listed_);
    temp_.clear();
  }
  placed_ = replaced_ = false;
}

bool CommitTogether(const std::vector<std::unique_ptr<OutputFile>>& files, std::string* failedPath,
                    std::string* reason) {
  // Every file complete before any is renamed: a write that fails only as
  // a file is closed leaves everything as it was.
  for (const auto& f : files)
    if (!f->Close(reason)) {
      *failedPath = f->path();
      return false;
    }
  CommitSection section;
  for (size_t k = 0; k < files.size(); ++k) {
    if (files[k]->Place(reason)) continue;
    *failedPath = files[k]->path();
    for (size_t j = k; j-- > 0;) files[j]->TakeBack();
    return false;
  }
  for (const auto& f : files) f->Settle();
  return true;
}

void OutputFile::Discard() {
  TakeBack();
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
