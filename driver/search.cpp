// The text search: the interpreter runs as for a conversion, but each line
// that a control would write is compared with the search text instead.
#include <cstring>

#include "common/log.h"
#include "driver/driver.h"
#include "interpreter/control_table.h"

// A character joins the line; the search adds no double-byte space. A full
// line is compared before the advance, as a conversion writes it there, so
// no character after the 512th escapes the search.
SearchStep Driver::SearchGraphic() {
  const int32_t country = RDX_GetCountryCode(doc);
  if (line.AddChar(in.cur, GetTextMode(), country) != 0) return SearchStep::kGoOn;
  if (SearchLine()) return SearchStep::kFound;
  if (AdvanceLine(1) != Step::kStop) line.AddChar(in.cur, GetTextMode(), RDX_GetCountryCode(doc));
  return SearchStep::kGoOn;
}

uint16_t Driver::SetSearchText(const char* text, int32_t flags) {
  search.text = text;
  if (text != nullptr) search.len = static_cast<uint16_t>(std::strlen(text));
  search.flags = static_cast<uint32_t>(flags);
  return 0;
}

bool Driver::SearchLine() {
  // Without a text there is nothing to find; the line is consumed all the same.
  if (search.text == nullptr) {
    line.Clear();
    return false;
  }
  return line.Find(reinterpret_cast<const uint8_t*>(search.text), search.len, search.flags);
}

SearchStep Driver::SearchByte() {
  const uint8_t b = in.cur;
  if (b < scs::kFirstGraphic) {
    const scs::ControlRow* row = scs::ControlAt(b);
    if (row == nullptr) return SearchGraphic();  // undefined: a character, not logged
    if (row->flush && SearchLine()) return SearchStep::kFound;
    return RunControl(*row) == Step::kStop ? SearchStep::kStop : SearchStep::kGoOn;
  }
  // Special graphics add nothing while searching.
  if (GraphicKindOf(b) >= 0) return SearchStep::kGoOn;
  if (AddPlainRun()) return SearchStep::kGoOn;
  return SearchGraphic();
}

uint16_t Driver::SCSSearch(const char* text, int32_t flags, int32_t) {
  search.running = 1;
  Log(logger, "\n SCSSearch - ENTER");
  SetSearchText(text, flags);
  ps.eof = Fetch(1);
  while (ps.eof == 0) {
    const SearchStep r = SearchByte();
    if (r == SearchStep::kFound) {
      search.running = 0;
      return 1;
    }
    if (r == SearchStep::kStop) {
      search.running = 0;
      return 0;
    }
    ps.eof = Fetch(1);
  }
  // The last line, which a conversion still writes, is compared too. An
  // empty one is not, so a search standing at the end never finds again.
  if (line.Count() != 0 && SearchLine()) {
    search.running = 0;
    return 1;
  }
  RDX_PAG_End(doc);
  search.running = 0;
  return 0;
}
