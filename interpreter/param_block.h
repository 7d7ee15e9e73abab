// The counted parameter block that follows the class byte of a CSP command
// (2B cc N ...). Offsets count from the count byte: offset 0 is N, offsets 1
// to N - 1 are the parameters. Only offsets below N are ever read.
#pragma once

#include <cstdint>

#include "filter/scs_filter.h"

struct ParamBlock {
  uint16_t count = 0;              // N, the count byte
  const uint8_t* bytes = nullptr;  // offset 1 on; null when none were fetched

  bool Has(uint32_t k) const { return bytes != nullptr && k >= 1 && k < count; }
  // 0 for an offset the block does not hold.
  uint8_t Byte(uint32_t k) const { return Has(k) ? bytes[k - 1] : 0; }
  // Big-endian: the bytes 00 F0 are 240. Callers test Has(k + 1) first.
  uint16_t Word(uint32_t k) const {
    return static_cast<uint16_t>(Byte(k) << 8 | Byte(k + 1));
  }
};

// Reads the count byte; false at the end of the data.
inline bool FetchCount(ScsFilter& f, ParamBlock& b) {
  if (f.Fetch(1) != 0) return false;
  b.count = f.in.cur;
  b.bytes = nullptr;
  return true;
}

// Reads offsets 1 to N - 1 in one fetch, so they lie together at curPtr.
// A count of 0 asks for 65535 bytes, more than the window ever holds, and
// fails like a block cut off by the end of the data: nothing is consumed
// after the count byte, so the next byte read is the one that follows it.
inline bool FetchRest(ScsFilter& f, ParamBlock& b) {
  if (b.count == 1) return true;
  if (f.Fetch(static_cast<uint16_t>(b.count - 1)) != 0) return false;
  b.bytes = f.in.curPtr;
  return true;
}
