#include "viewer/serve/transport.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace scsserve {

namespace {

using Clock = std::chrono::steady_clock;

// A connection ended after an answer is read from for this long before it
// is closed: closing with bytes unread would reset it, and the client could
// lose the end of the answer.
constexpr auto kLinger = std::chrono::seconds(2);
// Connections refused for their address that linger at once; each holds a
// file descriptor for kLinger at most.
constexpr int kMaxLingeringRefusals = 64;
// Accepting waits this long when the process has no descriptor to spare.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

// Waits until fd is ready for `events`, at most ms milliseconds.
bool WaitFor(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int n = ::poll(&p, 1, ms);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
  }
}

std::string NumericAddress(const sockaddr_storage& addr, socklen_t len, int* port) {
  char host[NI_MAXHOST] = "";
  char service[NI_MAXSERV] = "";
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&addr), len, host, sizeof host, service,
                  sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "";
  *port = std::atoi(service);
  return host;
}

// Where the head ends (the empty line), or npos; lines may end in LF alone.
size_t HeadEnd(const std::string& bytes, size_t from) {
  for (size_t k = bytes.find('\n', from); k != std::string::npos; k = bytes.find('\n', k + 1)) {
    if (k + 1 < bytes.size() && bytes[k + 1] == '\n') return k + 2;
    if (k + 2 < bytes.size() && bytes[k + 1] == '\r' && bytes[k + 2] == '\n') return k + 3;
  }
  return std::string::npos;
}

}  // namespace

struct Transport::Connection {
  int fd = -1;
  std::string address;
  int port = 0;
  std::string bytes;  // read from the socket; httplib has read those before `at`
  size_t at = 0;
  Clock::time_point deadline;
  bool started = false;  // a byte of the head awaited has come
  int served = 0;
  bool keep = false;     // whether the worker left it open for another request
  bool closing = false;  // answered for the last time: read away until the client closes
  bool ofAddress = true;  // counted in perAddress_ (a refused one is not)

  size_t searched = 0;  // bytes before this hold no end of head (less the 2 it may begin with)

  void Compact() {
    bytes.erase(0, at);
    at = 0;
    searched = 0;
  }
  // Each byte is looked at about once however the head comes in pieces.
  bool HeadComplete() {
    const size_t from = std::max(at, searched > 2 ? searched - 2 : size_t(0));
    searched = bytes.size();
    return HeadEnd(bytes, from) != std::string::npos;
  }
};

// ------------------------------------------------------ ConnectionStream

ConnectionStream::ConnectionStream(int fd, std::string* buffered, size_t* at,
                                   const std::string& remoteAddress, int remotePort,
                                   int readSeconds, int writeSeconds)
    : fd_(fd),
      buffered_(buffered),
      at_(at),
      remoteAddress_(remoteAddress),
      remotePort_(remotePort),
      readMs_(readSeconds * 1000),
      writeMs_(writeSeconds * 1000) {}

bool ConnectionStream::is_readable() const {
  return *at_ < buffered_->size() || WaitFor(fd_, POLLIN, readMs_);
}

bool ConnectionStream::is_writable() const { return WaitFor(fd_, POLLOUT, writeMs_); }

ssize_t ConnectionStream::read(char* ptr, size_t size) {
  if (*at_ < buffered_->size()) {
    const size_t n = std::min(size, buffered_->size() - *at_);
    std::memcpy(ptr, buffered_->data() + *at_, n);
    *at_ += n;
    return static_cast<ssize_t>(n);
  }
  for (;;) {
    if (!WaitFor(fd_, POLLIN, readMs_)) return -1;
    const ssize_t n = ::recv(fd_, ptr, size, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    return n;
  }
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::send(fd_, ptr + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(fd_, POLLOUT, writeMs_))
      continue;
    return done > 0 ? static_cast<ssize_t>(done) : -1;
  }
  return static_cast<ssize_t>(done);
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  ip = remoteAddress_;
  port = remotePort_;
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  port = 0;
  ip.clear();
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    ip = NumericAddress(addr, len, &port);
}

// ------------------------------------------------------------- Transport

