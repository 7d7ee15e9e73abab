// FNV-1a, the one small hash the viewer uses to name and recognise things
// (page states, subsets, file versions, PDF identifiers): quick, stable
// across runs and machines, no table. Header-only and without includes of
// the project, so that every floor of the viewer may use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace scsutil {

constexpr uint64_t kFnv1aStart = 0xCBF29CE484222325ull;
constexpr uint32_t kFnv1a32Start = 2166136261u;

constexpr uint64_t Fnv1a(uint64_t hash, unsigned char byte) {
  return (hash ^ byte) * 0x100000001B3ull;
}

constexpr uint64_t Fnv1a(uint64_t hash, std::string_view bytes) {
  for (char c : bytes) hash = Fnv1a(hash, static_cast<unsigned char>(c));
  return hash;
}

// The bytes of an object as they lie in memory.
inline uint64_t Fnv1a(uint64_t hash, const void* data, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t k = 0; k < size; ++k) hash = Fnv1a(hash, bytes[k]);
  return hash;
}

// A number's eight bytes, low byte first: the same on every machine.
constexpr uint64_t Fnv1aWord(uint64_t hash, uint64_t v) {
  for (int k = 0; k < 8; ++k, v >>= 8) hash = Fnv1a(hash, static_cast<unsigned char>(v & 0xFF));
  return hash;
}

// The 32-bit variant, for names that want eight hex digits.
constexpr uint32_t Fnv1a32(uint32_t hash, std::string_view bytes) {
  for (char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

}  // namespace scsutil
