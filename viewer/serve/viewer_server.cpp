#include "viewer/serve/viewer_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "viewer/serve/json.h"
#include "viewer/serve/page_files.h"
#include "viewer/serve/server_impl.h"

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer builds: Debian's httplib is not instrumented, so the
// guards of its function-local statics (the method names its request
// parser looks up, the last chunk of a chunked answer) are invisible, and
// the thread that reads one second seems to race with the thread that made
// it. What the library copies and compares through the C library is left
// out; our code, and httplib's inline parts, stay checked.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libcpp-httplib.so\n";
}
#endif

namespace scsserve {

namespace {

// Every answer says where what it loads may come from: this server only,
// no inline script, no framing; and that its type is what it says.
const httplib::Headers& SecurityHeaders() {
  static const httplib::Headers headers = {
      {"Content-Security-Policy",
       "default-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; "
       "frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"Cross-Origin-Resource-Policy", "same-origin"},
  };
  return headers;
}

struct BuiltIn {
  const char* path;
  std::string_view bytes;
  const char* type;
};

const BuiltIn kPageFiles[] = {
    {"/", page_files::kViewerHtml, "text/html; charset=utf-8"},
    {"/viewer.js", page_files::kViewerJs, "text/javascript; charset=utf-8"},
    {"/viewer.css", page_files::kViewerCss, "text/css; charset=utf-8"},
    {"/favicon.svg", page_files::kFaviconSvg, "image/svg+xml"},
    {"/archive.js", page_files::kArchiveJs, "text/javascript; charset=utf-8"},
    {"/archive.css", page_files::kArchiveCss, "text/css; charset=utf-8"},
};
// The icon is asked for on every load of the page; it changes seldom
// enough to be kept a day.
constexpr const char* kFaviconPath = "/favicon.svg";

const char* StatusText(int status) {
  switch (status) {
    case 400: return "bad request";
    case 403: return "forbidden";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 408: return "request timeout";
    case 413: return "the request is too large";
    case 414: return "the request is too long";
    case 431: return "the request's headers are too large";
    case 500: return "internal error";
    case 503: return "the server is stopping";
    default: return "error";
  }
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 408: return "Request Timeout";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

// The answer to a connection turned away before httplib reads it.
std::string RefusalAnswer(int status, const std::string& message) {
  const std::string body = ErrorJson(message);
  std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\n";
  for (const auto& [name, value] : SecurityHeaders()) answer += name + ": " + value + "\r\n";
  if (status == 503) answer += "Retry-After: " + std::to_string(kRetryAfterSeconds) + "\r\n";
  answer += "Cache-Control: no-store\r\nContent-Type: application/json\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  return answer;
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool IsAddress(const std::string& name) {
  unsigned char bytes[16];
  return inet_pton(AF_INET, name.c_str(), bytes) == 1 ||
         inet_pton(AF_INET6, name.c_str(), bytes) == 1;
}

// One address however written ("::1" and "0:0::1"), or one name.
bool SameAddress(const std::string& a, const std::string& b) {
  unsigned char x[16], y[16];
  for (int family : {AF_INET, AF_INET6})
    if (inet_pton(family, a.c_str(), x) == 1)
      return inet_pton(family, b.c_str(), y) == 1 &&
             std::memcmp(x, y, family == AF_INET ? 4 : 16) == 0;
  return Lower(a) == Lower(b);
}

// httplib compresses an answer as the request's Accept-Encoding allows,
// brotli first, at its highest quality: a fifth of a second for one page,
// longer than making it takes. Gzip is quick; it is offered alone, and only
// when the server compresses at all.
void ChooseEncoding(httplib::Request& req, bool compress) {
  const bool gzip = req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos;
  req.headers.erase("Accept-Encoding");
  if (gzip && compress) req.headers.emplace("Accept-Encoding", "gzip");
}

// A request a page of another site made: the browser says so (Sec-Fetch-Site),
// or names the page's origin, which is not this server's. A page of ours is
// same-origin; a typed address or a bookmark is "none"; clients other than
// browsers send neither.
bool FromAnotherSite(const httplib::Request& req) {
  const std::string site = req.get_header_value("Sec-Fetch-Site");
  if (!site.empty() && site != "same-origin" && site != "none") return true;
  if (!req.has_header("Origin")) return false;
  return Lower(req.get_header_value("Origin")) != "http://" + Lower(req.get_header_value("Host"));
}

}  // namespace

void AnswerJson(httplib::Response& res, int status, const std::string& json) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(json, "application/json");
}

void AnswerError(httplib::Response& res, int status, const std::string& message) {
  AnswerJson(res, status, ErrorJson(message));
}

bool IsLoopback(const std::string& address) {
  if (address == "localhost") return true;
  unsigned char bytes[16];
  if (inet_pton(AF_INET, address.c_str(), bytes) == 1) return bytes[0] == 127;
  if (inet_pton(AF_INET6, address.c_str(), bytes) == 1) {
    static const unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::equal(bytes, bytes + 16, kLoopback) ||
           (std::equal(bytes, bytes + 12, kMapped) && bytes[12] == 127);
  }
  return false;
}

std::string ServingUrl(const std::string& bind, int port) {
  const bool v6 = bind.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + bind + "]" : bind) + ":" + std::to_string(port) + "/";
}

// ------------------------------------------------------------------ Impl

ViewerServer::Impl::Impl(std::vector<ServedFileEntry> list, ServerOptions o)
    : options(std::move(o)),
      workers(options.jobs > 0 ? options.jobs : scsjob::WorkerPool::Cores()),
      scans(kScanThreads),
      cache(options.cacheBytes) {
  files.resize(std::max(kMaxFiles, list.size()));
  size_t count = 0;
  for (ServedFileEntry& e : list) {
    files[count] = std::make_unique<ServedFile>();
    files[count++]->entry = std::move(e);
  }
  fileCount.store(count, std::memory_order_release);
  rescannedAt = std::chrono::steady_clock::now();
  // The addresses "localhost" stands for: bound to one of them, the
  // server is reached by every loopback name.
  loopbackNames = options.bind == "localhost" || SameAddress(options.bind, "127.0.0.1") ||
                  SameAddress(options.bind, "::1");
  anyAddress = options.bind == "0.0.0.0" || SameAddress(options.bind, "::");
  for (const std::string& h : options.hosts) hosts.push_back(Lower(h));
  Routes();
  ApiRoutes();
  transport = std::make_unique<Transport>(
      options.connections,
      [this](httplib::Stream& stream, bool closeAfter) { return AnswerOne(stream, closeAfter); },
      RefusalAnswer);
}

// Host: the names this server answers for. A page of another site whose
// name was made to resolve to this server's address (DNS rebinding) sends
// its own name and is turned away. Taken: the address bound, the loopback
// names when bound to 127.0.0.1 or ::1, any address when all of the
// machine's are bound (an address cannot be rebound), and the names
// given; each with this server's port or none.
bool ViewerServer::Impl::HostAllowed(const std::string& host) const {
  if (host.empty()) return true;  // HTTP/1.0 clients send none; browsers always do
  std::string name = host, portText;
  if (name.front() == '[') {
    const size_t close = name.find(']');
    if (close == std::string::npos) return false;
    const std::string rest = name.substr(close + 1);
    name = name.substr(1, close - 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      portText = rest.substr(1);
    }
  } else if (const size_t colon = name.find(':'); colon != std::string::npos) {
    portText = name.substr(colon + 1);
    name.resize(colon);
  }
  if (!portText.empty() && portText != std::to_string(port)) return false;
  if (name.empty()) return false;
  if (SameAddress(name, options.bind)) return true;
  if (loopbackNames && IsLoopback(Lower(name))) return true;
  if (anyAddress && IsAddress(name)) return true;
  return std::find(hosts.begin(), hosts.end(), Lower(name)) != hosts.end();
}

bool ViewerServer::Impl::AnswerOne(httplib::Stream& stream, bool closeAfter) {
  bool close = closeAfter;
  // Else httplib answered 400 or the like, and where the next request
  // begins is unknown.
  bool parsed = false;
  const bool keep = http.Answer(stream, closeAfter, [&](httplib::Request& req) {
    parsed = true;
    // Nothing served needs part of an answer, and httplib would build an
    // answer of many parts in memory, one copy of the body a part.
    req.ranges.clear();
    req.headers.erase("Range");
    ChooseEncoding(req, options.compress);
    // A body is never read (no route takes one): what follows it on the
    // connection could not be told from the next request.
    if (req.has_header("Transfer-Encoding") ||
        (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0")) {
      close = true;
      req.headers.erase("Connection");
      req.headers.emplace("Connection", "close");
    }
  });
  return keep && !close && parsed;
}

void ViewerServer::Impl::Routes() {
  httplib::Headers headers = SecurityHeaders();
  // Answers to other machines may be compressed, so a cache must keep them
  // apart by what the request accepts.
  if (options.compress) headers.emplace("Vary", "Accept-Encoding");
  http.set_default_headers(headers);
  http.set_payload_max_length(kMaxBodyBytes);
  // What httplib says in Keep-Alive; the transport keeps to it.
  http.set_keep_alive_max_count(static_cast<size_t>(options.connections.requestsPerConnection));
  http.set_keep_alive_timeout(options.connections.idleSeconds);

  http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (req.method != "GET" && req.method != "HEAD") {
      res.set_header("Allow", "GET, HEAD");
      AnswerError(res, 405, "only GET and HEAD are answered");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.target.size() > kMaxTargetBytes) {
      AnswerError(res, 414,
                  "the request is longer than " + std::to_string(kMaxTargetBytes) + " bytes");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!HostAllowed(req.get_header_value("Host"))) {
      AnswerError(res, 403,
                  loopbackNames
                      ? "this server answers requests for this machine's own addresses only"
                      : "this server answers requests for " + options.bind +
                            " and the names given with --host only");
      return httplib::Server::HandlerResponse::Handled;
    }
    // A page of another site may link to the viewer, but not make the
    // server work for it (exports, scans), even without reading the answer.
    if (req.path != "/" && FromAnotherSite(req)) {
      AnswerError(res, 403, "requests from pages of other sites are refused");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Whatever httplib answers itself (no route, a request it cannot read)
  // is JSON too; answers that carry a message of their own keep it.
  http.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        AnswerError(res, res.status, StatusText(res.status));
        return httplib::Server::HandlerResponse::Handled;
      }));
  http.set_exception_handler([](const httplib::Request&, httplib::Response& res,
                                std::exception_ptr) { AnswerError(res, 500, "internal error"); });
  if (options.log) {
    http.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
      options.log(req.method + " " + req.target + " " + std::to_string(res.status) + " " +
                  std::to_string(res.body.size()) + " bytes");
    });
  }

  for (const BuiltIn& file : kPageFiles) {
    http.Get(file.path, [&file](const httplib::Request&, httplib::Response& res) {
      // Revalidated each time: a newer scsview may answer next time.
      res.set_header("Cache-Control", std::string_view(file.path) == kFaviconPath
                                          ? "public, max-age=86400"
                                          : "no-cache");
      res.set_content(file.bytes.data(), file.bytes.size(), file.type);
    });
  }
  http.Get(std::string(kFontPath) + "([A-Za-z0-9_-]{1,128})",
           [this](const httplib::Request& req, httplib::Response& res) {
             FontRegistry::Font font;
             if (!fonts.Find(req.matches[1], &font)) {
               AnswerError(res, 404, "no such font");
               return;
             }
             // A family is named after its font file: the same name, the same font.
             res.set_header("Cache-Control", "public, max-age=86400");
             res.set_content(font.bytes->data(), font.bytes->size(), font.mimeType);
           });
}

