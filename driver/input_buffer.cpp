#include <cstdlib>
#include <cstring>

#include "driver/driver.h"

namespace {

// A Read that fails, or claims more than was asked, delivers nothing: the
// window never counts bytes that were not read into it.
uint16_t ReadAt(const HostStream& stream, FileHandle file, uint32_t offset, uint16_t count,
               void* dest) {
  stream.Seek(file, offset, 0);
  const int32_t got = stream.Read(file, count, dest);
  return (got < 0 || got > count) ? 0 : static_cast<uint16_t>(got);
}

}  // namespace

// Fetch's slow path: one Seek and one Read of a whole window.
uint16_t Interpreter::FetchRefill(uint16_t n) {
  if (n == 0) return 0;  // nothing to consume; cur and curPtr stay
  if (!in.Holds(n)) {
    // Refill from the next unconsumed byte so the n bytes lie together at
    // the start of the window. Without a window there is nothing to read.
    in.avail = in.buf != nullptr ? ReadAt(*stream, file, ps.filePos, kWindowSize, in.buf) : 0;
    in.next = in.buf;
  }
  if (!in.Holds(n)) {
    in.cur = 0;
    in.avail = 0;
    return 1;
  }
  in.Take(n);
  ps.filePos += n;
  return 0;
}

uint16_t Interpreter::Peek(uint8_t* dest, uint16_t n) {
  if (!in.Holds(n)) {
    // Read past the window straight into dest; the window is left alone.
    return in.buf != nullptr ? ReadAt(*stream, file, ps.filePos, n, dest) : 0;
  }
  std::memcpy(dest, in.next, n);
  return n;
}

void Interpreter::AttachWindow(uint8_t* window) {
  in.buf = window;
  ps.filePos = 0;
  in.avail = ReadAt(*stream, file, 0, kWindowSize, in.buf);
  in.next = in.buf;
}

void Interpreter::FreeWindow() {
  std::free(in.buf);
  in.buf = nullptr;
  in.next = nullptr;
  in.avail = 0;
}
