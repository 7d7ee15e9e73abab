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
  // "does not look like SCS print data (a PDF document)"; empty when it does.
  std::string Doubt() const;
};

// A look at the input's start.
InputLook Inspect(InputSource& input);

// Runs of shifted-out (double-byte) text in the whole input: an SO control
// outside commands, to the SI that ends it. Reads the input through, so it
// may run on a thread of its own while the input is converted (ReadAt is
// safe on several threads).
int64_t CountShiftOutRuns(InputSource& input);

}  // namespace scsjob
