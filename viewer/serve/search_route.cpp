// GET /api/search?q=QUERY&limit=L&offset=O: the pages of the archive's
// index (serve --db, else the one kept in the background) that the query
// finds, best first, among the files served; each hit names its file by
// its number in /api/files. Without q: {"index": true|false}, and how far
// the background index is. With stream=1 the answer comes as lines of
// JSON (NDJSON): the best few hits first, at once, then the rest, then a
// line that ends it.
#include <algorithm>
#include <set>
#include <unordered_map>

#include "viewer/archive/index_store.h"
#include "viewer/archive/indexer.h"
#include "viewer/archive/page_text.h"
#include "viewer/archive/query.h"
#include "viewer/serve/background_index.h"
#include "viewer/serve/json.h"
#include "viewer/serve/server_impl.h"

namespace scsserve {

namespace {

constexpr size_t kMaxQueryBytes = 1000;
constexpr int64_t kMaxLimit = kMaxSearchHits;
constexpr int64_t kDefaultLimit = 20;
constexpr int64_t kMaxOffset = 10000;
// The most hits read from the index for one part of an answer: hits of
// files not served are passed over, and so many at most.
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
  // The line's own characters: the page marks what it prints.
  size_t start = 0, end = 0;
  if (scsarchive::FirstTermIn(query, line, &start, &end)) return line.substr(start, end - start);
  for (const scsarchive::QueryGroup& group : query.groups)
    for (const scsarchive::QueryTerm& term : group.terms)
      if (!term.negated) return term.text;
  return "";
}

// The hits among the files served, in the order the index ranks them.
struct ServedHit {
  size_t file = 0;
  scsarchive::Hit hit;
};

// The hits [0, wanted) among the files served: the index read for a few
// more than wanted, and more (four times as many each time, kMaxRead at
// most) while hits of files not served leave too few.
std::vector<ServedHit> HitsAmong(scsarchive::IndexStore& store, const scsarchive::Query& query,
                                 const std::unordered_map<std::string, size_t>& served,
                                 size_t wanted) {
  std::vector<ServedHit> hits;
  for (int32_t read = static_cast<int32_t>(wanted);; read = std::min(kMaxRead, read * 4)) {
    std::vector<scsarchive::Hit> found = store.Search(query, read, 0);
    hits.clear();
    for (scsarchive::Hit& h : found) {
      const auto at = served.find(h.path);
      if (at != served.end()) hits.push_back({at->second, std::move(h)});
      if (hits.size() >= wanted) break;
    }
    if (hits.size() >= wanted || found.size() < static_cast<size_t>(read) || read >= kMaxRead)
      break;
  }
  return hits;
}

}  // namespace

void ViewerServer::Impl::IndexingField(Json& json) const {
  if (!background) return;
  const IndexState s = background->state();
  json.BeginObject("indexing")
      .Field("done", s.filesDone)
      .Field("total", s.filesTotal)
      .Field("complete", s.complete);
  if (!s.error.empty()) json.Field("error", s.error);
  json.End();
}

