#include "fuzz/drive.h"

#include <cstring>
#include <iterator>

#include "filter/filter_base.h"

namespace scsdrive {

namespace {

struct MemoryInput {
  const uint8_t* data = nullptr;
  size_t size = 0;
  uint32_t pos = 0;
};

// One input at a time per thread: the stream's functions find it here.
thread_local MemoryInput input;

int32_t Read(FileHandle, uint32_t count, void* dest) {
  if (input.pos >= input.size) return 0;
  const size_t n = std::min<size_t>(count, input.size - input.pos);
  std::memcpy(dest, input.data + input.pos, n);
  input.pos += static_cast<uint32_t>(n);
  return static_cast<int32_t>(n);
}

int32_t Seek(FileHandle, uint32_t offset, int32_t) {
  input.pos = offset;
  return 0;
}

const HostStream kStream = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, Read, Seek};

constexpr int32_t kCountries[] = {1, 72, 73, 81, 82, 86, 88, 1};
constexpr int32_t kCodePages[] = {37, 0, 273, 420, 424, 423, 875, 930,
                                  290, 1027, 833, 836, 1025, 1026, 870, 300};
// Search texts in the line encodings: Latin, empty, a CP932 pair, mixed case.
const char* const kNeedles[] = {"A", "", "\x88\xea", "Ab", "  ", "\xc1"};

// Bounds that keep one input quick; the filter has none of its own here.
constexpr int32_t kMaxPages = 24;
constexpr int kMaxSearches = 16;

}  // namespace

bool ReadPrefix(const uint8_t* data, size_t size, Prefix* out) {
  if (size < 2) return false;
  const uint8_t settings = data[0];
  const uint8_t choice = data[1];
  out->settings.country = kCountries[settings & 7];
  out->settings.pageEndResult = (settings & 0x08) != 0 ? 1 : 0;
  out->settings.codePage = kCodePages[settings >> 4];
  out->settings.needle = kNeedles[(choice & 0x3F) % std::size(kNeedles)];
  out->settings.flags = (choice >> 3) & 1;
  out->log = (choice & 0x40) != 0;
  out->journal = (choice & 0x80) != 0;
  return true;
}

void Drive(const uint8_t* bytes, size_t n, const Settings& s, rdx::Document& doc,
           svc::Mapper& mapper, const std::function<void(rdx::Document&)>& drain) {
  input = {bytes, n, 0};
  FilterBase* filter = GetSCSFlt(1, doc.handle(), mapper.handle(), &kStream);
  if (filter == nullptr) return;
  filter->SetCodePage(s.codePage);
  if (filter->Open(0) == 1) {
    filter->SCSScnFile();
    int32_t flag = 0;
    const int32_t pages = static_cast<int32_t>(filter->SCSGetPos(0, &flag));
    filter->SetSearchText(s.needle, s.flags);
    for (int32_t p = 0; p < pages && p < kMaxPages; ++p) {
      filter->SCSSetPos(p, 0);
      filter->SCSCvtFile();
      drain(doc);
    }
    for (int32_t p : {pages - 1, pages + 3, -1, pages / 2}) {
      filter->SCSSetPos(p, 0);
      filter->SCSCvtFile();
      drain(doc);
    }
    filter->SCSSetPos(0, 0);
    for (int k = 0; k < kMaxSearches && filter->SCSSearch(s.needle, s.flags, 0) == 1; ++k) {
    }
    int32_t width = 0, depth = 0;
    filter->GetSize(&width, &depth);
    drain(doc);
  }
  delete filter;
  input = {};
}

}  // namespace scsdrive
