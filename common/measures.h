// Numbers that several rooms of the filter mean alike: the pitch arithmetic,
// the proportional font pair and the width of drawn lines.
#pragma once

#include <cstdint>

#include "common/limits.h"

// cpi10 (tenths of characters per inch) times the character width in twips:
// 10 cpi, cpi10 100, is 144 twips a character, and a width of 120 twips is
// cpi10 14400 / 120 = 120, 12 characters per inch.
constexpr int32_t kPitchTwips = 10 * kUnitsPerInch;

// The normal member of the proportional font pair; plus fontBase (1 while
// emphasized) the slot in use.
constexpr int32_t kProportionalSlot = 11;

// Underscores, overstrikes and grid lines are hairlines of 2 twips (1/720 inch).
constexpr int32_t kRuleWidth = 2;
