// Document, page, layout and position calls: RDX_DOC_, RDX_PAG_, RDX_MED_,
// RDX_LMD_, RDX_PPS_.
#include "viewer/docbuilder/doc_impl.h"
#include "viewer/docbuilder/journal.h"

using rdx::ImplOf;
using rdx::JournalLine;

extern "C" {

void RDX_DOC_Begin(DocHandle doc) {
  auto& d = ImplOf(doc);
  if (d.journal) JournalLine(__func__).Send(d.journal);
  d.pagesThisPass = 0;
}

// The filter sends no RDX_PAG_End before the end of the document. The page
// still open then was begun after the last page ended (by the form feed
// that ended it, or by the call after it) and met the end of the data;
// when it holds nothing to see it is no page of the document and is left
// out: a file ending in a form feed, or in a form feed and a control
// printed blank, has no empty page at its end.
void RDX_DOC_End(DocHandle doc) {
  auto& d = ImplOf(doc);
  if (d.journal) JournalLine(__func__).Send(d.journal);
  d.EndDocument();
  ++d.docEnds;
}

void RDX_DOC_Imaging(DocHandle doc, int32_t on) {
  auto& d = ImplOf(doc);
  if (d.journal) [[unlikely]] rdx::JournalCall(d.journal, __func__, on);
  d.imaging = on != 0;
}

// A page still open ends here. With imaging off the page is open (writes
// land on it) but not recorded.
void RDX_PAG_Begin(DocHandle doc, int32_t reserved) {
  auto& d = ImplOf(doc);
  if (d.journal) [[unlikely]] rdx::JournalCall(d.journal, __func__, reserved);
  d.CloseOpenPage();
  d.pageOpen = true;
  d.pageMarked = false;
  ++d.pagesThisPass;
  if (d.observer != nullptr) [[unlikely]] {
    d.summary = rdx::PageSummary{};
    d.observer->PageBegins(rdx::Document::FromHandle(doc)->CurrentStart());
  }
  if (d.imaging) {
    rdx::Page& page = d.StartPage();
    page.width = d.hExt;
    page.depth = d.vExt;
    page.originB = d.originB;
    page.originI = d.originI;
    d.pageRecorded = true;
  }
}

uint16_t RDX_PAG_End(DocHandle doc) {
  auto& d = ImplOf(doc);
  d.CloseOpenPage();
  if (d.journal) JournalLine(__func__).Result().Int(d.pageEndResult).Send(d.journal);
  return d.pageEndResult;
}

void RDX_MED_SetOrigin(DocHandle doc, int32_t b, int32_t i) {
  auto& d = ImplOf(doc);
  if (d.journal) [[unlikely]] rdx::JournalCall(d.journal, __func__, b, i);
  d.originB = b;
  d.originI = i;
  if (rdx::Page* page = d.RecordingPage()) {
    page->originB = b;
    page->originI = i;
  }
}

// Positions are twips on both axes whatever the units are said to be: the
// filter only ever declares 1440 units per inch.
void RDX_LMD_SetHUB(DocHandle doc, int32_t unitsPerInch) {
  auto& d = ImplOf(doc);
  if (d.journal) [[unlikely]] rdx::JournalCall(d.journal, __func__, unitsPerInch);
}

void RDX_LMD_SetVUB(DocHandle doc, int32_t unitsPerInch) {
  auto& d = ImplOf(doc);
  if (d.journal) [[unlikely]] rdx::JournalCall(d.journal, __func__, unitsPerInch);
}

void RDX_LMD_SetHLUpUB(DocHandle doc, int32_t unitsPerInch) {
  auto& d = ImplOf(doc);
  if (d.journal) [[unlikely]] rdx::JournalCall(d.journal, __func__, unitsPerInch);
}

void RDX_LMD_SetVLUpUB(DocHandle doc, int32_t unitsPerInch) {
  auto& d = ImplOf(doc);
  if (d.journal) [[unlikely]] rdx::JournalCall(d.journal, __func__, unitsPerInch);
}

// A page's extent is the one in force when it ends.
void RDX_LMD_SetHExt(DocHandle doc, int32_t width) {
  auto& d = ImplOf(doc);
  if (d.journal) [[unlikely]] rdx::JournalCall(d.journal, __func__, width);
  d.hExt = width;
  if (rdx::Page* page = d.RecordingPage()) page->width = width;
}

void RDX_LMD_SetVExt(DocHandle doc, int32_t depth) {
  auto& d = ImplOf(doc);
  if (d.journal) [[unlikely]] rdx::JournalCall(d.journal, __func__, depth);
  d.vExt = depth;
  if (rdx::Page* page = d.RecordingPage()) page->depth = depth;
}

// These run for every line and control: each sets its state before the
// journal line, whose call is then the last thing it does, so that the
// common path keeps its arguments in no saved register.
void RDX_PPS_SetIBPos(DocHandle doc, int32_t b, int32_t i) {
  auto& d = ImplOf(doc);
  d.b = b;
  d.i = i;
  if (d.journal) [[unlikely]] rdx::JournalCall(d.journal, __func__, b, i);
}

void RDX_PPS_GetIBPos(DocHandle doc, int32_t* b, int32_t* i) {
  auto& d = ImplOf(doc);
  if (b) *b = d.b;
  if (i) *i = d.i;
  if (d.journal) [[unlikely]] rdx::JournalResult(d.journal, __func__, d.b, d.i);
}

void RDX_PPS_AMI(DocHandle doc, int32_t i) {
  auto& d = ImplOf(doc);
  d.i = i;
  if (d.journal) [[unlikely]] rdx::JournalCall(d.journal, __func__, i);
}

void RDX_PPS_AMB(DocHandle doc, int32_t b) {
  auto& d = ImplOf(doc);
  d.b = b;
  if (d.journal) [[unlikely]] rdx::JournalCall(d.journal, __func__, b);
}

void RDX_PPS_RMI(DocHandle doc, int32_t di) {
  auto& d = ImplOf(doc);
  d.i = rdx::WrapAdd(d.i, di);
  if (d.journal) [[unlikely]] rdx::JournalCall(d.journal, __func__, di);
}

void RDX_PPS_RMB(DocHandle doc, int32_t db) {
  auto& d = ImplOf(doc);
  d.b = rdx::WrapAdd(d.b, db);
  if (d.journal) [[unlikely]] rdx::JournalCall(d.journal, __func__, db);
}

}  // extern "C"
