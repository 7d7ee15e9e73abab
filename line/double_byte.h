// Double-byte text in a line: the pair whose bytes arrive one at a time,
// and the document's lead-byte flags, by which a search steps over a
// two-byte character whole.
#pragma once

#include <cstdint>

#include "host/rdx.h"

struct PageState;

// Kept per line, so that two open files cannot split each other's pairs.
class DoubleBytePair {
  friend struct LineBufferTestAccess;

 public:
  // Takes a byte of double-byte text: true when it completes a pair, whose
  // code is then CodeWith(b); else b is kept as the pair's first byte.
  bool Completes(uint8_t b) {
    ++pairCount;
    if ((pairCount & 1) != 0) {
      pairLead = b;
      return false;
    }
    return true;
  }
  uint16_t CodeWith(uint8_t second) const { return static_cast<uint16_t>(pairLead << 8 | second); }
  // Any other character ends a pair begun.
  void Reset() { pairCount = 0; }

  void SaveCarry(PageState& ps) const;
  void RestoreCarry(const PageState& ps);

 private:
  uint16_t pairCount = 0;  // double-byte bytes taken since other text
  uint8_t pairLead = 0;
};

// A copy of the document's double-byte table, taken when the line is
// bound to the document; its lead-byte flags are 256 entries from entry 128.
class LeadByteTable {
  friend struct LineBufferTestAccess;

 public:
  static constexpr int kLeadByteEntry = 128;

  LeadByteTable() : dbcsCopy{} {}
  // The document's table, or none (every flag 0).
  void Load(DocHandle doc);
  // Flag b is 1 when byte b begins a two-byte character.
  const int32_t* Flags() const { return dbcsCopy + kLeadByteEntry; }

 private:
  int32_t dbcsCopy[kRdxDbcsEntries];
};
