// scsview search: the pages of the archive's index a query finds, best
// first, as FILE:PAGE: LINE or as JSON.
#include <unistd.h>

#include <cstdio>
#include <set>
#include <utility>

#include "viewer/app/commands.h"
#include "viewer/archive/page_text.h"
#include "viewer/archive/query.h"
#include "viewer/serve/json.h"

namespace scsview {

namespace {

// The line with the first term it holds set in bold red, as grep marks its
// hits: found in the folded line, marked where its characters stand in the
// line itself (ＩＮＶ－００４２ for INV-0042).
std::string Marked(const std::string& line, const scsarchive::Query& query) {
  size_t start = 0, end = 0;
  if (!scsarchive::FirstTermIn(query, line, &start, &end)) return line;
  return line.substr(0, start) + "\033[1;31m" + line.substr(start, end - start) + "\033[m" +
         line.substr(end);
}

// The best hit of each document (a file and a key), best first, at most
// `limit`: the store's hits read a batch at a time until enough documents
// are found or none are left.
std::vector<scsarchive::Hit> BestOfEachDocument(scsarchive::IndexStore& store,
                                                const scsarchive::Query& query, int32_t limit) {
  constexpr int32_t kBatch = 500;
  constexpr int32_t kMostHitsRead = 200000;  // a bound for queries found everywhere
  std::vector<scsarchive::Hit> best;
  std::set<std::pair<std::string, std::string>> seen;
  for (int32_t offset = 0; offset < kMostHitsRead && static_cast<int32_t>(best.size()) < limit;
       offset += kBatch) {
    std::vector<scsarchive::Hit> batch = store.Search(query, kBatch, offset);
    for (scsarchive::Hit& h : batch) {
      if (static_cast<int32_t>(best.size()) == limit) break;
      if (seen.emplace(h.path, h.key).second) best.push_back(std::move(h));
    }
    if (static_cast<int32_t>(batch.size()) < kBatch) break;
  }
  return best;
}

}  // namespace

int RunSearch(const Invocation& inv) {
  scsarchive::Query query;
  std::string error;
  if (!scsarchive::ParseQuery(inv.text, &query, &error)) return UsageError("QUERY: " + error);
  std::unique_ptr<scsarchive::IndexStore> store =
      scsarchive::OpenIndexStore(inv.db, /*writable=*/false, &error);
  if (!store) {
    Complain(error);
    return kExitError;
  }
  std::vector<scsarchive::Hit> hits;
  try {
    if (inv.byDocument)
      hits = BestOfEachDocument(*store, query, inv.limit);
    else
      hits = store->Search(query, inv.limit, 0);
  } catch (const scsarchive::StoreError& e) {
    Complain(e.what());
    return kExitError;
  }
  if (inv.json) {
    scsserve::Json json;
    json.Begin().BeginArray("hits");
    for (const scsarchive::Hit& h : hits) {
      json.BeginObject()
          .Field("file", h.path)
          .Field("page", h.page)
          .Field("line", h.line)
          .Field("key", h.key)
          .Field("rank", h.rank)
          .End();
    }
    json.EndArray().End();
    if (!inv.quiet) std::fputs(json.Text().c_str(), stdout);
  } else if (!inv.quiet) {
    const bool terminal = isatty(STDOUT_FILENO) != 0;
    for (const scsarchive::Hit& h : hits) {
      const std::string line = terminal ? Marked(h.line, query) : h.line;
      if (inv.byDocument)
        std::printf("%s:%d: %s: %s\n", h.path.c_str(), h.page,
                    h.key.empty() ? "(no key)" : h.key.c_str(), line.c_str());
      else
        std::printf("%s:%d: %s\n", h.path.c_str(), h.page, line.c_str());
    }
  }
  std::fflush(stdout);
  return hits.empty() ? kExitNotFound : kExitOk;
}

}  // namespace scsview
