// Visual order of one run holding right-to-left text. A run is one line, so
// this is the bidirectional algorithm cut down to what a printed line needs:
// no embeddings or isolates, no mirrored brackets.
//   - the base direction is that of the first strong character;
//   - Hebrew and Arabic letters are right-to-left, other letters left-to-right;
//   - digits keep left-to-right order; after left-to-right text they are part
//     of it;
//   - blanks and punctuation take the direction of the text on both sides
//     when it agrees (digits count as right-to-left there), else the base.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace scsrender {

struct LevelRun {
  size_t begin;  // characters [begin, end) in logical order
  size_t end;
  int level;     // odd: right to left
};

// The level runs of text, ordered as they appear from left to right.
std::vector<LevelRun> VisualRuns(std::u32string_view text);

}  // namespace scsrender
