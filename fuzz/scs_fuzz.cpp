// Fuzz target: arbitrary bytes as an SCS file. The first two bytes choose
// the document's settings and the search; the rest is the file. The filter
// is driven as a viewer drives it: open, scan, convert every page with a
// highlight set, jump to pages, search, ask the size.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "filter/filter_base.h"
#include "viewer/docbuilder/document.h"
#include "viewer/render/render.h"
#include "viewer/services/mapper.h"

namespace {

struct MemoryInput {
  const uint8_t* data = nullptr;
  size_t size = 0;
  uint32_t pos = 0;
};

MemoryInput input;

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

void Drain(rdx::Document& doc) {
  for (const rdx::Page& page : doc.TakeModel().pages) (void)scsrender::PageText(page);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t settings = data[0];
  const uint8_t choice = data[1];
  input = {data + 2, size - 2, 0};

  rdx::Document doc;
  doc.SetCountry(kCountries[settings & 7]);
  doc.SetPageEndResult((settings & 0x08) != 0 ? 1 : 0);
  svc::Mapper mapper;
  // Logging and the journal on for some inputs, so their paths run too.
  if ((choice & 0x40) != 0) mapper.SetLogSink([](std::string_view) {});
  if ((choice & 0x80) != 0) doc.SetJournal([](std::string_view) {});

  FilterBase* filter = GetSCSFlt(1, doc.handle(), mapper.handle(), &kStream);
  if (filter == nullptr) return 0;
  filter->SetCodePage(kCodePages[settings >> 4]);
  if (filter->Open(0) == 1) {
    const char* needle = kNeedles[(choice & 0x3F) % std::size(kNeedles)];
    const int32_t flags = (choice >> 3) & 1;
    filter->SCSScnFile();
    int32_t flag = 0;
    const int32_t pages = static_cast<int32_t>(filter->SCSGetPos(0, &flag));
    filter->SetSearchText(needle, flags);
    for (int32_t p = 0; p < pages && p < kMaxPages; ++p) {
      filter->SCSSetPos(p, 0);
      filter->SCSCvtFile();
      Drain(doc);
    }
    // Jumps backwards, beyond the end and to pages never indexed.
    for (int32_t p : {pages - 1, pages + 3, -1, pages / 2}) {
      filter->SCSSetPos(p, 0);
      filter->SCSCvtFile();
      Drain(doc);
    }
    filter->SCSSetPos(0, 0);
    for (int k = 0; k < kMaxSearches && filter->SCSSearch(needle, flags, 0) == 1; ++k) {
    }
    int32_t width = 0, depth = 0;
    filter->GetSize(&width, &depth);
    Drain(doc);
  }
  delete filter;
  return 0;
}
