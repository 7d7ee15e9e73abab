// scsview serve: the viewer in the browser. An HTTP server (cpp-httplib)
// answering the page built into the binary, the fonts its SVG pages link,
// and a small JSON API:
//
//   GET /api/files                                     the files served
//   GET /api/codepages                                 the code pages files can be read in
//   GET /api/info?file=K                               pages so far, scan state, page size, reading
//   GET /api/page?file=K&n=N&format=svg|png|text       one page (&dpi=D, &find=T&case=0|1)
//   GET /api/find?file=K&text=T&from=N&dir=next|prev&case=0|1
//   GET /api/export?file=K&format=pdf|text&pages=LIST  the file or pages, as one download
//   GET /api/search?q=QUERY&limit=L&offset=O           pages of the archive's index (&stream=1)
//
// Every request that converts does so on a session of its own, lent by the
// file's document for the request, on a bounded pool of workers; a file's
// scan runs in the background from its first request on, and pages it has
// reached answer at once. Requests name files by their index in the list
// served, never by path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "viewer/serve/limits.h"
#include "viewer/serve/served_document.h"
#include "viewer/serve/served_files.h"

namespace scsserve {

struct ServerOptions {
  std::string bind = "127.0.0.1";
  int port = 0;  // 0: a free one
  // Names besides the bound address that requests may give as Host (a
  // name of this machine that others use to reach it).
  std::vector<std::string> hosts;
  // Whether answers are gzip-compressed for clients that take it; worth it
  // across a network, not on this machine's own addresses.
  bool compress = false;
  ConnectionLimits connections;
  // How files are read unless a request says otherwise (codepage=,
  // country=); a country left unset is the one the code page implies.
  Reading reading;
  // Each file in the code page it names or its text reads in, not in
  // reading's.
  bool detectCodePage = false;
  // The paths the files were collected from (CollectFiles), collected again
  // when the list is asked for, at most once a second: files that came
  // since are added, and one that changed is listed anew under a number of
  // its own. Empty: the list stays as given.
  std::vector<std::string> rescan;
  int jobs = 0;  // threads converting pages; 0: one a core
  size_t cacheBytes = kDefaultCacheBytes;
  int32_t findPages = kFindPages;  // tests make it smaller
  std::string creator;  // of exported PDFs ("scsview 0.1.0")
  // The archive's index /api/search reads (index_store.h names the
  // kinds); empty: none.
  std::string index;
  // With no index given: one of the paths served (rescan) kept in the
  // user's cache (background_index.h), built and brought up to date in the
  // background, for /api/search to read.
  bool backgroundIndex = false;
  // Tests: told on the background index's thread after each file it looked
  // at (files done, files listed); a test holds the index part way there.
  std::function<void(int64_t done, int64_t total)> indexedFile;
  // Told one line per request answered, when set.
  std::function<void(const std::string& line)> log;
  // Tests: what a document reads in place of its file (a source that holds
  // the scan still); unset, the file.
  std::function<std::shared_ptr<scsjob::InputSource>(std::shared_ptr<scsjob::InputSource>)>
      readThrough;
};

// Figures for tests: what the server holds now.
struct ServerStats {
  size_t cacheBytes = 0;
  size_t cachedPages = 0;
  size_t documents = 0;
  size_t idleSessions = 0;
};

class ViewerServer {
 public:
  ViewerServer(std::vector<ServedFileEntry> files, ServerOptions options);
  ~ViewerServer();
  ViewerServer(const ViewerServer&) = delete;
  ViewerServer& operator=(const ViewerServer&) = delete;

  // Binds the address and port; false with a reason.
  bool Bind(std::string* error);
  int port() const;
  // Serves until Stop; answers false when serving failed.
  bool Run();
  // From any thread, before or during Run: scans are cancelled, the
  // requests under way end, and Run returns.
  void Stop();

  ServerStats stats() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether the address reaches this machine only (127.0.0.0/8, ::1, localhost).
bool IsLoopback(const std::string& address);
// "http://127.0.0.1:8080/", "http://[::1]:8080/".
std::string ServingUrl(const std::string& bind, int port);

}  // namespace scsserve
