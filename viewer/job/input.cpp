/*
 * Opens inputs and lets a filter read them through small numeric handles. A path goes through
 * OpenPath, which checks what was opened and, where streams are allowed, passes a pipe or
 * character device on to Spool; "-" goes to Spool directly. An InputStream enters itself in a
 * process-wide slot table, and the functions in kFunctions find it there by handle, then read its
 * source at the stream's own position. The sources keep no read position, so several streams can
 * share one. A stream must outlive the last call made with its handle.
 */
#include "viewer/job/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace scsjob {

namespace {

// The filter addresses its input with 32-bit offsets.
constexpr uint64_t kMaxInputBytes = UINT32_MAX;

std::string Reason(int error) {
  if (error == ENOENT) return "no such file";
  return std::strerror(error);
}

}  // namespace

MemorySource::MemorySource(std::string bytes, std::string name) : bytes_(std::move(bytes)) {
  // name_ belongs to the base class, so the initializer list cannot set it.
  name_ = std::move(name);
}

int32_t MemorySource::ReadAt(uint64_t offset, uint32_t count, void* dest) {
  if (dest == nullptr) return -1;
  // This must come before the subtraction, which would wrap around for an offset past the end.
  // With 10 bytes held, offset 8 and count 5 copy 2 bytes, and offset 10 gives 0.
  if (offset >= bytes_.size()) return 0;
  const size_t n = std::min<uint64_t>(count, bytes_.size() - offset);
  std::memcpy(dest, bytes_.data() + offset, n);
  return static_cast<int32_t>(n);
}

FileSource::~FileSource() {
  if (fd_ >= 0) close(fd_);
}

// The bytes readable from `in` (standard input, a pipe), copied into a
// temporary file that no name points at: the filter seeks, a pipe cannot,
// and nothing is left behind however the run ends.
std::shared_ptr<FileSource> FileSource::Spool(int in, std::string name, std::string* reason) {
  // The constructor is private, so make_shared cannot reach it.
  std::shared_ptr<FileSource> source(new FileSource);
  const char* dir = std::getenv("TMPDIR");
  std::string pattern =
      std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/scsview-XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    *reason = "cannot spool it to a temporary file: " + Reason(errno);
    return nullptr;
  }
  // The open descriptor keeps the nameless file alive; its space is given back when the descriptor
  // is closed.
  unlink(pattern.c_str());
  // Handed over before the copying starts, so that the destructor closes it on each early return
  // below.
  source->fd_ = fd;
  char buffer[1 << 16];
  uint64_t total = 0;
  for (;;) {
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *reason = Reason(errno);
      return nullptr;
    }
    if (got == 0) break;
    total += static_cast<uint64_t>(got);
    // Checked before the chunk is written, so the temporary file never grows past the limit.
    if (total > kMaxInputBytes) {
      *reason = "larger than 4 GiB, which the filter cannot address";
      return nullptr;
    }
    // write may take fewer bytes than offered; the rest is offered again from where it stopped.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(fd, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) {
        *reason = "cannot spool it to a temporary file: " + Reason(errno);
        return nullptr;
      }
      done += put;
    }
  }
  // path_, device_ and inode_ keep their defaults, so HasFile is false for spooled input and
  // StillThere has nothing to compare.
  source->size_ = total;
  source->name_ = std::move(name);
  return source;
}

std::shared_ptr<FileSource> FileSource::Open(const std::string& path, std::string* reason) {
  if (path == "-") return Spool(STDIN_FILENO, "standard input", reason);
  return OpenPath(path, true, reason);
}

std::shared_ptr<FileSource> FileSource::OpenRegular(const std::string& path,
                                                    std::string* reason) {
  return OpenPath(path, false, reason);
}

std::shared_ptr<FileSource> FileSource::OpenPath(const std::string& path, bool streams,
                                                 std::string* reason) {
  std::shared_ptr<FileSource> source(new FileSource);
  // Without O_NONBLOCK, opening a FIFO waits for a writer, maybe forever.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (streams ? 0 : O_NONBLOCK));
  if (fd < 0) {
    *reason = Reason(errno);
    return nullptr;
  }
  source->fd_ = fd;
  struct stat st;
  // Asking the descriptor, not the path, describes the file really opened, even if the name has
  // passed to another one meanwhile.
  if (fstat(fd, &st) != 0) {
    *reason = Reason(errno);
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    *reason = "is a directory";
    return nullptr;
  }
  // What reads like a file through a pipe (<(zcat f.scs.gz)) is spooled.
  if (streams && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) return Spool(fd, path, reason);
  // With streams false, this is also where FIFOs and character devices are turned away.
  if (!S_ISREG(st.st_mode)) {
    *reason = "not a regular file";
    return nullptr;
  }
  // 4294967295 bytes still pass and one more is refused, so each offset in the file fits in 32
  // bits.
  if (static_cast<uint64_t>(st.st_size) > kMaxInputBytes) {
    *reason = "larger than 4 GiB, which the filter cannot address";
    return nullptr;
  }
  source->size_ = static_cast<uint64_t>(st.st_size);
  source->path_ = path;
  source->name_ = path;
  // The identity, size and time as they were at opening; StillThere compares the path's present
  // state with them.
  source->device_ = st.st_dev;
  source->inode_ = st.st_ino;
  source->modified_ = static_cast<int64_t>(st.st_mtime);
  return source;
}

