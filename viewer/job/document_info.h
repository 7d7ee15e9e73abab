// What a scan says of a document: its pages, their sizes and orientations,
// the code pages of its text and whether it holds double-byte text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "viewer/job/page_ranges.h"
#include "viewer/job/session.h"

namespace scsjob {

// Consecutive pages of one size and one set of text orientations.
struct PageGroup {
  int32_t first = 0;  // 1-based
  int32_t last = 0;
  int32_t width = 0;  // twips
  int32_t depth = 0;
  uint8_t orientations = 0;  // bit k: text at k * 90 degrees; 0: no text
};

struct DocumentInfo {
  int32_t pages = 0;
  int32_t width = 0;  // the document's page size (GetSize)
  int32_t depth = 0;
  std::vector<PageGroup> groups;     // the pages asked for, in order
  std::vector<uint16_t> codePages;   // of the text, in the order first written
  bool moreCodePages = false;        // a page used more than could be told
  bool doubleByte = false;
};

// Scans the session's file. The groups cover the pages selected (every page
// when none are); pages past the end are left out with a warning.
DocumentInfo ScanInfo(Session& session, const PageSelection& pages,
                      std::vector<std::string>* warnings);

}  // namespace scsjob
