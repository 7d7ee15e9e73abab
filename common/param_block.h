// The counted parameter block that follows the class byte of a CSP command
// (2B cc N ...). Offsets count from the count byte: offset 0 is N, offsets 1
// to N - 1 are the parameters. Only offsets below N are ever read.
#pragma once

#include <cstdint>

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

