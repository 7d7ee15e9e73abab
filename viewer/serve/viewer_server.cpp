#include "viewer/serve/viewer_server.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "viewer/serve/json.h"
#include "viewer/serve/page_files.h"
#include "viewer/serve/server_impl.h"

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
};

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

// Host: what a browser sends for an address of this machine, with our port.
// A page of another site whose name was made to resolve to 127.0.0.1 (DNS
// rebinding) sends its own name and is turned away.
bool LoopbackHost(const std::string& host, int port) {
  if (host.empty()) return true;  // HTTP/1.0 clients send none; browsers always do
  std::string name = host;
  const std::string suffix = ":" + std::to_string(port);
  if (name.size() > suffix.size() &&
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
    name.resize(name.size() - suffix.size());
  else if (port != 80)
    return false;
  if (name.size() > 2 && name.front() == '[' && name.back() == ']')
    name = name.substr(1, name.size() - 2);
  return IsLoopback(name);
}

// httplib compresses an answer as the request's Accept-Encoding allows,
// brotli first, at its highest quality: a fifth of a second for one page,
// longer than making it takes. On this machine's own addresses bytes cost
// nothing, so nothing is compressed; for other machines gzip is, which is
// quick. The request is httplib's own and not const where it lives.
void ChooseEncoding(httplib::Request& req, bool loopback) {
  const bool gzip = req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos;
  req.headers.erase("Accept-Encoding");
  if (gzip && !loopback) req.headers.emplace("Accept-Encoding", "gzip");
}

}  // namespace

void Listener::CloseSocket() {
  const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
  if (sock != INVALID_SOCKET) {
    ::shutdown(sock, SHUT_RDWR);  // wakes the accept under way
    ::close(sock);
  }
}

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
  for (ServedFileEntry& e : list) {
    files.push_back(std::make_unique<ServedFile>());
    files.back()->entry = std::move(e);
  }
  loopback = IsLoopback(options.bind);
  Routes();
  ApiRoutes();
}

void ViewerServer::Impl::Routes() {
  http.new_task_queue = [] { return new httplib::ThreadPool(kConnectionThreads); };
  http.set_default_headers(SecurityHeaders());
  http.set_payload_max_length(kMaxBodyBytes);
  // httplib writes an answer's head and body apart: without this, Nagle's
  // algorithm holds the body back for the client's delayed ACK, 40 ms each.
  http.set_tcp_nodelay(true);
  http.set_keep_alive_max_count(100);
  // An idle connection holds a thread this long, and so does stopping.
  http.set_keep_alive_timeout(1);
  http.set_read_timeout(10);
  http.set_write_timeout(30);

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
    if (loopback && !LoopbackHost(req.get_header_value("Host"), port)) {
      AnswerError(res, 403, "this server answers requests for this machine's own addresses only");
      return httplib::Server::HandlerResponse::Handled;
    }
    ChooseEncoding(const_cast<httplib::Request&>(req), loopback);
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
      res.set_header("Cache-Control", "no-cache");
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
    f.source = scsjob::FileSource::Open(f.entry.path, &reason);
    if (!f.source) {
      if (reason == "no such file") {
        f.lost = {410, name + " is gone"};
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

// ---------------------------------------------------------- ViewerServer

ViewerServer::ViewerServer(std::vector<ServedFileEntry> files, ServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(files), std::move(options))) {}

ViewerServer::~ViewerServer() {
  Stop();
  // The documents go before the pools: their scans end at once.
  std::lock_guard<std::mutex> lock(impl_->documentsMutex);
  impl_->documents.clear();
}

bool ViewerServer::Bind(std::string* error) {
  const std::string& bind = impl_->options.bind;
  bool ok;
  if (impl_->options.port == 0) {
    impl_->port = impl_->http.bind_to_any_port(bind);
    ok = impl_->port > 0;
  } else {
    impl_->port = impl_->options.port;
    ok = impl_->http.bind_to_port(bind, impl_->port);
  }
  if (!ok) {
    *error = "cannot listen on " + bind + " port " + std::to_string(impl_->options.port) +
             " (in use, or not an address of this machine)";
  }
  return ok;
}

int ViewerServer::port() const { return impl_->port; }

bool ViewerServer::Run() {
  if (impl_->stopping.load()) return true;
  const bool ok = impl_->http.listen_after_bind();
  return ok || impl_->stopping.load();
}

void ViewerServer::Stop() {
  impl_->stopping.store(true);
  {
    std::lock_guard<std::mutex> lock(impl_->documentsMutex);
    for (Impl::DocumentSlot& slot : impl_->documents) slot.doc->Cancel();
  }
  impl_->http.CloseSocket();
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