void ViewerServer::Impl::SearchRoute() {
  http.Get("/api/search", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string where = !options.index.empty() ? options.index
                              : background           ? background->path()
                                                     : std::string();
    const bool hasIndex = !options.index.empty() || background != nullptr;
    // The folders served collected again (once a second at most), as for
    // /api/files: files that came are searched, and the background index
    // told of them.
    if (hasIndex) RescanFiles();
    // Without a query: whether there is an index to search, which the page
    // asks before it offers the search (a 404 would be an error in its
    // console).
    if (!req.has_param("q")) {
      Json json;
      json.Begin().Field("index", hasIndex);
      IndexingField(json);
      AnswerJson(res, 200, json.End().Text());
      return;
    }
    if (!hasIndex) {
      AnswerError(res, 404, "no index to search: serve with --db INDEX, or without --no-index");
      return;
    }
    const std::string text = req.get_param_value("q");
    if (text.size() > kMaxQueryBytes) {
      AnswerError(res, 400, "q is longer than " + std::to_string(kMaxQueryBytes) + " bytes");
      return;
    }
    std::string error;
    int64_t limit = kDefaultLimit, offset = 0, stream = 0;
    if (!Number(req, "limit", 1, kMaxLimit, &limit, &error) ||
        !Number(req, "offset", 0, kMaxOffset, &offset, &error) ||
        !Number(req, "stream", 0, 1, &stream, &error)) {
      AnswerError(res, 400, error);
      return;
    }
    auto query = std::make_shared<scsarchive::Query>();
    if (!scsarchive::ParseQuery(text, query.get(), &error)) {
      AnswerError(res, 400, "q: " + error);
      return;
    }
    // A connection of the request's own: the index may be written by an
    // index run (or the background index) meanwhile, and a reader sees
    // each file whole.
    std::shared_ptr<scsarchive::IndexStore> store =
        scsarchive::OpenIndexStore(where, /*writable=*/false, &error);
    if (!store && background) {
      const IndexState s = background->state();
      if (!s.error.empty()) {
        AnswerError(res, 503, s.error);
        return;
      }
      // While the first pass has yet to make the file, nothing is found;
      // the answer says how far it is.
      if (!s.running) {
        AnswerError(res, 503, error);
        return;
      }
    } else if (!store) {
      AnswerError(res, 503, error);
      return;
    }
    // The files served now (a rescan may have added some), by the path the
    // index records them under.
    auto served = std::make_shared<std::unordered_map<std::string, size_t>>();
    const size_t count = FileCount();
    for (size_t k = 0; k < count; ++k)
      if (files[k]->listed.load(std::memory_order_relaxed))
        served->emplace(scsarchive::RecordedPath(files[k]->entry.path), k);

    const size_t from = static_cast<size_t>(offset), to = static_cast<size_t>(offset + limit);
    // The hits [from, upTo) as objects of the array open in json, leaving
    // out the pages already sent; true when the index holds more after upTo.
    auto write = [this, query, served, store, from](Json& json, size_t upTo,
                                                    std::set<std::pair<size_t, int32_t>>* sent) {
      if (!store) return false;
      const std::vector<ServedHit> hits = HitsAmong(*store, *query, *served, upTo + 1);
      for (size_t k = from; k < hits.size() && k < upTo; ++k) {
        const ServedHit& h = hits[k];
        if (!sent->insert({h.file, h.hit.page}).second) continue;
        json.BeginObject()
            .Field("file", static_cast<int64_t>(h.file))
            .Field("name", files[h.file]->entry.name)
            .Field("page", h.hit.page)
            .Field("line", h.hit.line)
            .Field("key", h.hit.key)
            .Field("mark", MarkOf(*query, h.hit.line))
            .End();
      }
      return hits.size() > upTo;
    };

    if (stream == 0) {
      Json json;
      std::set<std::pair<size_t, int32_t>> sent;
      json.Begin().Field("q", text).BeginArray("hits");
      bool more = false;
      try {
        more = write(json, to, &sent);
      } catch (const scsarchive::StoreError& e) {
        AnswerError(res, 503, e.what());
        return;
      }
      json.EndArray().Field("more", more);
      IndexingField(json);
      AnswerJson(res, 200, json.End().Text());
      return;
    }

    // Streamed: the first part small, so that the page shows hits at once
    // while the index is asked for the rest.
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "application/x-ndjson", [this, write, text, from, to](size_t, httplib::DataSink& sink) {
          std::set<std::pair<size_t, int32_t>> sent;
          const size_t first = std::min(to, from + static_cast<size_t>(kSearchFirstHits));
          const size_t parts[] = {first, to};
          bool more = false;
          try {
            for (size_t part = first < to ? 0 : 1; part < 2; ++part) {
              const size_t upTo = parts[part];
              Json json;
              json.Begin();
              if (upTo == first) json.Field("q", text);
              json.BeginArray("hits");
              more = write(json, upTo, &sent);
              const std::string line = json.EndArray().End().Text();
              if (!sink.write(line.data(), line.size())) return false;
              if (!more || stopping.load()) break;
            }
          } catch (const scsarchive::StoreError& e) {
            const std::string line = ErrorJson(e.what());
            if (!sink.write(line.data(), line.size())) return false;
            sink.done();
            return true;
          }
          Json json;
          json.Begin().Field("end", true).Field("more", more);
          IndexingField(json);
          const std::string line = json.End().Text();
          if (!sink.write(line.data(), line.size())) return false;
          sink.done();
          return true;
        });
  });
}

}  // namespace scsserve
