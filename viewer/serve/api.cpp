// The JSON API: /api/files, /api/codepages, /api/info, /api/page, /api/find, /api/export
// (and /api/search, search_route.cpp).
// Every parameter is checked before any file is touched; a bad one answers
// 400, a file or page that does not exist 404, a file that changed 409 and
// one that is gone 410, always with {"error": "..."}. A page the scan has
// not reached within a short wait answers 202 with Retry-After and where
// the scan is; a new document when all are in use 503 with Retry-After.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <future>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "host/countries.h"
#include "viewer/docbuilder/codepages.h"
#include "viewer/job/find.h"
#include "viewer/job/formats.h"
#include "viewer/job/inspect.h"
#include "viewer/job/page_ranges.h"
#include "viewer/serve/json.h"
#include "viewer/serve/page_output.h"
#include "viewer/serve/server_impl.h"

namespace scsserve {

namespace {

using httplib::Request;
using httplib::Response;

// A page's SVG answer: its inline style and its fonts, nothing else, no script.
constexpr const char* kSvgPagePolicy =
    "default-src 'self'; style-src 'unsafe-inline'; font-src 'self' data:; img-src 'self' data:; "
    "script-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

void Answer(Response& res, const Failure& failure) {
  AnswerError(res, failure.status, failure.message);
  if (failure.retryAfter > 0) res.set_header("Retry-After", std::to_string(failure.retryAfter));
}

// The format a request asks of a route, the route's default when none; null
// with the 400 given when the route offers none of that name.
const scsjob::FormatRow* FormatAsked(const Request& req, scsjob::Route route, Response& res) {
  if (!req.has_param("format")) return &scsjob::DefaultFormat(route);
  const std::string name = req.get_param_value("format");
  const scsjob::FormatRow* format = scsjob::ServedFormat(route, name);
  if (format == nullptr)
    AnswerError(res, 400,
                "format must be " + scsjob::ListOfFormats(route, &scsjob::FormatRow::name, " or ") +
                    ", not '" + name + "'");
  return format;
}

// "1,234": the numbers the messages show.
std::string Grouped(int64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t k = 0; k < digits.size(); ++k) {
    if (k > 0 && (digits.size() - k) % 3 == 0) out += ',';
    out += digits[k];
  }
  return out;
}

// A whole number within [lo, hi], in decimal digits only ("+3", " 3", "3x"
// are not). Absent: *value stays and the answer is true.
bool ReadNumber(const Request& req, const char* name, int64_t lo, int64_t hi, int64_t* value,
                Failure* failure) {
  if (!req.has_param(name)) return true;
  const std::string text = req.get_param_value(name);
  int64_t n = 0;
  const char* end = text.data() + text.size();
  const bool digits =
      !text.empty() && text.size() <= 18 &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits || std::from_chars(text.data(), end, n).ptr != end || n < lo || n > hi) {
    *failure = {400, std::string(name) + " must be a whole number from " + std::to_string(lo) +
                         " to " + std::to_string(hi) + ", not '" + text + "'"};
    return false;
  }
  *value = n;
  return true;
}

bool RequireNumber(const Request& req, const char* name, int64_t lo, int64_t hi, int64_t* value,
                   Failure* failure) {
  if (!req.has_param(name)) {
    *failure = {400, std::string(name) + " is missing"};
    return false;
  }
  return ReadNumber(req, name, lo, hi, value, failure);
}

// A piece of text no longer than `limit` bytes; absent: empty.
bool ReadText(const Request& req, const char* name, size_t limit, std::string* value,
              Failure* failure) {
  *value = req.has_param(name) ? req.get_param_value(name) : std::string();
  if (value->size() > limit) {
    *failure = {400, std::string(name) + " is longer than " + std::to_string(limit) + " bytes"};
    return false;
  }
  // The filter takes its text as a C string: a NUL would cut it short.
  if (value->find('\0') != std::string::npos) {
    *failure = {400, std::string(name) + " holds a NUL character"};
    return false;
  }
  return true;
}

