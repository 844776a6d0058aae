// Minimal blocking TCP sockets on 127.0.0.1 for the in-test servers (one implementation per
// platform). Each Socket is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvel::testing {

class Socket {
 public:
  Socket() = default;
  ~Socket();
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // A socket bound to 127.0.0.1 on an ephemeral port; listening only when backlog >= 0.
  // Bound but not listening, it refuses connections while keeping the port reserved.
  static Socket bind_loopback(int backlog);
  // A connected client socket, or an invalid one when the connection failed.
  static Socket connect_loopback(int port);

  bool valid() const { return handle_ != kInvalid; }
  int port() const;
  bool listen(int backlog);
  // Blocks for the next connection; invalid when the socket was closed or failed.
  Socket accept();
  // Bytes read (0 at end of stream, negative on error).
  long receive(char* buffer, size_t size);
  bool send_all(std::string_view data);
  // Closes so that the peer sees a reset instead of an orderly end.
  void close_with_reset();
  void close();

 private:
  static constexpr std::intptr_t kInvalid = -1;
  explicit Socket(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = kInvalid;
};

}  // namespace korvel::testing
