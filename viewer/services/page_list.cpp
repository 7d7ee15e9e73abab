// The page list: fixed-length records keyed by a 32-bit number, kept
// compact.
//
// Why this design: the filter stores its whole PageState (240 bytes) at
// every page start, and a file of nothing but form feeds has a page a byte:
// 100 MB of them are 100 million pages, 24 GB as plain copies. Consecutive
// records differ in a few words, though, and mostly by the same amounts as
// the records before (a form feed moves the file position on by one). So
// records live in chunks of 1024 consecutive numbers, each record coded as
// its word-wise difference from the one before, runs of equal differences
// in one byte (chunk_code.h): form feeds cost about a fifth of a byte a
// page, the pages of a real report about eight bytes. A chunk's segments of
// 128 numbers decode on their own, so a random page costs decoding part of
// one segment (a microsecond or two), and a lookup remembers where it
// stopped, so pages read in order cost a step each. Appending in order (a
// scan) and storing the last page again (a scan stores every page twice)
// decode nothing; any other change codes its segment again. Chunks are
// found by number in a hash table, so sparse, negative or out-of-order
// numbers cost a chunk each and stay correct for any int32. No further
// compression (deflate) of closed chunks: the delta code is far under the
// bound already, and reading stays a plain loop.
//
// LISTGet answers a copy in the list's own buffer, valid until the next call
// on that list; the filter copies it out at once.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "viewer/services/mapper.h"
#include "viewer/services/record_store.h"

struct SList {
  explicit SList(size_t length)
      : length(length),
        own(length),
        ownLookup(length),
        answer((length + sizeof(uint64_t) - 1) / sizeof(uint64_t) + 1),
        whole(length) {}

  // The record of `number`, copied to `answer`.
  void* Get(int32_t number) {
    if (!own.Get(number, ownLookup)) return nullptr;
    std::memcpy(answer.data(), ownLookup.record(), length);
    return answer.data();
  }

  const size_t length;
  svc::RecordStore own;
  svc::RecordStore::Lookup ownLookup;
  std::vector<uint64_t> answer;       // LISTGet's copy, aligned for any record
  std::vector<unsigned char> whole;   // a short update completed to a whole record
};

namespace svc {

size_t ListRecords(PageList list) { return list == nullptr ? 0 : list->own.records(); }

size_t ListMemoryBytes(PageList list) {
  if (list == nullptr) return 0;
  const size_t lookups =
      (list->ownLookup.cursor.r.capacity() + list->ownLookup.cursor.d.capacity()) * sizeof(uint32_t);
  return sizeof(SList) + list->own.memoryBytes() - sizeof(list->own) + lookups +
         list->answer.capacity() * sizeof(uint64_t) + list->whole.capacity();
}

}  // namespace svc

extern "C" {

PageList GetSList(int32_t recordLength, MapperHandle) {
  const size_t length = recordLength > 0 ? static_cast<size_t>(recordLength) : 0;
  try {
    return new SList(length);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void LISTClear(PageList list) {
  if (list != nullptr) list->own.Clear();
}

int32_t LISTUpdateEntry(PageList list, int32_t number, const char*, const void* record,
                        int32_t length) {
  if (list == nullptr || record == nullptr) return 0;
  try {
    const size_t given = length > 0 ? static_cast<size_t>(length) : 0;
    if (given < list->length) {
      // A short record replaces the start of the stored one (or of zeros).
      const void* stored = list->Get(number);
      if (stored != nullptr)
        std::memcpy(list->whole.data(), stored, list->length);
      else
        std::fill(list->whole.begin(), list->whole.end(), 0);
      std::memcpy(list->whole.data(), record, given);
      record = list->whole.data();
    }
    list->own.Put(number, record);
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

void* LISTGet(PageList list, int32_t number) {
  return list == nullptr ? nullptr : list->Get(number);
}

void DeleteSList(PageList list) { delete list; }

}  // extern "C"
