// A compact store of fixed-length records keyed by any 32-bit number: the
// page index's memory. Not thread-safe; PageIndex adds the lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "viewer/services/chunk_code.h"

namespace svc {

class RecordStore {
 public:
  // A reader's place in the store: the chunk it decoded last and how far.
  // Reading on from there costs only the records in between, so pages read
  // in increasing order cost little each.
  struct Lookup {
    explicit Lookup(size_t length);
    uint32_t chunk = 0;
    uint64_t version = 0;  // of that chunk when decoded; 0: nothing decoded
    chunk::Cursor cursor;
    const void* record() const { return cursor.r.data(); }
  };

  explicit RecordStore(size_t length);

  size_t length() const { return length_; }
  // Empties the store, now for records of `length` bytes.
  void Reset(size_t length);
  void Clear() { Reset(length_); }

  // Stores a copy of the record (length() bytes) under the number, replacing
  // an earlier one. Throws std::bad_alloc and then holds what it held.
  void Put(int32_t number, const void* record);
  // Removes the record of the number, if any. Throws std::bad_alloc and then
  // holds what it held.
  void Erase(int32_t number);
  // True when the number holds a record; it is then at lookup.record(),
  // until the next Get with that lookup.
  bool Get(int32_t number, Lookup& lookup) const;
  // True when the number holds a record with exactly these bytes.
  bool Holds(int32_t number, const void* record, Lookup& lookup) const;

  size_t records() const { return records_; }
  // The highest number stored since the last Reset (also after an Erase).
  std::optional<int32_t> highest() const { return highest_; }
  // Bytes the store holds on the heap and in itself, the allocator's own
  // overhead estimated.
  size_t memoryBytes() const;

 private:
  struct Chunk {
    std::vector<uint8_t> code;
    chunk::Starts starts{};
    uint64_t version = 0;  // changes with every change of code
    uint16_t records = 0;
    uint16_t end = 0;      // one past the last slot coded (an erased one included)
  };

  static uint32_t ChunkOf(int32_t number);
  static uint32_t SlotOf(int32_t number);
  const Chunk* Find(uint32_t id) const;
  // Decodes the chunk's slot with the cursor, from where it stands when
  // `onward` (same chunk and version, not past the slot), else from the
  // start of the slot's segment.
  bool Decode(const Chunk& c, uint32_t slot, chunk::Cursor& cursor, bool onward) const;
  void LoadWords(const void* record);
  // Stores in_ as an append to the tail chunk or as its last record again;
  // false when it is neither.
  bool PutToTail(int32_t number, uint32_t slot);
  // Codes in_ at slot after the tail chunk's last record.
  void AppendToTail(Chunk& c, uint32_t slot);
  // Makes a new chunk, the tail, with in_ its first record.
  void StartChunk(uint32_t id, int32_t number, uint32_t slot);
  // Makes the segment the open one (coding the one open before), its
  // records decoded into open_.
  void OpenSegment(uint32_t id, uint32_t segment);
  // Codes the open segment into its chunk again and closes it.
  void Flush();
  // Gives the tail chunk back the room it kept for appends.
  void Seal();
  void Changed(Chunk& c, size_t capacityBefore);
  void NoteHighest(int32_t number);

  size_t length_;
  size_t words_;
  std::unordered_map<uint32_t, Chunk> chunks_;
  size_t codeBytes_ = 0;  // sum of the chunks' code capacities
  size_t records_ = 0;
  std::optional<int32_t> highest_;
  uint64_t versions_ = 0;

  // The chunk appended to (a scan's latest), with the encoder state after
  // its last record and before it, so that the next page is an append and
  // the page stored again at once (a scan stores every page twice) an undo
  // and an append.
  Chunk* tail_ = nullptr;
  uint32_t tailId_ = 0;
  chunk::Tail now_, before_;
  bool canUndo_ = false;

  // One segment decoded into plain records, for every change but appends
  // and the last page again: a store into it is a copy, and it is coded
  // again once, when a store goes elsewhere. So pages stored again in order
  // with other bytes cost little each, as appends do.
  struct Open {
    bool open = false;
    uint32_t chunk = 0;
    uint32_t segment = 0;
    size_t recordsBefore = 0;       // its records when opened
    size_t records = 0;
    std::vector<uint32_t> words;    // kSegmentSlots records of words_ words
    std::vector<uint8_t> present;
  };
  Open open_;

  chunk::Words base_;          // what the first record of every chunk is coded from
  chunk::Words in_;            // the record being stored, as words
  Lookup scratch_;             // Put's own reading
};

}  // namespace svc