std::shared_ptr<scsjob::FileSource> ViewerServer::Impl::SourceOf(size_t k, Failure* failure) {
  ServedFile& f = *files[k];
  std::lock_guard<std::mutex> lock(f.mutex);
  if (f.lost) {
    *failure = f.lost;
    return nullptr;
  }
  const std::string& name = f.entry.name;
  if (!f.source) {
    std::string reason;
    // Listed as a regular file: a FIFO put in its place would hold the
    // request, and every later one for the file, waiting for a writer.
    f.source = scsjob::FileSource::OpenRegular(f.entry.path, &reason);
    if (!f.source) {
      if (reason == "no such file") {
        f.lost = {410, name + " is gone"};
        *failure = f.lost;
      } else if (reason == "not a regular file") {
        f.lost = {409,
                  name + " changed since it was listed; restart scsview serve to read it anew"};
        *failure = f.lost;
      } else {
        *failure = {500, name + ": " + reason};
      }
      return nullptr;
    }
    // The name must still lead to the file listed (and checked to lie
    // inside its directory), not to one put in its place since.
    if (!f.source->SameFile(static_cast<dev_t>(f.entry.device),
                            static_cast<ino_t>(f.entry.inode))) {
      f.source.reset();
      f.lost = {409, name + " changed since it was listed; restart scsview serve to read it anew"};
      *failure = f.lost;
      return nullptr;
    }
  }
  std::string why;
  if (!f.source->StillThere(&why)) {
    f.lost = why == "gone" ? Failure{410, name + " is gone"}
                           : Failure{409, name + " changed since it was opened; restart "
                                             "scsview serve to read it anew"};
    *failure = f.lost;
    return nullptr;
  }
  return f.source;
}

