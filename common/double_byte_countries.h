// The countries whose documents carry double-byte text, each with the
// single-byte code page it mixes with and its double-byte code page. SO and
// SI switch between the two; font selection and the font table key on them.
#pragma once

#include <cstdint>
#include <iterator>

#include "host/countries.h"

struct DoubleByteCountry {
  int32_t country;
  uint16_t singleByte;
  uint16_t doubleByte;
};

// Japan's single-byte page here is katakana 290; its font table and SI take
// the filter's own code page instead.
constexpr DoubleByteCountry kDoubleByteCountries[] = {
    {kCountryJapan, 290, 300},
    {kCountryKorea, 833, 834},
    {kCountryTraditionalChinese, 37, 835},
    {kCountrySimplifiedChinese, 836, 837},
};

// One pair for each country the contract names double-byte, and no other.
constexpr bool PairsCoverTheDoubleByteCountries() {
  if (std::size(kDoubleByteCountries) != std::size(kDoubleByteCountryCodes)) return false;
  for (const DoubleByteCountry& p : kDoubleByteCountries)
    if (!IsDoubleByteCountry(p.country)) return false;
  return true;
}
static_assert(PairsCoverTheDoubleByteCountries());
