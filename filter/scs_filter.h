// The SCS filter: one object per open file. It reads the SCS stream through
// the viewer's file functions, interprets it and writes pages through the
// document builder. The state is public so that handlers in the subsystem
// files and the tests can reach it; the viewer sees only FilterBase.
//
// The class's member functions live with the subsystem they belong to; each
// group below names its file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/limits.h"
#include "common/page_state.h"
#include "common/step.h"
#include "filter/filter_base.h"
#include "line/line_buffer.h"

// The input window: `avail` unread bytes from `next` are the file's bytes
// from ps.filePos on (ps.filePos is PageState's, so that the page index
// stores where each page's input starts).
struct InputWindow {
  uint8_t cur;            // the byte last fetched; the first of them for a longer fetch
  const uint8_t* curPtr;  // where the bytes of the last fetch lie
  uint8_t* buf;           // kWindowSize bytes from Open on; null before
  uint8_t* next;          // the first unread byte
  uint16_t avail;

  bool Holds(uint16_t n) const { return avail >= n; }
  // Consumes n bytes that the window holds: one fetch of n bytes.
  void Take(uint16_t n) {
    curPtr = next;
    cur = *next;
    avail = static_cast<uint16_t>(avail - n);
    next += n;
  }
  // Consumes n bytes that the window holds as n fetches of one byte leave it.
  void TakeEach(uint16_t n) {
    next += n;
    curPtr = next - 1;
    cur = *curPtr;
    avail = static_cast<uint16_t>(avail - n);
  }
};

// The page index: a PageState copy under each page number met, and the page
// the conversion stands on.
struct PageIndex {
  PageList list;   // the services' list; null before Open
  int32_t pageNo;  // where the next SavePageState stores; what SCSGetPos reports
};

// The search request, also used to highlight hits while converting.
struct SearchState {
  const char* text;  // the caller's, in the output encoding of the line text; null: none
  uint16_t len;
  uint32_t flags;   // 1: without regard to letter case
  uint8_t running;  // set while SCSSearch runs: AdvanceLine then ends no full page
};

class ScsFilter final : public FilterBase {
 public:
  // filter/scs_filter.cpp: construction, Open and the small operations.
  ScsFilter(uint32_t file, DocHandle doc, MapperHandle mapper, const HostStream* stream);
  ~ScsFilter() override;
  uint16_t Open(int32_t unused) override;
  uint16_t GetFilterType() override;
  uint16_t SetFile(int32_t file) override;
  void SetCodePage(int32_t codePage) override;
  // Allocates the input window; tests replace it to simulate exhaustion.
  static void* (*allocWindow)(size_t size);

  // driver/conversion.cpp: the conversion, scan and size loops.
  uint16_t SCSCvtFile() override;
  uint16_t SCSScnFile() override;
  void GetSize(int32_t* width, int32_t* depth) override;
  // True when only filler is left: fewer than 32 bytes, all 0x00 bytes and
  // set-class commands. Consumes nothing.
  bool IsEndOfData();

  // driver/input_buffer.cpp: the only ways to read input. Fetch answers 0
  // when it consumed n bytes, now at in.curPtr, and 1 when too few are left.
  // Inline: it runs for every byte, and bytes already in the window need no
  // call.
  uint16_t Fetch(uint16_t n) {
    if (n == 0 || !in.Holds(n)) return FetchRefill(n);
    in.Take(n);
    ps.filePos += n;
    return 0;
  }
  uint16_t FetchRefill(uint16_t n);  // Fetch when the window holds too few bytes
  uint16_t Peek(uint8_t* dest, uint16_t n);

  // driver/page_index.cpp: format defaults, the page index and the line advance.
  uint16_t SetFormatDefaults(uint32_t m);
  void SavePageState();
  void RestorePageState(const PageState* record);
  // SetFnt(0) for the table and the line's font, the state left as it was.
  void RefreshFont();
  uint16_t SCSSetPos(int32_t page, int32_t other) override;
  uint32_t SCSGetPos(int32_t tag, int32_t* flag) override;
  Step AdvanceLine(int32_t advance);

  // driver/search.cpp: the text search.
  uint16_t SetSearchText(const char* text, int32_t flags) override;
  uint16_t SCSSearch(const char* text, int32_t flags, int32_t reserved) override;
  SearchStep SearchByte();
  // True when the line just ended holds the search text; consumes the line.
  bool SearchLine();

  // The interpreter: the byte dispatcher (interpreter/dispatch.cpp, the
  // controls it runs in interpreter/controls.cpp), CSP dispatch and the
  // format classes (interpreter/escape.cpp), presentation position, the set
  // and define classes (interpreter/presentation_position.cpp,
  // set_commands.cpp, define_commands.cpp) and the set-font class
  // (interpreter/escape.cpp, its commands in fonts/set_font_commands.cpp).
  Step ProcessByte();
  uint16_t GetTextMode();
  Step ProcessEscape();
  Step ProcessPP();
  Step ProcessSet();
  Step ProcessDefine();
  Step ProcessSetFont();

  // interpreter/controls.cpp: the one way a composed line leaves the line
  // buffer while converting, drawn or justified (both in line/).
  Step FlushLine();

  // The fonts (fonts/fonts.h): a selection, which the line then composes
  // in, and the slots declared again.
  void SetFnt(int32_t i);
  void MapFonts();

  // The viewer's handles and settings.
  DocHandle doc;
  FileHandle file;
  uint32_t codePage;  // as SetCodePage settled it

  uint32_t docBegun;  // RDX_DOC_Begin was called in this pass over the file
  // The call ends on a page end that a wrapping character caused; the
  // character is in the line, for the next page.
  uint32_t carried;
  PageIndex index;
  InputWindow in;
  PageState ps;
  LineBuffer line;
  SearchState search;
};
