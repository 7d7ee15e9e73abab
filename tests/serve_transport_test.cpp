// The server's HTTP layer against clients that misbehave, through raw
// sockets on loopback addresses: many-part Range headers, connections that
// send nothing, trickle their head or idle, too many connections from one
// address, Host names the server was not given, requests pages of other
// sites make, a port already in use. Every socket read has a timeout that
// only keeps a broken server from hanging the test; every loop is bounded.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/serve_support.h"

// fontconfig leaks a little of the configuration it parses on first use
// (inside FcInitLoadConfigAndFonts); not ours to fix, so LeakSanitizer
// builds do not count it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using scstest::RunningServer;

const std::string kReport = std::string(SAMPLES_DIR) + "/report.scs";
// Only keeps a test from hanging on a server that never answers.
constexpr int kGuardSeconds = 30;
// An answer larger than this is wrong for every request made here.
constexpr size_t kMaxAnswerBytes = 8u << 20;

scsserve::ServerOptions Options() {
  scsserve::ServerOptions o;
  o.jobs = 2;
  o.creator = "scsview test";
  return o;
}

// A connected socket from `from` (a loopback address) to the server.
class Socket {
 public:
  Socket(int port, const char* to = "127.0.0.1", const char* from = nullptr) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval guard{kGuardSeconds, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &guard, sizeof guard);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (from != nullptr) {
      inet_pton(AF_INET, from, &addr.sin_addr);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    }
    addr.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, to, &addr.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  bool Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // Whether the server has sent something or closed, without waiting.
  bool HeardFrom() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }
  // What the server sends until it closes (or the guard's timeout).
  std::string ReadToEnd() {
    std::string got;
    got.swap(pending_);
    while (got.size() <= kMaxAnswerBytes && Receive(&got)) {
    }
    return got;
  }
  // One answer with a Content-Length: its head and body; what follows it
  // is kept for the next.
  std::string ReadAnswer() {
    for (;;) {
      const size_t end = pending_.find("\r\n\r\n");
      if (end != std::string::npos) {
        const size_t at = pending_.find("Content-Length: ");
        const size_t size = at < end ? end + 4 + std::stoul(pending_.substr(at + 16)) : end + 4;
        if (pending_.size() >= size) {
          std::string answer = pending_.substr(0, size);
          pending_.erase(0, size);
          return answer;
        }
      }
      if (pending_.size() > kMaxAnswerBytes || !Receive(&pending_))
        return std::exchange(pending_, "");
    }
  }

 private:
  bool Receive(std::string* into) {
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    into->append(chunk, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  std::string pending_;
};

struct Answer {
  int status = 0;  // 0: none came
  std::map<std::string, std::string> headers;
  std::string body;
  size_t bytes = 0;  // all that came
  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

Answer Parse(const std::string& raw) {
  Answer a;
  a.bytes = raw.size();
  const size_t end = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return a;
  a.status = std::atoi(raw.c_str() + 9);
  size_t line = raw.find("\r\n") + 2;
  while (line < end) {
    const size_t next = raw.find("\r\n", line);
    const size_t colon = raw.find(": ", line);
    if (colon != std::string::npos && colon < next)
      a.headers[raw.substr(line, colon - line)] = raw.substr(colon + 2, next - colon - 2);
    line = next + 2;
  }
  a.body = raw.substr(end + 4);
  return a;
}

std::string Request(const std::string& target, int port, const std::string& extra = "",
                    const std::string& host = "") {
  return "GET " + target +
         " HTTP/1.1\r\nHost: " + (host.empty() ? "127.0.0.1:" + std::to_string(port) : host) +
         "\r\n" + extra + "Connection: close\r\n\r\n";
}

// One request on a connection of its own, answered to its end.
Answer Ask(int port, const std::string& request, const char* to = "127.0.0.1",
           const char* from = nullptr) {
  Socket s(port, to, from);
  if (!s.connected() || !s.Send(request)) return {};
  return Parse(s.ReadToEnd());
}

bool IsJsonError(const Answer& a) {
  return a.Header("Content-Type") == "application/json" && a.body.rfind("{\"error\":\"", 0) == 0;
}

// ---- Range: a header of many parts costs no more than an answer without.

struct RangeCase {
  const char* name;
  std::string range;
  int status;  // 200: the whole answer; 416: a short error
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class ServeRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ServeRange, TheWholeAnswerComesAsWithoutTheHeader) {
  RunningServer server({kReport}, Options());
  ASSERT_TRUE(server.bound()) << server.error();
  const std::string target = "/api/page?file=0&n=1&format=svg";
  const Answer plain = Ask(server.port(), Request(target, server.port()));
  ASSERT_EQ(plain.status, 200);
  const Answer ranged =
      Ask(server.port(), Request(target, server.port(), "Range: " + GetParam().range + "\r\n"));
  EXPECT_LE(ranged.bytes, plain.bytes + 64);
  ASSERT_EQ(ranged.status, GetParam().status) << ranged.body;
  if (ranged.status == 416) {
    EXPECT_TRUE(IsJsonError(ranged)) << ranged.body;
    return;
  }
  EXPECT_EQ(ranged.Header("Content-Range"), "");
  EXPECT_EQ(ranged.Header("Content-Type"), plain.Header("Content-Type"));
  EXPECT_EQ(ranged.body, plain.body);
}

std::string ManyRanges(int count) {
  std::string r = "bytes=0-";
  for (int k = 1; k < count; ++k) r += ",0-";
  return r;
}

INSTANTIATE_TEST_SUITE_P(Cases, ServeRange,
                         ::testing::Values(RangeCase{"TwoThousandWholeBodies", ManyRanges(2000),
                                                     200},
                                           RangeCase{"OnePart", "bytes=0-99", 200},
                                           RangeCase{"TwoParts", "bytes=0-9,20-29", 200},
                                           RangeCase{"PastTheEnd", "bytes=99999999-", 200},
                                           RangeCase{"FromTheEnd", "bytes=-10", 200},
                                           RangeCase{"NotARange", "bytes=ten", 416}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Slow and idle clients hold no thread.

// 64 connections that sent nothing or half a head, all still open, and a
// 65th client is answered.
TEST(ServeSlowClients, SixtyFourHalfOpenConnectionsLeaveRoomForAnother) {
  scsserve::ServerOptions options = Options();
  options.connections.headSeconds = 600;  // they stay open for as long as the test runs
  options.connections.perAddress = 100;   // all come from 127.0.0.1
  options.connections.threads = 2;        // far fewer threads than connections waiting
  RunningServer server({kReport}, options);
  ASSERT_TRUE(server.bound()) << server.error();
  std::vector<std::unique_ptr<Socket>> slow;
  for (int k = 0; k < 64; ++k) {
    slow.push_back(std::make_unique<Socket>(server.port()));
    ASSERT_TRUE(slow.back()->connected()) << k;
    if (k % 2 == 1) {
      ASSERT_TRUE(slow.back()->Send("GET /api/files HTTP/1.1\r\nHost: 127.0.0.1"));
    }
  }
  const Answer a = Ask(server.port(), Request("/api/files", server.port()));
  EXPECT_EQ(a.status, 200);
  EXPECT_NE(a.body.find("report.scs"), std::string::npos) << a.body;
  for (int k = 0; k < 64; ++k) EXPECT_FALSE(slow[k]->HeardFrom()) << "slow connection " << k;
}

// Idle keep-alive connections are not answered by anything until they ask
// again: with two threads, four of them do not keep a fifth client waiting.
TEST(ServeSlowClients, IdleKeepAliveConnectionsHoldNoThread) {
  scsserve::ServerOptions options = Options();
  options.connections.threads = 2;
  options.connections.idleSeconds = 600;
  RunningServer server({kReport}, options);
  ASSERT_TRUE(server.bound()) << server.error();
  const std::string keepAlive =
      "GET /api/files HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n";
  std::vector<std::unique_ptr<Socket>> idle;
  for (int k = 0; k < 4; ++k) {
    idle.push_back(std::make_unique<Socket>(server.port()));
    ASSERT_TRUE(idle.back()->Send(keepAlive));
    const Answer a = Parse(idle.back()->ReadAnswer());
    ASSERT_EQ(a.status, 200) << k;
    EXPECT_NE(a.Header("Connection"), "close");
  }
  EXPECT_EQ(Ask(server.port(), Request("/api/files", server.port())).status, 200);
  // And an idle one is answered again when it asks.
  ASSERT_TRUE(idle[0]->Send(keepAlive));
  EXPECT_EQ(Parse(idle[0]->ReadAnswer()).status, 200);
}

// A head trickled a line at a time is cut off with 408; an idle connection
// is closed without a word.
TEST(ServeSlowClients, ATrickledHeadIsCutOffAndAnIdleConnectionClosed) {
  scsserve::ServerOptions options = Options();
  options.connections.headSeconds = 1;
  options.connections.idleSeconds = 1;
  RunningServer server({kReport}, options);
  ASSERT_TRUE(server.bound()) << server.error();

  Socket trickle(server.port());
  ASSERT_TRUE(trickle.Send("GET /api/files HTTP/1.1\r\n"));
  constexpr int kLines = 300;  // 30 s at most
  int sent = 0;
  while (sent < kLines && !trickle.HeardFrom() &&
         trickle.Send("X-Line-" + std::to_string(sent) + ": a\r\n")) {
    ++sent;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_LT(sent, kLines) << "the head was never cut off";
  const Answer cut = Parse(trickle.ReadToEnd());
  EXPECT_EQ(cut.status, 408);
  EXPECT_TRUE(IsJsonError(cut)) << cut.body;

  Socket idle(server.port());
  ASSERT_TRUE(idle.Send(
      "GET /api/files HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n"));
  EXPECT_EQ(Parse(idle.ReadAnswer()).status, 200);
  EXPECT_EQ(idle.ReadToEnd(), "") << "closed, with nothing more said";
}

TEST(ServeSlowClients, AHeadTooLargeIs431) {
  RunningServer server({kReport}, Options());
  ASSERT_TRUE(server.bound()) << server.error();
  std::string head = "GET /api/files HTTP/1.1\r\n";
  for (int k = 0; head.size() <= scsserve::kMaxHeadBytes; ++k)
    head += "X-Pad-" + std::to_string(k) + ": " + std::string(100, 'a') + "\r\n";
  Socket s(server.port());
  ASSERT_TRUE(s.Send(head));
  const Answer a = Parse(s.ReadToEnd());
  EXPECT_EQ(a.status, 431);
  EXPECT_TRUE(IsJsonError(a)) << a.body;
}

// Requests sent one after another without waiting are answered in turn; a
// request with a body (never read) ends its connection.
TEST(ServeConnections, RequestsSentTogetherAreAnsweredInTurn) {
  RunningServer server({kReport}, Options());
  ASSERT_TRUE(server.bound()) << server.error();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  Socket s(server.port());
  ASSERT_TRUE(s.Send("GET /api/info?file=0 HTTP/1.1\r\n" + host + "\r\n" +
                     "GET /api/nothing HTTP/1.1\r\n" + host + "\r\n" +
                     "GET /api/files HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\nhello" +
                     "GET /api/files HTTP/1.1\r\n" + host + "\r\n"));
  const Answer info = Parse(s.ReadAnswer());
  EXPECT_EQ(info.status, 200);
  EXPECT_NE(info.body.find("\"name\":\"report.scs\""), std::string::npos) << info.body;
  EXPECT_EQ(Parse(s.ReadAnswer()).status, 404);
  const Answer withBody = Parse(s.ReadAnswer());
  EXPECT_EQ(withBody.status, 200);
  EXPECT_EQ(withBody.Header("Connection"), "close");
  EXPECT_EQ(s.ReadToEnd(), "") << "what followed the body is not taken for a request";
}

// A head that comes a byte at a time is answered once its end comes, its
// lines ending in CR LF or (answered 400, not left waiting) in LF alone.
TEST(ServeConnections, AHeadSentAByteAtATimeIsAnswered) {
  RunningServer server({kReport}, Options());
  ASSERT_TRUE(server.bound()) << server.error();
  for (const auto& [eol, status] : {std::pair<std::string, int>{"\r\n", 200}, {"\n", 400}}) {
    const std::string head = "GET /api/files HTTP/1.1" + eol + "Host: 127.0.0.1:" +
                             std::to_string(server.port()) + eol + "X-A: b" + eol + eol;
    Socket s(server.port());
    const int yes = 1;
    setsockopt(s.fd(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    for (char c : head) {
      ASSERT_TRUE(s.Send(std::string(1, c)));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const Answer a = Parse(s.ReadAnswer());
    EXPECT_EQ(a.status, status) << (eol.size() == 2 ? "CR LF" : "LF");
  }
}

// After a request line that makes no sense, where the next request begins
// is unknown: the connection ends.
TEST(ServeConnections, ARequestThatDoesNotParseEndsItsConnection) {
  RunningServer server({kReport}, Options());
  ASSERT_TRUE(server.bound()) << server.error();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  Socket s(server.port());
  ASSERT_TRUE(s.Send("NOT A REQUEST AT ALL\r\n" + host + "\r\nGET /api/files HTTP/1.1\r\n" +
                     host + "\r\n"));
  const Answer bad = Parse(s.ReadAnswer());
  EXPECT_EQ(bad.status, 400);
  EXPECT_TRUE(IsJsonError(bad)) << bad.body;
  EXPECT_EQ(s.ReadToEnd(), "");
}

// ---- Connections per address.

TEST(ServeConnections, OneAddressHoldsNoMoreThanItsShare) {
  scsserve::ServerOptions options = Options();
  options.connections.perAddress = 4;
  options.connections.headSeconds = 600;
  RunningServer server({kReport}, options);
  ASSERT_TRUE(server.bound()) << server.error();
  std::vector<std::unique_ptr<Socket>> held;
  for (int k = 0; k < 4; ++k) {
    held.push_back(std::make_unique<Socket>(server.port()));
    ASSERT_TRUE(held.back()->connected());
  }
  const Answer refused = Ask(server.port(), Request("/api/files", server.port()));
  EXPECT_EQ(refused.status, 503);
  EXPECT_TRUE(IsJsonError(refused)) << refused.body;
  EXPECT_NE(refused.body.find("too many connections from 127.0.0.1"), std::string::npos)
      << refused.body;
  EXPECT_EQ(refused.Header("Connection"), "close");

  EXPECT_EQ(
      Ask(server.port(), Request("/api/files", server.port()), "127.0.0.1", "127.0.0.3").status,
      200)
      << "another address is answered";
  for (int k = 0; k < 4; ++k) EXPECT_FALSE(held[k]->HeardFrom()) << k;

  // A connection closed gives its place back (once the server has seen it
  // close: a few tries).
  held.pop_back();
  int status = 0;
  for (int tries = 0; tries < 100 && status != 200; ++tries) {
    status = Ask(server.port(), Request("/api/files", server.port())).status;
    if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(status, 200);
}

// Past the limit of all connections, every address is turned away until
// one closes.
TEST(ServeConnections, AllAddressesTogetherHoldNoMoreThanTheLimit) {
  scsserve::ServerOptions options = Options();
  options.connections.connections = 3;
  options.connections.headSeconds = 600;
  RunningServer server({kReport}, options);
  ASSERT_TRUE(server.bound()) << server.error();
  const char* const from[] = {"127.0.0.4", "127.0.0.5", "127.0.0.6"};
  std::vector<std::unique_ptr<Socket>> held;
  for (const char* address : from) {
    held.push_back(std::make_unique<Socket>(server.port(), "127.0.0.1", address));
    ASSERT_TRUE(held.back()->connected()) << address;
  }
  const Answer refused =
      Ask(server.port(), Request("/api/files", server.port()), "127.0.0.1", "127.0.0.7");
  EXPECT_EQ(refused.status, 503);
  EXPECT_NE(refused.body.find("as many connections as it takes"), std::string::npos)
      << refused.body;
  held.clear();
  int status = 0;
  for (int tries = 0; tries < 100 && status != 200; ++tries) {
    status = Ask(server.port(), Request("/api/files", server.port()), "127.0.0.1", "127.0.0.7")
                 .status;
    if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(status, 200);
}

// Connections refused for their address, while they close, take none of
// the places of all connections: another address is still answered.
TEST(ServeConnections, RefusalsOfOneAddressLeaveTheOthersTheirPlaces) {
  scsserve::ServerOptions options = Options();
  options.connections.connections = 3;
  options.connections.perAddress = 1;
  options.connections.headSeconds = 600;
  RunningServer server({kReport}, options);
  ASSERT_TRUE(server.bound()) << server.error();
  Socket held(server.port(), "127.0.0.1", "127.0.0.4");
  ASSERT_TRUE(held.connected());
  // Refused one after another and held open on the client's side, so that
  // the server still lingers over each of them.
  std::vector<std::unique_ptr<Socket>> refused;
  for (int k = 0; k < 8; ++k) {
    refused.push_back(std::make_unique<Socket>(server.port(), "127.0.0.1", "127.0.0.4"));
    ASSERT_TRUE(refused.back()->connected()) << k;
  }
  const Answer again =
      Ask(server.port(), Request("/api/files", server.port()), "127.0.0.1", "127.0.0.4");
  EXPECT_EQ(again.status, 503);
  EXPECT_NE(again.body.find("too many connections from 127.0.0.4"), std::string::npos)
      << again.body;
  EXPECT_EQ(Ask(server.port(), Request("/api/files", server.port()), "127.0.0.1", "127.0.0.5")
                .status,
            200);
}

// ---- Host, with --bind to an address other than 127.0.0.1.

struct HostCase {
  const char* name;
  std::string host;  // {port}: the server's
  int status;
};
void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

class ServeHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(ServeHost, OnlyTheBoundAddressAndTheNamesGivenAreAnswered) {
  scsserve::ServerOptions options = Options();
  options.bind = "127.0.0.2";
  options.hosts = {"viewer.test", "Scs.Example"};
  RunningServer server({kReport}, options);
  ASSERT_TRUE(server.bound()) << server.error();
  std::string host = GetParam().host;
  if (const size_t at = host.find("{port}"); at != std::string::npos)
    host.replace(at, 6, std::to_string(server.port()));
  const std::string request =
      host.empty() ? "GET /api/files HTTP/1.0\r\n\r\n" : Request("/api/files", 0, "", host);
  const Answer a = Ask(server.port(), request, "127.0.0.2");
  EXPECT_EQ(a.status, GetParam().status) << host << ": " << a.body;
  if (a.status == 403) {
    EXPECT_TRUE(IsJsonError(a)) << a.body;
  } else if (a.status == 200) {
    EXPECT_NE(a.body.find("report.scs"), std::string::npos) << a.body;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServeHost,
    ::testing::Values(HostCase{"BoundAddressWithPort", "127.0.0.2:{port}", 200},
                      HostCase{"BoundAddressWithoutPort", "127.0.0.2", 200},
                      HostCase{"NameGiven", "viewer.test:{port}", 200},
                      HostCase{"NameGivenInOtherCase", "VIEWER.test:{port}", 200},
                      HostCase{"SecondNameGiven", "scs.example", 200},
                      HostCase{"NoHostFromAnHttp10Client", "", 200},
                      HostCase{"ForeignName", "evil.example:{port}", 403},
                      HostCase{"NameGivenAsAPrefix", "viewer.test.evil.example:{port}", 403},
                      HostCase{"LocalhostIsNotThisAddress", "localhost:{port}", 403},
                      HostCase{"AnotherLoopbackAddress", "127.0.0.1:{port}", 403},
                      HostCase{"AnotherPort", "127.0.0.2:1", 403},
                      HostCase{"NoName", ":{port}", 403}),
    [](const auto& info) { return std::string(info.param.name); });

// Compressed answers say that they vary with Accept-Encoding; only gzip is
// offered.
TEST(ServeCompression, GzipAnswersSayTheyVary) {
  scsserve::ServerOptions options = Options();
  options.bind = "127.0.0.2";
  options.compress = true;
  RunningServer server({kReport}, options);
  ASSERT_TRUE(server.bound()) << server.error();
  const std::string host = "127.0.0.2:" + std::to_string(server.port());
  const std::string target = "/api/page?file=0&n=1&format=text";
  const Answer gzip =
      Ask(server.port(), Request(target, 0, "Accept-Encoding: br, gzip\r\n", host), "127.0.0.2");
  EXPECT_EQ(gzip.status, 200);
  EXPECT_EQ(gzip.Header("Content-Encoding"), "gzip");
  EXPECT_EQ(gzip.Header("Vary"), "Accept-Encoding");
  const Answer plain = Ask(server.port(), Request(target, 0, "", host), "127.0.0.2");
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.Header("Content-Encoding"), "");
  EXPECT_EQ(plain.Header("Vary"), "Accept-Encoding");
  EXPECT_EQ(plain.body, scstest::PageTextOf(kReport, 1));
  EXPECT_LT(gzip.body.size(), plain.body.size());
}

// ---- Requests pages of other sites make.

struct SiteCase {
  const char* name;
  std::string target;
  std::string headers;  // {origin}: this server's own
  int status;
};
void PrintTo(const SiteCase& c, std::ostream* os) { *os << c.name; }

class ServeCrossSite : public ::testing::TestWithParam<SiteCase> {};

TEST_P(ServeCrossSite, OnlyThisServersOwnPagesMakeItWork) {
  RunningServer server({kReport}, Options());
  ASSERT_TRUE(server.bound()) << server.error();
  std::string headers = GetParam().headers;
  if (const size_t at = headers.find("{origin}"); at != std::string::npos)
    headers.replace(at, 8, "http://127.0.0.1:" + std::to_string(server.port()));
  const Answer a = Ask(server.port(), Request(GetParam().target, server.port(), headers));
  EXPECT_EQ(a.status, GetParam().status) << a.body;
  if (GetParam().status == 403) {
    EXPECT_TRUE(IsJsonError(a)) << a.body;
    EXPECT_EQ(server.server().stats().documents, 0u) << "no file was opened for it";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServeCrossSite,
    ::testing::Values(
        SiteCase{"CrossSiteExport", "/api/export?file=0&format=text",
                 "Sec-Fetch-Site: cross-site\r\n", 403},
        SiteCase{"SameSiteExport", "/api/export?file=0&format=text",
                 "Sec-Fetch-Site: same-site\r\n", 403},
        SiteCase{"CrossSiteScan", "/api/info?file=0", "Sec-Fetch-Site: cross-site\r\n", 403},
        SiteCase{"ForeignOrigin", "/api/info?file=0", "Origin: http://evil.example\r\n", 403},
        SiteCase{"OriginOnAnotherPort", "/api/info?file=0", "Origin: http://127.0.0.1:1\r\n", 403},
        SiteCase{"NullOrigin", "/api/info?file=0", "Origin: null\r\n", 403},
        SiteCase{"CrossSiteScript", "/viewer.js", "Sec-Fetch-Site: cross-site\r\n", 403},
        SiteCase{"SameOriginExport", "/api/export?file=0&format=text",
                 "Sec-Fetch-Site: same-origin\r\n", 200},
        SiteCase{"TypedAddress", "/api/info?file=0", "Sec-Fetch-Site: none\r\n", 200},
        SiteCase{"OwnOrigin", "/api/info?file=0",
                 "Origin: {origin}\r\nSec-Fetch-Site: same-origin\r\n", 200},
        SiteCase{"NotABrowser", "/api/export?file=0&format=text", "", 200},
        SiteCase{"ALinkToTheViewer", "/", "Sec-Fetch-Site: cross-site\r\n", 200}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A port in use.

struct Exit {
  int code = -1;  // -1: it did not end, and was killed
  std::string err;
};

// scsview with these arguments, ended by a kill if it runs past the guard.
Exit RunScsview(const std::vector<std::string>& args) {
  int err[2];
  if (pipe(err) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], 2);
    close(err[0]);
    std::vector<char*> argv{const_cast<char*>(SCSVIEW_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(SCSVIEW_PATH, argv.data());
    _exit(127);
  }
  close(err[1]);
  Exit e;
  int status = 0;
  bool ended = false;
  for (int k = 0; k < kGuardSeconds * 20 && !ended; ++k) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  } else if (WIFEXITED(status)) {
    e.code = WEXITSTATUS(status);
  }
  char chunk[4096];
  ssize_t n;
  while ((n = read(err[0], chunk, sizeof chunk)) > 0) e.err.append(chunk, static_cast<size_t>(n));
  close(err[0]);
  return e;
}

TEST(ServePort, ASecondServerOnAPortInUseFails) {
  RunningServer first({kReport}, Options());
  ASSERT_TRUE(first.bound()) << first.error();
  const std::string port = std::to_string(first.port());

  scsserve::ServerOptions options = Options();
  options.port = first.port();
  std::vector<std::string> problems;
  scsserve::ViewerServer second(scsserve::CollectFiles({kReport}, &problems), options);
  std::string error;
  EXPECT_FALSE(second.Bind(&error));
  EXPECT_EQ(error, "port " + port + " is in use");

  const Exit e = RunScsview({"serve", kReport, "--port", port});
  EXPECT_EQ(e.code, 2) << e.err;
  EXPECT_NE(e.err.find("port " + port + " is in use"), std::string::npos) << e.err;

  // The first one still answers every request.
  for (int k = 0; k < 8; ++k)
    EXPECT_EQ(Ask(first.port(), Request("/api/files", first.port())).status, 200) << k;
}

// An address not of this machine (a documentation address) is said so.
TEST(ServePort, AnAddressNotOfThisMachineIsRefused) {
  scsserve::ServerOptions options = Options();
  options.bind = "192.0.2.1";
  options.port = 0;
  std::vector<std::string> problems;
  scsserve::ViewerServer server(scsserve::CollectFiles({kReport}, &problems), options);
  std::string error;
  EXPECT_FALSE(server.Bind(&error));
  EXPECT_EQ(error, "cannot listen on 192.0.2.1 port 0: not an address of this machine");
}

// --host takes a name or an address, never a port or a path.
TEST(ServeHostOption, ANameThatIsNoHostNameIsAUsageError) {
  for (const std::string bad : {"viewer.test:8080", "evil.example/x", "", "a b", "[::1]"}) {
    const Exit e = RunScsview({"serve", kReport, "--port", "0", "--host", bad});
    EXPECT_EQ(e.code, 64) << bad << ": " << e.err;
    EXPECT_NE(e.err.find("bad host name '" + bad + "'"), std::string::npos) << e.err;
  }
}

}  // namespace
