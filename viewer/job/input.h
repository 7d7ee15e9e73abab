// Inputs and the viewer's file functions. An InputSource is the bytes of
// one input (a file, standard input spooled to a file, or bytes in memory),
// read at any offset by any number of filters at once; an InputStream is
// one filter's FileHandle over a source, with a position of its own, behind
// the HostStream table the filter reads through (Read and Seek).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "host/host_stream.h"

namespace scsjob {

class InputSource {
 public:
  virtual ~InputSource() = default;
  // Up to count bytes at offset into dest; the number read, 0 at the end,
  // negative on failure.
  virtual int32_t ReadAt(uint64_t offset, uint32_t count, void* dest) = 0;
  virtual uint64_t size() const = 0;
  // Told of every Seek a stream over the source makes (tests count them).
  virtual void Seeked(uint64_t /*offset*/) {}

  // The name to show the user ("report.scs", "standard input").
  const std::string& name() const { return name_; }
  // The file behind the source, when there is one: to tell whether an
  // output would overwrite it, and whether it changed while in use.
  bool HasFile() const { return device_ != 0 || inode_ != 0; }
  bool SameFile(dev_t device, ino_t inode) const { return device == device_ && inode == inode_; }
  int64_t modified() const { return modified_; }  // seconds since the epoch, -1 unknown

 protected:
  std::string name_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  int64_t modified_ = -1;
};

// The bytes held in memory.
class MemorySource : public InputSource {
 public:
  explicit MemorySource(std::string bytes, std::string name = "memory");
  int32_t ReadAt(uint64_t offset, uint32_t count, void* dest) override;
  uint64_t size() const override { return bytes_.size(); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// A file opened read-only, read with pread.
class FileSource : public InputSource {
 public:
  ~FileSource() override;
  // Null with a reason ("no such file", "is a directory", ...). "-" is
  // standard input, spooled to an unlinked temporary file since the filter
  // seeks.
  static std::shared_ptr<FileSource> Open(const std::string& path, std::string* reason);
  // A regular file only: a FIFO, a device or a socket is refused ("not a
  // regular file") without waiting for a writer or reading it. For what
  // was listed as a file and is read again later (served, indexed), where
  // something else in its place must not hold the reader.
  static std::shared_ptr<FileSource> OpenRegular(const std::string& path, std::string* reason);
  int32_t ReadAt(uint64_t offset, uint32_t count, void* dest) override;
  uint64_t size() const override { return size_; }
  // Whether the file at the path is still the one opened, unchanged: false
  // with "gone" when the path names no file any more, "changed" when it
  // names this one changed or another one.
  bool StillThere(std::string* why) const;

 private:
  FileSource() = default;
  static std::shared_ptr<FileSource> Spool(int in, std::string name, std::string* reason);
  static std::shared_ptr<FileSource> OpenPath(const std::string& path, bool streams,
                                              std::string* reason);
  int fd_ = -1;
  uint64_t size_ = 0;
  std::string path_;  // empty for standard input
};

// One filter's file handle over a source. Handles are process-wide (the
// filter knows only the 16-bit number), so streams may be made and read
// on any thread.
class InputStream {
 public:
  explicit InputStream(std::shared_ptr<InputSource> source);
  ~InputStream();
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  // 0 when no handle was free (then every read fails).
  FileHandle handle() const { return handle_; }
  InputSource& source() const { return *source_; }
  const std::shared_ptr<InputSource>& shared() const { return source_; }
  uint64_t position() const { return position_; }

  static const HostStream* Functions();

 private:
  friend struct StreamAccess;
  std::shared_ptr<InputSource> source_;
  FileHandle handle_ = 0;
  uint64_t position_ = 0;
};

// Whether a file found under a folder is taken as SCS: a name that ends in
// ".scs" (in any case) and is not hidden.
bool LooksLikeScsFile(const std::string& name);

}  // namespace scsjob
