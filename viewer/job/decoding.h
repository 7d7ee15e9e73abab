// A single-byte code page's bytes as Unicode, as code page detection reads
// them: U+FFFD for a byte that decodes to no printable character (controls,
// shifts of a mixed code page, bytes glibc's iconv leaves undefined). Made
// from iconv at build time for every code page of the catalogue
// (make_decodings writes decodings.inc), so that a command reading a file
// of unknown code page loads no iconv module for it; at run time only for
// a code page the table lacks.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "viewer/docbuilder/codepages.h"
#include "viewer/docbuilder/iconv_util.h"

namespace scsjob {

using Decoding = std::array<char32_t, 256>;

// The decoding through glibc's converter of the code page (IBM037 for one
// the catalogue lacks).
inline Decoding DecodeWithIconv(uint16_t codePage) {
  Decoding d{};
  const char* name = "IBM037";
  for (const rdx::CodePageInfo& c : rdx::CodePageCatalogue())
    if (c.number == codePage) name = c.iconvName;
  rdx::Converter toUtf32("UTF-32LE", name);
  const bool mixed = std::string_view(name).starts_with("IBM93");
  for (unsigned b = 0; b < 256; ++b) {
    const uint8_t byte = static_cast<uint8_t>(b);
    const char32_t ch = (mixed && (b == 0x0E || b == 0x0F)) ? rdx::kNoChar
                                                            : rdx::DecodeOne(toUtf32, &byte, 1);
    d[b] = ch == rdx::kNoChar || ch < 0x20 || (ch >= 0x7F && ch < 0xA0) ? U'\uFFFD' : ch;
  }
  return d;
}

}  // namespace scsjob
