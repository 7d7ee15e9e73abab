// The code page of a file nobody named one for: the one its own set-font
// commands name, else the one whose decoding of a sample of its text reads
// most like text, else 37. Reads a bounded sample spread over the input
// (kSampleBytes at most), never the whole of a large one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "viewer/job/input.h"

namespace scsjob {

enum class CodePageReason {
  kGiven,       // the user named it
  kStream,      // a set-font command of the file names it
  kStatistics,  // its text reads best in it
  kDefault,     // too little to tell: 37
};

struct CodePageScore {
  int32_t codePage;
  double score;  // of the stage that decided; higher is better
};

struct CodePageGuess {
  int32_t codePage = 37;
  CodePageReason reason = CodePageReason::kDefault;
  // Statistics: what was scored ("double-byte codes", "script", "letters")
  // and, for letters, the language that read best ("de").
  std::string basis;
  std::string language;
  // Statistics: the best score over the runner-up's, in the stage's unit
  // (a share of the codes or letters; bits a letter).
  double margin = 0;
  std::vector<CodePageScore> runnersUp;  // best first, up to three
  // Why 37 was kept, when it was.
  std::string defaultWhy;

  // One line: "273 (detected from the text: letters read as de, 1.20 bits a
  // letter over 277; runners-up 277, 500, 37)".
  std::string Describe() const;
};

inline constexpr uint32_t kSampleBytes = 256u << 10;

// The guess for the input's bytes.
CodePageGuess DetectCodePage(InputSource& input);

// The code page a set-font command's code page id stands for: the mixed
// CCSID of a double-byte or Japanese single-byte half (300 -> 930), the id
// itself for a single-byte code page the viewer knows; 0 for an unknown id.
int32_t CcsidOfCodePageId(uint16_t cpgid);

}  // namespace scsjob