// The user's text in the line encoding the filter compares with.
bool Encode(const std::string& text, const Reading& reading, std::string* encoded,
            Failure* failure) {
  std::optional<std::string> e =
      scsjob::EncodeSearchText(text, reading.codePage, reading.Country());
  if (!e) {
    *failure = {400, "'" + text + "' cannot be written in code page " +
                         std::to_string(reading.codePage)};
    return false;
  }
  *encoded = std::move(*e);
  return true;
}

// The forms a text is found by, each in the line encoding: as typed, and as
// printed where the file stores its lines so.
bool SearchNeedles(const std::string& text, const Reading& reading,
                   std::vector<std::string>* needles, Failure* failure) {
  std::string needle;
  for (const std::string& form : scsjob::SearchForms(text, reading.textOrder)) {
    if (!Encode(form, reading, &needle, failure)) return false;
    needles->push_back(needle);
  }
  return true;
}

// The mixed code pages with double-byte text: Japanese, Korean, Simplified
// and Traditional Chinese.
constexpr uint16_t kDoubleByteSuggestions[] = {930, 933, 935, 937};
// A file this small is counted through while its info waits.
constexpr uint64_t kShiftOutCountInline = 8u << 20;

}  // namespace

void ViewerServer::Impl::ApiRoutes() {
  ApiRoute("/api/files", &Impl::ApiFiles);
  ApiRoute("/api/codepages", &Impl::ApiCodePages);
  ApiRoute("/api/info", &Impl::ApiInfo);
  ApiRoute("/api/page", &Impl::ApiPage);
  ApiRoute("/api/find", &Impl::ApiFind);
  ApiRoute("/api/hits", &Impl::ApiHits);
  ApiRoute("/api/export", &Impl::ApiExport);
  SearchRoute();  // search_route.cpp
}

void ViewerServer::Impl::ApiRoute(const char* path, Handler handler) {
  http.Get(path,
           [this, handler](const Request& req, Response& res) { (this->*handler)(req, res); });
}

bool ViewerServer::Impl::FileAndReading(const Request& req, size_t* file, Reading* reading,
                                        Failure* failure, scsjob::CodePageGuess* detected) {
  int64_t k = 0;
  if (!RequireNumber(req, "file", 0, INT32_MAX, &k, failure)) return false;
  if (static_cast<size_t>(k) >= FileCount()) {
    *failure = {404, "no file " + std::to_string(k) + " (/api/files lists " +
                         std::to_string(FileCount()) + ")"};
    return false;
  }
  *file = static_cast<size_t>(k);
  // A page loaded from another run of the server may know another file
  // by this number.
  if (req.has_param("v") && req.get_param_value("v") != files[*file]->entry.version) {
    *failure = {409, "file " + std::to_string(k) +
                         " is no longer the file this page was loaded for; reload the page"};
    return false;
  }
  *reading = options.reading;
  int64_t codePage = -1, country = -1;
  if (!ReadNumber(req, "codepage", 0, 65535, &codePage, failure) ||
      !ReadNumber(req, "country", 0, 65535, &country, failure))
    return false;
  if (options.detectCodePage && codePage < 0) {
    scsjob::CodePageGuess guess;
    if (!GuessOf(*file, &guess, failure)) return false;
    reading->codePage = guess.codePage;
    if (detected != nullptr) *detected = guess;
  }
  if (codePage >= 0) {
    if (!rdx::IsKnownCodePage(static_cast<uint16_t>(codePage))) {
      *failure = {400, "unknown code page " + std::to_string(codePage) +
                           " ('scsview codepages' lists them)"};
      return false;
    }
    // As on the command line: the country given with it, else the one the
    // code page implies.
    reading->codePage = static_cast<int32_t>(codePage);
    reading->country.reset();
  }
  if (country >= 0) reading->country = static_cast<int32_t>(country);
  if (req.has_param("textOrder")) {
    const std::string order = req.get_param_value("textOrder");
    if (order != "visual" && order != "logical") {
      *failure = {400, "textOrder must be visual or logical, not '" + order + "'"};
      return false;
    }
    reading->textOrder = order == "logical" ? rdx::TextOrder::kLogical : rdx::TextOrder::kVisual;
  }
  *reading = reading->Resolved();
  return true;
}