// pread takes the offset as an argument and leaves the descriptor's own alone, so threads can
// share the source. Short reads are continued until count is met or the file ends.
int32_t FileSource::ReadAt(uint64_t offset, uint32_t count, void* dest) {
  if (dest == nullptr) return -1;
  size_t done = 0;
  while (done < count) {
    const ssize_t got = pread(fd_, static_cast<char*>(dest) + done, count - done,
                              static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    // An error after some bytes is reported as a short read; -1 is left for an error before the
    // first byte.
    if (got < 0) return done > 0 ? static_cast<int32_t>(done) : -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int32_t>(done);
}

bool FileSource::StillThere(std::string* why) const {
  if (path_.empty()) return true;
  struct stat st;
  if (stat(path_.c_str(), &st) != 0) {
    *why = "gone";
    return false;
  }
  // Another file under the name (saved anew, renamed over it) is a change:
  // the name is still there.
  if (st.st_dev != device_ || st.st_ino != inode_ || static_cast<uint64_t>(st.st_size) != size_ ||
      static_cast<int64_t>(st.st_mtime) != modified_) {
    *why = "changed";
    return false;
  }
  return true;
}

// ------------------------------------------------------------- handles

// Handle n is slot n; slot 0 stays empty because 0 means "no file". A slot
// is taken and freed under the lock; Read and Seek touch only their own
// slot, which its stream owns until it is freed.
struct StreamAccess {
  // Slot 0 is never given out, so at most 4095 streams hold a handle at once.
  static constexpr size_t kSlots = 4096;
  static std::array<std::atomic<InputStream*>, kSlots>& Slots() {
    static std::array<std::atomic<InputStream*>, kSlots> slots{};
    return slots;
  }
  static std::mutex& Lock() {
    static std::mutex mutex;
    return mutex;
  }
  static InputStream* Find(FileHandle handle) {
    if (handle == 0 || handle >= kSlots) return nullptr;
    // Pairs with the release store in the constructor: a thread that sees the pointer also sees
    // the stream's source and starting position.
    return Slots()[handle].load(std::memory_order_acquire);
  }

  static int32_t Read(FileHandle handle, uint32_t count, void* dest) {
    InputStream* s = Find(handle);
    if (s == nullptr) return -1;
    const int32_t got = s->source_->ReadAt(s->position_, count, dest);
    // Only bytes really read move the position; at the end or on failure it stays.
    if (got > 0) s->position_ += static_cast<uint64_t>(got);
    return got;
  }
  static int32_t Seek(FileHandle handle, uint32_t offset, int32_t origin) {
    InputStream* s = Find(handle);
    // Only offsets from the start (origin 0) are taken. One past the end is accepted, and a Read
    // there gets 0 from the sources above.
    if (s == nullptr || origin != 0) return -1;
    s->position_ = offset;
    s->source_->Seeked(offset);
    return 0;
  }
  static uint32_t Tell(FileHandle handle) {
    InputStream* s = Find(handle);
    return s != nullptr ? static_cast<uint32_t>(s->position_) : 0;
  }
  static uint32_t Length(FileHandle handle) {
    InputStream* s = Find(handle);
    return s != nullptr ? static_cast<uint32_t>(s->source_->size()) : 0;
  }
};

namespace {

// The entries go by position, so they must keep to the member order of HostStream.
const HostStream kFunctions = {nullptr, nullptr, nullptr, nullptr,
                               StreamAccess::Tell, StreamAccess::Length,
                               StreamAccess::Read, StreamAccess::Seek};

}  // namespace

InputStream::InputStream(std::shared_ptr<InputSource> source) : source_(std::move(source)) {
  std::lock_guard<std::mutex> lock(StreamAccess::Lock());
  auto& slots = StreamAccess::Slots();
  // Takes the lowest free slot. Relaxed loads are enough because slots change only under the lock
  // held here. When none is free, handle_ stays 0.
  for (size_t k = 1; k < StreamAccess::kSlots; ++k) {
    if (slots[k].load(std::memory_order_relaxed) == nullptr) {
      slots[k].store(this, std::memory_order_release);
      handle_ = static_cast<FileHandle>(k);
      return;
    }
  }
}

InputStream::~InputStream() {
  if (handle_ == 0) return;
  std::lock_guard<std::mutex> lock(StreamAccess::Lock());
  // Find now returns null for this number until a new stream takes the slot.
  StreamAccess::Slots()[handle_].store(nullptr, std::memory_order_release);
}

const HostStream* InputStream::Functions() { return &kFunctions; }

bool LooksLikeScsFile(const std::string& name) {
  // Five characters leave at least one before the extension. A bare file name is expected:
  // "./a.scs" would count as hidden.
  if (name.size() < 5 || name[0] == '.') return false;
  std::string ext = name.substr(name.size() - 4);
  // tolower is undefined for most negative values, which a plain char may hold, hence the unsigned
  // cast.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".scs";
}

}  // namespace scsjob
