#include "platform/http_client.h"

#include <charconv>

namespace korvel::platform {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool parse_port(std::string_view text, int& port) {
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || value < 1 || value > 65535) {
    return false;
  }
  port = value;
  return true;
}

}  // namespace

bool is_connection_level(TransportErrorKind kind) {
  switch (kind) {
    case TransportErrorKind::resolve:
    case TransportErrorKind::refused:
    case TransportErrorKind::unreachable:
    case TransportErrorKind::reset:
    case TransportErrorKind::tls:
    case TransportErrorKind::connect_timeout:
      return true;
    default:
      return false;
  }
}

std::string_view kind_name(TransportErrorKind kind) {
  switch (kind) {
    case TransportErrorKind::resolve:
      return "resolve_failed";
    case TransportErrorKind::refused:
      return "connection_refused";
    case TransportErrorKind::unreachable:
      return "host_unreachable";
    case TransportErrorKind::reset:
      return "connection_reset";
    case TransportErrorKind::tls:
      return "tls_error";
    case TransportErrorKind::connect_timeout:
      return "connect_timeout";
    case TransportErrorKind::read_timeout:
      return "read_timeout";
    case TransportErrorKind::protocol:
      return "protocol_error";
    case TransportErrorKind::not_allowed:
      return "not_allowed";
    case TransportErrorKind::other:
      break;
  }
  return "transport_error";
}

std::string_view kind_phrase(TransportErrorKind kind) {
  switch (kind) {
    case TransportErrorKind::resolve:
      return "could not resolve host";
    case TransportErrorKind::refused:
      return "connection refused";
    case TransportErrorKind::unreachable:
      return "host unreachable";
    case TransportErrorKind::reset:
      return "connection reset";
    case TransportErrorKind::tls:
      return "TLS failure";
    case TransportErrorKind::connect_timeout:
      return "connect timed out";
    case TransportErrorKind::read_timeout:
      return "read timed out";
    case TransportErrorKind::protocol:
      return "invalid HTTP answer";
    case TransportErrorKind::not_allowed:
      return "request refused";
    case TransportErrorKind::other:
      break;
  }
  return "transport failure";
}

std::optional<UrlParts> parse_http_url(std::string_view url) {
  UrlParts out;
  const size_t sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  out.scheme = lower_ascii(url.substr(0, sep));
  if (out.scheme == "http") {
    out.port = 80;
  } else if (out.scheme == "https") {
    out.port = 443;
  } else {
    return std::nullopt;
  }
  std::string_view rest = url.substr(sep + 3);
  const size_t auth_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, auth_end);
  std::string_view tail =
      auth_end == std::string_view::npos ? std::string_view() : rest.substr(auth_end);
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  for (char c : authority) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == '\\') return std::nullopt;
  }
  if (authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    out.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':' || !parse_port(after.substr(1), out.port)) return std::nullopt;
    }
  } else {
    const size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
      if (!parse_port(authority.substr(colon + 1), out.port)) return std::nullopt;
      authority = authority.substr(0, colon);
    }
    if (authority.empty()) return std::nullopt;
    out.host = lower_ascii(authority);
  }
  const size_t hash = tail.find('#');
  if (hash != std::string_view::npos) tail = tail.substr(0, hash);
  out.target = tail.empty() || tail.front() != '/' ? "/" + std::string(tail) : std::string(tail);
  for (char c : out.target) {
    if (static_cast<unsigned char>(c) <= 0x20) return std::nullopt;
  }
  return out;
}

std::string origin_of(const UrlParts& url) {
  const bool v6 = url.host.find(':') != std::string::npos;
  return url.scheme + "://" + (v6 ? "[" + url.host + "]" : url.host) + ":" +
         std::to_string(url.port);
}

std::optional<TransportError> check_url_policy(std::string_view url) {
  const auto parts = parse_http_url(url);
  if (!parts) {
    return TransportError{TransportErrorKind::not_allowed,
                          "request refused: not an absolute http(s) URL"};
  }
  if (parts->scheme == "http" && !is_loopback_host(parts->host)) {
    return TransportError{TransportErrorKind::not_allowed,
                          "request refused: plain http is only allowed to loopback addresses (" +
                              origin_of(*parts) + ")"};
  }
  return std::nullopt;
}

}  // namespace korvel::platform
