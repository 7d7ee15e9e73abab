/*
 * Turns one line of logical text into the order it is shown in, by way of FriBidi. Resolve does
 * the shared work: it fills per-character types, levels and a visual-to-logical map, from which
 * VisualRuns builds runs and VisualOrder a reordered string. When it fails, both fall back to the
 * text in its given order. The two predicates at the end look only at a character's own type.
 */
#include "viewer/render/bidi.h"

#include <fribidi.h>

namespace scsrender {

namespace {

// FriBidi's levels of a line and its visual order (map[k]: the logical
// index of the k-th character from the left). Marks stay in logical order
// after their letter: the shaping places them.
struct Resolved {
  std::vector<FriBidiCharType> types;
  std::vector<FriBidiBracketType> brackets;
  std::vector<FriBidiLevel> levels;
  std::vector<FriBidiStrIndex> map;
};

bool Resolve(std::u32string_view text, Resolved& r,
             BaseDirection direction = BaseDirection::kFirstStrong) {
  const auto n = static_cast<FriBidiStrIndex>(text.size());
  const auto* chars = reinterpret_cast<const FriBidiChar*>(text.data());
  static_assert(sizeof(FriBidiChar) == sizeof(char32_t));
  r.types.resize(text.size());
  r.brackets.resize(text.size());
  r.levels.resize(text.size());
  r.map.resize(text.size());
  // The bracket lookup reads the types, so they come first.
  fribidi_get_bidi_types(chars, n, r.types.data());
  fribidi_get_bracket_types(chars, n, r.types.data(), r.brackets.data());
  FriBidiParType base = direction == BaseDirection::kLeftToRight   ? FRIBIDI_PAR_LTR
                        : direction == BaseDirection::kRightToLeft ? FRIBIDI_PAR_RTL
                                                                   : FRIBIDI_PAR_ON;
  // base goes in as the direction asked for and comes back resolved; the reordering below needs
  // the resolved one.
  if (fribidi_get_par_embedding_levels_ex(r.types.data(), r.brackets.data(), n, &base,
                                          r.levels.data()) == 0)
    return false;
  // The reordering permutes whatever the map holds, so it has to start as the identity.
  for (FriBidiStrIndex k = 0; k < n; ++k) r.map[static_cast<size_t>(k)] = k;
  return fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT & ~FRIBIDI_FLAG_REORDER_NSM, r.types.data(),
                              n, 0, base, r.levels.data(), nullptr, r.map.data()) != 0;
}

}  // namespace

std::vector<LevelRun> VisualRuns(std::u32string_view text) {
  std::vector<LevelRun> runs;
  if (text.empty()) return runs;
  Resolved r;
  if (!Resolve(text, r)) {
    runs.push_back({0, text.size(), 0});
    return runs;
  }
  // Neighbours on the line of one level that are neighbours in the text
  // too, the way their level reads, are one run.
  for (size_t k = 0; k < r.map.size(); ++k) {
    const auto at = static_cast<size_t>(r.map[k]);
    const int level = r.levels[at];
    // Digits within right-to-left text get an even level, so they still read left to right.
    const bool rtl = level % 2 == 1;
    if (!runs.empty() && runs.back().level == level) {
      LevelRun& last = runs.back();
      if (!rtl && last.end == at) {
        last.end = at + 1;
        continue;
      }
      // Right-to-left characters arrive last first, so the run grows at its beginning: levels 0 0
      // 1 1 give the map 0 1 3 2 and the runs [0, 2) and [2, 4).
      if (rtl && last.begin == at + 1) {
        last.begin = at;
        continue;
      }
    }
    runs.push_back({at, at + 1, level});
  }
  return runs;
}

std::u32string VisualOrder(std::u32string_view text, BaseDirection base) {
  std::u32string out;
  Resolved r;
  if (text.empty() || !Resolve(text, r, base)) return std::u32string(text);
  out.reserve(text.size());
  for (FriBidiStrIndex at : r.map) {
    FriBidiChar ch = text[static_cast<size_t>(at)];
    FriBidiChar mirrored = 0;
    // An opening parenthesis at an odd level comes out as a closing one; characters without a
    // mirror image stay as they are.
    if (r.levels[static_cast<size_t>(at)] % 2 == 1 && fribidi_get_mirror_char(ch, &mirrored))
      ch = mirrored;
    out += static_cast<char32_t>(ch);
  }
  return out;
}

bool IsJoiningLetter(char32_t ch) {
  // Hebrew letters have a right-to-left type of their own and answer false.
  return ch >= 0x0600 && fribidi_get_bidi_type(ch) == FRIBIDI_TYPE_AL;
}

// No character below 0x0300 is a nonspacing mark, so Latin text skips the lookup.
bool IsMark(char32_t ch) { return ch >= 0x0300 && fribidi_get_bidi_type(ch) == FRIBIDI_TYPE_NSM; }

}  // namespace scsrender
