#include "services/cloud/http/guarded_server.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "services/cloud/http/socket.h"
#include "services/cloud/runtime/reply.h"

namespace korvel::cloud::http {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Waits until `sock` is ready as wanted or `until` passes (false then).
bool wait_until(socket_t sock, Readiness want, Clock::time_point until) {
  for (;;) {
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero()) return false;
    // Rounded up, so a wait never spins on a zero timeout just before the deadline.
    const auto ms = std::chrono::ceil<milliseconds>(left).count();
    const int ready = poll_socket(sock, want, static_cast<int>(std::min<long long>(ms, 60'000)));
    if (ready > 0) return true;
    if (ready < 0 && !poll_was_interrupted()) return false;
  }
}

void address_of(const sockaddr_storage& addr, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  ip.clear();
  port = 0;
  if (addr.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(addr);
    if (inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text)) ip = text;
    port = ntohs(v4.sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(addr);
    if (inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text)) ip = text;
    port = ntohs(v6.sin6_port);
  }
}

void peer_of(socket_t sock, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    address_of(addr, ip, port);
  } else {
    ip.clear();
    port = 0;
  }
}

// One connection's stream. Reads are buffered across requests (a pipelined next request is
// kept, not dropped) and bounded by the current request's deadline.
class GuardedStream final : public httplib::Stream {
 public:
  GuardedStream(socket_t sock, milliseconds write_timeout)
      : sock_(sock), write_timeout_(write_timeout) {}

  void set_deadline(Clock::time_point deadline) { deadline_ = deadline; }
  bool expired() const { return expired_; }

  // The first byte of a next request, or false after `idle` of silence or once `stop` says so.
  bool wait_for_request(milliseconds idle, const std::atomic<socket_t>& listening) {
    if (offset_ < size_) return true;
    const auto until = Clock::now() + idle;
    while (listening != INVALID_SOCKET) {
      const auto slice = std::min(until, Clock::now() + milliseconds(100));
      if (wait_until(sock_, Readiness::readable, slice)) return true;
      if (Clock::now() >= until) return false;
    }
    return false;
  }

  bool is_readable() const override { return offset_ < size_ || readable(); }
  bool is_writable() const override {
    return wait_until(sock_, Readiness::writable, Clock::now() + write_timeout_);
  }

  ssize_t read(char* ptr, size_t size) override {
    if (offset_ >= size_) {
      if (!readable()) return -1;
      if (size >= sizeof buffer_) return receive(ptr, size);
      const ssize_t n = receive(buffer_, sizeof buffer_);
      if (n <= 0) return n;
      offset_ = 0;
      size_ = static_cast<size_t>(n);
    }
    const size_t n = std::min(size, size_ - offset_);
    std::memcpy(ptr, buffer_ + offset_, n);
    offset_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    const auto n =
        ::send(sock_, ptr, static_cast<int>(std::min<size_t>(size, 1u << 30)), send_flags());
    return static_cast<ssize_t>(n);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    peer_of(sock_, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      address_of(addr, ip, port);
    }
  }
  socket_t socket() const override { return sock_; }

 private:
  bool readable() const {
    if (wait_until(sock_, Readiness::readable, deadline_)) return true;
    if (Clock::now() >= deadline_) expired_ = true;
    return false;
  }
  ssize_t receive(char* ptr, size_t size) {
    return static_cast<ssize_t>(
        ::recv(sock_, ptr, static_cast<int>(std::min<size_t>(size, 1u << 30)), 0));
  }

  socket_t sock_;
  milliseconds write_timeout_;
  Clock::time_point deadline_ = Clock::now();
  mutable bool expired_ = false;
  char buffer_[16 * 1024];
  size_t offset_ = 0;
  size_t size_ = 0;
};

thread_local const GuardedStream* current_stream = nullptr;

std::uint64_t declared_length(const httplib::Request& req) {
  std::uint64_t longest = 0;
  const size_t n = req.get_header_value_count("Content-Length");
  for (size_t i = 0; i < n; ++i) {
    longest = std::max<std::uint64_t>(
        longest, std::strtoull(req.get_header_value("Content-Length", i).c_str(), nullptr, 10));
  }
  return longest;
}

}  // namespace

