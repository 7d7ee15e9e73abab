// A viewer server running in the test's own process, on a free loopback
// port, and what its tests ask it.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "viewer/job/input.h"
#include "viewer/job/session.h"
#include "viewer/render/render.h"
#include "viewer/serve/viewer_server.h"

namespace scstest {

class RunningServer {
 public:
  RunningServer(std::vector<std::string> paths, scsserve::ServerOptions options = {}) {
    std::vector<std::string> problems;
    options.port = 0;
    server_ = std::make_unique<scsserve::ViewerServer>(scsserve::CollectFiles(paths, &problems),
                                                       std::move(options));
    bound_ = server_->Bind(&error_);
    stopped_ = ran_.get_future();
    if (bound_) thread_ = std::thread([this] { ran_.set_value(server_->Run()); });
  }
  ~RunningServer() {
    server_->Stop();
    if (thread_.joinable()) thread_.join();
  }
  bool bound() const { return bound_; }
  const std::string& error() const { return error_; }
  int port() const { return server_->port(); }
  scsserve::ViewerServer& server() { return *server_; }
  // Whether Run returned within the time given (after Stop), and returned true.
  bool RunEnded(int seconds) {
    return stopped_.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready &&
           stopped_.get();
  }

  // A client of its own: httplib's clients are not shared between threads.
  std::unique_ptr<httplib::Client> Client(int timeoutSeconds = 60) const {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
    client->set_read_timeout(timeoutSeconds, 0);
    client->set_connection_timeout(10, 0);
    return client;
  }

 private:
  std::unique_ptr<scsserve::ViewerServer> server_;
  std::string error_;
  bool bound_ = false;
  std::promise<bool> ran_;
  std::future<bool> stopped_;
  std::thread thread_;
};

// A request as the page makes it: while the answer is 202 (the scan has yet
// to reach the page) or 503 with Retry-After, asked again, a bounded number
// of times a short while apart; the last answer.
inline httplib::Result GetAfterScan(httplib::Client& client, const std::string& target,
                                    int tries = 1200) {
  httplib::Result r = client.Get(target);
  for (int k = 1; k < tries && r &&
                  (r->status == 202 || (r->status == 503 && r->has_header("Retry-After")));
       ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    r = client.Get(target);
  }
  return r;
}

// Whether the scan of the file numbered `file` ends, asking for its info a
// bounded number of times a short while apart: an export of the whole file
// is made at once then.
inline bool ScanEnds(httplib::Client& client, int file, int tries = 1200) {
  for (int k = 0; k < tries; ++k) {
    httplib::Result r = client.Get("/api/info?file=" + std::to_string(file));
    if (!r || r->status != 200) return false;
    if (r->body.find("\"complete\":true") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The pages of a file as plain text, through a session of its own scanned
// once: what the server's answers must be.
class ReferencePages {
 public:
  explicit ReferencePages(const std::string& path, int32_t codePage = 37, int32_t country = 1) {
    std::string reason;
    auto source = scsjob::FileSource::Open(path, &reason);
    scsjob::SessionSettings settings;
    settings.reading = {.codePage = codePage, .country = country};
    if (source && session_.Start(source, settings, &reason)) pages_ = session_.Scan();
  }
  int32_t pages() const { return pages_; }
  std::string Text(int32_t n) {
    if (n < 1 || n > pages_) return "no such page";
    std::string text = "no page made";
    session_.ConvertPage(n, [&text](const rdx::Page& page, int32_t) {
      text = scsrender::PageText(page);
      return true;
    });
    return text;
  }

 private:
  scsjob::Session session_;
  int32_t pages_ = 0;
};

// Page n (1-based) of a file as plain text, through a session of its own:
// what the server's answer must be.
inline std::string PageTextOf(const std::string& path, int32_t n, int32_t codePage = 37,
                              int32_t country = 1) {
  std::string reason;
  auto source = scsjob::FileSource::Open(path, &reason);
  if (!source) return "cannot open " + path + ": " + reason;
  scsjob::Session session;
  scsjob::SessionSettings settings;
  settings.reading = {.codePage = codePage, .country = country};
  if (!session.Start(source, settings, &reason)) return reason;
  if (n > session.Scan()) return "no such page";
  std::string text = "no page made";
  session.ConvertPage(n, [&text](const rdx::Page& page, int32_t) {
    text = scsrender::PageText(page);
    return true;
  });
  return text;
}

}  // namespace scstest
