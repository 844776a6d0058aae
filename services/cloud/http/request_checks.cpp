#include "services/cloud/http/request_checks.h"

#include <cctype>

#include "core/loopback.h"
#include "core/utf8.h"
#include "services/cloud/api/rest/error.h"

namespace korvel::cloud::http {

namespace {

bool is_rest_path(const std::string& path) { return path.rfind("/rest/", 0) == 0; }

// Several Content-Length values (repeated headers or a list) that do not all agree: which one
// a proxy in front used is unknowable, so the request is refused.
bool conflicting_length(const httplib::Request& req) {
  const size_t n = req.get_header_value_count("Content-Length");
  std::string first;
  for (size_t i = 0; i < n; ++i) {
    std::string value = req.get_header_value("Content-Length", i);
    size_t start = 0;
    while (start <= value.size()) {
      size_t comma = value.find(',', start);
      if (comma == std::string::npos) comma = value.size();
      std::string item = core::trim(std::string_view(value).substr(start, comma - start));
      if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos) return true;
      if (first.empty()) {
        first = item;
      } else if (item != first) {
        return true;
      }
      start = comma + 1;
    }
  }
  return false;
}

// "http://Host:8787/x" -> "http://host:8787"
std::string origin_of(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string();
  const size_t end = url.find('/', scheme + 3);
  std::string out(url.substr(0, end));
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool allowed_host(const httplib::Request& req, const std::string& public_url) {
  if (req.get_header_value_count("Host") != 1) return false;
  const std::string host = host_name(req.get_header_value("Host"));
  if (host.empty()) return false;
  if (core::is_loopback_host(host)) return true;
  const std::string origin = origin_of(public_url);
  if (origin.empty()) return false;
  return host == host_name(std::string_view(origin).substr(origin.find("://") + 3));
}

// Everything outside the agents' addresses is the portal's, whose forms post as a browser does;
// their handlers check Origin and the form token.
bool is_portal_form(const std::string& path) {
  return path.rfind("/api/", 0) != 0 && path.rfind("/rest/", 0) != 0;
}

// A body is taken only as JSON, or form-encoded on the portal's forms; the confirm button's
// empty POST carries none.
bool json_or_no_body(const httplib::Request& req) {
  const std::string length = req.get_header_value("Content-Length");
  if (length.empty() || length.find_first_not_of('0') == std::string::npos) return true;
  std::string type = req.get_header_value("Content-Type");
  type = core::trim(type.substr(0, type.find(';')));
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return type == "application/json" ||
         (type == "application/x-www-form-urlencoded" && is_portal_form(req.path));
}

runtime::Reply closing(runtime::Reply reply) {
  reply.headers.emplace_back("Connection", "close");
  return reply;
}

}  // namespace

runtime::Reply refusal_for(const std::string& path, int status, std::string_view code,
                           std::string_view message) {
  if (is_rest_path(path)) return api::rest::rest_error(status, code, message);
  return runtime::error_reply(status, code, message);
}

std::string host_name(std::string_view authority) {
  std::string host;
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::string();
    host = std::string(authority.substr(1, close - 1));
  } else {
    const size_t colon = authority.find(':');
    host = std::string(authority.substr(0, colon));
  }
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return host;
}

bool same_origin(const httplib::Request& req, const std::string& public_url) {
  const std::string expected = origin_of(public_url);
  const std::string origin = req.get_header_value("Origin");
  if (!origin.empty()) return origin_of(origin) == expected && origin_of(origin) == origin;
  const std::string referer = req.get_header_value("Referer");
  return !referer.empty() && origin_of(referer) == expected;
}

std::optional<runtime::Reply> refuse_before_body(const httplib::Request& req,
                                                 const std::string& public_url) {
  if (!allowed_host(req, public_url)) {
    return closing(refusal_for(req.path, 421, "misdirected_request",
                               "This server does not answer for that host name."));
  }
  const std::string encoding = req.get_header_value("Content-Encoding");
  if (!encoding.empty() && encoding != "identity") {
    return closing(refusal_for(req.path, 415, "unsupported_encoding",
                               "Compressed request bodies are not accepted."));
  }
  if (conflicting_length(req)) {
    return closing(refusal_for(req.path, 400, "bad_content_length",
                               "The request carries conflicting Content-Length values."));
  }
  if (req.has_header("Transfer-Encoding")) {
    return closing(refusal_for(req.path, 411, "length_required",
                               "Send the body with a Content-Length header."));
  }
  if (!json_or_no_body(req)) {
    return closing(refusal_for(req.path, 415, "unsupported_media_type",
                               "Request bodies must be application/json."));
  }
  return std::nullopt;
}

void apply(const runtime::Reply& reply, httplib::Response& res) {
  res.status = reply.status;
  for (const auto& [name, value] : reply.headers) res.set_header(name.c_str(), value);
  if (!reply.body.empty()) {
    res.set_content(reply.body, reply.content_type.c_str());
  } else {
    res.body.clear();
  }
}

api::rest::QueryParams query_params(const httplib::Request& req) {
  return api::rest::QueryParams(req.params.begin(), req.params.end());
}

}  // namespace korvel::cloud::http