// Waits a short while for page n; false when it has answered instead: 404
// when there is no page n, 202 with Retry-After while the scan has yet to
// reach it (the connection's thread is not held meanwhile), 503 when the
// server stops.
bool ViewerServer::Impl::WaitForPage(ServedDocument& doc, size_t file, int64_t n, Response& res) {
  const auto bound = std::chrono::milliseconds(kScanWaitMilliseconds);
  const ServedDocument::PageWait wait = doc.WaitForPage(static_cast<int32_t>(n), bound);
  if (wait == ServedDocument::PageWait::kThere) return true;
  if (stopping.load()) {
    AnswerError(res, 503, "the server is stopping");
    return false;
  }
  const ScanProgress p = doc.progress();
  if (wait == ServedDocument::PageWait::kNotYet) {
    Json json;
    json.Begin()
        .Field("scanning", "the scan of " + files[file]->entry.name + " has reached page " +
                               Grouped(p.pages) + "; page " + Grouped(n) + " follows")
        .Field("page", n)
        .Field("pages", p.pages)
        .Field("scanned", std::min(p.fraction, 0.999));
    AnswerJson(res, 202, json.End().Text());
    res.set_header("Retry-After", std::to_string(kRetryAfterSeconds));
    return false;
  }
  AnswerError(res, 404, "no page " + std::to_string(n) + ": " + files[file]->entry.name + " has " +
                            std::to_string(p.pages) + (p.pages == 1 ? " page" : " pages"));
  return false;
}

void ViewerServer::Impl::ApiFiles(const Request&, Response& res) {
  RescanFiles();
  Json json;
  json.Begin().BeginArray("files");
  const size_t count = FileCount();
  for (size_t k = 0; k < count; ++k) {
    if (!files[k]->listed.load(std::memory_order_relaxed)) continue;
    json.BeginObject()
        .Field("file", static_cast<int64_t>(k))
        .Field("name", files[k]->entry.name)
        .Field("size", files[k]->entry.size)
        .Field("version", files[k]->entry.version)
        .End();
  }
  json.EndArray().End();
  AnswerJson(res, 200, json.Text());
}

// The code pages a file can be read in: the table `scsview codepages` prints.
void ViewerServer::Impl::ApiCodePages(const Request&, Response& res) {
  Json json;
  json.Begin().BeginArray("codePages");
  for (const rdx::CodePageInfo& cp : rdx::CodePageCatalogue()) {
    json.BeginObject()
        .Field("number", static_cast<int64_t>(cp.number))
        .Field("script", cp.script)
        .Field("mixed", cp.mixed)
        .Field("doubleByte", cp.doubleByte)
        .Field("country", rdx::CountryOfCodePage(cp.number))
        .End();
  }
  json.EndArray().End();
  AnswerJson(res, 200, json.Text());
}

void ViewerServer::Impl::ApiInfo(const Request& req, Response& res) {
  Failure failure;
  size_t file = 0;
  Reading reading;
  // Why that code page: detected only when the request named none.
  scsjob::CodePageGuess guess;
  guess.reason = scsjob::CodePageReason::kGiven;
  if (!FileAndReading(req, &file, &reading, &failure, &guess)) return Answer(res, failure);
  guess.codePage = reading.codePage;
  std::shared_ptr<ServedDocument> doc = DocumentOf(file, reading, &failure);
  if (!doc) return Answer(res, failure);
  const ScanProgress p = doc->progress();
  Json json;
  json.Begin()
      .Field("file", static_cast<int64_t>(file))
      .Field("name", files[file]->entry.name)
      .Field("size", doc->size())
      .Field("pages", p.pages)
      .Field("complete", p.complete)
      .Field("scanned", p.complete ? 1.0 : std::min(p.fraction, 0.999))
      .Field("width", p.width)
      .Field("depth", p.depth)
      .Field("codePage", reading.codePage)
      .Field("country", reading.Country())
      .Field("textOrder", reading.textOrder == rdx::TextOrder::kLogical ? "logical" : "visual");
  static constexpr const char* kReasons[] = {"given", "stream", "statistics", "default"};
  json.Field("codePageReason", kReasons[static_cast<int>(guess.reason)])
      .Field("codePageWhy", guess.Describe());
  json.BeginArray("codePages");
  for (uint16_t cp : p.codePages) json.Value(cp);
  json.EndArray().Field("doubleByte", p.doubleByte);
  // Double-byte text a country without it leaves out, and the code pages
  // that would show it.
  if (!IsDoubleByteCountry(reading.Country())) {
    const int64_t runs = ShiftOutRunsOf(file);
    if (runs < 0) json.Field("doubleByteCounting", true);
    if (runs > 0) {
      json.Field("doubleByteLeftOut", runs).BeginArray("doubleByteCodePages");
      for (uint16_t cp : kDoubleByteSuggestions) json.Value(cp);
      json.EndArray();
    }
  }
  AnswerJson(res, 200, json.End().Text());
}