Transport::Transport(ConnectionLimits limits, ServeOne serve, Refusal refuse)
    : limits_(limits), serve_(std::move(serve)), refuse_(std::move(refuse)) {
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

Transport::~Transport() {
  for (Owned& c : waiting_) ::close(c->fd);
  if (wake_ >= 0) ::close(wake_);
}

void Transport::Stop() {
  stopping_.store(true);
  Wake();
}

void Transport::Wake() {
  const uint64_t one = 1;
  if (::write(wake_, &one, sizeof one) < 0) {
    // The counter is already non-zero: the loop wakes anyway.
  }
}

void Transport::Dispatch(Owned c) {
  ++busy_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_.push_back(std::move(c));
  }
  ready_.notify_one();
}

void Transport::Close(Owned c) {
  ::shutdown(c->fd, SHUT_RDWR);
  ::close(c->fd);
  if (!c->ofAddress) {
    --refusing_;
    return;
  }
  --open_;
  for (auto it = perAddress_.begin(); it != perAddress_.end(); ++it) {
    if (it->first == c->address) {
      if (--it->second == 0) perAddress_.erase(it);
      break;
    }
  }
}

void Transport::Linger(Owned c) {
  ::shutdown(c->fd, SHUT_WR);
  c->closing = true;
  c->bytes.clear();
  c->at = 0;
  c->searched = 0;
  c->deadline = Clock::now() + kLinger;
  lingering_.push_back(std::move(c));  // into waiting_ where no loop goes over it
}

// The answer goes out if the socket takes it at once (it is small); what
// the client sent is read away first, so that closing does not reset the
// connection before the client reads the answer.
void Transport::Refuse(int fd, int status, const std::string& message) {
  char sink[4096];
  while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
  }
  const std::string answer = refuse_(status, message);
  if (::send(fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
    // Gone already: nothing to tell.
  }
  ::shutdown(fd, SHUT_WR);
  while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
  }
}

void Transport::Accept(int listener) {
  for (;;) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    const int fd =
        accept4(listener, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        acceptPause_ = Clock::now() + kAcceptPause;
      return;  // EAGAIN, or a connection gone before it was taken
    }
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->address = NumericAddress(addr, len, &c->port);
    c->deadline = Clock::now() + std::chrono::seconds(limits_.headSeconds);
    const int yes = 1;
    // httplib writes an answer's head and body apart: without this, Nagle's
    // algorithm holds the body back for the client's delayed ACK, 40 ms each.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);

    auto mine = std::find_if(perAddress_.begin(), perAddress_.end(),
                             [&](const auto& e) { return e.first == c->address; });
    const int fromThere = mine == perAddress_.end() ? 0 : mine->second;
    if (open_ >= limits_.connections) {
      Refuse(fd, 503, "the server holds as many connections as it takes; try again");
      ::close(fd);
      continue;
    }
    if (fromThere >= limits_.perAddress) {
      Refuse(fd, 503, "too many connections from " + c->address + "; try again");
      // Lingering keeps the answer from being reset, but the refused are
      // counted apart: an address over its limit cannot fill the places
      // of all the others, and past a few the rest are closed at once.
      if (refusing_ >= kMaxLingeringRefusals) {
        ::close(fd);
        continue;
      }
      c->ofAddress = false;
      ++refusing_;
      Linger(std::move(c));
      continue;
    }
    if (mine == perAddress_.end()) perAddress_.emplace_back(c->address, 1);
    else ++mine->second;
    ++open_;
    waiting_.push_back(std::move(c));
  }
}

void Transport::Work() {
  for (;;) {
    Owned c;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [&] { return quit_ || !queued_.empty(); });
      if (queued_.empty()) return;
      c = std::move(queued_.front());
      queued_.pop_front();
    }
    ConnectionStream stream(c->fd, &c->bytes, &c->at, c->address, c->port, limits_.readSeconds,
                            limits_.writeSeconds);
    bool keep = true;
    // Requests sent one after the other without waiting are answered in turn.
    do {
      ++c->served;
      const bool last = stopping_.load() || c->served >= limits_.requestsPerConnection;
      keep = serve_(stream, last) && !last;
      c->Compact();
    } while (keep && c->HeadComplete() && !stopping_.load());
    c->keep = keep;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      returned_.push_back(std::move(c));
    }
    Wake();
  }
}