std::shared_ptr<ServedDocument> ViewerServer::Impl::DocumentOf(size_t file, const Reading& reading,
                                                              Failure* failure) {
  std::shared_ptr<scsjob::FileSource> source = SourceOf(file, failure);
  if (!source) return nullptr;
  std::lock_guard<std::mutex> lock(documentsMutex);
  if (stopping.load()) {
    *failure = {503, "the server is stopping"};
    return nullptr;
  }
  ++tick;
  const auto now = std::chrono::steady_clock::now();
  for (DocumentSlot& slot : documents) {
    if (slot.file == file && slot.reading == reading) {
      slot.used = tick;
      slot.usedAt = now;
      return slot.doc;
    }
  }
  // The least recently used document no request holds makes room; its
  // scan, if still running, is cancelled as it goes. One asked for lately
  // stays: its client, told to come back or reading on, is likely to.
  while (documents.size() >= kMaxDocuments) {
    auto idle = documents.end();
    for (auto it = documents.begin(); it != documents.end(); ++it) {
      if (it->doc.use_count() != 1) continue;
      if (now - it->usedAt < std::chrono::seconds(kDocumentKeptSeconds)) continue;
      if (idle == documents.end() || it->used < idle->used) idle = it;
    }
    if (idle == documents.end()) {
      *failure = {503,
                  std::to_string(documents.size()) +
                      " files or readings are being read now, the most at once; try again shortly",
                  kRetryAfterSeconds};
      return nullptr;
    }
    documents.erase(idle);
  }
  std::string error;
  std::shared_ptr<scsjob::InputSource> input = source;
  if (options.readThrough) input = options.readThrough(std::move(input));
  std::shared_ptr<ServedDocument> doc =
      ServedDocument::Open(input, reading, static_cast<size_t>(workers.threads()) + 1, &error);
  if (!doc) {
    *failure = {500, files[file]->entry.name + ": " + error};
    return nullptr;
  }
  doc->StartScan(scans);
  documents.push_back({file, reading, doc, tick, now});
  return doc;
}

