#include <poll.h>

#include <cerrno>

#include "services/cloud/http/socket.h"

namespace korvel::cloud::http {

int poll_socket(socket_t sock, Readiness want, int timeout_ms) {
  pollfd fd{};
  fd.fd = sock;
  fd.events = want == Readiness::readable ? POLLIN : POLLOUT;
  return ::poll(&fd, 1, timeout_ms);
}

bool poll_was_interrupted() { return errno == EINTR; }

int send_flags() { return MSG_NOSIGNAL | MSG_DONTWAIT; }

void close_socket(socket_t sock) {
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
}

void shutdown_write(socket_t sock) { ::shutdown(sock, SHUT_WR); }

void bind_exclusively(socket_t sock) {
  // Linux refuses a second bind to a listening port anyway; this only lets a restarted server
  // take the port while old connections linger.
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

void deepen_accept_queue(socket_t sock) { ::listen(sock, SOMAXCONN); }

}  // namespace korvel::cloud::http
