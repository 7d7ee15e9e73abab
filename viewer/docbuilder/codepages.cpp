#include "viewer/docbuilder/codepages.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "host/countries.h"
#include "host/rdx.h"
#include "viewer/docbuilder/arabic_fold.h"
#include "viewer/docbuilder/iconv_util.h"

namespace rdx {

std::mutex& ConverterLifeMutex() {
  static std::mutex mutex;
  return mutex;
}

namespace {

constexpr uint16_t kSubstitute = 0x20;        // single-byte: a blank
constexpr uint16_t kSubstitutePair = 0x2020;  // a byte pair in a single-byte table

constexpr CodePageInfo Single(uint16_t number, const char* iconvName, const char* script,
                              const char* output) {
  return {number, iconvName, script, output, false, false};
}
constexpr CodePageInfo Mixed(uint16_t number, const char* iconvName, const char* script,
                             const char* output) {
  return {number, iconvName, script, output, true, false};
}
constexpr CodePageInfo Double(uint16_t number, const char* iconvName, const char* script,
                              const char* output) {
  return {number, iconvName, script, output, false, true};
}

// Every EBCDIC code page glibc has a converter for (one that decodes 0x40
// to a blank and 0xF0-0xF9 to the digits), each into the Windows code page
// of its script, or, where there is none, into an ASCII-based single-byte
// encoding of the script.
constexpr CodePageInfo kCatalogue[] = {
    Single(37, "IBM037", "Latin-1", "CP1252"),
    Single(38, "IBM038", "Latin-1", "CP1252"),
    Single(256, "IBM256", "Latin-1", "CP1252"),
    Single(273, "IBM273", "Latin-1", "CP1252"),
    Single(274, "IBM274", "Latin-1", "CP1252"),
    Single(275, "IBM275", "Latin-1", "CP1252"),
    Single(277, "IBM277", "Latin-1", "CP1252"),
    Single(278, "IBM278", "Latin-1", "CP1252"),
    Single(280, "IBM280", "Latin-1", "CP1252"),
    Single(281, "IBM281", "Latin-1", "CP1252"),
    Single(284, "IBM284", "Latin-1", "CP1252"),
    Single(285, "IBM285", "Latin-1", "CP1252"),
    // glibc's IBM290 gives full-width katakana; the single-byte half of
    // IBM930 gives the halfwidth forms that CP932 holds in one byte.
    Single(290, "IBM930", "Katakana", "CP932"),
    Single(297, "IBM297", "Latin-1", "CP1252"),
    Double(300, "IBM930", "Japanese", "CP932"),
    Single(420, "IBM420", "Arabic", "CP1256"),
    Single(423, "IBM423", "Greek", "CP1253"),
    Single(424, "IBM424", "Hebrew", "CP1255"),
    Single(500, "IBM500", "Latin-1", "CP1252"),
    Single(803, "IBM803", "Hebrew", "CP1255"),
    Single(833, "IBM933", "Korean", "CP949"),
    Double(834, "IBM933", "Korean", "CP949"),
    Double(835, "IBM937", "Traditional Chinese", "CP950"),
    Single(836, "IBM935", "Simplified Chinese", "CP936"),
    Double(837, "IBM935", "Simplified Chinese", "CP936"),
    // glibc has no IBM838; IBM9030 is 838 extended, so 838 text reads
    // the same through it.
    Single(838, "IBM9030", "Thai", "CP874"),
    Single(870, "IBM870", "Latin-2", "CP1250"),
    Single(871, "IBM871", "Latin-1", "CP1252"),
    Single(875, "IBM875", "Greek", "CP1253"),
    Single(880, "IBM880", "Cyrillic", "CP1251"),
    // Latin-3 for Turkish: the Maltese and Esperanto letters are not in
    // CP1254 and print blank.
    Single(905, "IBM905", "Turkish", "CP1254"),
    Single(918, "IBM918", "Urdu", "CP1256"),
    Mixed(930, "IBM930", "Japanese Katakana", "CP932"),
    Mixed(933, "IBM933", "Korean", "CP949"),
    Mixed(935, "IBM935", "Simplified Chinese", "CP936"),
    Mixed(937, "IBM037", "Traditional Chinese", "CP1252"),
    Mixed(939, "IBM939", "Japanese Latin", "CP932"),
    Single(1025, "IBM1025", "Cyrillic", "CP1251"),
    Single(1026, "IBM1026", "Turkish", "CP1254"),
    Single(1027, "IBM939", "Japanese Latin", "CP932"),
    Single(1047, "IBM1047", "Latin-1", "CP1252"),
    Single(1097, "IBM1097", "Farsi", "CP1256"),
    Single(1112, "IBM1112", "Baltic", "CP1257"),
    // Estonian's EBCDIC pages hold Latin-1 and S/Z caron, all of them in
    // CP1252; CP1257 would lose 44 of their letters.
    Single(1122, "IBM1122", "Estonian", "CP1252"),
    Single(1123, "IBM1123", "Cyrillic", "CP1251"),
    Single(1130, "IBM1130", "Vietnamese", "CP1258"),
    // No Windows code page for Lao; glibc's IBM1133 is its ASCII-based twin.
    Single(1132, "IBM1132", "Lao", "IBM1133"),
    Single(1137, "IBM1137", "Devanagari", "ASCII+IBM1137"),
    Single(1140, "IBM1140", "Latin-1", "CP1252"),
    Single(1141, "IBM1141", "Latin-1", "CP1252"),
    Single(1142, "IBM1142", "Latin-1", "CP1252"),
    Single(1143, "IBM1143", "Latin-1", "CP1252"),
    Single(1144, "IBM1144", "Latin-1", "CP1252"),
    Single(1145, "IBM1145", "Latin-1", "CP1252"),
    Single(1146, "IBM1146", "Latin-1", "CP1252"),
    Single(1147, "IBM1147", "Latin-1", "CP1252"),
    Single(1148, "IBM1148", "Latin-1", "CP1252"),
    Single(1149, "IBM1149", "Latin-1", "CP1252"),
    Single(1153, "IBM1153", "Latin-2", "CP1250"),
    Single(1154, "IBM1154", "Cyrillic", "CP1251"),
    Single(1155, "IBM1155", "Turkish", "CP1254"),
    Single(1156, "IBM1156", "Baltic", "CP1257"),
    Single(1157, "IBM1157", "Estonian", "CP1252"),
    Single(1158, "IBM1158", "Cyrillic", "CP1251"),
    Single(1160, "IBM1160", "Thai", "CP874"),
    Single(1164, "IBM1164", "Vietnamese", "CP1258"),
    // CP1251 has none of the Kazakh letters; RK1048, the Kazakh standard
    // built on CP1251, has them all and lacks only the page's Ukrainian,
    // Belarusian and Macedonian letters (ie, dze, je, short u), which print
    // blank.
    Single(1166, "IBM1166", "Kazakh", "RK1048"),
    Mixed(1364, "IBM933", "Korean", "CP949"),
    Mixed(1371, "IBM037", "Traditional Chinese", "CP1252"),
    Mixed(1388, "IBM935", "Simplified Chinese", "CP936"),
    Mixed(1390, "IBM930", "Japanese Katakana", "CP932"),
    Mixed(1399, "IBM939", "Japanese Latin", "CP932"),
    Single(4517, "IBM4517", "Arabic", "CP1256"),
    Single(4899, "IBM4899", "Hebrew", "CP1255"),
    Single(4971, "IBM4971", "Greek", "CP1253"),
    Mixed(5026, "IBM930", "Japanese Katakana", "CP932"),
    Mixed(5035, "IBM939", "Japanese Latin", "CP932"),
    Single(9030, "IBM9030", "Thai", "CP874"),
    Single(12712, "IBM12712", "Hebrew", "CP1255"),
    Single(16804, "IBM16804", "Arabic", "CP1256"),
};

// A mixed CCSID given as the code page means its single-byte half.
constexpr uint16_t SingleByteHalf(uint16_t cpgid) {
  switch (cpgid) {
    case 930: case 5026: case 1390: return 290;
    case 939: case 5035: case 1399: return 1027;
    case 933: case 1364: return 833;
    case 935: case 1388: return 836;
    case 937: case 1371: return 37;
    default: return cpgid;
  }
}

constexpr int32_t MixedCountry(uint16_t cpgid) {
  switch (cpgid) {
    case 930: case 939: case 1390: case 1399: case 5026: case 5035: return kCountryJapan;
    case 933: case 1364: return kCountryKorea;
    case 935: case 1388: return kCountrySimplifiedChinese;
    case 937: case 1371: return kCountryTraditionalChinese;
    default: return 0;
  }
}

constexpr const CodePageInfo* Find(uint16_t number) {
  const CodePageInfo* it =
      std::lower_bound(std::begin(kCatalogue), std::end(kCatalogue), number,
                       [](const CodePageInfo& c, uint16_t n) { return c.number < n; });
  return it != std::end(kCatalogue) && it->number == number ? it : nullptr;
}

constexpr bool Ascending() {
  for (size_t k = 1; k < std::size(kCatalogue); ++k)
    if (kCatalogue[k - 1].number >= kCatalogue[k].number) return false;
  return true;
}
static_assert(Ascending(), "the catalogue is listed and searched in ascending number");

// A mixed row names the converter and encoding of the half it stands for.
constexpr bool MixedRowsShowTheirHalf() {
  for (const CodePageInfo& c : kCatalogue) {
    if (c.mixed != (MixedCountry(c.number) != 0)) return false;
    if (!c.mixed) continue;
    const CodePageInfo* half = Find(SingleByteHalf(c.number));
    if (half == nullptr || half->mixed || half->doubleByte ||
        std::string_view(half->iconvName) != c.iconvName ||
        std::string_view(half->output) != c.output)
      return false;
  }
  return true;
}
static_assert(MixedRowsShowTheirHalf());

const CodePageInfo& Resolve(uint16_t cpgid) {
  const CodePageInfo* cp = Find(SingleByteHalf(cpgid));
  return cp != nullptr ? *cp : *Find(37);  // 0 or unknown: 37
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

bool IsLeadByte(std::string_view encoding, unsigned b) {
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

bool IsC0OrC1Control(char32_t ch) { return ch < 0x20 || (ch >= 0x7F && ch <= 0x9F); }

constexpr std::string_view kSyntheticPrefix = "ASCII+";

// An output encoding of our own (see codepages.h): "ASCII+IBM1137".
struct Synthetic {
  char32_t chars[256];                // by byte; U+FFFD: no character
  std::map<char32_t, uint8_t> bytes;  // the characters above ASCII

  // The byte of ch, or -1.
  int Encode(char32_t ch) const {
    if (ch < 0x80) return static_cast<int>(ch);
    const auto it = bytes.find(ch);
    return it != bytes.end() ? it->second : -1;
  }
};

// The synthetic encoding of that name, built once; nullptr for any other.
const Synthetic* SyntheticFor(std::string_view encoding) {
  if (!encoding.starts_with(kSyntheticPrefix)) return nullptr;
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<Synthetic>, std::less<>> cache;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = cache.find(encoding);
  if (it != cache.end()) return it->second.get();
  auto s = std::make_unique<Synthetic>();
  for (unsigned b = 0; b < 256; ++b) s->chars[b] = b < 0x80 ? b : U'\uFFFD';
  const std::string source(encoding.substr(kSyntheticPrefix.size()));
  Converter toUtf32("UTF-32LE", source.c_str());
  // A page with more than 128 characters above ASCII would leave the last
  // without a byte (printed blank); 1137 has 94.
  unsigned next = 0x80;
  for (unsigned b = 0; b < 256 && next < 256; ++b) {
    const uint8_t byte = static_cast<uint8_t>(b);
    const char32_t ch = DecodeOne(toUtf32, &byte, 1);
    if (ch == kNoChar || ch < 0x80 || IsC0OrC1Control(ch) || s->bytes.count(ch)) continue;
    s->bytes[ch] = static_cast<uint8_t>(next);
    s->chars[next++] = ch;
  }
  return cache.emplace(std::string(encoding), std::move(s)).first->second.get();
}

// One character at a time into an output encoding, iconv's or our own.
class Encoder {
 public:
  explicit Encoder(const std::string& encoding)
      : encoding_(encoding), synthetic_(SyntheticFor(encoding)) {
    if (synthetic_ != nullptr) return;
    bool leads = false;
    for (unsigned b = 0; b < 256; ++b) leads |= IsLeadByte(encoding, b);
    if (!leads) oneByte_.Build(encoding.c_str());
  }

  // The bytes of ch (up to cap), or -1.
  int Encode(char32_t ch, uint8_t* out, size_t cap) {
    if (synthetic_ == nullptr) {
      if (const int b = oneByte_.Find(ch); b >= 0 && cap >= 1) {
        out[0] = static_cast<uint8_t>(b);
        return 1;
      }
      // Opened for the first character the byte table lacks: a single-byte
      // code page's table seldom asks, and each converter opened costs.
      if (!iconv_) iconv_ = std::make_unique<Converter>(encoding_.c_str(), "UTF-32LE");
      return EncodeOne(*iconv_, ch, out, cap);
    }
    const int b = synthetic_->Encode(ch);
    if (b < 0 || cap < 1) return -1;
    out[0] = static_cast<uint8_t>(b);
    return 1;
  }

 private:
  std::string encoding_;
  const Synthetic* synthetic_;
  std::unique_ptr<Converter> iconv_;
  ByteOfChar oneByte_;  // of a single-byte encoding; empty for the others
};

// Arabic script into CP1256, which holds base letters only: the shaped
// forms fold (see FoldArabic); the Persian digits become ASCII digits, as
// the Arabic-Indic ones do, and Farsi yeh the Arabic yeh that CP1256 text
// writes it with.
char32_t FoldForCp1256(char32_t ch) {
  ch = FoldArabic(ch);
  if (ch >= 0x06F0 && ch <= 0x06F9) return U'0' + (ch - 0x06F0);
  if (ch == 0x06CC) return 0x064A;
  return ch;
}

void BuildSingleByte(const CodePageInfo& cp, const std::string& encoding, uint16_t* table) {
  std::fill(table, table + 256, kSubstitute);
  std::fill(table + 256, table + kRdxXlateEntries, kSubstitutePair);
  Converter toUtf32("UTF-32LE", cp.iconvName);
  Encoder fromUtf32(encoding);
  const bool mixed = IsMixedConverter(cp.iconvName);
  // By the code page, not the encoding in use: a document in a double-byte
  // country folds too.
  const bool arabic = std::string_view(cp.output) == "CP1256";
  std::array<char32_t, 256> chars;
  const bool decoded = !mixed && DecodeAllBytes(toUtf32, &chars);
  for (unsigned b = 0; b < 256; ++b) {
    if (mixed && (b == 0x0E || b == 0x0F)) continue;  // SO/SI of the mixed converter
    const uint8_t byte = static_cast<uint8_t>(b);
    char32_t ch = decoded ? chars[b] : DecodeOne(toUtf32, &byte, 1);
    if (ch == kNoChar || IsC0OrC1Control(ch)) continue;
    if (arabic) ch = FoldForCp1256(ch);
    uint8_t out[8];
    const int n = fromUtf32.Encode(ch, out, sizeof out);
    if (n == 1 && out[0] >= 0x20) {
      table[b] = out[0];
    } else if (const int conv = ConventionalByte(encoding, ch); conv >= 0) {
      table[b] = static_cast<uint16_t>(conv);
    }
  }
}

void BuildDoubleByte(const CodePageInfo& cp, const std::string& encoding, bool korean,
                     uint16_t* table) {
  const uint16_t space = DoubleByteSpace(encoding);
  for (int k = 0; k < kRdxXlateEntries; ++k) table[k] = space;
  std::unique_ptr<bool[]> filled(new bool[kRdxXlateEntries]());
  Converter toUtf32("UTF-32LE", cp.iconvName);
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

std::span<const CodePageInfo> CodePageCatalogue() { return kCatalogue; }

bool IsKnownCodePage(uint16_t cpgid) { return cpgid == 0 || Find(cpgid) != nullptr; }

int32_t CountryOfCodePage(uint16_t cpgid) { return MixedCountry(cpgid); }

bool IsDoubleByteCodePage(uint16_t cpgid) {
  const CodePageInfo* cp = Find(cpgid);
  return cp != nullptr && cp->doubleByte;
}

const char* OutputEncodingName(uint16_t cpgid, int32_t country) {
  if (const char* enc = CountryEncoding(country)) return enc;
  return Resolve(cpgid).output;
}

const uint16_t* XlateTable(uint16_t cpgid, int32_t country) {
  const CodePageInfo& cp = Resolve(cpgid);
  const std::string encoding = OutputEncodingName(cpgid, country);
  // The Korean index layout is the filter's choice for country 82 documents.
  const bool korean = cp.doubleByte && country == kCountryKorea;
  using Key = std::tuple<uint16_t, std::string, bool>;
  static std::mutex mutex;
  static std::map<Key, std::unique_ptr<uint16_t[]>> cache;
  std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<uint16_t[]>& table = cache[Key{cp.number, encoding, korean}];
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
  if (const Synthetic* s = SyntheticFor(encoding)) {
    std::copy(std::begin(s->chars), std::end(s->chars), d->single);
    std::fill(std::begin(d->lead), std::end(d->lead), false);
    return *d;
  }
  Converter toUtf32("UTF-32LE", encoding.c_str());
  bool anyLead = false;
  for (unsigned b = 0; b < 256; ++b) {
    d->lead[b] = IsLeadByte(encoding, b);
    anyLead |= d->lead[b];
  }
  std::array<char32_t, 256> chars;
  const bool decoded = !anyLead && DecodeAllBytes(toUtf32, &chars);
  for (unsigned b = 0; b < 256; ++b) {
    const uint8_t byte = static_cast<uint8_t>(b);
    const char32_t ch = d->lead[b] ? kNoChar : decoded ? chars[b] : DecodeOne(toUtf32, &byte, 1);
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

std::optional<std::string> EncodeText(std::string_view utf8, const char* encoding) {
  if (utf8.empty()) return std::string();
  if (const Synthetic* s = SyntheticFor(encoding)) {
    Converter toUtf32("UTF-32LE", "UTF-8");
    std::string wide(utf8.size() * 4, '\0');  // never more characters than bytes
    const int n = toUtf32.Convert(utf8.data(), utf8.size(), wide.data(), wide.size());
    if (n < 0) return std::nullopt;
    std::string out;
    for (int k = 0; k < n; k += 4) {
      const auto* u = reinterpret_cast<const uint8_t*>(wide.data() + k);
      const int b = s->Encode(u[0] | u[1] << 8 | u[2] << 16 | static_cast<char32_t>(u[3]) << 24);
      if (b < 0) return std::nullopt;
      out += static_cast<char>(b);
    }
    return out;
  }
  Converter conv(encoding, "UTF-8");
  std::string out(utf8.size() * 2 + 8, '\0');  // a character never takes more bytes there
  const int n = conv.Convert(utf8.data(), utf8.size(), out.data(), out.size());
  if (n < 0) return std::nullopt;
  out.resize(static_cast<size_t>(n));
  return out;
}

const int32_t* DbcsFlags(int32_t country) {
  struct Flags {
    int32_t entries[kRdxDbcsEntries];
  };
  // One table per double-byte encoding and one without lead bytes.
  static const auto tables = [] {
    auto t = std::make_unique<Flags[]>(5);
    const char* encodings[5] = {"", "CP932", "CP949", "CP936", "CP950"};
    for (size_t e = 0; e < 5; ++e) {
      for (size_t b = 0; b < 256; ++b)
        t[e].entries[128 + b] = IsLeadByte(encodings[e], static_cast<unsigned>(b)) ? 1 : 0;
      // Entries 0-127 are the bytes 0x80-0xFF again, for an index of
      // signed char + 128.
      for (size_t k = 0; k < 128; ++k) t[e].entries[k] = t[e].entries[128 + 0x80 + k];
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
