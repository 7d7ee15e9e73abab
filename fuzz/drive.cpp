/*
 * Exercises a filter on bytes held in memory, through the same table the viewer uses. ReadPrefix
 * turns two bytes into settings; Drive opens the filter, scans for the page count, converts pages
 * in order and then out of order, and finally searches and asks for the size. The drain callback
 * receives the document after each conversion and once at the end.
 */
#include "fuzz/drive.h"

#include <iterator>

#include "filter/filter_base.h"
#include "viewer/job/input.h"

namespace scsdrive {

namespace {

// Eight entries, so the three-bit index is always in range.
constexpr int32_t kCountries[] = {1, 72, 73, 81, 82, 86, 88, 1};
constexpr int32_t kCodePages[] = {37, 0, 273, 420, 424, 423, 875, 930,
                                  290, 1027, 833, 836, 1025, 1026, 870, 300};
// Search texts in the line encodings: Latin, empty, a CP932 pair, mixed case.
const char* const kNeedles[] = {"A", "", "\x88\xea", "Ab", "  ", "\xc1"};

// Bounds that keep one input quick; the filter has none of its own here.
constexpr int32_t kMaxPages = 24;
constexpr int kMaxSearches = 16;

}  // namespace

// Fewer than two bytes leave *out untouched. A first byte of 0x7B gives country 81 (index 3),
// pageEndResult 1 and code page 930 (index 7).
bool ReadPrefix(const uint8_t* data, size_t size, Prefix* out) {
  if (size < 2) return false;
  const uint8_t settings = data[0];
  const uint8_t choice = data[1];
  out->settings.reading.country = kCountries[settings & 7];
  out->settings.pageEndResult = (settings & 0x08) != 0 ? 1 : 0;
  out->settings.reading.codePage = kCodePages[settings >> 4];
  // For 0xC9 the low six bits are 9, and 9 % 6 picks "Ab"; bit 3 also sets flags to 1.
  out->settings.needle = kNeedles[(choice & 0x3F) % std::size(kNeedles)];
  out->settings.flags = (choice >> 3) & 1;
  out->log = (choice & 0x40) != 0;
  out->journal = (choice & 0x80) != 0;
  return true;
}

void Drive(const uint8_t* bytes, size_t n, const Settings& s, rdx::Document& doc,
           svc::Mapper& mapper, const std::function<void(rdx::Document&)>& drain) {
  // Declared before the filter that reads through its handle, and still alive when that filter is
  // deleted below.
  scsjob::InputStream stream(std::make_shared<scsjob::MemorySource>(
      std::string(reinterpret_cast<const char*>(bytes), n)));
  FilterBase* filter =
      GetSCSFlt(stream.handle(), doc.handle(), mapper.handle(), scsjob::InputStream::Functions());
  if (filter == nullptr) return;
  filter->SetCodePage(s.reading.codePage);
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
    // With 5 pages this visits 4, 8, -1 and 2: the last page, past the end, before the start and
    // the middle.
    for (int32_t p : {pages - 1, pages + 3, -1, pages / 2}) {
      filter->SCSSetPos(p, 0);
      filter->SCSCvtFile();
      drain(doc);
    }
    // The conversions moved the read position, so the searches need a rewind.
    filter->SCSSetPos(0, 0);
    for (int k = 0; k < kMaxSearches && filter->SCSSearch(s.needle, s.flags, 0) == 1; ++k) {
    }
    int32_t width = 0, depth = 0;
    filter->GetSize(&width, &depth);
    drain(doc);
  }
  delete filter;
}

}  // namespace scsdrive
