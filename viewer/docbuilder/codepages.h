// Code pages: which output encoding a cpgid translates into, the
// translation tables RDX_FNT_GetXlate hands out, and the decoders from the
// output encodings to Unicode. Tables are built once from glibc iconv and
// live for the process; all functions are safe to call from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace rdx {

struct CodePageInfo {
  uint16_t number;        // 37, 1153, ...
  const char* iconvName;  // glibc's converter the table is built from ("IBM1153")
  const char* script;     // "Latin-2", "Cyrillic", ... short English words
  const char* output;     // output encoding ("CP1250", "ASCII+IBM1137")
  // A mixed single/double-byte CCSID (930, 1399, ...): its single-byte half is used.
  bool mixed;
  bool doubleByte;  // the double-byte half (300, 834, 835, 837)
};

// Every code page the builder translates, in ascending number: what
// `scsview codepages` lists. `output` is the encoding outside the
// double-byte countries; a mixed CCSID shows its single-byte half's
// converter and encoding (937: IBM037, CP1252).
std::span<const CodePageInfo> CodePageCatalogue();

// Whether cpgid is one of them; 0 counts as known: it names no code page,
// and the filter decides (see EffectiveCodePage in host/countries.h).
bool IsKnownCodePage(uint16_t cpgid);

// The country whose double-byte text a mixed code page carries: 930, 939,
// 1390, 1399, 5026, 5035 -> 81; 933, 1364 -> 82; 935, 1388 -> 86; 937,
// 1371 -> 88; 0 for any other.
int32_t CountryOfCodePage(uint16_t cpgid);

// A script glibc has no ASCII-based single-byte encoding for (Devanagari,
// 1137) translates into one of our own, named "ASCII+" and its EBCDIC
// converter: ASCII on its own bytes, the code page's other characters on
// 0x80, 0x81, ... in the order of their EBCDIC bytes. The filter keeps a
// byte per EBCDIC byte and takes 0x20 for the blank, so every output
// encoding of a single-byte code page is single-byte with ASCII on 0x20-0x7E.

// The name of the encoding the tables of cpgid translate into for a
// document of this country ("CP1252", "CP932", "ASCII+IBM1137", ...): a
// literal, so equal names are equal pointers. In a double-byte country
// every table translates into the country's encoding, since the filter
// steps over the whole line with that encoding's lead bytes.
const char* OutputEncodingName(uint16_t cpgid, int32_t country);

// Whether cpgid is the double-byte half of a mixed code page (300, 834,
// 835, 837): text in it is double-byte whatever the country.
bool IsDoubleByteCodePage(uint16_t cpgid);

// kRdxXlateEntries entries; see RDX_FNT_GetXlate. An unknown cpgid gets
// the table of 37.
const uint16_t* XlateTable(uint16_t cpgid, int32_t country);

// The index into a double-byte table that the filter computes for an EBCDIC
// pair code (above 0x4040). In Korea the table compacts three code ranges:
// 0x8861 is entry 0x8861 - 0x5D31, 0x5041 entry 0x5041 - 0x4583; elsewhere
// 0x4541 is entry 0x4541 - 0x4140 (0x0401). Codes up to 0x4140 wrap.
inline uint16_t PairIndex(uint32_t code, bool korean) {
  if (korean) {
    if (code > 0x8440) return static_cast<uint16_t>(code - 0x5D31);
    if (code > 0x5040) return static_cast<uint16_t>(code - 0x4583);
  }
  return static_cast<uint16_t>(code - 0x4140);
}

// An output encoding decoded to Unicode. U+FFFD marks bytes that are no
// character.
struct Decoder {
  char32_t single[256];
  bool lead[256];                       // first byte of a two-byte character
  std::unique_ptr<char32_t[]> pairs;    // lead * 256 + trail; null: no lead bytes
};
const Decoder& DecoderFor(const char* encoding);

// UTF-8 text in an output encoding (an iconv name or a synthetic one);
// nullopt when the text is not UTF-8 or a character has no code there.
std::optional<std::string> EncodeText(std::string_view utf8, const char* encoding);

// kRdxDbcsEntries flags; see RDX_GetDbcsType.
const int32_t* DbcsFlags(int32_t country);

}  // namespace rdx
