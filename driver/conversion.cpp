// The conversion loop: pages begin and end here; every byte goes to the
// interpreter.
#include "common/log.h"
#include "driver/driver.h"
#include "interpreter/control_table.h"

namespace {

constexpr uint8_t kNUL = scs::ControlCode("NUL");
constexpr uint8_t kCSP = scs::ControlCode("CSP");

}  // namespace

// What every page start does: the page's starting state goes into the index
// under its number, and the builder begins the page at the medium origin.
void Driver::BeginPage() {
  Log(logger, "\n-- PAG_Begin");
  SavePageState();
  ps.lineNo = 0;
  RDX_PAG_Begin(doc, 0);
  RDX_MED_SetOrigin(doc, kMediumOrigin, kMediumOrigin);
}

// Back to the first byte for a pass over the whole file (a scan, a size):
// page 0, the document not yet begun, the window to be filled afresh.
void Driver::Rewind() {
  docBegun = 0;
  index.pageNo = 0;
  ps.filePos = 0;
  ps.eof = 0;
  in.avail = 0;
  in.next = in.buf;
}

uint16_t Driver::SCSCvtFile() {
  Log(logger, "\n SCSCvtFile - ENTER");
  if (docBegun == 0) {
    docBegun = 1;
    Log(logger, "\n- DOC_Begin");
    RDX_DOC_Begin(doc);
    // After a jump the state is the page's, which its own selection below
    // must find as it was stored.
    RefreshFont();
  }
  if (ps.eof != 0) {
    RDX_DOC_End(doc);
    Log(logger, "\n- DOC_End");
    Log(logger, "\n SCSCvtFile - EOF EXIT");
    return 0;
  }

  // The first page of a call also starts the text state afresh; a page begun
  // within the call keeps what the page before left.
  BeginPage();
  RDX_PTX_SetTextColor(doc, 0);
  RDX_PPS_SetIBPos(doc, ps.top, ps.x);
  RDX_PTX_SVI(doc, 0);
  RDX_PTX_SIA(doc, 0);
  SetFnt(0);
  line.SetHighlight(reinterpret_cast<const uint8_t*>(search.text), search.len, search.flags);

  ps.eof = Fetch(1);
  while (ps.eof == 0) {
    const Step r = ProcessByte();
    if (r == Step::kStop) break;
    if (r == Step::kNextPage) {
      // The page ended and the builder wants the next one in this call.
      ++index.pageNo;
      BeginPage();
      SetFnt(0);
      RDX_PPS_SetIBPos(doc, ps.top, ps.x);
    }
    ps.eof = Fetch(1);
  }

  // A character that wrapped onto the next page stays in the line for it;
  // the data goes on at least as far as that page.
  if (carried != 0) {
    carried = 0;
  } else {
    FlushLine();
    if (IsEndOfData()) ps.eof = 1;
  }
  if (ps.eof != 0) {
    Log(logger, "\n SCSCvtFile - EOF EXIT");
    Log(logger, "\n- DOC_End");
    RDX_DOC_End(doc);
  }
  ++index.pageNo;
  SavePageState();
  Log(logger, "\n SCSCvtFile - EXIT");
  return 0;
}

uint16_t Driver::SCSScnFile() {
  // These two lines are logged whether or not logging is on.
  SLog(logger, "\n SCSScnFile - ENTER");
  RDX_DOC_Imaging(doc, 0);
  Rewind();
  while (ps.eof == 0) SCSCvtFile();
  RDX_DOC_Imaging(doc, 1);
  SLog(logger, "\n SCSScnFile - EXIT");
  return 0;
}

void Driver::GetSize(int32_t* width, int32_t* depth) {
  Log(logger, "\n GetSize - ENTER");
  RDX_DOC_Imaging(doc, 0);
  Rewind();
  SCSCvtFile();
  RDX_DOC_Imaging(doc, 1);
  *width = ps.pageWidth;
  *depth = ps.pageDepth;
  Log2(logger, "\n GetSize (%ld,%ld) - EXIT", *width, *depth);
}

// The rest of the input counts as empty when fewer than 32 bytes remain and
// they are only 0x00 bytes and set-class commands (2B D2 ...).
bool Driver::IsEndOfData() {
  uint8_t rest[kPeekEndOfData];
  const uint16_t n = Peek(rest, kPeekEndOfData);
  if (n >= kPeekEndOfData) return false;
  for (uint16_t k = 0; k < n;) {
    const uint8_t b = rest[k];
    if (b == kNUL) {
      ++k;
    } else if (b == kCSP) {
      if (k + 1 >= n) break;
      if (rest[k + 1] != scs::kClassSet) return false;
      if (k + 2 >= n) break;
      // The length counts itself and the bytes after it. A length of 0
      // covers only itself, as the set command reads it; skipping nothing
      // would never end the walk.
      const uint8_t length = rest[k + 2];
      k = static_cast<uint16_t>(k + 2 + (length == 0 ? 1 : length));
    } else {
      return false;
    }
  }
  return true;
}

Driver::Driver(DocHandle doc_, LoggerHandle logger_, FileHandle file_, const HostStream* stream_)
    : Interpreter(doc_, logger_, file_, stream_), docBegun(0), index{nullptr, 0} {}

void Driver::ReleaseInput() {
  FreeWindow();
  if (index.list == nullptr) return;
  DeleteSList(index.list);
  index.list = nullptr;
}

uint16_t Driver::StartOver(uint8_t* window, MapperHandle mapper) {
  AttachWindow(window);
  ps.lineNo = 0;
  ps.eof = 0;
  search.text = nullptr;
  search.len = 0;
  index.list = GetSList(static_cast<int32_t>(sizeof(PageState)), mapper);
  if (index.list != nullptr) LISTClear(index.list);
  docBegun = 0;
  carried = 0;
  SetFormatDefaults(0);
  line.Init(logger, doc);
  return 1;
}
