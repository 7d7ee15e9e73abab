#include "viewer/render/unicode_class.h"

namespace scsrender {

namespace {

struct Range {
  char32_t first;
  char32_t last;
};

template <size_t N>
bool InRanges(char32_t ch, const Range (&ranges)[N]) {
  for (const Range& r : ranges) {
    if (ch >= r.first && ch <= r.last) return true;
  }
  return false;
}

constexpr Range kCjkRanges[] = {
    {0x1100, 0x11FF},    // Hangul Jamo
    {0x2E80, 0x2FDF},    // CJK and Kangxi radicals
    {0x2FF0, 0x303F},    // ideographic description, CJK symbols and punctuation
    {0x3040, 0x31FF},    // kana, Bopomofo, Hangul compatibility Jamo
    {0x3200, 0x4DBF},    // enclosed CJK, compatibility, extension A
    {0x4E00, 0x9FFF},    // unified ideographs
    {0xA960, 0xA97F},    // Hangul Jamo extended A
    {0xAC00, 0xD7FF},    // Hangul syllables and Jamo extended B
    {0xF900, 0xFAFF},    // compatibility ideographs
    {0xFE30, 0xFE4F},    // compatibility forms
    {0xFF00, 0xFFEF},    // half-width and full-width forms
    {0x20000, 0x3FFFF},  // supplementary ideographic planes
};

constexpr Range kHebrewRanges[] = {
    {0x0590, 0x05FF},
    {0xFB1D, 0xFB4F},  // presentation forms
};

constexpr Range kArabicRanges[] = {
    {0x0600, 0x06FF}, {0x0750, 0x077F}, {0x08A0, 0x08FF},
    {0xFB50, 0xFDFF},  // presentation forms A
    {0xFE70, 0xFEFF},  // presentation forms B (but for U+FEFF, below)
};

}  // namespace

bool IsCjkBeyondLatin(char32_t ch) { return InRanges(ch, kCjkRanges); }

bool IsHebrew(char32_t ch) { return InRanges(ch, kHebrewRanges); }

bool IsArabic(char32_t ch) { return ch != 0xFEFF && InRanges(ch, kArabicRanges); }

char32_t NextUtf8(std::string_view s, size_t* at) {
  const auto lead = static_cast<unsigned char>(s[*at]);
  ++*at;
  if (lead < 0x80) return lead;
  int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (more < 0 || lead > 0xF4) return 0xFFFD;
  char32_t ch = lead & (0x3F >> more);
  for (; more > 0; --more) {
    if (*at >= s.size()) return 0xFFFD;
    const auto next = static_cast<unsigned char>(s[*at]);
    if ((next & 0xC0) != 0x80) return 0xFFFD;
    ch = (ch << 6) | (next & 0x3F);
    ++*at;
  }
  return ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF) ? 0xFFFD : ch;
}

char* PutUtf8BeyondAscii(char* p, char32_t ch) {
  if ((ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF) ch = 0xFFFD;
  if (ch < 0x80) {
    *p++ = static_cast<char>(ch);
  } else if (ch < 0x800) {
    *p++ = static_cast<char>(0xC0 | (ch >> 6));
    *p++ = static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (ch >> 12));
    *p++ = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (ch >> 18));
    *p++ = static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (ch & 0x3F));
  }
  return p;
}

}  // namespace scsrender
