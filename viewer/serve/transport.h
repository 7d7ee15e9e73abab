// The server's connections: accepted on a listening socket, each waits in
// one poll loop until its request head is complete, and only then takes a
// thread to be answered. A client that connects and sends nothing, trickles
// its head or keeps an idle connection open costs a file descriptor, never a
// thread; each is bounded in time, and the connections of one address in
// number. What a request means is the caller's (ServeOne).
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "viewer/serve/limits.h"

namespace scsserve {

// One connection's bytes for httplib: the head the poll loop read first,
// then the socket, each wait bounded by the read or write timeout.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(int fd, std::string* buffered, size_t* at, const std::string& remoteAddress,
                   int remotePort, int readSeconds, int writeSeconds);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return fd_; }

 private:
  int fd_;
  std::string* buffered_;
  size_t* at_;
  const std::string& remoteAddress_;
  int remotePort_;
  int readMs_, writeMs_;
};

class Transport {
 public:
  // Answers the one request whose head `stream` holds; closeAfter asks it
  // to say the connection ends. True when the connection may carry another.
  using ServeOne = std::function<bool(httplib::Stream& stream, bool closeAfter)>;
  // The whole answer (status line, headers, body) for a connection turned
  // away before httplib sees it: 503 too many connections, 408 head too
  // slow, 431 head too large.
  using Refusal = std::function<std::string(int status, const std::string& message)>;

  Transport(ConnectionLimits limits, ServeOne serve, Refusal refuse);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Serves the connections of `listener` (listening, made non-blocking
  // here) until Stop; the requests under way end first. False when the
  // listener failed.
  bool Run(int listener);
  // From any thread, before or during Run.
  void Stop();

 private:
  struct Connection;
  using Owned = std::unique_ptr<Connection>;

  void Work();
  void Wake();
  void Dispatch(Owned c);
  void Close(Owned c);
  // Closed once the client has read the answer and closed its side.
  void Linger(Owned c);
  void Accept(int listener);
  void Refuse(int fd, int status, const std::string& message);

  ConnectionLimits limits_;
  ServeOne serve_;
  Refusal refuse_;
  int wake_ = -1;  // an eventfd: Stop, and connections coming back
  std::atomic<bool> stopping_{false};

  // Owned by the poll loop's thread.
  std::vector<Owned> waiting_;
  std::vector<Owned> lingering_;  // ended, joining waiting_
  std::vector<std::pair<std::string, int>> perAddress_;  // open connections by address
  int open_ = 0;
  int refusing_ = 0;  // refused for their address, lingering
  int busy_ = 0;  // with a worker
  std::chrono::steady_clock::time_point acceptPause_;

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Owned> queued_;    // heads complete, for the workers
  std::deque<Owned> returned_;  // back from the workers, to wait or to close
  bool quit_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace scsserve
