// Arabic presentation forms to their base letters. IBM420 text holds the
// shaped forms (initial, medial, final); CP1256 has only the base letters,
// and the renderer shapes them again.
#pragma once

namespace rdx {

// The base letter of a presentation form (U+FB50-U+FDFF, U+FE70-U+FEFF), an
// Arabic-Indic digit as the ASCII digit CP1256 writes it with; any other
// character unchanged. The lam-alef ligatures are two letters and stay.
char32_t FoldArabic(char32_t cp);

}  // namespace rdx
