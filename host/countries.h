// The document's country code (RDX_GetCountryCode) and what both sides of
// the contract conclude from it: which documents carry double-byte text, and
// which code page a file given as code page 0 is in. The filter and the
// viewer read these from here, so that they cannot come to disagree.
#pragma once

#include <cstdint>

constexpr int32_t kCountryDefault = 1;  // what a document reports unless told otherwise
constexpr int32_t kCountryHebrew = 72;
constexpr int32_t kCountryArabic = 73;
constexpr int32_t kCountryJapan = 81;
constexpr int32_t kCountryKorea = 82;
constexpr int32_t kCountrySimplifiedChinese = 86;
constexpr int32_t kCountryTraditionalChinese = 88;

// The countries whose line text is double-byte: the builder's output
// encoding of such a document has lead bytes (CP932, CP949, CP936, CP950).
inline constexpr int32_t kDoubleByteCountryCodes[] = {
    kCountryJapan, kCountryKorea, kCountrySimplifiedChinese, kCountryTraditionalChinese};

constexpr bool IsDoubleByteCountry(int32_t country) {
  for (int32_t c : kDoubleByteCountryCodes)
    if (c == country) return true;
  return false;
}

// Every country the builder reads differently from the default; any other
// would read as the default does.
inline constexpr int32_t kKnownCountryCodes[] = {
    kCountryDefault, kCountryHebrew, kCountryArabic, kCountryJapan,
    kCountryKorea,   kCountrySimplifiedChinese,      kCountryTraditionalChinese};

constexpr bool IsKnownCountry(int32_t country) {
  for (int32_t c : kKnownCountryCodes)
    if (c == country) return true;
  return false;
}

constexpr uint16_t kCodePageHebrew = 424;
constexpr uint16_t kCodePageArabic = 420;

// The code page a file is read in. Code page 0 names none: Hebrew and Arabic
// documents name theirs by the country alone, and in any other country 0
// stays 0 (the builder then translates as code page 37). The filter asks the
// country only when the code page is 0.
constexpr uint16_t EffectiveCodePage(uint16_t codePage, int32_t country) {
  if (codePage != 0) return codePage;
  if (country == kCountryHebrew) return kCodePageHebrew;
  if (country == kCountryArabic) return kCodePageArabic;
  return 0;
}
