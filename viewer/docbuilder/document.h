// The document builder, viewer side: a Document is what a DocHandle points
// at. The viewer chooses its settings, the filter drives it through the
// RDX_ calls of host/rdx.h, and the renderers read its page model.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/rdx.h"
#include "viewer/docbuilder/page_model.h"

namespace rdx {

// Receives one journal line at a time, '\n' included.
using JournalSink = std::function<void(std::string_view line)>;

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
  void SetJournal(JournalSink sink);           // empty: no journal (costs nothing)

  const PageModel& model() const;
  PageModel TakeModel();        // moves the pages out and starts an empty model
  // Hands pages taken with TakeModel back once they are written, so that
  // the pages that follow reuse their buffers instead of allocating anew.
  void Recycle(PageModel&& used);
  uint32_t docEndCount() const; // RDX_DOC_End calls seen so far
  int32_t country() const;

  // Current position, for tests and tools.
  int32_t baseline() const;
  int32_t inlinePos() const;

  struct Impl;
  Impl* impl() { return impl_; }

 private:
  Impl* impl_;
};

// The output encoding that RDX_FNT_GetXlate(cpgid) translates into for a
// document of this country, as an iconv name ("CP1252", "CP932", ...).
const char* OutputEncoding(uint16_t cpgid, int32_t country);

// The user's UTF-8 text in the output encoding of cpgid, as the filter's line
// text holds it; nullopt when a character has no code there.
std::optional<std::string> EncodeUtf8(std::string_view utf8, uint16_t cpgid, int32_t country);

// Bytes of the output encoding back to UTF-8 (for find results and tools).
std::string DecodeToUtf8(std::string_view bytes, uint16_t cpgid, int32_t country);

}  // namespace rdx
