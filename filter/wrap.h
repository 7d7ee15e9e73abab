// Position arithmetic modulo 2^32, as the document builder keeps positions:
// relative moves can drive a position past the 32-bit range, and the
// filter's sums and differences of positions must wrap there, not overflow.
#pragma once

#include <cstdint>

inline int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
