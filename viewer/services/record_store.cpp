#include "viewer/services/record_store.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace svc {

namespace {

// What the allocator adds to every block it hands out (glibc: a size word,
// and blocks rounded to 16 bytes); an estimate for memoryBytes.
constexpr size_t kBlockOverhead = 16;

size_t WordsFor(size_t length) { return std::max<size_t>(1, (length + 3) / 4); }

// Room for `more` bytes, growing by doubling: reserve alone would grow by
// exactly what is asked and copy the chunk at every append.
void MakeRoom(std::vector<uint8_t>& code, size_t more) {
  const size_t need = code.size() + more;
  if (need > code.capacity()) code.reserve(std::max(need, code.capacity() * 2));
}

}  // namespace

RecordStore::Lookup::Lookup(size_t length) {
  cursor.Rewind(chunk::Words(WordsFor(length), 0u), 0, 0);
}

RecordStore::RecordStore(size_t length)
    : length_(length), words_(WordsFor(length)), base_(words_, 0u), in_(words_, 0u),
      scratch_(length) {
  now_.Reset(base_);
  before_.Reset(base_);
}

void RecordStore::Reset(size_t length) {
  std::unordered_map<uint32_t, Chunk>().swap(chunks_);
  codeBytes_ = 0;
  records_ = 0;
  highest_.reset();
  tail_ = nullptr;
  canUndo_ = false;
  open_ = Open();
  if (length != length_) {
    length_ = length;
    words_ = WordsFor(length);
    base_.assign(words_, 0u);
    in_.assign(words_, 0u);
    scratch_ = Lookup(length);
    now_.Reset(base_);
    before_.Reset(base_);
  }
  scratch_.version = 0;
}

// Numbers from INT32_MIN up map to chunks from 0 up, so that neighbouring
// numbers of either sign share chunks.
uint32_t RecordStore::ChunkOf(int32_t number) {
  return (static_cast<uint32_t>(number) ^ 0x80000000u) >> chunk::kSlotBits;
}

uint32_t RecordStore::SlotOf(int32_t number) {
  return static_cast<uint32_t>(number) & (chunk::kSlots - 1);
}

const RecordStore::Chunk* RecordStore::Find(uint32_t id) const {
  const auto it = chunks_.find(id);
  return it == chunks_.end() ? nullptr : &it->second;
}

void RecordStore::LoadWords(const void* record) {
  in_.back() = 0;  // the padding of a last partial word
  std::memcpy(in_.data(), record, length_);
}

void RecordStore::NoteHighest(int32_t number) {
  if (!highest_ || number > *highest_) highest_ = number;
}

void RecordStore::Changed(Chunk& c, size_t capacityBefore) {
  codeBytes_ = codeBytes_ + c.code.capacity() - capacityBefore;
  c.version = ++versions_;
}

void RecordStore::Seal() {
  if (tail_ == nullptr) return;
  const size_t capacity = tail_->code.capacity();
  try {
    tail_->code.shrink_to_fit();
  } catch (...) {
    // Only memory not given back.
  }
  codeBytes_ = codeBytes_ + tail_->code.capacity() - capacity;
  tail_ = nullptr;
  canUndo_ = false;
}

bool RecordStore::Decode(const Chunk& c, uint32_t slot, chunk::Cursor& cursor, bool onward) const {
  const uint32_t segment = chunk::SegmentOf(slot);
  if (!onward || cursor.segment != segment || cursor.slot > static_cast<int32_t>(slot))
    cursor.Rewind(base_, segment, c.starts[segment]);
  const bool last = segment == chunk::SegmentOf(c.end - 1u);
  const size_t end = last ? c.code.size() : c.starts[segment + 1];
  return chunk::Seek(c.code.data(), end, slot, cursor);
}

bool RecordStore::Get(int32_t number, Lookup& lookup) const {
  if (lookup.cursor.r.size() != words_) return false;
  const uint32_t id = ChunkOf(number);
  const uint32_t slot = SlotOf(number);
  if (open_.open && open_.chunk == id && open_.segment == chunk::SegmentOf(slot)) {
    const size_t k = slot & (chunk::kSegmentSlots - 1);
    if (open_.present[k] == 0) return false;
    const uint32_t* from = open_.words.data() + k * words_;
    std::copy(from, from + words_, lookup.cursor.r.begin());
    lookup.version = 0;  // the cursor holds a copy, not a place in the code
    return true;
  }
  const Chunk* c = Find(id);
  if (c == nullptr || slot >= c->end) return false;
  const bool onward = lookup.chunk == id && lookup.version == c->version;
  lookup.chunk = id;
  lookup.version = c->version;
  return Decode(*c, slot, lookup.cursor, onward);
}

bool RecordStore::Holds(int32_t number, const void* record, Lookup& lookup) const {
  return Get(number, lookup) && std::memcmp(lookup.record(), record, length_) == 0;
}

