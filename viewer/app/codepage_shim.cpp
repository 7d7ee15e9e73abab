// Stands in for the code page catalogue until it lands.
#include "viewer/docbuilder/codepages.h"

namespace rdx {
bool IsKnownCodePage(uint16_t) { return true; }
int32_t CountryOfCodePage(uint16_t cpgid) {
  switch (cpgid) {
    case 930: case 939: case 1390: case 1399: case 5026: case 5035: return 81;
    case 933: case 1364: return 82;
    case 935: case 1388: return 86;
    case 937: case 1371: return 88;
    default: return 0;
  }
}
std::span<const CodePageInfo> CodePageCatalogue() { return {}; }
}  // namespace rdx
