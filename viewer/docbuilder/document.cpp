// The Document class and the viewer's text helpers.
#include "viewer/docbuilder/document.h"

#include <utility>

#include "viewer/docbuilder/codepages.h"
#include "viewer/docbuilder/doc_impl.h"
#include "viewer/util/utf8.h"

namespace rdx {

// Stamps the page extents only now, so a page gets the values that hold when it ends, not those it
// began with. With no page open it only clears the two flags, so a repeated call is harmless.
void Document::Impl::CloseOpenPage() {
  if (Page* page = pageOpen && pageRecorded ? &model.pages.back() : nullptr) {
    page->width = hExt;
    page->depth = vExt;
  }
  // Independent of the recording above: an open page that is not in the model still reports its
  // size to the observer.
  if (pageOpen && observer != nullptr) [[unlikely]] {
    summary.width = hExt;
    summary.depth = vExt;
    observer->PageEnds(summary);
  }
  pageOpen = false;
  pageRecorded = false;
}

void Document::Impl::EndDocument() {
  // A page ended by RDX_PAG_End was ended on purpose (a form feed, a full
  // page) and stays even when blank; the first page of a pass stays too,
  // so that every document has a page.
  if (pageOpen && !pageMarked && pagesThisPass > 1) {
    if (pageRecorded) {
      // Moving the page out leaves an empty shell in the model, so the pop below is needed whether
      // or not the page was kept as a spare.
      if (spare.size() < kMaxSpares) spare.push_back(std::move(model.pages.back()));
      model.pages.pop_back();
    }
    // Its observer was told it began; it is not told of an end.
    pageOpen = false;
    pageRecorded = false;
    ++dropped;
  } else {
    CloseOpenPage();
  }
  // Starting again from zero lets the next pass keep its own first page even when that one is
  // blank.
  pagesThisPass = 0;
}

void Document::Impl::NoteText(uint16_t cpgid, bool doubleByte) {
  // One bit per quarter turn: 0 degrees sets 1, 90 sets 2, 270 sets 8.
  summary.orientations |= static_cast<uint8_t>(1u << (OrientationDegrees(orientI, orientB) / 90));
  summary.doubleByte |= doubleByte;
  // Codes stay in the order first seen, without duplicates. Once the list is full, a new code only
  // sets the flag for more.
  for (int k = 0; k < summary.codePageCount; ++k)
    if (summary.codePages[k] == cpgid) return;
  if (summary.codePageCount < PageSummary::kMaxCodePages)
    summary.codePages[summary.codePageCount++] = cpgid;
  else
    summary.more = true;
}

Document::Document() : impl_(new Impl) {}
Document::~Document() { delete impl_; }

// The handle is this object's own address, so it is valid only while the object lives.
DocHandle Document::handle() { return reinterpret_cast<DocHandle>(this); }

void Document::SetCountry(int32_t country) { impl_->country = country; }
void Document::SetPageEndResult(uint16_t result) { impl_->pageEndResult = result; }
uint16_t Document::pageEndResult() const { return impl_->pageEndResult; }
void Document::SetTextOrder(TextOrder order) { impl_->textOrder = order; }
void Document::SetJournal(JournalSink sink) { impl_->journal = std::move(sink); }
// The observer is borrowed, not deleted with the document, and must stay alive while set. Its wish
// for text is asked once, here; null turns both off.
void Document::SetObserver(PageObserver* observer) {
  impl_->observer = observer;
  impl_->noteText = observer != nullptr && observer->WantsTextSummary();
}

PageStart Document::CurrentStart() const {
  PageStart s;
  s.hExt = impl_->hExt;
  s.vExt = impl_->vExt;
  s.orientI = impl_->orientI;
  s.orientB = impl_->orientB;
  s.encoding = impl_->encoding;
  s.selected = impl_->selected;
  for (int k = 0; k <= kFontSlots; ++k) {
    const FontSlot& f = impl_->slots[k];
    s.slots[k] = {f.font, f.cpgid, static_cast<uint16_t>(f.declared ? 1 : 0), f.height};
  }
  return s;
}

// Overwrites every slot, declared or not, so nothing set since the snapshot survives in them.
// Position and origin are not part of it and stay as they are.
void Document::Restore(const PageStart& s) {
  impl_->hExt = s.hExt;
  impl_->vExt = s.vExt;
  impl_->orientI = s.orientI;
  impl_->orientB = s.orientB;
  impl_->encoding = s.encoding;
  impl_->selected = s.selected;
  for (int k = 0; k <= kFontSlots; ++k)
    impl_->slots[k] = FontSlot{s.slots[k].font, s.slots[k].cpgid, s.slots[k].height,
                               s.slots[k].declared != 0};
}

const PageModel& Document::model() const { return impl_->model; }

PageModel Document::TakeModel() {
  PageModel done = std::move(impl_->model);
  impl_->model = PageModel{};
  // An open page goes on being written: it stays, as the new model's first.
  if (impl_->pageOpen && impl_->pageRecorded) {
    // The recorded flag promises that the open page is the model's last, which RecordingPage
    // relies on. Of three pages with the last still open, two are returned and one stays.
    impl_->model.pages.push_back(std::move(done.pages.back()));
    done.pages.pop_back();
  }
  return done;
}

void Document::Recycle(PageModel&& used) {
  for (Page& page : used.pages) {
    // The limit counts spares already held: with three in stock and five pages offered, one is
    // kept and four are freed. StartPage clears a page on reuse, so old content may remain until
    // then.
    if (impl_->spare.size() >= Impl::kMaxSpares) break;
    impl_->spare.push_back(std::move(page));
  }
  used.pages.clear();
}

uint32_t Document::docEndCount() const { return impl_->docEnds; }
uint32_t Document::droppedPageCount() const { return impl_->dropped; }
int32_t Document::country() const { return impl_->country; }
int32_t Document::baseline() const { return impl_->b; }
int32_t Document::inlinePos() const { return impl_->i; }

const char* OutputEncoding(uint16_t cpgid, int32_t country) {
  return OutputEncodingName(cpgid, country);
}

std::optional<std::string> EncodeUtf8(std::string_view utf8, uint16_t cpgid, int32_t country) {
  return EncodeText(utf8, OutputEncodingName(cpgid, country));
}

std::string DecodeToUtf8(std::string_view bytes, uint16_t cpgid, int32_t country) {
  const Decoder& dec = DecoderFor(OutputEncodingName(cpgid, country));
  std::string out;
  out.reserve(bytes.size());
  for (size_t k = 0; k < bytes.size();) {
    const uint8_t b = static_cast<uint8_t>(bytes[k]);
    if (dec.lead[b] && k + 1 < bytes.size()) {
      // The lead test also guards the pair table, which is null for encodings without lead bytes.
      // In CP932 the bytes 0x81 0x40 read entry 0x8140; the cast keeps a trail byte above 0x7F
      // from turning negative.
      scsutil::AppendUtf8(out, dec.pairs[b << 8 | static_cast<uint8_t>(bytes[k + 1])]);
      k += 2;
    } else {
      // A lead byte that ends the text has no partner and becomes U+FFFD.
      scsutil::AppendUtf8(out, dec.lead[b] ? U'\uFFFD' : dec.single[b]);
      k += 1;
    }
  }
  return out;
}

}  // namespace rdx
