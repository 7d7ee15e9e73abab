// A look at an input's bytes before it is converted: whether it is SCS print
// data at all, and how much double-byte text it shifts out. The filter
// converts anything; these answers are for the words a user should read
// when the result will not be what they expect.
#pragma once

#include <cstdint>
#include <string>

#include "viewer/job/input.h"

namespace scsjob {

struct InputLook {
  bool empty = false;
  // What the bytes begin as, when they are a known kind of file that is no
  // SCS ("a PDF document"); empty otherwise.
  std::string kind;
  // Most bytes outside commands are controls SCS does not define: random
  // bytes or text of another encoding.
  bool undefinedControls = false;
  // Runs of shifted-out (double-byte) text: an SO control outside commands,
  // to the SI that ends it.
  int64_t shiftOutRuns = 0;

  // "does not look like SCS print data (a PDF document)"; empty when it does.
  std::string Doubt() const;
};

// countShiftOut: also count the shifted-out runs, which reads the whole
// input; the rest looks at its start only.
InputLook Inspect(InputSource& input, bool countShiftOut);

}  // namespace scsjob
