// The countries whose documents carry double-byte text, each with the
// single-byte code page it mixes with and its double-byte code page. SO and
// SI switch between the two; font selection and the font table key on them.
#pragma once

#include <cstdint>

struct DoubleByteCountry {
  int32_t country;
  uint16_t singleByte;
  uint16_t doubleByte;
};

// Japan's single-byte page here is katakana 290; its font table and SI take
// the filter's own code page instead.
constexpr int32_t kJapan = 81;

constexpr DoubleByteCountry kDoubleByteCountries[] = {
    {kJapan, 290, 300},  // Japanese
    {82, 833, 834},      // Korean
    {88, 37, 835},       // traditional Chinese
    {86, 836, 837},      // simplified Chinese
};
