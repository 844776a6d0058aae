// The guarded HTTP server on real loopback sockets: request deadlines, the per-peer cap and
// keep-alive. Deadlines are short and configured; the tests check outcomes (cut off or
// answered), never how long something took. Clients bind to other 127/8 addresses to be
// other peers.
#include "services/cloud/http/guarded_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <thread>

namespace korvel::cloud::http {
namespace {

using std::chrono::milliseconds;

class Running {
 public:
  explicit Running(const GuardOptions& options) : server_(options) {
    server_.new_task_queue = [] { return new httplib::ThreadPool(24); };
    server_.set_payload_max_length(1 << 20);
    server_.Get("/ping", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("pong", "text/plain");
    });
    server_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.body.size()), "text/plain");
    });
    server_.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
          if (res.status != 400 || !GuardedServer::request_timed_out()) {
            return httplib::Server::HandlerResponse::Unhandled;
          }
          res.status = 408;
          res.set_content("timed out", "text/plain");
          return httplib::Server::HandlerResponse::Handled;
        }));
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~Running() {
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  GuardedServer& server() { return server_; }

  // Connections are admitted on the server's threads: wait (bounded) until it counts them.
  bool wait_for_open(const std::string& peer, int n) {
    for (int i = 0; i < 1000 && server_.open_connections(peer) != n; ++i) {
      pollfd none{-1, 0, 0};
      ::poll(&none, 0, 10);
    }
    return server_.open_connections(peer) == n;
  }

 private:
  GuardedServer server_;
  int port_ = 0;
  std::thread thread_;
};

// A client socket from a chosen loopback address.
class Peer {
 public:
  Peer(int port, const char* from) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    timeval guard{20, 0};  // a hung server fails the test instead of hanging it
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  }
  ~Peer() { ::close(fd_); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool connected() const { return connected_; }
  bool send(const std::string& text) {
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }

  struct Drip {
    bool stopped = false;  // the server answered or closed before the text was all sent
    size_t sent = 0;
  };
  // Sends `text` `chunk` bytes at a time, `gap` apart, until it is all sent or the server
  // answers or closes (what it sent is left to read).
  Drip drip(const std::string& text, size_t chunk, milliseconds gap) {
    Drip d;
    while (d.sent < text.size()) {
      const size_t n = std::min(chunk, text.size() - d.sent);
      if (::send(fd_, text.data() + d.sent, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) {
        d.stopped = true;
        break;
      }
      d.sent += n;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(gap.count())) > 0) {
        d.stopped = d.sent < text.size();
        break;
      }
    }
    return d;
  }

  // Until the server closes (or the guard passes: closed() then says false).
  std::string read_all() {
    std::string out;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = n == 0 || errno == ECONNRESET;
        break;
      }
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  bool closed() const { return closed_; }
  // One response: its head and a Content-Length body; empty when the connection ends first.
  std::string read_response() {
    std::string out;
    char c;
    while (out.find("\r\n\r\n") == std::string::npos) {
      if (::recv(fd_, &c, 1, 0) != 1) return "";
      out += c;
    }
    const auto at = out.find("Content-Length: ");
    size_t length = at == std::string::npos ? 0 : std::stoul(out.substr(at + 16));
    while (length > 0) {
      if (::recv(fd_, &c, 1, 0) != 1) return "";
      out += c;
      --length;
    }
    return out;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
};

std::string status_of(const std::string& response) { return response.substr(0, 12); }

const std::string kGet = "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n";

GuardOptions short_deadlines() {
  GuardOptions o;
  o.header_deadline = milliseconds(300);
  o.body_deadline_floor = milliseconds(300);
  o.body_min_bytes_per_second = 1000;
  o.write_timeout = milliseconds(2000);
  o.keep_alive_idle = milliseconds(2000);
  o.max_connections_per_peer = 8;
  return o;
}

TEST(GuardedServer, SlowSendersAreCutOffAtTheirDeadline) {
  Running running(short_deadlines());
  const std::string filler(400, 'a');
  const struct {
    const char* name;
    std::string prompt;  // sent at once
    std::string slow;    // a byte every 40 ms: 16 s if never cut off
    const char* status;  // "" where the request line never completed
  } cases[] = {
      {"request line", "", "GET /ping?" + filler + " HTTP/1.1\r\n\r\n", ""},
      {"headers", "GET /ping HTTP/1.1\r\n", "X-Slow: " + filler + "\r\n\r\n", "HTTP/1.1 408"},
      {"body", "POST /echo HTTP/1.1\r\nContent-Length: 400\r\n\r\n", filler, "HTTP/1.1 408"},
  };
  size_t timed_out = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer(running.port(), "127.0.0.2");
    ASSERT_TRUE(peer.connected());
    ASSERT_TRUE(c.prompt.empty() || peer.send(c.prompt));
    const auto d = peer.drip(c.slow, 1, milliseconds(40));
    EXPECT_TRUE(d.stopped) << d.sent << " bytes sent";
    const std::string answer = peer.read_all();
    EXPECT_TRUE(peer.closed());
    EXPECT_EQ(status_of(answer), c.status) << answer;
    EXPECT_EQ(running.server().timed_out_requests(), ++timed_out);
  }
  // The peer holds nothing afterwards, and a prompt request is still answered.
  EXPECT_TRUE(running.wait_for_open("127.0.0.2", 0));
  Peer prompt(running.port(), "127.0.0.2");
  ASSERT_TRUE(prompt.send(kGet));
  EXPECT_EQ(status_of(prompt.read_response()), "HTTP/1.1 200");
}