void RecordStore::Put(int32_t number, const void* record) {
  LoadWords(record);
  // The first record is every chunk's starting point: the first record of a
  // chunk then costs what it differs from it, not all its non-zero words.
  if (chunks_.empty()) base_ = in_;
  const uint32_t id = ChunkOf(number);
  const uint32_t slot = SlotOf(number);
  const uint32_t segment = chunk::SegmentOf(slot);
  if (open_.open && (open_.chunk != id || open_.segment != segment)) Flush();
  if (!open_.open) {
    if (tail_ != nullptr && tailId_ == id && PutToTail(number, slot)) return;
    const Chunk* c = Find(id);
    if (c == nullptr) {
      StartChunk(id, number, slot);
      return;
    }
    if (slot < c->end && Holds(number, record, scratch_)) return;
    OpenSegment(id, segment);
  }
  const size_t k = slot & (chunk::kSegmentSlots - 1);
  std::copy(in_.begin(), in_.end(), open_.words.begin() + static_cast<ptrdiff_t>(k * words_));
  if (open_.present[k] == 0) {
    open_.present[k] = 1;
    ++open_.records;
    ++records_;
    NoteHighest(number);
  }
}

bool RecordStore::PutToTail(int32_t number, uint32_t slot) {
  // now_.end, not the chunk's end: that may still count an erased record.
  Chunk& c = *tail_;
  if (slot >= now_.end) {
    AppendToTail(c, slot);
    ++records_;
    NoteHighest(number);
    return true;
  }
  if (slot + 1u != now_.end || !canUndo_) return false;
  // The last record again: nothing when it is the same, else undo it and
  // code the new one in its place.
  if (std::equal(in_.begin(), in_.end(), now_.r.begin())) return true;
  const size_t capacity = c.code.capacity();
  MakeRoom(c.code, chunk::AppendBound(words_, before_, slot));
  c.code.resize(before_.size);
  if (before_.runAt != chunk::kNoRun) c.code[before_.runAt] = before_.runByte;
  now_ = before_;
  chunk::Append(c.code, c.starts, now_, slot, in_.data(), base_);
  Changed(c, capacity);
  return true;
}

void RecordStore::StartChunk(uint32_t id, int32_t number, uint32_t slot) {
  auto [it, inserted] = chunks_.try_emplace(id);
  Chunk& c = it->second;
  try {
    MakeRoom(c.code, chunk::AppendBound(words_, chunk::Tail(), slot));
  } catch (...) {
    chunks_.erase(it);
    throw;
  }
  codeBytes_ += c.code.capacity();
  Seal();
  tail_ = &c;
  tailId_ = id;
  now_.Reset(base_);
  AppendToTail(c, slot);
  ++records_;
  NoteHighest(number);
}

void RecordStore::AppendToTail(Chunk& c, uint32_t slot) {
  const size_t capacity = c.code.capacity();
  MakeRoom(c.code, chunk::AppendBound(words_, now_, slot));
  before_ = now_;
  chunk::Append(c.code, c.starts, now_, slot, in_.data(), base_);
  canUndo_ = true;
  c.end = static_cast<uint16_t>(std::max<uint32_t>(c.end, slot + 1));
  ++c.records;
  Changed(c, capacity);
}

void RecordStore::Erase(int32_t number) {
  if (!Get(number, scratch_)) return;
  const uint32_t id = ChunkOf(number);
  const uint32_t slot = SlotOf(number);
  const uint32_t segment = chunk::SegmentOf(slot);
  if (open_.open && (open_.chunk != id || open_.segment != segment)) Flush();
  if (!open_.open) OpenSegment(id, segment);
  open_.present[slot & (chunk::kSegmentSlots - 1)] = 0;
  --open_.records;
  --records_;
}

void RecordStore::OpenSegment(uint32_t id, uint32_t segment) {
  auto [it, inserted] = chunks_.try_emplace(id);
  const Chunk& c = it->second;
  try {
    open_.words.resize(chunk::kSegmentSlots * words_);
    open_.present.assign(chunk::kSegmentSlots, 0);
  } catch (...) {
    if (inserted) chunks_.erase(it);
    throw;
  }
  const uint32_t first = segment << chunk::kSegmentBits;
  size_t records = 0;
  if (c.end != 0 && segment <= chunk::SegmentOf(c.end - 1u)) {
    chunk::Cursor& cursor = scratch_.cursor;
    const uint32_t last = std::min<uint32_t>(c.end, first + chunk::kSegmentSlots);
    for (uint32_t s = first; s < last; ++s) {
      if (!Decode(c, s, cursor, s != first)) continue;
      const size_t k = s - first;
      std::copy(cursor.r.begin(), cursor.r.end(), open_.words.begin() + static_cast<ptrdiff_t>(k * words_));
      open_.present[k] = 1;
      ++records;
    }
    scratch_.version = 0;
  }
  open_.open = true;
  open_.chunk = id;
  open_.segment = segment;
  open_.recordsBefore = records;
  open_.records = records;
}

