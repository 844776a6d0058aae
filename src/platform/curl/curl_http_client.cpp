#include "platform/curl/curl_http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "core/version.h"

namespace korvel::platform {
namespace {

void global_init_once() {
  static std::once_flag flag;
  std::call_once(flag, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

size_t append_body(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

long to_ms(double seconds) {
  if (!(seconds > 0)) return 1;
  const double ms = std::ceil(seconds * 1000.0);
  return ms > 2.0e9 ? 2000000000L : static_cast<long>(ms);
}

TransportErrorKind classify(CURLcode code, CURL* h, bool https) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return TransportErrorKind::resolve;
    case CURLE_COULDNT_CONNECT: {
      long os_errno = 0;
      curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
      if (os_errno == ENETUNREACH || os_errno == EHOSTUNREACH) {
        return TransportErrorKind::unreachable;
      }
      return TransportErrorKind::refused;
    }
    case CURLE_OPERATION_TIMEDOUT: {
      // Connected means TCP done and, for https, the TLS handshake done as well.
      curl_off_t connect_us = 0;
      curl_off_t tls_us = 0;
      curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connect_us);
      curl_easy_getinfo(h, CURLINFO_APPCONNECT_TIME_T, &tls_us);
      const bool connected = connect_us > 0 && (!https || tls_us > 0);
      return connected ? TransportErrorKind::read_timeout : TransportErrorKind::connect_timeout;
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return TransportErrorKind::tls;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      // On https a broken stream usually means the TLS layer ended unexpectedly.
      return https ? TransportErrorKind::tls : TransportErrorKind::reset;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
      return TransportErrorKind::protocol;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return TransportErrorKind::not_allowed;
    default:
      return TransportErrorKind::other;
  }
}

}  // namespace

CurlHttpClient::CurlHttpClient() : CurlHttpClient(Options{}) {}

CurlHttpClient::CurlHttpClient(Options options) : options_(std::move(options)) {
  global_init_once();
}

HttpResult CurlHttpClient::send(const HttpRequest& request) {
  if (auto refused = check_url_policy(request.url)) return *refused;
  const UrlParts url = *parse_http_url(request.url);
  const bool https = url.scheme == "https";

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return TransportError{TransportErrorKind::other, "transport failure: out of memory"};
  CURL* h = easy.get();

  std::string body;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options_.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options_.ca_file.c_str());
  // libcurl has no idle-read limit with sub-second precision; the whole exchange gets the
  // connect allowance plus the read allowance, and a time-out after the connection was made
  // counts as a read time-out.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, to_ms(request.connect_timeout));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                   to_ms(request.connect_timeout) + to_ms(request.read_timeout));
  if (is_loopback_host(url.host)) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  const std::string agent = "Korvel/" + std::string(core::version());
  curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());

  if (request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    if (request.method != "POST") {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  }

  std::unique_ptr<curl_slist, ListDeleter> headers;
  auto add_header = [&headers](const std::string& line) {
    if (curl_slist* head = curl_slist_append(headers.get(), line.c_str())) {
      headers.release();
      headers.reset(head);
    }
  };
  // No "Expect: 100-continue" pause before larger bodies.
  add_header("Expect:");
  for (const auto& [name, value] : request.headers) add_header(name + ": " + value);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  const CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    const TransportErrorKind kind = classify(code, h, https);
    std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code));
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
    return TransportError{
        kind, std::string(kind_phrase(kind)) + ": " + detail + " (" + origin_of(url) + ")"};
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  return HttpResponse{static_cast<int>(status), std::move(body)};
}

namespace {

// Off Windows the commands run only in tests, demos and benchmarks; KORVEL_HTTP_TIMEOUT (seconds)
// caps every request's time-outs so a test can meet a silent server without a long wait.
class CappedTimeoutClient : public HttpClient {
 public:
  explicit CappedTimeoutClient(double cap) : cap_(cap) {}
  HttpResult send(const HttpRequest& request) override {
    HttpRequest capped = request;
    capped.connect_timeout = std::min(capped.connect_timeout, cap_);
    capped.read_timeout = std::min(capped.read_timeout, cap_);
    return inner_.send(capped);
  }

 private:
  CurlHttpClient inner_;
  double cap_;
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client() {
  if (const char* text = std::getenv("KORVEL_HTTP_TIMEOUT"); text && *text) {
    char* end = nullptr;
    const double cap = std::strtod(text, &end);
    if (end && *end == '\0' && cap > 0 && std::isfinite(cap)) {
      return std::make_unique<CappedTimeoutClient>(cap);
    }
  }
  return std::make_unique<CurlHttpClient>();
}

}  // namespace korvel::platform