void ViewerServer::Impl::ApiPage(const Request& req, Response& res) {
  Failure failure;
  size_t file = 0;
  Reading reading;
  int64_t n = 0, dpi = kDefaultPngDpi, matchCase = 0;
  PageAsked asked;
  std::string find;
  if (!FileAndReading(req, &file, &reading, &failure) ||
      !RequireNumber(req, "n", 1, INT32_MAX, &n, &failure) ||
      !ReadNumber(req, "dpi", kMinPngDpi, kMaxPngDpi, &dpi, &failure) ||
      !ReadNumber(req, "case", 0, 1, &matchCase, &failure) ||
      !ReadText(req, "find", kMaxSearchBytes, &find, &failure))
    return Answer(res, failure);
  const scsjob::FormatRow* format = FormatAsked(req, scsjob::Route::kPage, res);
  if (format == nullptr) return;
  asked.format = format->format;
  if (!find.empty() && !Encode(find, reading, &asked.highlight, &failure))
    return Answer(res, failure);
  asked.page = static_cast<int32_t>(n);
  asked.dpi = static_cast<int>(dpi);
  asked.ignoreCase = matchCase == 0;

  std::shared_ptr<ServedDocument> doc = DocumentOf(file, reading, &failure);
  if (!doc) return Answer(res, failure);
  // Whatever makes the bytes differ; the highlight last, as it may hold any byte.
  std::string key = std::to_string(file) + "/" + std::to_string(reading.codePage) + "/" +
                    std::to_string(reading.Country()) + "/" + std::to_string(n) + "/" +
                    format->name;
  if (reading.textOrder == rdx::TextOrder::kLogical) key += "/logical";
  if (asked.format == scsjob::Format::kPng) key += "/" + std::to_string(dpi);
  if (!asked.highlight.empty()) key += (asked.ignoreCase ? "/i/" : "/c/") + asked.highlight;

  std::shared_ptr<const std::string> bytes = cache.Get(key);
  if (!bytes) {
    if (!WaitForPage(*doc, file, n, res)) return;
    std::string made, error;
    const bool ok = workers
                        .Submit([&] {
                          ServedDocument::Lease session = doc->Borrow(&error);
                          return session &&
                                 MakePage(*session, asked, fonts.SvgSettings(), &made, &error);
                        })
                        .get();
    if (!ok) return AnswerError(res, 500, files[file]->entry.name + ": " + error);
    bytes = std::make_shared<const std::string>(std::move(made));
    cache.Put(key, bytes);
  }
  // A page changes only with its file, and a file that changed is refused;
  // the page asks with the file's version, which a restart cannot give
  // to another file.
  res.set_header("Cache-Control", "private, max-age=600");
  if (asked.format == scsjob::Format::kSvg) {
    // Opened on its own, the page's SVG lays out its text with its own
    // <style>, whose @font-face rules load this server's fonts (or fonts
    // in data: URLs); nothing in it runs.
    res.headers.erase("Content-Security-Policy");
    res.set_header("Content-Security-Policy", kSvgPagePolicy);
  }
  res.set_content(bytes->data(), bytes->size(), format->mimeType);
}