// Once the server is bound: a serve that cannot listen leaves the cache
// alone. Requests are answered only after this.
void ViewerServer::Impl::StartBackgroundIndex() {
  std::lock_guard<std::mutex> lock(backgroundMutex);
  if (background || !options.index.empty() || !options.backgroundIndex || stopping.load()) return;
  std::vector<std::string> roots = options.rescan;
  if (roots.empty())
    for (size_t k = 0; k < FileCount(); ++k) roots.push_back(files[k]->entry.path);
  std::string error;
  const std::string folder = IndexCacheFolder(&error);
  background = folder.empty()
                   ? std::make_unique<BackgroundIndex>("the index cannot be kept: " + error)
                   : std::make_unique<BackgroundIndex>(folder, CachedIndexPath(folder, roots),
                                                       std::move(roots), kIndexWorkers,
                                                       kIndexNiceness, options.indexedFile);
}

// ---------------------------------------------------------- ViewerServer

ViewerServer::ViewerServer(std::vector<ServedFileEntry> files, ServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(files), std::move(options))) {}

ViewerServer::~ViewerServer() {
  Stop();
  // The documents go before the pools: their scans end at once.
  {
    std::lock_guard<std::mutex> lock(impl_->documentsMutex);
    impl_->documents.clear();
  }
  // httplib made the socket but never listens on it itself, so never
  // closes it either.
  if (impl_->listener >= 0) ::close(impl_->listener);
}

