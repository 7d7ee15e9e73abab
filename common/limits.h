// Hard limits of the filter, named once and used wherever the number is meant.
#pragma once

#include <cstdint>

#include "host/font_slots.h"

constexpr uint16_t kWindowSize = 16384;  // bytes of the input window
constexpr uint16_t kLineSlots = 512;     // character slots of one print line
constexpr int kTabStops = 24;            // entries of the tab table
constexpr int kGridSlots = 64;           // pending vertical grid lines
constexpr uint16_t kPeekEndOfData = 32;  // look-ahead of the end-of-data test
constexpr uint16_t kPeekJustify = 8;     // look-ahead of the justification decision
constexpr int32_t kMediumOrigin = 60;    // medium origin given at every page start
constexpr int32_t kUnitsPerInch = 1440;
constexpr int32_t kOpenFailedError = 1325;  // no memory for the input window
constexpr uint16_t kFilterType = 9;
