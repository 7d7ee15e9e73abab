// Character classes the renderers need: what is blank, what needs the CJK
// face, what is right-to-left, and UTF-8 output.
#pragma once

#include <string>

namespace scsrender {

// Space, no-break space and the ideographic space: printed as nothing.
bool IsBlank(char32_t ch);
// C0 and C1 controls and code points that are not characters: never drawn
// or written, so a stray 0x0C in a cell cannot break a page apart.
bool IsUnprintable(char32_t ch);
// Han, kana, Hangul, CJK punctuation and the half- and full-width forms.
bool IsCjk(char32_t ch);
// Hebrew and Arabic blocks (letters, points, digits, presentation forms).
bool IsRtlScript(char32_t ch);
bool IsHebrew(char32_t ch);
bool IsArabic(char32_t ch);

// Appends ch as UTF-8; a surrogate or an out-of-range value becomes U+FFFD.
void AppendUtf8(std::string& out, char32_t ch);

}  // namespace scsrender
