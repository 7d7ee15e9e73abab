// Code pages: which output encoding a cpgid translates into, the
// translation tables RDX_FNT_GetXlate hands out, and the decoders from the
// output encodings to Unicode. Tables are built once from glibc iconv and
// live for the process; all functions are safe to call from any thread.
#pragma once

#include <cstdint>
#include <memory>

namespace rdx {

// The iconv name of the encoding the tables of cpgid translate into for a
// document of this country ("CP1252", "CP932", ...). In a double-byte
// country every table translates into the country's encoding, since the
// filter steps over the whole line with that encoding's lead bytes.
const char* OutputEncodingName(uint16_t cpgid, int32_t country);

// Whether cpgid is the double-byte half of a mixed code page (300, 834,
// 835, 837): text in it is double-byte whatever the country.
bool IsDoubleByteCodePage(uint16_t cpgid);

// kRdxXlateEntries entries; see RDX_FNT_GetXlate.
const uint16_t* XlateTable(uint16_t cpgid, int32_t country);

// An output encoding decoded to Unicode. U+FFFD marks bytes that are no
// character.
struct Decoder {
  char32_t single[256];
  bool lead[256];                       // first byte of a two-byte character
  std::unique_ptr<char32_t[]> pairs;    // lead * 256 + trail; null: no lead bytes
};
const Decoder& DecoderFor(const char* encoding);

// kRdxDbcsEntries flags; see RDX_GetDbcsType.
const int32_t* DbcsFlags(int32_t country);

}  // namespace rdx
