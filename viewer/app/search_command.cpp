// scsview search: the pages of the archive's index a query finds, best
// first, as FILE:PAGE: LINE or as JSON.
#include <unistd.h>

#include <cstdio>

#include "viewer/app/commands.h"
#include "viewer/archive/page_text.h"
#include "viewer/archive/query.h"
#include "viewer/serve/json.h"

namespace scsview {

namespace {

// The line with the first term it holds set in bold red, as grep marks its
// hits; a line whose folded form differs in length from it (a letter that
// folds to another length) is shown unmarked.
std::string Marked(const std::string& line, const scsarchive::Query& query) {
  std::string folded;
  scsarchive::FoldedText(line, &folded);
  if (folded.size() != line.size()) return line;
  for (const scsarchive::QueryGroup& group : query.groups)
    for (const scsarchive::QueryTerm& term : group.terms) {
      if (term.negated) continue;
      std::string needle;
      scsarchive::FoldedText(term.text, &needle);
      const size_t at = needle.empty() ? std::string::npos : folded.find(needle);
      if (at == std::string::npos) continue;
      return line.substr(0, at) + "\033[1;31m" + line.substr(at, needle.size()) + "\033[m" +
             line.substr(at + needle.size());
    }
  return line;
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
    for (const scsarchive::Hit& h : hits)
      std::printf("%s:%d: %s\n", h.path.c_str(), h.page,
                  (terminal ? Marked(h.line, query) : h.line).c_str());
  }
  std::fflush(stdout);
  return hits.empty() ? kExitNotFound : kExitOk;
}

}  // namespace scsview
