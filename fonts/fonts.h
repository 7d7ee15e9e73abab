// The font part of the filter: which slot, width, height and translation
// table the characters that follow are composed in, the slots the document
// is told of, and the set-font commands. It works on the formatting state
// it is given and tells the builder; the line is told of a choice by the
// caller, so that fonts know nothing of lines.
#pragma once

#include <cstdint>

#include "common/page_state.h"
#include "common/param_block.h"
#include "host/rdx.h"
#include "host/services.h"

namespace fonts {

// What a selection settles for the characters that follow.
struct Choice {
  uint16_t slot;
  uint16_t width;
  int32_t height;
  const uint16_t* xlate;
};

// Selects from pitch, proportional spacing, emphasis, code page and shift
// state, settling ps's font fields. Any non-zero i forces proportional
// spacing; it is only logged, the slot is always the proportional pair's
// member for the current emphasis.
Choice Select(DocHandle doc, LoggerHandle logger, PageState& ps, int32_t i);

// Declares all 22 slots again; a double-byte country also sets the code page
// (from codePage, as SetCodePage settled it, for Japan) that the slots and
// the next translation table use.
void Map(DocHandle doc, LoggerHandle logger, PageState& ps, uint32_t codePage);

// No selection follows a set-font command of this type.
constexpr int32_t kNoSelection = -1;

// Runs the set-font command whose parameters b holds (the type is the byte
// at offset 0 of the sequence, `type`), logging its head; answers the i to
// select with, or kNoSelection.
int32_t RunSetFont(LoggerHandle logger, PageState& ps, uint8_t type, const ParamBlock& b);

}  // namespace fonts
