// Text and box calls: RDX_PTX_, RDX_SetEncoding, RDX_BOX_.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "viewer/docbuilder/doc_impl.h"
#include "viewer/docbuilder/journal.h"
#include "viewer/docbuilder/layout.h"

using rdx::ImplOf;
using rdx::JournalLine;

namespace {

// Records a text run at the position, which then advances by its width.
// The run's bytes and cells go to the page's buffers.
[[gnu::noinline]] void Record(rdx::Document::Impl& d, rdx::Page* page, const uint8_t* bytes,
                              int32_t n, bool hilited) {
  rdx::TextRun& run = std::get<rdx::TextRun>(page->items.emplace_back(std::in_place_type<rdx::TextRun>));
  run.firstCell = static_cast<uint32_t>(page->cells.size());
  rdx::Layout layout;
  rdx::LayOut(d, bytes, n, page->cells, layout);
  run.cellCount = static_cast<uint32_t>(page->cells.size()) - run.firstCell;
  run.firstByte = static_cast<uint32_t>(page->bytes.size());
  run.byteCount = static_cast<uint32_t>(n);
  page->bytes.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
  run.b = d.b;
  run.i = d.i;
  run.slot = d.selected;
  if (d.selected >= 1 && d.selected <= kFontSlots) {
    run.font = d.slots[d.selected].font;
    run.height = d.slots[d.selected].height;
  }
  run.cpgid = layout.cpgid;
  run.encoding = d.encoding;
  run.svi = d.svi;
  run.sia = d.sia;
  run.orientI = d.orientI;
  run.orientB = d.orientB;
  run.highlighted = hilited;
  run.proportional = layout.proportional;
  run.bold = d.selected != 0 && d.selected % 2 == 0;
  run.doubleByte = layout.doubleByte;
  run.width = layout.width;
  run.pitch = layout.pitch;
  d.i = rdx::WrapAdd(d.i, layout.width);
}

// What an observer is told of a write: its code page, and whether it holds
// double-byte characters (the line is written after SI has already chosen
// the single-byte table again, so the bytes tell, not the code page).
[[gnu::noinline, gnu::cold]] void NoteWrite(rdx::Document::Impl& d, const uint8_t* bytes,
                                            int32_t n) {
  const uint16_t cpgid = rdx::TextCpgid(d);
  if (cpgid != d.notedCpgid || d.notedCpgid == 0) {
    d.notedCpgid = cpgid;
    d.notedDoubleByte = rdx::IsDoubleByteCodePage(cpgid);
  }
  bool doubleByte = d.notedDoubleByte;
  const rdx::Decoder& dec = rdx::TextDecoder(d);
  if (dec.pairs != nullptr)
    for (int32_t k = 0; k + 1 < n && !doubleByte; ++k) doubleByte = dec.lead[bytes[k]];
  d.NoteText(cpgid, doubleByte);
}

[[gnu::noinline, gnu::cold]] void JournalWrite(const rdx::JournalSink& sink, const char* name,
                                               const uint8_t* bytes, int32_t n) {
  JournalLine(name).Bytes(bytes, n).Send(sink);
}

// Text to see: anything but blanks (0x20 in every output encoding, where
// the code page tables also put the controls they cannot show).
bool HoldsInk(const uint8_t* bytes, int32_t n) {
  for (int32_t k = 0; k < n; ++k)
    if (bytes[k] != 0x20) return true;
  return false;
}

// Writes at the position, which advances by the measured width. Text
// before the first page, or with imaging off, moves the position but is not
// recorded.
inline void Write(DocHandle doc, const char* name, const uint8_t* bytes, int32_t n, bool hilited) {
  auto& d = ImplOf(doc);
  if (d.journal) [[unlikely]] JournalWrite(d.journal, name, bytes, n);
  if (d.noteText && d.pageOpen && n > 0) [[unlikely]] NoteWrite(d, bytes, n);
  // Looked at only until the page's first mark: once per page, mostly at
  // its first byte.
  if (!d.pageMarked && d.pageOpen && bytes && n > 0) d.pageMarked = hilited || HoldsInk(bytes, n);
  rdx::Page* page = d.imaging ? d.RecordingPage() : nullptr;
  if (page && bytes && n > 0) return Record(d, page, bytes, n, hilited);
  d.i = rdx::WrapAdd(d.i, rdx::TextWidth(d, bytes, n));
}

[[gnu::noinline]] void WriteUnhilited(DocHandle doc, const uint8_t* bytes, int32_t n) {
  Write(doc, "RDX_PTX_Write", bytes, n, false);
}

}  // namespace