bool Transport::Run(int listener) {
  if (wake_ < 0) return false;
  const int flags = fcntl(listener, F_GETFL);
  if (flags < 0 || fcntl(listener, F_SETFL, flags | O_NONBLOCK) < 0) return false;
  for (int k = 0; k < limits_.threads; ++k) workers_.emplace_back([this] { Work(); });

  bool ok = true;
  std::vector<pollfd> fds;
  std::vector<Owned> back;
  char chunk[4096];
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (Owned& c : returned_) back.push_back(std::move(c));
      returned_.clear();
    }
    Clock::time_point now = Clock::now();
    for (Owned& c : back) {
      --busy_;
      if (stopping_.load()) {
        Close(std::move(c));
        continue;
      }
      if (!c->keep) {
        Linger(std::move(c));
        continue;
      }
      // Idle until the next request begins; then the head has its own time.
      c->started = !c->bytes.empty();
      c->deadline =
          now + std::chrono::seconds(c->started ? limits_.headSeconds : limits_.idleSeconds);
      if (c->HeadComplete()) Dispatch(std::move(c));
      else waiting_.push_back(std::move(c));
    }
    back.clear();

    if (stopping_.load()) {
      for (Owned& c : waiting_) Close(std::move(c));
      for (Owned& c : lingering_) Close(std::move(c));
      waiting_.clear();
      lingering_.clear();
      if (busy_ == 0) break;
    }

    for (Owned& c : lingering_) waiting_.push_back(std::move(c));
    lingering_.clear();

    // Heads not complete in time get 408; idle connections just close.
    int timeoutMs = -1;
    for (Owned& c : waiting_) {
      if (c->deadline <= now) {
        if (c->started && !c->closing) {
          Refuse(c->fd, 408, "the request's head took too long");
          Linger(std::move(c));
        } else {
          Close(std::move(c));
        }
        continue;
      }
      const auto ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(c->deadline - now).count() + 1;
      if (timeoutMs < 0 || ms < timeoutMs) timeoutMs = static_cast<int>(ms);
    }
    std::erase_if(waiting_, [](const Owned& c) { return !c; });
    if (!lingering_.empty()) {
      const int lingerMs = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(kLinger).count());
      timeoutMs = timeoutMs < 0 ? lingerMs : std::min(timeoutMs, lingerMs);
    }

    fds.clear();
    fds.push_back({wake_, POLLIN, 0});
    if (!stopping_.load()) {
      if (now >= acceptPause_) {
        fds.push_back({listener, POLLIN, 0});
      } else {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(acceptPause_ - now).count() + 1;
        if (timeoutMs < 0 || ms < timeoutMs) timeoutMs = static_cast<int>(ms);
      }
    }
    const size_t first = fds.size();
    for (const Owned& c : waiting_) fds.push_back({c->fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), timeoutMs) < 0) {
      if (errno == EINTR) continue;
      ok = false;
      Stop();
      continue;
    }
    if (fds[0].revents != 0) {
      uint64_t count;
      if (::read(wake_, &count, sizeof count) < 0) {
        // Nothing to read: another wake took it.
      }
    }
    if (first == 2 && fds[1].fd == listener && fds[1].revents != 0) {
      if ((fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        ok = false;
        Stop();
      } else {
        Accept(listener);
      }
    }

    now = Clock::now();
    for (size_t k = 0; k + first < fds.size(); ++k) {
      if (fds[k + first].revents == 0) continue;
      Owned& c = waiting_[k];
      if (c->closing) {
        ssize_t n;
        while ((n = ::recv(c->fd, chunk, sizeof chunk, MSG_DONTWAIT)) > 0) {
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
          Close(std::move(c));
        continue;
      }
      bool gone = false;
      for (;;) {
        const size_t room = kMaxHeadBytes + 1 - std::min(kMaxHeadBytes + 1, c->bytes.size());
        if (room == 0) break;
        const ssize_t n = ::recv(c->fd, chunk, std::min(room, sizeof chunk), MSG_DONTWAIT);
        if (n > 0) {
          if (!c->started) {
            c->started = true;
            c->deadline = now + std::chrono::seconds(limits_.headSeconds);
          }
          c->bytes.append(chunk, static_cast<size_t>(n));
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        gone = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
      }
      if (c->HeadComplete()) {
        Dispatch(std::move(c));
      } else if (c->bytes.size() > kMaxHeadBytes) {
        Refuse(c->fd, 431,
               "the request's head is larger than " + std::to_string(kMaxHeadBytes) + " bytes");
        Linger(std::move(c));
      } else if (gone) {
        Close(std::move(c));
      }
    }
    std::erase_if(waiting_, [](const Owned& c) { return !c; });
    for (Owned& c : lingering_) waiting_.push_back(std::move(c));
    lingering_.clear();
  }

  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  ready_.notify_all();
  for (std::thread& t : workers_) t.join();
  workers_.clear();
  return ok;
}

}  // namespace scsserve