void ViewerServer::Impl::ApiFind(const Request& req, Response& res) {
  Failure failure;
  size_t file = 0;
  Reading reading;
  int64_t from = 1, matchCase = 0;
  std::string text;
  if (!FileAndReading(req, &file, &reading, &failure) ||
      !ReadNumber(req, "from", 1, INT32_MAX, &from, &failure) ||
      !ReadNumber(req, "case", 0, 1, &matchCase, &failure) ||
      !ReadText(req, "text", kMaxSearchBytes, &text, &failure))
    return Answer(res, failure);
  if (text.empty()) return AnswerError(res, 400, "text is missing or empty");
  const std::string dir = req.has_param("dir") ? req.get_param_value("dir") : "next";
  if (dir != "next" && dir != "prev")
    return AnswerError(res, 400, "dir must be next or prev, not '" + dir + "'");
  std::vector<std::string> needles;
  if (!SearchNeedles(text, reading, &needles, &failure)) return Answer(res, failure);
  std::shared_ptr<ServedDocument> doc = DocumentOf(file, reading, &failure);
  if (!doc) return Answer(res, failure);
  if (!WaitForPage(*doc, file, from, res)) return;

  std::string error;
  int32_t through = 0, stopped = 0;
  const bool forward = dir == "next";
  const int32_t hit = SearchFrom(*doc, workers, static_cast<int32_t>(from), forward,
                                 options.findPages, needles, matchCase == 0, stopping,
                                 std::chrono::milliseconds(kScanWaitMilliseconds), &through,
                                 &stopped, &error);
  if (hit < 0) return AnswerError(res, 500, files[file]->entry.name + ": " + error);
  if (stopping.load()) return AnswerError(res, 503, "the server is stopping");
  if (stopped > 0) {
    // No hit in the pages one answer searches: the client goes on from the
    // next page at once, there being nothing to wait for.
    Json json;
    json.Begin()
        .Field("found", false)
        .Field("searched", stopped)
        .Field("next", forward ? stopped + 1 : stopped - 1);
    return AnswerJson(res, 200, json.End().Text());
  }
  if (through > 0) {
    // No hit up to the scan: the client goes on from the page after.
    const ScanProgress p = doc->progress();
    Json json;
    json.Begin()
        .Field("scanning", "no hit up to page " + Grouped(through) + ", where the scan of " +
                               files[file]->entry.name + " is; the search goes on from page " +
                               Grouped(through + 1))
        .Field("searched", through)
        .Field("pages", p.pages)
        .Field("scanned", std::min(p.fraction, 0.999));
    AnswerJson(res, 202, json.End().Text());
    res.set_header("Retry-After", std::to_string(kRetryAfterSeconds));
    return;
  }
  Json json;
  json.Begin().Field("found", hit > 0);
  if (hit > 0) json.Field("page", hit);
  AnswerJson(res, 200, json.End().Text());
}

