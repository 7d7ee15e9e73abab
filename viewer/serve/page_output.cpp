#include "viewer/serve/page_output.h"

#include <algorithm>
#include <deque>
#include <future>
#include <memory>
#include <utility>

#include "viewer/job/find.h"

namespace scsserve {

bool MakePage(scsjob::Session& s, const PageAsked& asked, const scsrender::SvgSettings& svg,
              std::string* out, std::string* error) {
  s.SetHighlight(asked.highlight, asked.ignoreCase);
  bool made = false, ok = false;
  s.ConvertPage(asked.page, [&](const rdx::Page& page, int32_t n) {
    made = ok = true;
    // SVG and text have makers kept for the thread; any other format is
    // made by its writer, into out.
    if (asked.format == scsjob::Format::kSvg) {
      *out = scsrender::PageSvg(page, svg);
    } else if (asked.format == scsjob::Format::kText) {
      *out = scsrender::PageText(page);
    } else {
      out->clear();
      scsjob::WriterSetup setup;
      setup.sink = [out](const char* data, size_t size) {
        out->append(data, size);
        return true;
      };
      setup.pageSink = [sink = setup.sink](int) { return sink; };
      setup.dpi = asked.dpi;
      setup.svg = svg;
      auto writer = scsjob::FormatOf(asked.format).makeWriter(setup);
      ok = writer->AddPage(page, n) && writer->Finish();
      if (!ok) *error = writer->error();
    }
    return true;
  });
  if (!made) *error = "page " + std::to_string(asked.page) + " could not be made";
  return ok;
}

std::vector<std::pair<int32_t, int32_t>> CountHits(scsjob::Session& s, int32_t from, int32_t to,
                                                   const std::vector<std::string>& needles,
                                                   const std::string& highlight, bool ignoreCase) {
  std::vector<std::pair<int32_t, int32_t>> hits;
  for (int32_t p = from; p <= to;) {
    const int32_t hit = scsjob::FindBetween(s, p, to, needles, ignoreCase);
    if (hit <= 0) break;
    // Marked as /api/page marks it: the filter's highlight of that text.
    s.SetHighlight(highlight, ignoreCase);
    int32_t marks = 0;
    s.ConvertPage(hit, [&](const rdx::Page& page, int32_t) {
      for (const rdx::Item& item : page.items) {
        const auto* run = std::get_if<rdx::TextRun>(&item);
        marks += run != nullptr && run->highlighted;
      }
      return true;
    });
    if (marks > 0) hits.emplace_back(hit, marks);
    p = hit + 1;
  }
  return hits;
}

int32_t SearchFrom(ServedDocument& doc, scsjob::WorkerPool& pool, int32_t from, bool forward,
                   int32_t maxPages, const std::vector<std::string>& needles, bool ignoreCase,
                   const std::atomic<bool>& stopping, std::chrono::milliseconds scanWait,
                   int32_t* through, int32_t* stopped, std::string* error) {
  *through = 0;
  *stopped = 0;
  // The last page this search may reach, its bound.
  const int64_t reach = std::max<int64_t>(1, maxPages) - 1;
  const int32_t bound = static_cast<int32_t>(forward ? std::min<int64_t>(INT32_MAX, from + reach)
                                                     : std::max<int64_t>(1, from - reach));
  const size_t ahead = static_cast<size_t>(std::max(1, pool.threads()));
  std::deque<std::future<int32_t>> pending;
  int32_t next = from;  // the first page no stretch has yet
  bool more = true;
  int32_t hit = 0;
  auto search = [&doc, &needles, ignoreCase](int32_t first, int32_t last) {
    std::string why;
    ServedDocument::Lease session = doc.Borrow(&why);
    if (!session) return -1;
    return scsjob::FindBetween(*session, first, last, needles, ignoreCase);
  };
  // However this is left, no stretch outlives it.
  scsjob::TaskGroup tasks(&pool);
  for (;;) {
    while (hit == 0 && more && pending.size() < ahead && !stopping.load()) {
      int32_t to;
      if (forward) {
        bool complete = false;
        int32_t known = doc.pages(&complete);
        // At the bound: stopped there, unless that is the file's end.
        if (next > bound && !(complete && next > known)) {
          *stopped = next - 1;
          more = false;
          break;
        }
        if (next > known) {
          // The scan is behind: what runs is taken first, then the scan awaited.
          if (complete || !pending.empty()) {
            more = !complete;
            break;
          }
          // Every stretch before `next` is done, and none had a hit.
          const ServedDocument::PageWait wait = doc.WaitForPage(next, scanWait);
          if (wait == ServedDocument::PageWait::kNotYet) *through = next - 1;
          if (wait != ServedDocument::PageWait::kThere) {
            more = false;
            break;
          }
          known = doc.pages(&complete);
        }
        to = std::min({known, next + kFindStretch - 1, bound});
      } else {
        if (next < 1) {
          more = false;
          break;
        }
        if (next < bound) {
          *stopped = next + 1;
          more = false;
          break;
        }
        to = std::max({1, next - kFindStretch + 1, bound});
      }
      pending.push_back(tasks.Submit([search, first = next, to] { return search(first, to); }));
      next = forward ? to + 1 : to - 1;
    }
    if (pending.empty()) break;
    const int32_t found = pending.front().get();
    pending.pop_front();
    if (found < 0 && hit == 0) {
      *error = "no session could be started for the search";
      hit = -1;
    } else if (found > 0 && hit == 0) {
      hit = found;  // the stretches come in order: the first hit is the nearest
    }
  }
  if (hit != 0) *through = *stopped = 0;
  return hit;
}

namespace {

struct Stretch {
  std::vector<std::unique_ptr<scsrender::PagePart>> parts;
  std::string error;
};

Stretch MakeStretch(ServedDocument& doc, scsrender::PageWriter& writer, scsjob::PageRange range) {
  Stretch stretch;
  std::string why;
  ServedDocument::Lease session = doc.Borrow(&why);
  if (!session) {
    stretch.error = why;
    return stretch;
  }
  std::unique_ptr<scsrender::PartMaker> maker = writer.NewMaker();
  session->ConvertPages(range.first, range.last, [&](const rdx::Page& page, int32_t n) {
    std::unique_ptr<scsrender::PagePart> part = maker->MakeNumbered(page, n, &stretch.error);
    if (!part) return false;
    stretch.parts.push_back(std::move(part));
    return true;
  });
  return stretch;
}

}  // namespace

bool ExportPages(ServedDocument& doc, const ExportAsked& asked, scsjob::WorkerPool& pool,
                 const scsrender::ByteSink& out, const std::atomic<bool>& stopping,
                 std::string* error) {
  scsjob::WriterSetup setup;
  setup.sink = out;
  setup.pdf = asked.pdf;
  std::unique_ptr<scsrender::PageWriter> writer =
      scsjob::FormatOf(asked.format).makeWriter(setup);
  // The stretches are cut from the ranges as they are given, not listed up
  // front: many whole-file ranges of a large file would make that list
  // tens of megabytes.
  const std::vector<scsjob::PageRange>& ranges = asked.ranges;
  size_t range = 0;  // the range the next stretch is cut from, from page `first` on
  int32_t first = 0;
  const auto skipEmpty = [&] {
    while (range < ranges.size() && ranges[range].first > ranges[range].last) ++range;
    if (range < ranges.size()) first = ranges[range].first;
  };
  const auto more = [&] { return range < ranges.size(); };
  const auto take = [&] {
    const int32_t last = ranges[range].last;
    const scsjob::PageRange stretch{
        first, first > last - kExportStretch + 1 ? last : first + kExportStretch - 1};
    if (stretch.last == last) {
      ++range;
      skipEmpty();
    } else {
      first = stretch.last + 1;
    }
    return stretch;
  };
  skipEmpty();
  // Few enough ahead that page requests of other clients, queued behind
  // them on the same pool, wait little.
  const size_t ahead = static_cast<size_t>(std::max(2, pool.threads()));
  std::deque<std::future<Stretch>> pending;
  // Gone before the writer, however this is left: the stretches use it.
  scsjob::TaskGroup tasks(&pool);
  bool ok = true;
  scsrender::PageWriter* w = writer.get();
  // Once a stretch fails no more are given, and the loop ends when those
  // already given are waited for.
  while (!pending.empty() || (ok && more())) {
    while (ok && more() && pending.size() < ahead) {
      const scsjob::PageRange stretch = take();
      pending.push_back(
          tasks.Submit([&doc, w, stretch] { return MakeStretch(doc, *w, stretch); }));
    }
    // Every task given is waited for: they use the writer.
    Stretch stretch = pending.front().get();
    pending.pop_front();
    if (!ok) continue;
    if (stopping.load()) {
      *error = "the server is stopping";
      ok = false;
    } else if (!stretch.error.empty()) {
      *error = stretch.error;
      ok = false;
    }
    for (size_t k = 0; ok && k < stretch.parts.size(); ++k) {
      if (!writer->AddPart(std::move(stretch.parts[k]))) {
        *error = writer->error();
        ok = false;
      }
    }
  }
  if (ok && !writer->Finish()) {
    *error = writer->error();
    ok = false;
  }
  return ok;
}

}  // namespace scsserve