bool ViewerServer::Bind(std::string* error) {
  const std::string& bind = impl_->options.bind;
  if (impl_->listener >= 0) return true;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  if (const int failed = getaddrinfo(bind.c_str(), nullptr, &hints, &found); failed != 0) {
    *error = "cannot listen on " + bind + ": " + gai_strerror(failed);
    return false;
  }
  freeaddrinfo(found);
  // httplib's own options add SO_REUSEPORT, with which a second server
  // binds the same port and takes half of the first one's connections.
  // SO_REUSEADDR alone binds again over connections closing, never over a
  // listener.
  int made = -1;
  impl_->http.set_socket_options([&made](socket_t sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    made = sock;
  });
  errno = 0;
  bool ok;
  if (impl_->options.port == 0) {
    impl_->port = impl_->http.bind_to_any_port(bind);
    ok = impl_->port > 0;
  } else {
    impl_->port = impl_->options.port;
    ok = impl_->http.bind_to_port(bind, impl_->port);
  }
  const int why = errno;
  impl_->http.set_socket_options([](socket_t) {});  // `made` goes out of scope
  if (!ok || made < 0) {
    const std::string port = std::to_string(impl_->options.port);
    if (why == EADDRINUSE)
      *error = "port " + port + " is in use";
    else if (why == EADDRNOTAVAIL || why == 0)
      *error = "cannot listen on " + bind + " port " + port + ": not an address of this machine";
    else
      *error = "cannot listen on " + bind + " port " + port + ": " + std::strerror(why);
    return false;
  }
  impl_->listener = made;
  return true;
}

int ViewerServer::port() const { return impl_->port; }

bool ViewerServer::Run() {
  if (impl_->listener < 0) return false;
  impl_->StartBackgroundIndex();
  const bool ok = impl_->transport->Run(impl_->listener);
  // No request is at work any more: the background index, ended now, can
  // leave its file without the log a reader kept beside it.
  std::unique_ptr<BackgroundIndex> ended;
  {
    std::lock_guard<std::mutex> lock(impl_->backgroundMutex);
    ended = std::move(impl_->background);
  }
  ended.reset();
  return ok || impl_->stopping.load();
}

void ViewerServer::Stop() {
  impl_->stopping.store(true);
  {
    std::lock_guard<std::mutex> lock(impl_->backgroundMutex);
    if (impl_->background) impl_->background->Stop();
  }
  {
    std::lock_guard<std::mutex> lock(impl_->documentsMutex);
    for (Impl::DocumentSlot& slot : impl_->documents) slot.doc->Cancel();
  }
  impl_->transport->Stop();
}

ServerStats ViewerServer::stats() const {
  ServerStats s;
  s.cacheBytes = impl_->cache.bytes();
  s.cachedPages = impl_->cache.entries();
  std::lock_guard<std::mutex> lock(impl_->documentsMutex);
  s.documents = impl_->documents.size();
  for (const Impl::DocumentSlot& slot : impl_->documents)
    s.idleSessions += slot.doc->idleSessions();
  return s;
}

}  // namespace scsserve
