// Generated reports: large, realistic SCS print files for the benchmarks
// and the server's load test.
//
// The file is a run of reports as a host spooler would print them: each
// report sets its format (SIC, page size, margins, line distance, spacing,
// pitch, tab stops) and then prints pages of 60 to 66 lines, each page ended
// by a form feed. Lines are words of code page 37 text, tabbed columns,
// emphasized and underscored headings, word underscores, an occasional
// overstrike (CR and underscores over a printed word) and ruled tables (grid
// lines). The same target and seed give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace scsgen {

// Takes the next bytes; false when they could not be written.
using Sink = std::function<bool(const uint8_t* data, size_t n)>;

struct Target {
  // Writing stops at the first page end at or after this many bytes, or
  // after this many pages, whichever comes first; 0 is no limit (give one).
  uint64_t bytes = 0;
  uint32_t pages = 0;
  uint64_t seed = 1;
};

struct Generated {
  bool ok = false;  // every byte went to the sink
  uint64_t bytes = 0;
  uint32_t pages = 0;
};

Generated Generate(const Target& target, const Sink& out);

}  // namespace scsgen
