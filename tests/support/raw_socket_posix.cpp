#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "raw_socket.h"

namespace korvel::testing {
namespace {
int fd_of(std::intptr_t h) { return static_cast<int>(h); }
}  // namespace

Socket::~Socket() { close(); }

Socket::Socket(Socket&& other) noexcept : handle_(other.handle_) { other.handle_ = kInvalid; }

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = kInvalid;
  }
  return *this;
}

Socket Socket::bind_loopback(int backlog) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Socket();
  Socket s(fd);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return Socket();
  if (backlog >= 0 && !s.listen(backlog)) return Socket();
  return s;
}

Socket Socket::connect_loopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Socket();
  Socket s(fd);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return Socket();
  return s;
}

int Socket::port() const {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd_of(handle_), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

bool Socket::listen(int backlog) { return ::listen(fd_of(handle_), backlog) == 0; }

Socket Socket::accept() {
  for (;;) {
    const int fd = ::accept4(fd_of(handle_), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return Socket(fd);
    if (errno != EINTR) return Socket();
  }
}

long Socket::receive(char* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::recv(fd_of(handle_), buffer, size, 0);
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}

bool Socket::send_all(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd_of(handle_), data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void Socket::close_with_reset() {
  if (!valid()) return;
  linger lg{1, 0};
  ::setsockopt(fd_of(handle_), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  ::close(fd_of(handle_));
  handle_ = kInvalid;
}

void Socket::close() {
  if (!valid()) return;
  // shutdown wakes a thread blocked in accept or recv on this socket.
  ::shutdown(fd_of(handle_), SHUT_RDWR);
  ::close(fd_of(handle_));
  handle_ = kInvalid;
}

}  // namespace korvel::testing
