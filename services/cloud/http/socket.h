// The few socket calls that differ between POSIX and Windows, for the guarded connection loop
// and the listener. socket_posix.cpp or socket_win32.cpp is built, as CMake picks. Any thread.
#pragma once

#include <httplib.h>

namespace korvel::cloud::http {

enum class Readiness { readable, writable };
// poll() on one socket: >0 ready, 0 timed out, <0 failed.
int poll_socket(socket_t sock, Readiness want, int timeout_ms);
// The last failed poll was interrupted by a signal (then it is simply repeated).
bool poll_was_interrupted();
// Flags for send(): never block past the poll that found room, never raise SIGPIPE.
int send_flags();
void close_socket(socket_t sock);
void shutdown_write(socket_t sock);
// A second server on the same port must fail to bind, not share the traffic.
void bind_exclusively(socket_t sock);
// A deep accept queue after bind, where the system takes a second listen() as its length.
void deepen_accept_queue(socket_t sock);

}  // namespace korvel::cloud::http
