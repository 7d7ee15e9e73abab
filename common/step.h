// What a step of the interpreter answers, and what a byte of the search
// answers. The two meanings differ, so each has its own type; neither turns
// into a plain integer before an operation of FilterBase returns.
#pragma once

#include <cstdint>

// The result of the byte dispatcher, a control or command handler and the
// line advance. The values are those of the operations' convention, so the
// conversion loop compares them as it would the integers.
enum class Step : uint16_t {
  kStop = 0,      // the conversion call ends: the builder wants no next page now
  kGoOn = 1,      // the next byte follows
  kNextPage = 2,  // the page ended and the next one begins within this call
};

// The result of one byte of the search dispatcher.
enum class SearchStep : uint16_t {
  kGoOn = 0,   // nothing found yet
  kFound = 1,  // the line just ended holds the search text
  kStop = 2,   // a control stopped the interpreter; the search ends unfound
};
