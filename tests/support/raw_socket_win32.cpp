#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

#include "raw_socket.h"

namespace korvel::testing {
namespace {

void startup_once() {
  static std::once_flag flag;
  std::call_once(flag, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

SOCKET sock_of(std::intptr_t h) { return static_cast<SOCKET>(h); }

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
  startup_once();
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return Socket();
  Socket out(static_cast<std::intptr_t>(s));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return Socket();
  if (backlog >= 0 && !out.listen(backlog)) return Socket();
  return out;
}

Socket Socket::connect_loopback(int port) {
  startup_once();
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return Socket();
  Socket out(static_cast<std::intptr_t>(s));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<u_short>(port));
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return Socket();
  return out;
}

int Socket::port() const {
  sockaddr_in addr{};
  int len = sizeof addr;
  if (::getsockname(sock_of(handle_), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

bool Socket::listen(int backlog) { return ::listen(sock_of(handle_), backlog) == 0; }

Socket Socket::accept() {
  const SOCKET s = ::accept(sock_of(handle_), nullptr, nullptr);
  if (s == INVALID_SOCKET) return Socket();
  return Socket(static_cast<std::intptr_t>(s));
}

long Socket::receive(char* buffer, size_t size) {
  return ::recv(sock_of(handle_), buffer, static_cast<int>(size), 0);
}

bool Socket::send_all(std::string_view data) {
  while (!data.empty()) {
    const int n = ::send(sock_of(handle_), data.data(), static_cast<int>(data.size()), 0);
    if (n == SOCKET_ERROR) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void Socket::close_with_reset() {
  if (!valid()) return;
  linger lg{1, 0};
  ::setsockopt(sock_of(handle_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&lg),
               sizeof lg);
  ::closesocket(sock_of(handle_));
  handle_ = kInvalid;
}

void Socket::close() {
  if (!valid()) return;
  ::shutdown(sock_of(handle_), SD_BOTH);
  ::closesocket(sock_of(handle_));
  handle_ = kInvalid;
}

}  // namespace korvel::testing
