// Character classes the renderers need: what is blank, what needs the CJK
// face, what is right-to-left, and UTF-8 output.
#pragma once

#include <string>
#include <string_view>

#include "viewer/util/utf8.h"

namespace scsrender {

// The classes are asked for every character laid out: below the Hebrew
// block (Latin, Greek, Cyrillic) they answer inline.
inline constexpr char32_t kFirstOfScriptBlocks = 0x0590;

// Space, no-break space and the ideographic space: printed as nothing.
inline bool IsBlank(char32_t ch) { return ch == 0x20 || ch == 0xA0 || ch == 0x3000; }
// C0 and C1 controls and code points that are not characters: never drawn
// or written, so a stray 0x0C in a cell cannot break a page apart.
inline bool IsUnprintable(char32_t ch) {
  if (ch < kFirstOfScriptBlocks) return ch < 0x20 || (ch >= 0x7F && ch < 0xA0);
  return ch == 0xFEFF || ch == 0xFFFE || ch == 0xFFFF || (ch >= 0xD800 && ch <= 0xDFFF) ||
         ch > 0x10FFFF;
}
// Han, kana, Hangul, CJK punctuation and the half- and full-width forms.
bool IsCjkBeyondLatin(char32_t ch);
inline bool IsCjk(char32_t ch) { return ch >= kFirstOfScriptBlocks && IsCjkBeyondLatin(ch); }
// Hebrew and Arabic blocks (letters, points, digits, presentation forms).
bool IsHebrew(char32_t ch);
bool IsArabic(char32_t ch);
inline bool IsRtlScript(char32_t ch) {
  return ch >= kFirstOfScriptBlocks && (IsHebrew(ch) || IsArabic(ch));
}

// UTF-8 out and in: the viewer's one encoder and decoder.
using scsutil::AppendUtf8;
using scsutil::NextUtf8;
using scsutil::PutUtf8;

}  // namespace scsrender
