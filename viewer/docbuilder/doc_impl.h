// The document's state behind a DocHandle, shared by the builder's files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/countries.h"
#include "host/font_slots.h"
#include "host/wrap.h"
#include "viewer/docbuilder/document.h"
#include "viewer/docbuilder/page_model.h"

namespace rdx {

struct Decoder;

struct FontSlot {
  int32_t font = 0;
  uint16_t cpgid = 0;
  int32_t height = 0;  // tenths of a point
  bool declared = false;
};

struct Document::Impl {
  // Settings chosen by the viewer.
  int32_t country = kCountryDefault;
  uint16_t pageEndResult = 0;
  TextOrder textOrder = TextOrder::kVisual;
  JournalSink journal;

  // Position and page layout.
  int32_t b = 0;
  int32_t i = 0;
  int32_t hExt = 0;
  int32_t vExt = 0;
  int32_t originB = 0;
  int32_t originI = 0;

  // Fonts and text state.
  FontSlot slots[kFontSlots + 1];  // index 1..22; 0 unused
  uint16_t selected = 0;           // 0: none selected yet
  int32_t svi = 0;
  int32_t sia = 0;
  int32_t orientI = 0;
  int32_t orientB = 45;
  int32_t encoding = 0;
  uint16_t xlateCpgid = 0;  // cpgid of the last RDX_FNT_GetXlate call
  bool haveXlate = false;
  const char* decoderEncoding = nullptr;  // what `decoder` decodes
  const Decoder* decoder = nullptr;
  uint16_t decoderCpgid = 0;    // the text code page and country `decoder`
  int32_t decoderCountry = 0;   // was chosen for
  // RDX_FNT_GetXlate's last answer, for the next call with the same code page.
  const uint16_t* xlateTable = nullptr;
  uint16_t xlateTableCpgid = 0;
  int32_t xlateTableCountry = 0;

  // Boxes.
  int32_t boxX = 0;
  int32_t boxY = 0;

  PageObserver* observer = nullptr;
  bool noteText = false;  // the observer wants the summary's text fields
  PageSummary summary;  // of the open page, while observed
  // Whether the code page last noted is double-byte: writes mostly keep it.
  uint16_t notedCpgid = 0;
  bool notedDoubleByte = false;

  bool imaging = true;
  bool pageOpen = false;
  bool pageRecorded = false;  // the open page is the last page of the model
  // The open page holds something to see: text other than blanks, a
  // highlight or a rectangle (tracked with imaging off too).
  bool pageMarked = false;
  uint32_t pagesThisPass = 0;  // begun since the document last began or ended
  uint32_t docEnds = 0;
  uint32_t dropped = 0;  // empty last pages left out at the document's end
  PageModel model;
  std::vector<Page> spare;  // recycled pages, reused with their buffers
  // A few spares cover a conversion call's pages; more would only hold memory.
  static constexpr size_t kMaxSpares = 4;

  // A new page for the model: a recycled one when there is one.
  Page& StartPage() {
    if (spare.empty()) {
      Page& page = model.pages.emplace_back();
      page.textOrder = textOrder;
      return page;
    }
    model.pages.push_back(std::move(spare.back()));
    spare.pop_back();
    Page& page = model.pages.back();
    page.Clear();
    page.textOrder = textOrder;
    return page;
  }

  Page* RecordingPage() { return pageOpen && pageRecorded ? &model.pages.back() : nullptr; }
  void CloseOpenPage();
  // At the document's end: the open page is closed, or left out when the
  // end of the data began it and it holds nothing (see RDX_DOC_End).
  void EndDocument();
  // Text of this code page was written on the open page (while observed).
  void NoteText(uint16_t cpgid, bool doubleByte);
};

// Positions and widths wrap as the filter's do.
using ::WrapAdd;
using ::WrapMul;

inline Document::Impl& ImplOf(DocHandle doc) { return *Document::FromHandle(doc)->impl(); }

}  // namespace rdx
