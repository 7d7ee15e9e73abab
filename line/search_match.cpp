// Matching a search text against the line text, for the search (Find) and
// for highlighting while lines are written (WriteText). Both visit the same
// candidate positions: one character at a time, a two-byte character
// stepped over whole, so a match never starts inside one.
#include <cstring>

#include "common/log.h"
#include "line/line_buffer.h"

namespace {

bool MatchAt(DocHandle doc, const uint8_t* text, uint16_t len, uint32_t noCase, const uint8_t* p) {
  if (noCase != 0) return RDX_fld_memicmp(doc, text, p, len) == 0;
  return std::memcmp(text, p, len) == 0;
}

// How far the next candidate lies after a failed comparison at byte b.
inline int32_t Stride(const int32_t* leadBytes, uint8_t b) { return leadBytes[b] == 1 ? 2 : 1; }

}  // namespace

bool LineBuffer::Find(const uint8_t* text, uint16_t len, uint32_t noCase) {
  if (SLogIsOn(logger)) {
    SLog(logger, "\n <Searched Text> ");
    SLogn(logger, reinterpret_cast<const char*>(cells.Text()), cells.Count());
    SLog(logger, "\n");
  }
  bool found = false;
  // An empty text matches at once, also on an empty line.
  const uint8_t* const chars = cells.Text();
  const int32_t count = cells.Count();
  const int32_t* const flags = leadBytes.Flags();
  for (int32_t k = 0; count - k >= len; k += Stride(flags, chars[k])) {
    if (MatchAt(doc, text, len, noCase, chars + k)) {
      found = true;
      break;
    }
  }
  Clear();
  return found;
}

void Highlight::Write(DocHandle doc, const int32_t* leadBytes, const uint8_t* p,
                      int32_t n) const {
  int32_t start = 0;  // first byte not yet written
  int32_t q = 0;
  while (n - q >= len_) {
    if (MatchAt(doc, text_, len_, noCase_, p + q)) {
      if (start < q) RDX_PTX_Write(doc, p + start, q - start);
      RDX_PTX_WriteHilited(doc, p + q, len_);
      q += len_;  // occurrences do not overlap
      start = q;
    } else {
      q += Stride(leadBytes, p[q]);
    }
  }
  if (start < n) RDX_PTX_Write(doc, p + start, n - start);
}
