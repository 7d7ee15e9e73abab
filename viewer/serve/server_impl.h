// The server's insides, shared by its two files: viewer_server.cpp (the
// HTTP setup, the built-in page, fonts, headers, limits, the files and
// their documents) and api.cpp (the JSON API).
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "viewer/job/detect_codepage.h"
#include "viewer/job/input.h"
#include "viewer/job/worker_pool.h"
#include "viewer/serve/background_index.h"
#include "viewer/serve/font_registry.h"
#include "viewer/serve/json.h"
#include "viewer/serve/page_cache.h"
#include "viewer/serve/served_document.h"
#include "viewer/serve/transport.h"
#include "viewer/serve/viewer_server.h"

namespace scsserve {

// httplib's request handling, one request at a time on a connection the
// transport holds: process_request is the entry httplib gives subclasses
// that own their connections (its TLS server is one). `setup` sees the
// request, before routing, as httplib's own.
class RequestHandler : public httplib::Server {
 public:
  // True when the connection may carry another request.
  bool Answer(httplib::Stream& stream, bool closeAfter,
              const std::function<void(httplib::Request&)>& setup) {
    bool closed = false;
    return process_request(stream, closeAfter, closed, setup) && !closed;
  }
};

// A status and the text answered with it.
struct Failure {
  int status = 0;  // 0: none
  std::string message;
  int retryAfter = 0;  // seconds; when set, answered as Retry-After
  explicit operator bool() const { return status != 0; }
};

struct ServedFile {
  ServedFileEntry entry;
  std::mutex mutex;
  std::shared_ptr<scsjob::FileSource> source;  // opened on first use, kept
  Failure lost;  // once the file changed or went, it stays so
  std::optional<scsjob::CodePageGuess> guess;  // its code page, once detected
  std::shared_future<int64_t> shiftOutRuns;  // its runs of double-byte text, once counted
  // In the list: false once a collection found it changed or gone.
  std::atomic<bool> listed{true};
};

struct ViewerServer::Impl {
  Impl(std::vector<ServedFileEntry> files, ServerOptions options);

  void Routes();
  void ApiRoutes();  // api.cpp: one ApiRoute line a route

  // The JSON API (api.cpp): each route is a handler of its own, registered
  // with ApiRoute.
  using Handler = void (Impl::*)(const httplib::Request&, httplib::Response&);
  void ApiRoute(const char* path, Handler handler);
  void ApiFiles(const httplib::Request& req, httplib::Response& res);
  void ApiCodePages(const httplib::Request& req, httplib::Response& res);
  void ApiInfo(const httplib::Request& req, httplib::Response& res);
  void ApiPage(const httplib::Request& req, httplib::Response& res);
  void ApiFind(const httplib::Request& req, httplib::Response& res);
  // The hits of a search page by page, for a count of them all.
  void ApiHits(const httplib::Request& req, httplib::Response& res);
  void ApiExport(const httplib::Request& req, httplib::Response& res);
  // The file a request names and how it is to be read; false with the
  // failure to answer. *detected is set when the code page was detected.
  bool FileAndReading(const httplib::Request& req, size_t* file, Reading* reading,
                      Failure* failure, scsjob::CodePageGuess* detected = nullptr);
  // Waits a short while for page n of the file's document; false when it
  // has answered instead.
  bool WaitForPage(ServedDocument& doc, size_t file, int64_t n, httplib::Response& res);
  void SearchRoute();  // search_route.cpp: /api/search of the archive's index
  // "indexing": how far the background index is, when there is one.
  void IndexingField(Json& json) const;

  // The file's document in that reading, its scan started; null with the
  // failure to answer.
  std::shared_ptr<ServedDocument> DocumentOf(size_t file, const Reading& reading, Failure* failure);
  // The file's source when it is still the file opened.
  std::shared_ptr<scsjob::FileSource> SourceOf(size_t file, Failure* failure);
  // The file's code page as detected, once for the server's life (api.cpp).
  bool GuessOf(size_t file, scsjob::CodePageGuess* guess, Failure* failure);
  // The file's runs of double-byte text, counted once for the server's
  // life; -1 while a large file is counted in the background (api.cpp).
  int64_t ShiftOutRunsOf(size_t file);

  // Whether a request's Host names this server: see HostAllowed.
  bool HostAllowed(const std::string& host) const;
  // One request on a connection of the transport's.
  bool AnswerOne(httplib::Stream& stream, bool closeAfter);

  // The files served so far: kMaxFiles places, made at the start, of which
  // the first fileCount hold a file. A file once there stays as it is, so
  // that requests read the list without a lock while files are added.
  size_t FileCount() const { return fileCount.load(std::memory_order_acquire); }
  // The paths collected again, at most once a second (options.rescan).
  void RescanFiles();

  ServerOptions options;
  std::vector<std::unique_ptr<ServedFile>> files;
  std::atomic<size_t> fileCount{0};
  std::mutex rescanMutex;
  std::chrono::steady_clock::time_point rescannedAt;
  RequestHandler http;
  int port = 0;
  int listener = -1;  // made by httplib's bind, served by the transport
  bool loopbackNames = true;
  bool anyAddress = false;  // bound to 0.0.0.0 or ::
  std::vector<std::string> hosts;  // --host names, in lower case
  std::unique_ptr<Transport> transport;
  std::atomic<bool> stopping{false};

  scsjob::WorkerPool workers;
  scsjob::WorkerPool scans;
  PageCache cache;
  FontRegistry fonts;
  // The index kept of the files served (options.backgroundIndex), started
  // by Run before the first request is answered; null when there is none,
  // or --db names one. The lock keeps a Stop from another thread from
  // missing it as it starts.
  std::unique_ptr<BackgroundIndex> background;
  std::mutex backgroundMutex;
  void StartBackgroundIndex();

  struct DocumentSlot {
    size_t file;
    Reading reading;
    std::shared_ptr<ServedDocument> doc;
    uint64_t used;  // the tick of its last use
    std::chrono::steady_clock::time_point usedAt;
  };
  mutable std::mutex documentsMutex;
  std::vector<DocumentSlot> documents;
  uint64_t tick = 0;
};

void AnswerJson(httplib::Response& res, int status, const std::string& json);
void AnswerError(httplib::Response& res, int status, const std::string& message);

}  // namespace scsserve