extern "C" {

// Every line's text with imaging off, after the page's first mark and
// without a journal or an observer of the text, only moves the position:
// that is tested first, the rest is Write's.
void RDX_PTX_Write(DocHandle doc, const uint8_t* bytes, int32_t n) {
  auto& d = ImplOf(doc);
  if (!d.journal && !d.noteText && !d.imaging && (d.pageMarked || !d.pageOpen)) [[likely]] {
    d.i = rdx::WrapAdd(d.i, rdx::TextWidth(d, bytes, n));
    return;
  }
  WriteUnhilited(doc, bytes, n);
}

void RDX_PTX_WriteHilited(DocHandle doc, const uint8_t* bytes, int32_t n) {
  Write(doc, __func__, bytes, n, true);
}

uint16_t RDX_PTX_Measure(DocHandle doc, const uint8_t* bytes, int32_t n) {
  auto& d = ImplOf(doc);
  const uint16_t width =
      static_cast<uint16_t>(std::clamp<int32_t>(rdx::TextWidth(d, bytes, n), 0, 65535));
  if (d.journal) JournalLine(__func__).Bytes(bytes, n).Result().Int(width).Send(d.journal);
  return width;
}

void RDX_PTX_SVI(DocHandle doc, int32_t blankWidth) {
  auto& d = ImplOf(doc);
  if (d.journal) [[unlikely]] rdx::JournalCall(d.journal, __func__, blankWidth);
  d.svi = blankWidth;
}

void RDX_PTX_SIA(DocHandle doc, int32_t extraSpace) {
  auto& d = ImplOf(doc);
  if (d.journal) [[unlikely]] rdx::JournalCall(d.journal, __func__, extraSpace);
  d.sia = extraSpace;
}

// Text is black: the filter asks for colour 0 only.
void RDX_PTX_SetTextColor(DocHandle doc, int32_t color) {
  auto& d = ImplOf(doc);
  if (d.journal) [[unlikely]] rdx::JournalCall(d.journal, __func__, color);
}

void RDX_PTX_SetTextOrientation(DocHandle doc, int32_t i, int32_t b) {
  auto& d = ImplOf(doc);
  if (d.journal) [[unlikely]] rdx::JournalCall(d.journal, __func__, i, b);
  d.orientI = i;
  d.orientB = b;
}

void RDX_SetEncoding(DocHandle doc, int32_t encoding) {
  auto& d = ImplOf(doc);
  if (d.journal) [[unlikely]] rdx::JournalCall(d.journal, __func__, encoding);
  d.encoding = encoding;
}

// Boxes are filled: the filter asks for no other fill.
void RDX_BOX_SetFillType(DocHandle doc, int32_t type) {
  auto& d = ImplOf(doc);
  if (d.journal) [[unlikely]] rdx::JournalCall(d.journal, __func__, type);
}

void RDX_BOX_SetXExt(DocHandle doc, int32_t width) {
  auto& d = ImplOf(doc);
  d.boxX = width;
  if (d.journal) [[unlikely]] rdx::JournalCall(d.journal, __func__, width);
}

void RDX_BOX_SetYExt(DocHandle doc, int32_t height) {
  auto& d = ImplOf(doc);
  d.boxY = height;
  if (d.journal) [[unlikely]] rdx::JournalCall(d.journal, __func__, height);
}

// A rectangle from the position (top-left corner) over the box extents; a
// negative extent reaches back from the position. The position stays.
void RDX_BOX_WriteRct(DocHandle doc) {
  auto& d = ImplOf(doc);
  if (d.journal) JournalLine(__func__).Send(d.journal);
  d.pageMarked |= d.pageOpen;
  rdx::Page* page = d.imaging ? d.RecordingPage() : nullptr;
  if (!page) return;
  rdx::Rect r;
  r.i = d.boxX < 0 ? rdx::WrapAdd(d.i, d.boxX) : d.i;
  r.b = d.boxY < 0 ? rdx::WrapAdd(d.b, d.boxY) : d.b;
  // In 64 bits: the most negative extent has no positive 32-bit twin.
  r.width = static_cast<int32_t>(std::min<int64_t>(std::abs(int64_t{d.boxX}), INT32_MAX));
  r.height = static_cast<int32_t>(std::min<int64_t>(std::abs(int64_t{d.boxY}), INT32_MAX));
  r.orientI = d.orientI;
  r.orientB = d.orientB;
  page->items.emplace_back(r);
}

}  // extern "C"
