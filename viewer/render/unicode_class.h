// Character classes the renderers need: what is blank, what needs the CJK
// face, what is right-to-left, and UTF-8 output.
#pragma once

#include <string>
#include <string_view>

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

// Writes ch as UTF-8 at p (room for four bytes) and answers the end; a
// surrogate or an out-of-range value becomes U+FFFD.
char* PutUtf8BeyondAscii(char* p, char32_t ch);
inline char* PutUtf8(char* p, char32_t ch) {
  if (ch < 0x80) {
    *p++ = static_cast<char>(ch);
    return p;
  }
  return PutUtf8BeyondAscii(p, ch);
}
// The character whose UTF-8 begins at s[*at], *at moved past it. A broken
// sequence is one U+FFFD, *at moved past the bytes that began it, up to the
// byte that broke it; a stray byte moves *at by one; a surrogate or an
// out-of-range value is U+FFFD too.
char32_t NextUtf8(std::string_view s, size_t* at);
// Appends ch as UTF-8, likewise.
inline void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
    return;
  }
  char bytes[4];
  out.append(bytes, static_cast<size_t>(PutUtf8BeyondAscii(bytes, ch) - bytes));
}

}  // namespace scsrender
