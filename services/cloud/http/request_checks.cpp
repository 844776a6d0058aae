#include "services/cloud/http/request_checks.h"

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

std::optional<runtime::Reply> refuse_before_body(const httplib::Request& req) {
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
