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

}  // namespace scsrender
