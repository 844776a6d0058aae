#include "services/cloud/http/socket.h"

namespace korvel::cloud::http {

int poll_socket(socket_t sock, Readiness want, int timeout_ms) {
  WSAPOLLFD fd{};
  fd.fd = sock;
  fd.events = want == Readiness::readable ? POLLIN : POLLOUT;
  return WSAPoll(&fd, 1, timeout_ms);
}

bool poll_was_interrupted() { return false; }

int send_flags() { return 0; }

void close_socket(socket_t sock) {
  ::shutdown(sock, SD_BOTH);
  ::closesocket(sock);
}

void shutdown_write(socket_t sock) { ::shutdown(sock, SD_SEND); }

void bind_exclusively(socket_t sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
             sizeof yes);
}

void deepen_accept_queue(socket_t) {}

}  // namespace korvel::cloud::http
