// Fetching the counted parameter block of a CSP command (common/param_block.h)
// from the input: the count byte first, then the rest in one fetch.
#pragma once

#include <cstdint>

#include "common/param_block.h"
#include "interpreter/interpreter.h"

// Reads the count byte; false at the end of the data.
inline bool Interpreter::FetchCount(ParamBlock& b) {
  if (Fetch(1) != 0) return false;
  b.count = in.cur;
  b.bytes = nullptr;
  return true;
}

// Reads offsets 1 to N - 1 in one fetch, so they lie together at curPtr.
// A count of 0 asks for 65535 bytes, more than the window ever holds, and
// fails like a block cut off by the end of the data: nothing is consumed
// after the count byte, so the next byte read is the one that follows it.
inline bool Interpreter::FetchRest(ParamBlock& b) {
  if (b.count == 1) return true;
  if (Fetch(static_cast<uint16_t>(b.count - 1)) != 0) return false;
  b.bytes = in.curPtr;
  return true;
}