TEST(GuardedServer, BodyAllowanceGrowsWithItsLength) {
  GuardOptions o = short_deadlines();
  o.body_min_bytes_per_second = 1000;  // 4,000 bytes: 4 s, far past the 300 ms floor
  Running running(o);
  Peer peer(running.port(), "127.0.0.2");
  ASSERT_TRUE(peer.send("POST /echo HTTP/1.1\r\nContent-Length: 4000\r\n\r\n"));
  // About 0.5 s at 8,000 bytes/s: beyond the floor, well within the body's allowance.
  const auto d = peer.drip(std::string(4000, 'b'), 200, milliseconds(25));
  EXPECT_FALSE(d.stopped);
  EXPECT_EQ(d.sent, 4000u);
  const std::string answer = peer.read_response();
  EXPECT_EQ(status_of(answer), "HTTP/1.1 200") << answer;
  EXPECT_NE(answer.find("\r\n\r\n4000"), std::string::npos) << answer;
  EXPECT_EQ(running.server().timed_out_requests(), 0u);
}

TEST(GuardedServer, PeerOverItsCapIsRefusedWhileOthersAreServed) {
  GuardOptions o = short_deadlines();
  o.max_connections_per_peer = 3;
  o.keep_alive_idle = milliseconds(30'000);  // the held connections stay open
  Running running(o);
  std::vector<std::unique_ptr<Peer>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<Peer>(running.port(), "127.0.0.2"));
    ASSERT_TRUE(held.back()->connected());
  }
  ASSERT_TRUE(running.wait_for_open("127.0.0.2", 3));
  // Exactly at the cap: the third is served like the others.
  ASSERT_TRUE(held[2]->send(kGet));
  EXPECT_EQ(status_of(held[2]->read_response()), "HTTP/1.1 200");

  // One beyond: refused and closed.
  Peer fourth(running.port(), "127.0.0.2");
  ASSERT_TRUE(fourth.connected());
  fourth.send(kGet);
  const std::string refused = fourth.read_all();
  EXPECT_EQ(status_of(refused), "HTTP/1.1 503") << refused;
  EXPECT_NE(refused.find("too_many_connections"), std::string::npos);
  EXPECT_EQ(running.server().refused_connections(), 1u);

  // Another peer is served meanwhile.
  Peer other(running.port(), "127.0.0.3");
  ASSERT_TRUE(other.send(kGet));
  EXPECT_EQ(status_of(other.read_response()), "HTTP/1.1 200");

  // A held connection closed frees its place.
  held.pop_back();
  ASSERT_TRUE(running.wait_for_open("127.0.0.2", 2));
  Peer again(running.port(), "127.0.0.2");
  ASSERT_TRUE(again.send(kGet));
  EXPECT_EQ(status_of(again.read_response()), "HTTP/1.1 200");
  EXPECT_EQ(running.server().refused_connections(), 1u);
}

TEST(GuardedServer, KeepAliveAsBefore) {
  GuardOptions o = short_deadlines();
  o.keep_alive_max_count = 3;
  o.keep_alive_idle = milliseconds(300);
  Running running(o);
  {
    SCOPED_TRACE("requests one after another, and two pipelined in one write");
    Peer peer(running.port(), "127.0.0.2");
    ASSERT_TRUE(peer.send(kGet));
    const std::string first = peer.read_response();
    EXPECT_EQ(status_of(first), "HTTP/1.1 200");
    EXPECT_NE(first.find("Keep-Alive: timeout=1, max=3"), std::string::npos) << first;
    ASSERT_TRUE(peer.send(kGet + kGet));
    EXPECT_EQ(status_of(peer.read_response()), "HTTP/1.1 200");
    // The third reaches the count: answered, and the connection closed after it.
    const std::string third = peer.read_response();
    EXPECT_EQ(status_of(third), "HTTP/1.1 200");
    EXPECT_NE(third.find("Connection: close"), std::string::npos) << third;
    EXPECT_EQ(peer.read_all(), "");
  }
  {
    SCOPED_TRACE("Connection: close");
    Peer peer(running.port(), "127.0.0.2");
    ASSERT_TRUE(peer.send("GET /ping HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(status_of(peer.read_all()), "HTTP/1.1 200");
  }
  {
    SCOPED_TRACE("silent past the idle limit: closed without an answer");
    Peer peer(running.port(), "127.0.0.2");
    EXPECT_EQ(peer.read_all(), "");
  }
  EXPECT_EQ(running.server().timed_out_requests(), 0u);
}

}  // namespace
}  // namespace korvel::cloud::http
