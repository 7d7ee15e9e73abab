// The letters the Latin-script language models know: a state per letter,
// one for a word's edge and one for anything else found inside a word.
// Shared by the model generator (at build time) and the code page detector.
#pragma once

#include <cstdint>
#include <iterator>

namespace scsjob::letters {

inline constexpr char32_t kLetters[] = {
    U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm',
    U'n', U'o', U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z',
    // Latin-1
    U'à', U'á', U'â', U'ã', U'ä', U'å', U'æ', U'ç', U'è', U'é', U'ê', U'ë', U'ì',
    U'í', U'î', U'ï', U'ð', U'ñ', U'ò', U'ó', U'ô', U'õ', U'ö', U'ø', U'ù', U'ú',
    U'û', U'ü', U'ý', U'þ', U'ÿ', U'ß', U'œ',
    // Latin-2 and Turkish
    U'ą', U'ć', U'č', U'ď', U'ę', U'ě', U'ğ', U'ı', U'ł', U'ľ', U'ĺ', U'ń', U'ň',
    U'ő', U'ř', U'ŕ', U'ś', U'š', U'ş', U'ţ', U'ť', U'ů', U'ű', U'ź', U'ż', U'ž'};

inline constexpr int kEdge = 0;    // a blank, punctuation, a digit: no letter
inline constexpr int kOther = 1;   // inside a word, but no letter of these
inline constexpr int kFirstLetter = 2;
inline constexpr int kStates = kFirstLetter + static_cast<int>(std::size(kLetters));

// Upper case of the Latin blocks to lower; anything else as it is.
constexpr char32_t Lower(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c == 0x130) return U'i';  // dotted capital I
  if (c == 0x178) return 0xFF;
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;
  if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && (c & 1) != 0) return c + 1;
  return c;
}

// The state of a lower-case letter, or -1.
constexpr int LetterState(char32_t lower) {
  for (size_t k = 0; k < std::size(kLetters); ++k)
    if (kLetters[k] == lower) return kFirstLetter + static_cast<int>(k);
  return -1;
}

}  // namespace scsjob::letters
