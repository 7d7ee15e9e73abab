// The document builder, viewer side: a Document is what a DocHandle points
// at. The viewer chooses its settings, the filter drives it through the
// RDX_ calls of host/rdx.h, and the renderers read its page model.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "host/font_slots.h"
#include "host/rdx.h"
#include "viewer/docbuilder/page_model.h"

namespace rdx {

// Receives one journal line at a time, '\n' included.
using JournalSink = std::function<void(std::string_view line)>;

// What a page held, told when it ends, whether or not imaging is on: what
// a scan can say of a document without recording its content.
struct PageSummary {
  int32_t width = 0;         // the extent in force at its end
  int32_t depth = 0;
  uint8_t orientations = 0;  // bit k: text written at orientation k * 90 degrees
  bool doubleByte = false;   // text written in a double-byte code page
  // The code pages of its text, in the order first written; past kMax
  // only `more` says there were others.
  static constexpr int kMaxCodePages = 8;
  uint16_t codePages[kMaxCodePages] = {};
  uint8_t codePageCount = 0;
  bool more = false;
};

// The builder's own state at a page's start that a filter does not send
// again when it jumps to the page: the extents, the text orientation, the
// font slots and the selection, the encoding. Restored before a page
// reached by a jump is converted, the page comes out as it does when a
// conversion runs into it. Trivially copyable and compared byte for byte.
struct PageStart {
  int32_t hExt = 0;
  int32_t vExt = 0;
  int32_t orientI = 0;
  int32_t orientB = 45;
  int32_t encoding = 0;
  uint16_t selected = 0;
  uint16_t reserved = 0;  // keeps the padding defined
  struct Slot {
    int32_t font;
    uint16_t cpgid;
    uint16_t declared;
    int32_t height;
  } slots[kFontSlots + 1];
};

// Told of every page's start and end, in order (scans included). A last
// page left out at the document's end is told begun but not ended.
class PageObserver {
 public:
  virtual ~PageObserver() = default;
  virtual void PageBegins(const PageStart& /*start*/) {}
  virtual void PageEnds(const PageSummary& /*summary*/) {}
  // False for an observer that ignores what a page's summary tells of its
  // text (its code pages, double-byte text, orientations): the builder
  // then gathers none, a saving on every write of a scan.
  virtual bool WantsTextSummary() const { return true; }
};

class Document {
 public:
  Document();
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  DocHandle handle();
  // Inline: every RDX_ call starts here, once per character for some.
  static Document* FromHandle(DocHandle doc) { return reinterpret_cast<Document*>(doc); }

  // Settings chosen by the viewer.
  void SetCountry(int32_t country);            // default 1
  void SetPageEndResult(uint16_t result);      // RDX_PAG_End's answer, default 0
  uint16_t pageEndResult() const;
  void SetTextOrder(TextOrder order);          // stamped on every page, default visual
  void SetJournal(JournalSink sink);           // empty: no journal (costs nothing)
  void SetObserver(PageObserver* observer);    // null: none (costs nothing)

  // The state a page would start with now; and that state given back.
  PageStart CurrentStart() const;
  void Restore(const PageStart& start);

  const PageModel& model() const;
  PageModel TakeModel();        // moves the pages out and starts an empty model
  // Hands pages taken with TakeModel back once they are written, so that
  // the pages that follow reuse their buffers instead of allocating anew.
  void Recycle(PageModel&& used);
  uint32_t docEndCount() const; // RDX_DOC_End calls seen so far
  // Pages left out so far because the end of the data began them and they
  // hold nothing to see (see RDX_DOC_End); the filter counted each.
  uint32_t droppedPageCount() const;
  int32_t country() const;

  // Current position, for tests and tools.
  int32_t baseline() const;
  int32_t inlinePos() const;

  struct Impl;
  Impl* impl() { return impl_; }

 private:
  Impl* impl_;
};

static_assert(std::is_trivially_copyable_v<PageStart>);

// The output encoding that RDX_FNT_GetXlate(cpgid) translates into for a
// document of this country, as an iconv name ("CP1252", "CP932", ...).
const char* OutputEncoding(uint16_t cpgid, int32_t country);

// The user's UTF-8 text in the output encoding of cpgid, as the filter's line
// text holds it; nullopt when a character has no code there.
std::optional<std::string> EncodeUtf8(std::string_view utf8, uint16_t cpgid, int32_t country);

// Bytes of the output encoding back to UTF-8 (for find results and tools).
std::string DecodeToUtf8(std::string_view bytes, uint16_t cpgid, int32_t country);

}  // namespace rdx