void RecordStore::Flush() {
  if (!open_.open) return;
  const auto it = chunks_.find(open_.chunk);
  Chunk& c = it->second;
  const uint32_t segment = open_.segment;
  const uint32_t first = segment << chunk::kSegmentBits;
  // The segment's code in the chunk's: [from, to); none yet past the end.
  const uint32_t lastBefore = c.end == 0 ? 0 : chunk::SegmentOf(c.end - 1u);
  const bool coded = c.end != 0 && segment <= lastBefore;
  const size_t from = coded ? c.starts[segment] : c.code.size();
  const size_t to = !coded || segment == lastBefore ? c.code.size() : c.starts[segment + 1];

  // Coded as the tail of the chunk would be, from the segment's start; then
  // the chunk's code with it in place, in a block of its size.
  std::vector<uint8_t> segmentCode;
  std::vector<uint8_t> code;
  chunk::Tail now, before;
  uint32_t end = first;  // one past the segment's last record
  now.Reset(base_);
  now.segment = segment;
  now.end = first;
  before = now;
  chunk::Starts unused{};
  for (uint32_t k = 0; k < chunk::kSegmentSlots; ++k) {
    if (open_.present[k] == 0) continue;
    MakeRoom(segmentCode, chunk::AppendBound(words_, now, first + k));
    before = now;
    chunk::Append(segmentCode, unused, now, first + k, open_.words.data() + k * words_, base_);
    end = first + k + 1;
  }
  for (chunk::Tail* t : {&now, &before}) {
    t->size += from;
    if (t->runAt != chunk::kNoRun) t->runAt += from;
  }
  code.reserve(c.code.size() - (to - from) + segmentCode.size());
  code.insert(code.end(), c.code.begin(), c.code.begin() + static_cast<ptrdiff_t>(from));
  code.insert(code.end(), segmentCode.begin(), segmentCode.end());
  code.insert(code.end(), c.code.begin() + static_cast<ptrdiff_t>(to), c.code.end());

  // From here on nothing allocates.
  open_.open = false;
  const size_t remaining = c.records - open_.recordsBefore + open_.records;
  if (remaining == 0) {
    codeBytes_ -= c.code.capacity();
    if (tail_ == &c) {
      tail_ = nullptr;
      canUndo_ = false;
    }
    chunks_.erase(it);
    return;
  }
  // Where the segments after this one begin now; an erased record may leave
  // `end` past the last record, which only costs a decoding that finds none.
  const size_t delta = now.size - to;  // modulo 2^64: the segment may have shrunk
  if (coded) {
    for (uint32_t s = segment + 1; s <= lastBefore; ++s) c.starts[s] += static_cast<uint32_t>(delta);
  } else {
    for (uint32_t s = c.end == 0 ? 0 : lastBefore + 1; s <= segment; ++s)
      c.starts[s] = static_cast<uint32_t>(from);
  }
  const size_t capacity = c.code.capacity();
  c.code.swap(code);
  c.records = static_cast<uint16_t>(remaining);
  c.end = static_cast<uint16_t>(std::max<uint32_t>(c.end, end));
  Changed(c, capacity);

  if (segment == chunk::SegmentOf(c.end - 1u)) {
    // The chunk's last segment: appends go on from here.
    if (tail_ != &c) Seal();
    tail_ = &c;
    tailId_ = open_.chunk;
    std::swap(now_, now);
    std::swap(before_, before);
    canUndo_ = open_.records != 0;
  } else if (tail_ == &c) {
    // An earlier segment of the tail chunk: the tail's code moved.
    now_.size += delta;
    if (now_.runAt != chunk::kNoRun) now_.runAt += delta;
    canUndo_ = false;
  }
}

size_t RecordStore::memoryBytes() const {
  // A node of the chunk table: the pair, the link to the next node, the
  // allocator's overhead; and the code block's overhead.
  constexpr size_t kChunkBytes =
      sizeof(std::pair<const uint32_t, Chunk>) + sizeof(void*) + 2 * kBlockOverhead;
  const size_t buffers = (base_.capacity() + in_.capacity() + scratch_.cursor.r.capacity() +
                          scratch_.cursor.d.capacity() + now_.r.capacity() + now_.d.capacity() +
                          before_.r.capacity() + before_.d.capacity() +
                          open_.words.capacity()) *
                             sizeof(uint32_t) +
                         open_.present.capacity() + 10 * kBlockOverhead;
  return sizeof(*this) + buffers + codeBytes_ + chunks_.size() * kChunkBytes +
         chunks_.bucket_count() * sizeof(void*);
}

}  // namespace svc
