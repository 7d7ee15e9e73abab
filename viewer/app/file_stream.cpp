/*
 * Serves reads from regular files through one table of open descriptors, shared by the whole
 * process. Open puts a descriptor in the table and keeps its index as the handle; the stream's
 * read, seek and tell functions find the entry by that handle and share its position. The
 * destructor closes the descriptor and frees the entry.
 */
#include "viewer/app/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace scsview {

namespace {

struct OpenFile {
  int fd = -1;
  uint32_t pos = 0;
};

// Handle n is entry n; entry 0 stays unused because 0 means "no file".
std::vector<OpenFile>& Table() {
  static std::vector<OpenFile> table(1);
  return table;
}

// The pointer holds only until an Open grows the table.
OpenFile* Lookup(FileHandle handle) {
  auto& table = Table();
  if (handle == 0 || handle >= table.size() || table[handle].fd < 0) return nullptr;
  return &table[handle];
}

int32_t ReadFile(FileHandle handle, uint32_t count, void* dest) {
  OpenFile* f = Lookup(handle);
  if (f == nullptr || dest == nullptr) return -1;
  size_t done = 0;
  while (done < count) {
    // pread leaves the descriptor's own offset alone, so pos is the only position and moves once,
    // after the loop.
    const ssize_t got = pread(f->fd, static_cast<char*>(dest) + done, count - done,
                              static_cast<off_t>(f->pos) + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    // Bytes read before an error are still returned; -1 means none were.
    if (got < 0) return done > 0 ? static_cast<int32_t>(done) : -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  f->pos += static_cast<uint32_t>(done);
  return static_cast<int32_t>(done);
}

int32_t SeekFile(FileHandle handle, uint32_t offset, int32_t origin) {
  OpenFile* f = Lookup(handle);
  // Only offsets from the start are taken; one past the end is accepted, and a read there returns
  // 0.
  if (f == nullptr || origin != 0) return -1;
  f->pos = offset;
  return 0;
}

uint32_t TellFile(FileHandle handle) {
  OpenFile* f = Lookup(handle);
  return f != nullptr ? f->pos : 0;
}

const HostStream kStream = {nullptr, nullptr, nullptr, nullptr, TellFile, nullptr, ReadFile, SeekFile};

}  // namespace

InputFile::~InputFile() {
  if (OpenFile* f = Lookup(handle_)) {
    close(f->fd);
    // Marks the entry free without erasing it, since other handles are indexes into the table.
    f->fd = -1;
  }
}

bool InputFile::Open(const std::string& path, std::string* reason) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *reason = errno == ENOENT ? "no such file" : std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *reason = std::strerror(errno);
    close(fd);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    *reason = "is a directory";
    close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *reason = "not a regular file";
    close(fd);
    return false;
  }
  // The filter addresses its input with 32-bit offsets.
  if (static_cast<uint64_t>(st.st_size) > UINT32_MAX) {
    *reason = "larger than 4 GiB, which the filter cannot address";
    close(fd);
    return false;
  }
  auto& table = Table();
  // The lowest free entry is reused: with 1 to 3 open and 2 closed, the next file gets 2.
  size_t slot = 1;
  while (slot < table.size() && table[slot].fd >= 0) ++slot;
  if (slot > UINT16_MAX) {
    *reason = "too many open files";
    close(fd);
    return false;
  }
  if (slot == table.size()) table.emplace_back();
  table[slot] = {fd, 0};
  handle_ = static_cast<FileHandle>(slot);
  size_ = static_cast<uint64_t>(st.st_size);
  return true;
}

const HostStream* InputFile::Stream() { return &kStream; }

}  // namespace scsview
