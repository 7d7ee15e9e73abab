#include <algorithm>
#include <cstring>
#include <new>
#include <memory>
#include <unordered_map>

#include "host/services.h"

// Fixed-length records keyed by a 32-bit number. A stored record keeps its
// address until the list is cleared or deleted, so LISTGet's answer stays
// valid across later updates.
struct SList {
  explicit SList(int32_t length) : length(length > 0 ? static_cast<size_t>(length) : 0) {}
  size_t length;
  std::unordered_map<int32_t, std::unique_ptr<unsigned char[]>> entries;
};

extern "C" {

PageList GetSList(int32_t recordLength, MapperHandle) {
  return new (std::nothrow) SList(recordLength);
}

void LISTClear(PageList list) {
  if (list != nullptr) list->entries.clear();
}

int32_t LISTUpdateEntry(PageList list, int32_t number, const char*, const void* record,
                        int32_t length) {
  if (list == nullptr || record == nullptr) return 0;
  auto& slot = list->entries[number];
  if (!slot) slot = std::make_unique<unsigned char[]>(list->length);
  const size_t n = length > 0 ? std::min(static_cast<size_t>(length), list->length) : 0;
  std::memcpy(slot.get(), record, n);
  return 1;
}

void* LISTGet(PageList list, int32_t number) {
  if (list == nullptr) return nullptr;
  auto it = list->entries.find(number);
  return it == list->entries.end() ? nullptr : it->second.get();
}

void DeleteSList(PageList list) { delete list; }

}  // extern "C"
