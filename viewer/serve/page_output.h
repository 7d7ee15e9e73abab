// One page made for a request, and an export of page ranges streamed as it
// is made: the viewer core's sessions through the writers.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/job/formats.h"
#include "viewer/job/page_ranges.h"
#include "viewer/job/session.h"
#include "viewer/job/worker_pool.h"
#include "viewer/render/render.h"
#include "viewer/serve/limits.h"
#include "viewer/serve/served_document.h"

namespace scsserve {

struct PageAsked {
  int32_t page = 1;  // 1-based; one the scan has reached
  // One that /api/page offers (scsjob::ServedFormat).
  scsjob::Format format = scsjob::DefaultFormat(scsjob::Route::kPage).format;
  int dpi = kDefaultPngDpi;  // PNG
  std::string highlight;     // in the line encoding; empty: none
  bool ignoreCase = false;
};

// Converts the page on the session and writes it in the format into out;
// false with a reason. The page is highlighted as asked.
bool MakePage(scsjob::Session& session, const PageAsked& asked,
              const scsrender::SvgSettings& svg, std::string* out, std::string* error);

// The first page from `from` on (forward) or back from it that holds the
// text, 0 when none does, -1 with a reason when a search could not run.
// Stretches of kFindStretch pages run on the pool's workers at once, each
// on a session of its own, and are taken in order, so the nearest hit wins.
// A search goes through `maxPages` pages at most: one that found nothing
// in them ends with 0 and *stopped the last page it searched, so that it
// can go on from the next one (or the one before, backward). Forward, a
// search reaching the end of what the scan has indexed waits for it,
// `scanWait` at most: then 0, with *through the last page searched. Both
// are 0 when the search went to its end or found a hit. The needles (forms
// of one text: any one is a hit) live until every stretch is done.
int32_t SearchFrom(ServedDocument& doc, scsjob::WorkerPool& pool, int32_t from, bool forward,
                   int32_t maxPages, const std::vector<std::string>& needles, bool ignoreCase,
                   const std::atomic<bool>& stopping, std::chrono::milliseconds scanWait,
                   int32_t* through, int32_t* stopped, std::string* error);

// The marks a search draws on each page (one rect.hit of the page's SVG a
// highlighted text run) from `from` through `to` (both scanned), for the
// pages that have any, in order; the session's search text is left unset.
// `highlight` is the text the page marks (as /api/page's find=), `needles`
// the forms a page is found by (as /api/find's).
std::vector<std::pair<int32_t, int32_t>> CountHits(scsjob::Session& session, int32_t from,
                                                   int32_t to,
                                                   const std::vector<std::string>& needles,
                                                   const std::string& highlight, bool ignoreCase);

struct ExportAsked {
  // One that /api/export offers: a format of one file.
  scsjob::Format format = scsjob::DefaultFormat(scsjob::Route::kExport).format;
  std::vector<scsjob::PageRange> ranges;  // within the document
  scsrender::PdfSettings pdf;
};

// Writes the pages asked for into out as they are made: stretches of pages
// on the pool's workers, each on a session of its own, their parts written
// here in page order, only a few stretches ahead so memory stays flat.
// False with a reason when a page could not be made, out refused bytes or
// `stopping` was set.
bool ExportPages(ServedDocument& doc, const ExportAsked& asked, scsjob::WorkerPool& pool,
                 const scsrender::ByteSink& out, const std::atomic<bool>& stopping,
                 std::string* error);

}  // namespace scsserve
