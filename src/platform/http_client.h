// HTTP seam for the sync agent, the update check and the refresh dialog: one blocking request
// per call, answered by a status and body or by a transport failure whose kind tells
// connection-level trouble from a read time-out. A client object serves one thread at a time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/loopback.h"

namespace korvel::platform {

enum class TransportErrorKind {
  resolve,          // the host name did not resolve
  refused,          // the connection was refused
  unreachable,      // no route to the host
  reset,            // the connection was reset or closed before a complete answer
  tls,              // TLS handshake, certificate or stream failure
  connect_timeout,  // no connection (TCP and TLS) within the time-out
  read_timeout,     // connected and sent, but the answer did not come in time
  protocol,         // the server answered something that is not valid HTTP
  not_allowed,      // refused before sending: bad URL, other scheme, plain http off loopback
  other,
};

// Connection-level failures are the ones worth a retry: nothing reached the server's
// application, or the connection broke under it.
bool is_connection_level(TransportErrorKind kind);
// Short stable name ("connection_refused", "read_timeout", ...).
std::string_view kind_name(TransportErrorKind kind);
// Readable phrase ("connection refused", "read timed out", ...) that starts descriptions.
std::string_view kind_phrase(TransportErrorKind kind);

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Seconds allowed to connect (TCP and TLS), and then to receive the answer.
  double connect_timeout = 30.0;
  double read_timeout = 30.0;

  HttpRequest& timeout(double seconds) {
    connect_timeout = read_timeout = seconds;
    return *this;
  }
};

struct HttpResponse {
  int status = 0;
  std::string body;
};

struct TransportError {
  TransportErrorKind kind = TransportErrorKind::other;
  // Readable, names the failure and the server (scheme, host, port); never a header value.
  std::string description;
};

using HttpResult = std::variant<HttpResponse, TransportError>;

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Never throws for network trouble; any status is a response, not an error. Redirects are
  // not followed. Certificates are always verified.
  virtual HttpResult send(const HttpRequest& request) = 0;
};

struct UrlParts {
  std::string scheme;  // "http" or "https", lower-case
  std::string host;    // without brackets for IPv6
  int port = 0;
  std::string target;  // path and query, at least "/"
};

// Splits an absolute http(s) URL; nullopt when it is not one (user info is refused too).
std::optional<UrlParts> parse_http_url(std::string_view url);
using core::is_loopback_host;
// The refusal for a URL this product must not reach, or nullopt when it may go out.
std::optional<TransportError> check_url_policy(std::string_view url);
// "scheme://host:port" for descriptions.
std::string origin_of(const UrlParts& url);

// The platform's client: libcurl off Windows, WinHTTP on Windows.
std::unique_ptr<HttpClient> make_http_client();

}  // namespace korvel::platform