void ViewerServer::Impl::ApiExport(const Request& req, Response& res) {
  Failure failure;
  size_t file = 0;
  Reading reading;
  std::string list;
  if (!FileAndReading(req, &file, &reading, &failure) ||
      !ReadText(req, "pages", kMaxPageListBytes, &list, &failure))
    return Answer(res, failure);
  const scsjob::FormatRow* format = FormatAsked(req, scsjob::Route::kExport, res);
  if (format == nullptr) return;
  auto asked = std::make_shared<ExportAsked>();
  asked->format = format->format;
  scsjob::PageSelection selection;
  std::string why;
  if (req.has_param("pages") && !scsjob::PageSelection::Parse(list, &selection, &why))
    return AnswerError(res, 400, "pages: " + why);
  std::shared_ptr<ServedDocument> doc = DocumentOf(file, reading, &failure);
  if (!doc) return Answer(res, failure);
  // The export begins once the scan has passed the last page asked for
  // (the file's end for an open range), waiting a short while at most:
  // the connection's thread is not held meanwhile, else a few exports of
  // large files would take every thread from the page requests.
  int32_t needed = selection.all() ? scsjob::kToEnd : 0;
  for (const scsjob::PageRange& r : selection.ranges()) needed = std::max(needed, r.last);
  const auto bound = std::chrono::milliseconds(kScanWaitMilliseconds);
  int32_t total = 0;
  bool ready = true;
  if (needed == scsjob::kToEnd) {
    ready = doc->WaitForEnd(bound, &total);
  } else {
    // Every page asked for there, the ranges need not be cut at the end.
    const ServedDocument::PageWait wait = doc->WaitForPage(needed, bound);
    total = doc->pages(&ready);
    ready = ready || wait == ServedDocument::PageWait::kThere;
  }
  if (stopping.load()) return AnswerError(res, 503, "the server is stopping");
  const std::string& name = files[file]->entry.name;
  if (!ready) {
    const ScanProgress p = doc->progress();
    Json json;
    json.Begin()
        .Field("scanning", "the scan of " + name + " has reached page " + Grouped(p.pages) +
                               "; the export begins once it has read " +
                               (needed == scsjob::kToEnd ? std::string("the whole file")
                                                         : "page " + Grouped(needed)))
        .Field("pages", p.pages)
        .Field("scanned", std::min(p.fraction, 0.999));
    AnswerJson(res, 202, json.End().Text());
    res.set_header("Retry-After", std::to_string(kRetryAfterSeconds));
    return;
  }
  const std::string count = std::to_string(total) + (total == 1 ? " page" : " pages");
  for (const scsjob::PageRange& r : selection.ranges())
    if (r.first > total)
      return AnswerError(res, 404,
                         "no page " + std::to_string(r.first) + ": " + name + " has " + count);
  std::vector<std::string> warnings;  // ranges cut at the end, as convert cuts them
  asked->ranges = selection.Within(total, &warnings);
  if (asked->ranges.empty()) return AnswerError(res, 404, name + " has no pages");
  std::shared_ptr<scsjob::FileSource> source = SourceOf(file, &failure);
  if (!source) return Answer(res, failure);
  asked->pdf.title = name;
  asked->pdf.creator = options.creator;
  asked->pdf.created = source->modified();

  // "reports/march.scs", pages 2-5 -> "march-2-5.pdf".
  std::string base = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
  if (base.size() > 4 && LooksLikeScsFile(base)) base.resize(base.size() - 4);
  if (!list.empty()) base += "-" + list;
  for (char& c : base)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          c == '-' || c == '.'))
      c = '_';
  res.set_header("Content-Disposition",
                 "attachment; filename=\"" + base + "." + format->extension + "\"");
  res.set_header("Cache-Control", "no-store");
  res.set_chunked_content_provider(
      format->mimeType, [this, doc, asked](size_t, httplib::DataSink& sink) {
        std::string error;
        const bool ok = ExportPages(
            *doc, *asked, workers,
            [&sink](const char* data, size_t n) { return sink.write(data, n); }, stopping, &error);
        if (ok) sink.done();
        else if (options.log) options.log("export: " + error);
        // false: the connection is dropped, so the download is seen to fail.
        return ok;
      });
}

// The hits of a search page by page, for a count of them all: from page
// `from`, kHitsStretch pages at most, as far as the scan has reached.
// Answers {"hits":[[page,marks],...],"through":LAST,"end":BOOL}: the pages
// with marks up to LAST; end once LAST is the file's last page.
void ViewerServer::Impl::ApiHits(const Request& req, Response& res) {
  Failure failure;
  size_t file = 0;
  Reading reading;
  int64_t from = 1, matchCase = 0;
  std::string text, highlight;
  if (!FileAndReading(req, &file, &reading, &failure) ||
      !ReadNumber(req, "from", 1, INT32_MAX, &from, &failure) ||
      !ReadNumber(req, "case", 0, 1, &matchCase, &failure) ||
      !ReadText(req, "text", kMaxSearchBytes, &text, &failure))
    return Answer(res, failure);
  if (text.empty()) return AnswerError(res, 400, "text is missing or empty");
  std::vector<std::string> needles;
  if (!SearchNeedles(text, reading, &needles, &failure) ||
      !Encode(text, reading, &highlight, &failure))
    return Answer(res, failure);
  std::shared_ptr<ServedDocument> doc = DocumentOf(file, reading, &failure);
  if (!doc) return Answer(res, failure);
  bool complete = false;
  const int32_t known = doc->pages(&complete);
  const int32_t first = static_cast<int32_t>(std::min<int64_t>(from, INT32_MAX - kHitsStretch));
  const int32_t last = std::min(known, first + kHitsStretch - 1);
  std::vector<std::pair<int32_t, int32_t>> hits;
  std::string error;
  if (first <= last) {
    const bool ok = workers
                        .Submit([&] {
                          ServedDocument::Lease session = doc->Borrow(&error);
                          if (!session) return false;
                          hits = CountHits(*session, first, last, needles, highlight,
                                           matchCase == 0);
                          return true;
                        })
                        .get();
    if (!ok) return AnswerError(res, 500, files[file]->entry.name + ": " + error);
  }
  Json json;
  json.Begin().BeginArray("hits");
  for (const auto& [page, marks] : hits) json.BeginArray().Value(page).Value(marks).EndArray();
  json.EndArray()
      .Field("through", static_cast<int64_t>(std::max(first - 1, last)))
      .Field("end", complete && last >= known);
  AnswerJson(res, 200, json.End().Text());
}

