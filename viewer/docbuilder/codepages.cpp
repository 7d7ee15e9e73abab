#include "viewer/docbuilder/codepages.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "host/countries.h"
#include "host/rdx.h"
#include "viewer/docbuilder/arabic_fold.h"
#include "viewer/docbuilder/iconv_util.h"

namespace rdx {

namespace {

constexpr uint16_t kSubstitute = 0x20;        // single-byte: a blank
constexpr uint16_t kSubstitutePair = 0x2020;  // a byte pair in a single-byte table

struct CodePage {
  uint16_t cpgid;
  const char* source;   // glibc converter from EBCDIC
  const char* natural;  // output encoding outside the double-byte countries
  bool doubleByte;      // the double-byte half of a mixed converter
};

constexpr CodePage kCodePages[] = {
    {37, "IBM037", "CP1252", false},    {273, "IBM273", "CP1252", false},
    {277, "IBM277", "CP1252", false},   {278, "IBM278", "CP1252", false},
    {280, "IBM280", "CP1252", false},   {284, "IBM284", "CP1252", false},
    {285, "IBM285", "CP1252", false},   {297, "IBM297", "CP1252", false},
    {500, "IBM500", "CP1252", false},   {871, "IBM871", "CP1252", false},
    {1047, "IBM1047", "CP1252", false}, {1140, "IBM1140", "CP1252", false},
    {1141, "IBM1141", "CP1252", false}, {1142, "IBM1142", "CP1252", false},
    {1143, "IBM1143", "CP1252", false}, {1144, "IBM1144", "CP1252", false},
    {1145, "IBM1145", "CP1252", false}, {1146, "IBM1146", "CP1252", false},
    {1147, "IBM1147", "CP1252", false}, {1148, "IBM1148", "CP1252", false},
    {1149, "IBM1149", "CP1252", false}, {875, "IBM875", "CP1253", false},
    {423, "IBM423", "CP1253", false},   {424, "IBM424", "CP1255", false},
    {420, "IBM420", "CP1256", false},   {870, "IBM870", "CP1250", false},
    {1025, "IBM1025", "CP1251", false}, {1026, "IBM1026", "CP1254", false},
    // glibc's IBM290 gives full-width katakana; the single-byte half of
    // IBM930 gives the halfwidth forms that CP932 holds in one byte.
    {290, "IBM930", "CP932", false},    {1027, "IBM939", "CP932", false},
    {833, "IBM933", "CP949", false},    {836, "IBM935", "CP936", false},
    {300, "IBM930", "CP932", true},     {834, "IBM933", "CP949", true},
    {835, "IBM937", "CP950", true},     {837, "IBM935", "CP936", true},
};

// A mixed CCSID given as the code page means its single-byte half.
uint16_t SingleByteHalf(uint16_t cpgid) {
  switch (cpgid) {
    case 930: case 5026: case 1390: return 290;
    case 939: case 5035: case 1399: return 1027;
    case 933: case 1364: return 833;
    case 935: case 1388: return 836;
    case 937: case 1371: return 37;
    default: return cpgid;
  }
}

const CodePage& Resolve(uint16_t cpgid) {
  const uint16_t id = SingleByteHalf(cpgid);
  for (const CodePage& cp : kCodePages)
    if (cp.cpgid == id) return cp;
  return kCodePages[0];  // 0 or unknown: 37
}

bool IsMixedConverter(const char* source) { return std::strncmp(source, "IBM93", 5) == 0; }

const char* CountryEncoding(int32_t country) {
  switch (country) {
    case kCountryJapan: return "CP932";
    case kCountryKorea: return "CP949";
    case kCountrySimplifiedChinese: return "CP936";
    case kCountryTraditionalChinese: return "CP950";
    default: return nullptr;
  }
}

// The double-byte space, which stands in for every code without a character.
uint16_t DoubleByteSpace(const std::string& encoding) {
  if (encoding == "CP932") return 0x8140;
  if (encoding == "CP950") return 0xA140;
  return 0xA1A1;  // CP949, CP936
}

bool IsLeadByte(const std::string& encoding, unsigned b) {
  if (encoding == "CP932") return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
  if (encoding == "CP949" || encoding == "CP950" || encoding == "CP936")
    return b >= 0x81 && b <= 0xFE;
  return false;
}

bool IsEastAsian(const std::string& encoding) { return IsLeadByte(encoding, 0x81); }

// Characters of the EBCDIC single-byte halves that the East Asian encodings
// hold only by convention: yen and won on 0x5C, overline on 0x7E.
int ConventionalByte(const std::string& encoding, char32_t cp) {
  if (cp == 0x203E && IsEastAsian(encoding)) return 0x7E;
  if (cp == 0x00A5 && encoding == "CP932") return 0x5C;
  if (cp == 0x20A9 && encoding == "CP949") return 0x5C;
  return -1;
}

void BuildSingleByte(const CodePage& cp, const std::string& encoding, uint16_t* table) {
  for (int k = 0; k < kRdxXlateEntries; ++k) table[k] = k < 256 ? kSubstitute : kSubstitutePair;
  Converter toUtf32("UTF-32LE", cp.source);
  Converter fromUtf32(encoding.c_str(), "UTF-32LE");
  const bool mixed = IsMixedConverter(cp.source);
  const bool arabic = cp.cpgid == 420;
  for (unsigned b = 0; b < 256; ++b) {
    if (mixed && (b == 0x0E || b == 0x0F)) continue;  // SO/SI of the mixed converter
    const uint8_t byte = static_cast<uint8_t>(b);
    char32_t ch = DecodeOne(toUtf32, &byte, 1);
    if (ch == kNoChar || ch < 0x20 || (ch >= 0x7F && ch <= 0x9F)) continue;  // controls
    if (arabic) ch = FoldArabic(ch);
    uint8_t out[8];
    const int n = EncodeOne(fromUtf32, ch, out, sizeof out);
    if (n == 1 && out[0] >= 0x20) {
      table[b] = out[0];
    } else if (const int conv = ConventionalByte(encoding, ch); conv >= 0) {
      table[b] = static_cast<uint16_t>(conv);
    }
  }
}

// The index the filter computes for an EBCDIC pair code (above 0x4040).
uint16_t PairIndex(uint32_t code, bool korean) {
  if (korean) {
    if (code > 0x8440) return static_cast<uint16_t>(code - 0x5D31);
    if (code > 0x5040) return static_cast<uint16_t>(code - 0x4583);
  }
  return static_cast<uint16_t>(code - 0x4140);
}

void BuildDoubleByte(const CodePage& cp, const std::string& encoding, bool korean,
                     uint16_t* table) {
  const uint16_t space = DoubleByteSpace(encoding);
  for (int k = 0; k < kRdxXlateEntries; ++k) table[k] = space;
  std::unique_ptr<bool[]> filled(new bool[kRdxXlateEntries]());
  Converter toUtf32("UTF-32LE", cp.source);
  Converter fromUtf32(encoding.c_str(), "UTF-32LE");
  // Codes 0x4041-0x4140 have no index of their own (0x4140 is entry 0, the
  // others wrap to 65281-65535), so the characters start at 0x4141. The
  // Korean indices compact three code ranges; filled in the order the
  // filter tests them (above 0x8440, above 0x5040, the rest), a code never
  // displaces one filled before it. glibc's IBM933 assigns codes only in
  // 0x4141-0x4BFD, 0x5041-0x6C45 and 0x8441-0xDDFD, whose indices do not
  // overlap.
  static constexpr uint32_t kRanges[3][2] = {{0x8441, 0xFFFF}, {0x5041, 0x8440}, {0x4141, 0x5040}};
  for (const auto& range : kRanges) {
    for (uint32_t code = range[0]; code <= range[1]; ++code) {
      const uint8_t lead = static_cast<uint8_t>(code >> 8), trail = static_cast<uint8_t>(code);
      if (lead < 0x41 || lead > 0xFE || trail < 0x41 || trail > 0xFE) continue;
      const uint16_t index = PairIndex(code, korean);
      if (index == 0 || filled[index]) continue;
      const uint8_t in[4] = {0x0E, lead, trail, 0x0F};
      const char32_t ch = DecodeOne(toUtf32, in, sizeof in);
      if (ch == kNoChar) continue;
      uint8_t out[8];
      if (EncodeOne(fromUtf32, ch, out, sizeof out) != 2 || !IsLeadByte(encoding, out[0]))
        continue;
      table[index] = static_cast<uint16_t>(out[0] << 8 | out[1]);
      filled[index] = true;
    }
  }
}

}  // namespace

bool IsDoubleByteCodePage(uint16_t cpgid) {
  for (const CodePage& cp : kCodePages)
    if (cp.cpgid == cpgid) return cp.doubleByte;
  return false;
}

const char* OutputEncodingName(uint16_t cpgid, int32_t country) {
  if (const char* enc = CountryEncoding(country)) return enc;
  return Resolve(cpgid).natural;
}

const uint16_t* XlateTable(uint16_t cpgid, int32_t country) {
  const CodePage& cp = Resolve(cpgid);
  const std::string encoding = OutputEncodingName(cpgid, country);
  // The Korean index layout is the filter's choice for country 82 documents.
  const bool korean = cp.doubleByte && country == kCountryKorea;
  using Key = std::tuple<uint16_t, std::string, bool>;
  static std::mutex mutex;
  static std::map<Key, std::unique_ptr<uint16_t[]>> cache;
  std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<uint16_t[]>& table = cache[Key{cp.cpgid, encoding, korean}];
  if (!table) {
    table.reset(new uint16_t[kRdxXlateEntries]);
    if (cp.doubleByte)
      BuildDoubleByte(cp, encoding, korean, table.get());
    else
      BuildSingleByte(cp, encoding, table.get());
  }
  return table.get();
}

const Decoder& DecoderFor(const char* encodingName) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<Decoder>> cache;
  const std::string encoding = encodingName;
  std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<Decoder>& d = cache[encoding];
  if (d) return *d;
  d = std::make_unique<Decoder>();
  Converter toUtf32("UTF-32LE", encoding.c_str());
  bool anyLead = false;
  for (unsigned b = 0; b < 256; ++b) {
    d->lead[b] = IsLeadByte(encoding, b);
    anyLead |= d->lead[b];
    const uint8_t byte = static_cast<uint8_t>(b);
    const char32_t ch = d->lead[b] ? kNoChar : DecodeOne(toUtf32, &byte, 1);
    d->single[b] = ch == kNoChar ? U'\uFFFD' : ch;
  }
  if (anyLead) {
    d->pairs.reset(new char32_t[65536]);
    for (unsigned code = 0; code < 65536; ++code) {
      char32_t ch = kNoChar;
      if (d->lead[code >> 8]) {
        const uint8_t in[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
        ch = DecodeOne(toUtf32, in, 2);
      }
      d->pairs[code] = ch == kNoChar ? U'\uFFFD' : ch;
    }
  }
  return *d;
}

const int32_t* DbcsFlags(int32_t country) {
  struct Flags {
    int32_t entries[kRdxDbcsEntries];
  };
  // One table per double-byte encoding and one without lead bytes.
  static const auto tables = [] {
    auto t = std::make_unique<Flags[]>(5);
    const char* encodings[5] = {"", "CP932", "CP949", "CP936", "CP950"};
    for (int e = 0; e < 5; ++e) {
      for (int b = 0; b < 256; ++b) t[e].entries[128 + b] = IsLeadByte(encodings[e], b) ? 1 : 0;
      // Entries 0-127 are the bytes 0x80-0xFF again, for an index of
      // signed char + 128.
      for (int k = 0; k < 128; ++k) t[e].entries[k] = t[e].entries[128 + 0x80 + k];
    }
    return t;
  }();
  switch (country) {
    case kCountryJapan: return tables[1].entries;
    case kCountryKorea: return tables[2].entries;
    case kCountrySimplifiedChinese: return tables[3].entries;
    case kCountryTraditionalChinese: return tables[4].entries;
    default: return tables[0].entries;
  }
}

}  // namespace rdx
