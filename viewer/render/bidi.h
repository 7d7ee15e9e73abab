// Right-to-left text. Print data holds a line either in the order it is
// printed (visual: nothing to reorder) or in the order it is read
// (logical), which the bidirectional algorithm (FriBidi's) turns into the
// order it is shown in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace scsrender {

struct LevelRun {
  size_t begin;  // characters [begin, end) in logical order
  size_t end;
  int level;     // odd: right to left
};

// The level runs of one line of logical text, ordered as they appear from
// left to right; the base direction is that of the first strong character.
std::vector<LevelRun> VisualRuns(std::u32string_view text);

enum class BaseDirection { kFirstStrong, kLeftToRight, kRightToLeft };

// The characters of one line of logical text as they stand from left to
// right, brackets in right-to-left text mirrored: what a line holding the
// text printed would hold. A piece of a line can stand in a line of either
// direction; a line's own is that of its first strong character.
std::u32string VisualOrder(std::u32string_view text,
                           BaseDirection base = BaseDirection::kFirstStrong);

// Letters that join their neighbours (Arabic, Syriac, Thaana): a stretch of
// them stored in visual order is reversed and shaped as one word.
bool IsJoiningLetter(char32_t ch);
// A mark that sits on the character before it.
bool IsMark(char32_t ch);

}  // namespace scsrender
