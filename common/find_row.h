// Lookups in the interpreter's constexpr command tables (the control table
// is their model): arrays of rows, each with its `code`. One lookup serves
// every table, and every table asserts that no row hides another.
#pragma once

#include <cstddef>

namespace scs {

// The row with this code, or null.
template <typename Row, size_t N, typename Code>
constexpr const Row* FindRow(const Row (&table)[N], Code code) {
  for (const Row& row : table)
    if (row.code == code) return &row;
  return nullptr;
}

// False when two rows share a code: FindRow would never reach the second.
template <typename Row, size_t N>
constexpr bool CodesAreUnique(const Row (&table)[N]) {
  for (size_t a = 0; a < N; ++a)
    for (size_t b = a + 1; b < N; ++b)
      if (table[a].code == table[b].code) return false;
  return true;
}

}  // namespace scs
