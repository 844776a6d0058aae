// An HTTP server that a hostile client cannot hold: each request must arrive whole within a
// deadline (headers first, then a body allowance that grows with its declared size), every write
// has a time limit, and one peer address may hold only so many connections at once. The
// keep-alive loop is run here rather than by the library, whose timeouts only bound each
// receive call, so one byte every few seconds would keep a connection forever.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <string>

#include "core/thread_annotations.h"

namespace korvel::cloud::http {

struct GuardOptions {
  // From the first byte of a request to the end of its headers.
  std::chrono::milliseconds header_deadline{10'000};
  // The body's allowance after the headers: its declared length at body_min_bytes_per_second,
  // never less than the floor.
  std::chrono::milliseconds body_deadline_floor{10'000};
  std::size_t body_min_bytes_per_second = 64 * 1024;
  // Longest wait for the peer to take any of a reply.
  std::chrono::milliseconds write_timeout{10'000};
  // Longest silence before a (first or next) request on an open connection.
  std::chrono::milliseconds keep_alive_idle{5'000};
  std::size_t keep_alive_max_count = 100;
  // Connections one peer address may hold at once; further ones get a 503 and are closed.
  // 0: no cap.
  int max_connections_per_peer = 64;
};

class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(GuardOptions options);

  // True on a handler's thread when the request it handles ran past its deadline (the
  // library then reports a malformed request; the error page can say what happened).
  static bool request_timed_out();

  // Counters, for tests and the log.
  std::size_t refused_connections() const { return refused_.load(); }
  std::size_t timed_out_requests() const { return timed_out_.load(); }
  int open_connections(const std::string& peer) const EXCLUDES(peers_mutex_);

 private:
  bool process_and_close_socket(socket_t sock) override;
  bool admit(const std::string& peer) EXCLUDES(peers_mutex_);
  void release(const std::string& peer) EXCLUDES(peers_mutex_);
  void refuse(socket_t sock);

  const GuardOptions options_;
  mutable core::Mutex peers_mutex_;
  std::map<std::string, int> peers_ GUARDED_BY(peers_mutex_);
  std::atomic<std::size_t> refused_{0};
  std::atomic<std::size_t> timed_out_{0};
};

}  // namespace korvel::cloud::http
