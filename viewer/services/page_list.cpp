// The page list: fixed-length records keyed by a 32-bit number, kept
// compact, on its own or shared by the filters of one file (page_index.h).
//
// Why this design: the filter stores its whole PageState (768 bytes) at
// every page start, and a file of nothing but form feeds has a page a byte:
// 100 MB of them are 100 million pages, 77 GB as plain copies. Consecutive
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
// decode nothing; other changes decode one segment into plain records,
// where more stores are copies, and code it again once a store goes
// elsewhere (so a second scan with other bytes costs what the first did).
// Chunks are found by number in a hash table, so sparse, negative or
// out-of-order numbers cost a chunk each and stay correct for any int32.
// No further compression (deflate) of closed chunks: the delta code is far
// under the bound already, and reading stays a plain loop.
//
// LISTGet answers a copy in the list's own buffer, valid until the next call
// on that list; the filter copies it out at once.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "viewer/services/services_impl.h"

struct SList {
  SList(size_t recordLength, std::shared_ptr<svc::PageIndex> index, svc::PageIndexRole role)
      : length(recordLength),
        shared(std::move(index)),
        owner(shared != nullptr && role == svc::PageIndexRole::kOwner),
        own(owner ? 0 : recordLength),
        ownLookup(owner ? 0 : recordLength),
        sharedLookup(recordLength),
        answer((recordLength + sizeof(uint64_t) - 1) / sizeof(uint64_t) + 1),
        whole(recordLength) {
    if (owner) {
      // The owner's lists give the index its record length.
      std::lock_guard<std::mutex> lock(shared->mutex_);
      if (!shared->sized_ || shared->store_.length() != length) shared->store_.Reset(length);
      shared->sized_ = true;
    }
  }

  // The shared index's records are this list's: always for an owner, for a
  // reader when the lengths agree. Called with the index's lock held.
  bool SharedReadable() const {
    return shared != nullptr && shared->sized_ && shared->store_.length() == length;
  }

  // The record of `number` as this list sees it, copied to `answer`.
  void* Get(int32_t number);
  void Put(int32_t number, const void* record);
  void Clear();

  const size_t length;
  const std::shared_ptr<svc::PageIndex> shared;  // null: a plain list
  const bool owner;
  svc::RecordStore own;  // a plain list's records, a reader's overlay; unused by an owner
  svc::RecordStore::Lookup ownLookup;
  svc::RecordStore::Lookup sharedLookup;
  std::vector<uint64_t> answer;       // LISTGet's copy, aligned for any record
  std::vector<unsigned char> whole;   // a short update completed to a whole record
};

void* SList::Get(int32_t number) {
  if (!owner && own.Get(number, ownLookup)) {
    std::memcpy(answer.data(), ownLookup.record(), length);
    return answer.data();
  }
  if (shared == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(shared->mutex_);
  if (!SharedReadable() || !shared->store_.Get(number, sharedLookup)) return nullptr;
  std::memcpy(answer.data(), sharedLookup.record(), length);
  return answer.data();
}

void SList::Put(int32_t number, const void* record) {
  if (owner) {
    std::lock_guard<std::mutex> lock(shared->mutex_);
    shared->store_.Put(number, record);
    return;
  }
  if (shared != nullptr) {
    bool same = false;
    {
      std::lock_guard<std::mutex> lock(shared->mutex_);
      same = SharedReadable() && shared->store_.Holds(number, record, sharedLookup);
    }
    if (same) {
      own.Erase(number);  // the index's record shows through again
      return;
    }
  }
  own.Put(number, record);
}

void SList::Clear() {
  if (owner) {
    std::lock_guard<std::mutex> lock(shared->mutex_);
    shared->store_.Clear();
  } else {
    own.Clear();
  }
}

namespace svc {

size_t ListRecords(PageList list) { return list == nullptr ? 0 : list->own.records(); }

size_t ListMemoryBytes(PageList list) {
  if (list == nullptr) return 0;
  const size_t lookups = (list->ownLookup.cursor.r.capacity() + list->ownLookup.cursor.d.capacity() +
                          list->sharedLookup.cursor.r.capacity() +
                          list->sharedLookup.cursor.d.capacity()) *
                         sizeof(uint32_t);
  return sizeof(SList) + list->own.memoryBytes() - sizeof(list->own) + lookups +
         list->answer.capacity() * sizeof(uint64_t) + list->whole.capacity();
}

}  // namespace svc

extern "C" {

PageList GetSList(int32_t recordLength, MapperHandle mapper) {
  const size_t length = recordLength > 0 ? static_cast<size_t>(recordLength) : 0;
  std::shared_ptr<svc::PageIndex> index;
  svc::PageIndexRole role = svc::PageIndexRole::kOwner;
  if (mapper != nullptr) {
    const svc::Mapper::Impl* impl = svc::Mapper::FromHandle(mapper)->impl();
    index = impl->pageIndex;
    role = impl->pageIndexRole;
  }
  try {
    return new SList(length, std::move(index), role);
  } catch (const std::bad_alloc&) {
    if (mapper != nullptr) svc::Mapper::FromHandle(mapper)->impl()->listRefused = true;
    return nullptr;
  }
}

void LISTClear(PageList list) {
  if (list != nullptr) list->Clear();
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
    list->Put(number, record);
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