GuardedServer::GuardedServer(GuardOptions options) : options_(std::move(options)) {
  set_keep_alive_max_count(std::max<std::size_t>(options_.keep_alive_max_count, 1));
  // Announced in replies' Keep-Alive header.
  set_keep_alive_timeout(static_cast<time_t>(std::max<long long>(
      std::chrono::ceil<std::chrono::seconds>(options_.keep_alive_idle).count(), 1)));
}

bool GuardedServer::request_timed_out() {
  return current_stream != nullptr && current_stream->expired();
}

int GuardedServer::open_connections(const std::string& peer) const {
  core::MutexLock lock(peers_mutex_);
  auto it = peers_.find(peer);
  return it == peers_.end() ? 0 : it->second;
}

bool GuardedServer::admit(const std::string& peer) {
  core::MutexLock lock(peers_mutex_);
  int& open = peers_[peer];
  if (options_.max_connections_per_peer > 0 && open >= options_.max_connections_per_peer) {
    if (open == 0) peers_.erase(peer);
    return false;
  }
  ++open;
  return true;
}

void GuardedServer::release(const std::string& peer) {
  core::MutexLock lock(peers_mutex_);
  auto it = peers_.find(peer);
  if (it != peers_.end() && --it->second <= 0) peers_.erase(it);
}

void GuardedServer::refuse(socket_t sock) {
  static const std::string body =
      runtime::error_reply(503, "too_many_connections",
                           "Too many connections from this address; try again shortly.")
          .body;
  const std::string reply =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
      "Retry-After: 5\r\nConnection: close\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  const auto until = Clock::now() + std::min(options_.write_timeout, milliseconds(1000));
  size_t sent = 0;
  while (sent < reply.size() && wait_until(sock, Readiness::writable, until)) {
    const auto n =
        ::send(sock, reply.data() + sent, static_cast<int>(reply.size() - sent), send_flags());
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  // Whatever the peer already sent is read and dropped for a moment, so closing does not reset
  // the connection before it has read the refusal.
  shutdown_write(sock);
  const auto drain_until = Clock::now() + milliseconds(200);
  char scrap[4096];
  for (int i = 0; i < 16 && wait_until(sock, Readiness::readable, drain_until); ++i) {
    if (::recv(sock, scrap, sizeof scrap, 0) <= 0) break;
  }
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  std::string peer;
  int peer_port = 0;
  peer_of(sock, peer, peer_port);
  if (!admit(peer)) {
    ++refused_;
    refuse(sock);
    close_socket(sock);
    return false;
  }

  GuardedStream stream(sock, options_.write_timeout);
  current_stream = &stream;
  const auto setup = [&](httplib::Request& req) {
    // The body may take its size at the minimum rate, but what is over the limit is never read
    // in full, so no declared length buys more than the largest body would.
    const std::uint64_t declared = declared_length(req);
    const std::uint64_t counted = std::min<std::uint64_t>(declared, payload_max_length_);
    const auto rate = std::max<std::size_t>(options_.body_min_bytes_per_second, 1);
    const auto allowance =
        std::max<milliseconds>(options_.body_deadline_floor, milliseconds(counted * 1000 / rate));
    stream.set_deadline(Clock::now() + allowance);
    // One allocation of the declared size instead of a string doubling (and copying) its way
    // up to it.
    if (declared > 0 && declared <= payload_max_length_) {
      req.body.reserve(static_cast<size_t>(declared));
    }
  };

  bool ok = false;
  size_t count = keep_alive_max_count_;
  while (svr_sock_ != INVALID_SOCKET && count > 0 &&
         stream.wait_for_request(options_.keep_alive_idle, svr_sock_)) {
    stream.set_deadline(Clock::now() + options_.header_deadline);
    const bool close_connection = count == 1;
    bool connection_closed = false;
    ok = process_request(stream, close_connection, connection_closed, setup);
    if (stream.expired()) {
      ++timed_out_;
      break;
    }
    if (!ok || connection_closed) break;
    --count;
  }
  current_stream = nullptr;
  close_socket(sock);
  release(peer);
  return ok;
}

}  // namespace korvel::cloud::http
