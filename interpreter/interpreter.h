// The interpreter: the bytes of the input window one at a time, the
// controls and CSP commands they make, the line they compose and the fonts
// it is composed in. It owns the state all of that changes: the formatting
// state (PageState, copied into the page index), the input window and the
// line. The driver (driver/driver.h) runs it and keeps the page index.
//
// Its members are grouped by the file that defines them. The handlers of
// the control table and of the format and set classes are static members
// of a handler struct per table, friends of the interpreter; the define
// and presentation-position handlers, the line (line/) and the fonts
// (fonts/) take only what they change.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/limits.h"
#include "common/page_state.h"
#include "common/step.h"
#include "host/host_stream.h"
#include "host/rdx.h"
#include "host/services.h"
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

// The search request, also used to highlight hits while converting.
struct SearchState {
  const char* text;  // the caller's, in the output encoding of the line text; null: none
  uint16_t len;
  uint32_t flags;   // 1: without regard to letter case
  uint8_t running;  // set while SCSSearch runs: AdvanceLine then ends no full page
};

namespace scs {
struct ControlRow;
struct Controls;        // interpreter/controls.cpp
struct FormatCommands;  // interpreter/escape.cpp
struct SetCommands;     // interpreter/set_commands.cpp
}  // namespace scs
struct ParamBlock;
class Driver;
struct FilterTestAccess;  // the tests' way to the state (tests/harness.h)

// The state is private. The driver, which runs the interpreter over the
// file, and the handler structs are friends; the filter derived from the
// driver sets it up through the named members below; the tests reach it
// through FilterTestAccess.
class Interpreter {
 public:
  // interpreter/dispatch.cpp.
  Interpreter(DocHandle doc, LoggerHandle logger, FileHandle file, const HostStream* stream);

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

  // driver/page_index.cpp: the format defaults and the line advance, which
  // ends a full page.
  uint16_t SetFormatDefaults(uint32_t m);
  Step AdvanceLine(int32_t advance);

  // The byte dispatcher (interpreter/dispatch.cpp, the controls it runs in
  // interpreter/controls.cpp), CSP dispatch, the format classes and the
  // set-font class (interpreter/escape.cpp), presentation position, the set
  // and define classes (interpreter/presentation_position.cpp,
  // set_commands.cpp, define_commands.cpp).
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

  // interpreter/escape.cpp: the fonts (fonts/fonts.h): a selection, which
  // the line then composes in, and the slots declared again.
  void SetFnt(int32_t i);
  void MapFonts();

 protected:
  // For the filter's operations. interpreter/dispatch.cpp: whether there is
  // a file to open (false, and logged, for handle 0), the file the viewer
  // hands over again, and the code page SetCodePage gives (0: the one the
  // country implies). driver/input_buffer.cpp: the input window (kWindowSize
  // bytes, which FreeWindow gives back with std::free) attached and filled
  // from the file's first byte, and let go.
  bool CheckFile();
  void UseFile(FileHandle f) { file = f; }
  void SettleCodePage(uint16_t cp);
  void AttachWindow(uint8_t* window);
  void FreeWindow();

  // What the two dispatchers (ProcessByte and the driver's search) share.
  // Inline in interpreter/control_table.h: a byte from 0x40 up in the
  // present state, and one row of the control table run.
  int8_t GraphicKindOf(uint8_t b);
  Step RunControl(const scs::ControlRow& row);

  // A run of ordinary single-byte characters (text mode 0), from the byte
  // in `cur` on through those that follow it in the window, goes to the
  // line in one loop: what ProcessByte (and the search) do for each of
  // them, without their dispatch, the country code still asked once per
  // character. The run ends before anything else (a control, a special
  // graphic, a full line, the end of the window), which then takes the
  // usual way. False, with nothing done, when `cur` cannot begin a run:
  // another text mode, a full line, logging on. In interpreter/dispatch.cpp.
  bool AddPlainRun();

 private:
  friend class Driver;  // runs the interpreter over the file: the loops work on its state
  friend struct scs::Controls;
  friend struct scs::FormatCommands;
  friend struct scs::SetCommands;
  friend struct FilterTestAccess;

  // The viewer's handles and settings.
  DocHandle doc;
  LoggerHandle logger;
  FileHandle file;
  const HostStream* stream;
  uint32_t codePage;  // as SetCodePage settled it

  // The call ends on a page end that a wrapping character caused; the
  // character is in the line, for the next page.
  uint32_t carried;
  InputWindow in;
  PageState ps;
  LineBuffer line;
  SearchState search;

  // interpreter/dispatch.cpp: the byte in `cur` added to the line as a
  // character, a full line written first.
  Step AddGraphic(bool doubleByteSpace);

  // interpreter/param_block.h (inline): a CSP command's counted parameter
  // block from the input, the count byte first, then the rest.
  bool FetchCount(ParamBlock& b);
  bool FetchRest(ParamBlock& b);
};
