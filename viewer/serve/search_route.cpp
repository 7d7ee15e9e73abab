// GET /api/search?q=QUERY&limit=L&offset=O: the pages of the archive's
// index (serve --db) that the query finds, best first, among the files
// served; each hit names its file by its number in /api/files. Without q:
// {"index": true|false}.
#include <algorithm>
#include <unordered_map>

#include "viewer/archive/index_store.h"
#include "viewer/archive/indexer.h"
#include "viewer/archive/page_text.h"
#include "viewer/archive/query.h"
#include "viewer/serve/json.h"
#include "viewer/serve/server_impl.h"

namespace scsserve {

namespace {

constexpr size_t kMaxQueryBytes = 1000;
constexpr int64_t kMaxLimit = 200;
constexpr int64_t kDefaultLimit = 20;
constexpr int64_t kMaxOffset = 10000;
// The most hits read from the index for one answer: hits of files not
// served are passed over, and so many at most.
constexpr int32_t kMaxRead = 50000;

// A whole number within [lo, hi] given as name, else `absent`; false with
// the message when it is no such number.
bool Number(const httplib::Request& req, const char* name, int64_t lo, int64_t hi,
            int64_t* value, std::string* error) {
  if (!req.has_param(name)) return true;
  const std::string text = req.get_param_value(name);
  const bool digits = !text.empty() && text.size() <= 9 &&
                      text.find_first_not_of("0123456789") == std::string::npos;
  const int64_t n = digits ? std::stoll(text) : -1;
  if (!digits || n < lo || n > hi) {
    *error = std::string(name) + " must be a whole number from " + std::to_string(lo) + " to " +
             std::to_string(hi) + ", not '" + text + "'";
    return false;
  }
  *value = n;
  return true;
}

// The text of the query the page is to mark on the hit's page: the first
// term wanted that the hit's line shows, else the first wanted.
std::string MarkOf(const scsarchive::Query& query, const std::string& line) {
  std::string folded, needle, first;
  scsarchive::FoldedText(line, &folded);
  for (const scsarchive::QueryGroup& group : query.groups)
    for (const scsarchive::QueryTerm& term : group.terms) {
      if (term.negated) continue;
      if (first.empty()) first = term.text;
      scsarchive::FoldedText(term.text, &needle);
      if (folded.find(needle) != std::string::npos) return term.text;
    }
  return first;
}

}  // namespace

void ViewerServer::Impl::SearchRoute() {
  http.Get("/api/search", [this](const httplib::Request& req, httplib::Response& res) {
    // Without a query: whether there is an index to search, which the page
    // asks before it offers the search (a 404 would be an error in its
    // console).
    if (!req.has_param("q")) {
      AnswerJson(res, 200, Json().Begin().Field("index", !options.index.empty()).End().Text());
      return;
    }
    if (options.index.empty()) {
      AnswerError(res, 404, "no index to search: serve with --db INDEX");
      return;
    }
    const std::string text = req.has_param("q") ? req.get_param_value("q") : "";
    if (text.size() > kMaxQueryBytes) {
      AnswerError(res, 400, "q is longer than " + std::to_string(kMaxQueryBytes) + " bytes");
      return;
    }
    std::string error;
    int64_t limit = kDefaultLimit, offset = 0;
    if (!Number(req, "limit", 1, kMaxLimit, &limit, &error) ||
        !Number(req, "offset", 0, kMaxOffset, &offset, &error)) {
      AnswerError(res, 400, error);
      return;
    }
    scsarchive::Query query;
    if (!scsarchive::ParseQuery(text, &query, &error)) {
      AnswerError(res, 400, "q: " + error);
      return;
    }
    // A connection of the request's own: the index may be written by an
    // index run meanwhile, and a reader sees each file whole.
    std::unique_ptr<scsarchive::IndexStore> store =
        scsarchive::OpenIndexStore(options.index, /*writable=*/false, &error);
    if (!store) {
      AnswerError(res, 503, error);
      return;
    }
    // The files served now (a rescan may have added some), by the path the
    // index records them under.
    std::unordered_map<std::string, size_t> served;
    const size_t count = FileCount();
    for (size_t k = 0; k < count; ++k)
      if (files[k]->listed.load(std::memory_order_relaxed))
        served.emplace(scsarchive::RecordedPath(files[k]->entry.path), k);
    // One more than asked for tells whether there are more.
    const size_t wanted = static_cast<size_t>(offset + limit + 1);
    std::vector<std::pair<size_t, scsarchive::Hit>> hits;
    try {
      for (int32_t read = static_cast<int32_t>(wanted);; read = std::min(kMaxRead, read * 4)) {
        std::vector<scsarchive::Hit> found = store->Search(query, read, 0);
        hits.clear();
        for (scsarchive::Hit& h : found) {
          const auto at = served.find(h.path);
          if (at != served.end()) hits.emplace_back(at->second, std::move(h));
          if (hits.size() >= wanted) break;
        }
        if (hits.size() >= wanted || found.size() < static_cast<size_t>(read) || read >= kMaxRead)
          break;
      }
    } catch (const scsarchive::StoreError& e) {
      AnswerError(res, 503, e.what());
      return;
    }
    Json json;
    json.Begin().Field("q", text).BeginArray("hits");
    for (size_t k = static_cast<size_t>(offset); k < hits.size() && k + 1 < wanted; ++k) {
      const auto& [file, h] = hits[k];
      json.BeginObject()
          .Field("file", static_cast<int64_t>(file))
          .Field("name", files[file]->entry.name)
          .Field("page", h.page)
          .Field("line", h.line)
          .Field("key", h.key)
          .Field("mark", MarkOf(query, h.line))
          .End();
    }
    json.EndArray().Field("more", hits.size() >= wanted).End();
    AnswerJson(res, 200, json.Text());
  });
}

}  // namespace scsserve
