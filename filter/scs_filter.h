// The SCS filter: one object per open file. It reads the SCS stream through
// the viewer's file functions, interprets it and writes pages through the
// document builder. The state is public so that handlers in the subsystem
// files and the tests can reach it; the viewer sees only FilterBase.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter/filter_base.h"
#include "filter/limits.h"
#include "filter/page_state.h"
#include "filter/step.h"
#include "line/line_buffer.h"

struct GridSlot {
  int32_t offset;    // inline offset from x; -1 marks a free slot
  int32_t baseline;  // where the vertical line starts
};

class ScsFilter final : public FilterBase {
 public:
  ScsFilter(uint32_t file, DocHandle doc, MapperHandle mapper, const HostStream* stream);
  ~ScsFilter() override;

  // The operations the viewer calls.
  uint16_t SCSCvtFile() override;
  uint16_t GetFilterType() override;
  uint32_t SCSGetPos(int32_t tag, int32_t* flag) override;
  void GetSize(int32_t* width, int32_t* depth) override;
  uint16_t SetSearchText(const char* text, int32_t flags) override;
  uint16_t Open(int32_t unused) override;
  uint16_t SetFile(int32_t file) override;
  uint16_t SCSScnFile() override;
  uint16_t SCSSearch(const char* text, int32_t flags, int32_t reserved) override;
  void SetCodePage(int32_t codePage) override;
  uint16_t SCSSetPos(int32_t page, int32_t other) override;

  // Input window.
  // 0: n bytes consumed at curPtr; 1: too few left. Inline: it runs for
  // every byte, and bytes already in the window need no call.
  uint16_t Fetch(uint16_t n) {
    if (n == 0 || avail < n) return FetchRefill(n);
    curPtr = next;
    cur = *next;
    avail = static_cast<uint16_t>(avail - n);
    ps.filePos += n;
    next += n;
    return 0;
  }
  uint16_t FetchRefill(uint16_t n);  // Fetch when the window holds too few bytes
  uint16_t Peek(uint8_t* dest, uint16_t n);
  // True when only filler is left: fewer than 32 bytes, all 0x00 bytes and
  // set-class commands. Consumes nothing.
  bool IsEndOfData();

  // Page state and page index.
  uint16_t SetFormatDefaults(uint32_t m);
  void SavePageState();
  void RestorePageState(const PageState* record);
  Step AdvanceLine(int32_t advance);

  // Interpreter.
  Step ProcessByte();
  uint16_t GetTextMode();
  Step ProcessEscape();
  Step ProcessPP();
  Step ProcessSet();
  Step ProcessDefine();
  Step ProcessSetFont();

  // Line flush and fonts.
  Step FlushLine();
  void SetFnt(int32_t i);
  void MapFonts();

  // Search.
  SearchStep SearchByte();
  // True when the line just ended holds the search text; consumes the line.
  bool SearchLine();

  // Allocates the input window; tests replace it to simulate exhaustion.
  static void* (*allocWindow)(size_t size);

  uint32_t codePage;
  uint32_t docBegun;
  DocHandle doc;
  FileHandle file;
  PageList pageList;
  int32_t pageNo;

  // Input window: `avail` unread bytes from `next` are the file's bytes
  // from ps.filePos on.
  uint8_t cur;
  const uint8_t* curPtr;
  uint8_t* buf;
  uint8_t* next;
  uint16_t avail;

  PageState ps;
  LineBuffer line;

  const char* searchText;  // the caller's, in the output encoding of the line text
  uint16_t searchLen;
  uint32_t searchFlags;

  GridSlot gridSlots[kGridSlots];
  uint8_t searching;
};
