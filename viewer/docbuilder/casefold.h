// Letter case folding for RDX_fld_memicmp: a fixed table of the letters the
// output encodings hold, so that the result does not depend on a locale.
#pragma once

namespace rdx {

// The lower-case form of ch when ch is an upper-case letter of Latin
// (ASCII, Latin-1, Latin Extended-A), Greek, Cyrillic or the full-width
// Latin forms; ch itself otherwise. Final sigma folds to sigma.
char32_t FoldCase(char32_t ch);

}  // namespace rdx
