// Placeholder until the search driver lands: never finds anything.
#include "filter/scs_filter.h"

uint16_t ScsFilter::SetSearchText(const char* text, int32_t flags) {
  searchText = text;
  if (text != nullptr) {
    uint32_t n = 0;
    while (text[n] != '\0') ++n;
    searchLen = static_cast<uint16_t>(n);
  }
  searchFlags = static_cast<uint32_t>(flags);
  return 0;
}

uint16_t ScsFilter::SCSSearch(const char*, int32_t, int32_t) { return 0; }
uint16_t ScsFilter::SearchByte() { return 0; }
uint16_t ScsFilter::SearchLine() { return 0; }
