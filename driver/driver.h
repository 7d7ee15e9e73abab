// The driver: the conversion, scan and size loops that run the interpreter
// over the file a page at a time, the page index that keeps each page's
// starting state, and the text search. Its members are grouped by the file
// that defines them.
#pragma once

#include <cstdint>

#include "common/page_state.h"
#include "common/step.h"
#include "host/services.h"
#include "interpreter/interpreter.h"

// The page index: a PageState copy under each page number met, and the page
// the conversion stands on.
struct PageIndex {
  PageList list;   // the services' list; null before Open
  int32_t pageNo;  // where the next SavePageState stores; what SCSGetPos reports
};

// Its state is private, and it is the interpreter's friend: its loops work
// on the interpreter's state. The filter derived from it opens and lets go
// through ReleaseInput and StartOver; the tests reach the state through
// FilterTestAccess (tests/harness.h).
class Driver : public Interpreter {
 public:
  // driver/conversion.cpp: construction, the conversion, scan and size loops.
  Driver(DocHandle doc, LoggerHandle logger, FileHandle file, const HostStream* stream);
  uint16_t SCSCvtFile();
  uint16_t SCSScnFile();
  void GetSize(int32_t* width, int32_t* depth);
  // True when only filler is left: fewer than 32 bytes, all 0x00 bytes and
  // set-class commands. Consumes nothing.
  bool IsEndOfData();

  // driver/page_index.cpp: the page index.
  void SavePageState();
  void RestorePageState(const PageState* record);
  // SetFnt(0) for the table and the line's font, the state left as it was.
  void RefreshFont();
  uint16_t SCSSetPos(int32_t page, int32_t other);
  uint32_t SCSGetPos(int32_t tag, int32_t* flag);

  // driver/search.cpp: the text search.
  uint16_t SetSearchText(const char* text, int32_t flags);
  uint16_t SCSSearch(const char* text, int32_t flags, int32_t reserved);
  SearchStep SearchByte();
  // True when the line just ended holds the search text; consumes the line.
  bool SearchLine();

 protected:
  // For the filter's Open and its end (driver/conversion.cpp): the window
  // and the page index let go; and, with a window allocated, the file read
  // from its first byte, the page index begun afresh in the services' list
  // (none when they have none), the format defaults of mode 0. Answers 1.
  void ReleaseInput();
  uint16_t StartOver(uint8_t* window, MapperHandle mapper);

 private:
  friend struct FilterTestAccess;

  // driver/conversion.cpp: a page's start, and the way back to the first
  // byte for a pass over the whole file.
  void BeginPage();
  void Rewind();
  // driver/search.cpp: a character joins the line being searched.
  SearchStep SearchGraphic();

  uint32_t docBegun;  // RDX_DOC_Begin was called in this pass over the file
  PageIndex index;
};