int64_t ViewerServer::Impl::ShiftOutRunsOf(size_t file) {
  Failure failure;
  std::shared_ptr<scsjob::FileSource> source = SourceOf(file, &failure);
  if (!source) return 0;
  ServedFile& f = *files[file];
  std::lock_guard<std::mutex> lock(f.mutex);
  if (!f.shiftOutRuns.valid()) {
    auto count = [source] { return scsjob::CountShiftOutRuns(*source); };
    if (source->size() <= kShiftOutCountInline) {
      std::promise<int64_t> counted;
      counted.set_value(count());
      f.shiftOutRuns = counted.get_future().share();
    } else {
      // Read through on a worker: the file's info answers meanwhile.
      f.shiftOutRuns = workers.Submit(count).share();
    }
  }
  if (f.shiftOutRuns.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return -1;
  return f.shiftOutRuns.get();
}

void ViewerServer::Impl::RescanFiles() {
  if (options.rescan.empty()) return;
  std::lock_guard<std::mutex> lock(rescanMutex);
  const auto now = std::chrono::steady_clock::now();
  if (now - rescannedAt < std::chrono::seconds(1)) return;
  rescannedAt = now;
  std::vector<std::string> problems;
  std::vector<ServedFileEntry> found = CollectFiles(options.rescan, &problems);
  // The file listed last under each path; only this thread adds files.
  std::unordered_map<std::string, size_t> latest;
  size_t count = FileCount();
  const size_t before = count;
  for (size_t k = 0; k < count; ++k) latest[files[k]->entry.path] = k;
  std::unordered_set<std::string> seen;
  for (ServedFileEntry& e : found) {
    seen.insert(e.path);
    const auto at = latest.find(e.path);
    if (at != latest.end() && files[at->second]->entry.version == e.version) {
      files[at->second]->listed.store(true, std::memory_order_relaxed);
      continue;
    }
    if (count >= files.size()) break;
    if (at != latest.end()) files[at->second]->listed.store(false, std::memory_order_relaxed);
    files[count] = std::make_unique<ServedFile>();
    files[count]->entry = std::move(e);
    fileCount.store(++count, std::memory_order_release);
  }
  // Gone from its folder: no longer listed (asked for, it answers 410).
  bool gone = false;
  for (size_t k = 0; k < count; ++k)
    if (!seen.count(files[k]->entry.path))
      gone = files[k]->listed.exchange(false, std::memory_order_relaxed) || gone;
  // The background index reads the files new or changed, drops those gone.
  if (background && (count != before || gone)) background->Changed();
}

bool ViewerServer::Impl::GuessOf(size_t file, scsjob::CodePageGuess* guess, Failure* failure) {
  std::shared_ptr<scsjob::FileSource> source = SourceOf(file, failure);
  if (!source) return false;
  ServedFile& f = *files[file];
  // Detected under the file's lock: requests for one file wait for its one
  // detection, those for others do not.
  std::lock_guard<std::mutex> lock(f.mutex);
  if (!f.guess) f.guess = scsjob::DetectCodePage(*source);
  *guess = *f.guess;
  return true;
}

}  // namespace scsserve
