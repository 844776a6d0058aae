#include "platform/win32/winhttp_client.h"

#include <windows.h>
#include <winhttp.h>

#include <cmath>
#include <string>

#include "core/version.h"

namespace korvel::platform {
namespace {

struct InternetHandle {
  HINTERNET h = nullptr;
  InternetHandle() = default;
  explicit InternetHandle(HINTERNET handle) : h(handle) {}
  ~InternetHandle() {
    if (h) WinHttpCloseHandle(h);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  explicit operator bool() const { return h != nullptr; }
};

// Strings WinHTTP hands out with GlobalAlloc.
struct GlobalString {
  LPWSTR p = nullptr;
  ~GlobalString() {
    if (p) GlobalFree(p);
  }
};

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

int to_ms(double seconds) {
  if (!(seconds > 0)) return 1;
  const double ms = std::ceil(seconds * 1000.0);
  return ms > 2.0e9 ? 2000000000 : static_cast<int>(ms);
}

std::string system_message(DWORD code) {
  LPWSTR buffer = nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE module = nullptr;
  if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
    module = GetModuleHandleW(L"winhttp.dll");
  }
  flags |= module ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM;
  const DWORD n =
      FormatMessageW(flags, module, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::string text;
  if (n && buffer) text = narrow(std::wstring_view(buffer, n));
  if (buffer) LocalFree(buffer);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) text = "WinHTTP error";
  return text + " (error " + std::to_string(code) + ")";
}

enum class Phase { sending, receiving };

TransportErrorKind classify(DWORD code, Phase phase) {
  switch (code) {
    // Socket errors may come through unwrapped.
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case WSAHOST_NOT_FOUND:
    case WSANO_DATA:
      return TransportErrorKind::resolve;
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case WSAECONNREFUSED:
      return TransportErrorKind::refused;
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAENETDOWN:
      return TransportErrorKind::unreachable;
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETRESET:
      return TransportErrorKind::reset;
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:
      // Sending covers name lookup, connecting, the TLS handshake and writing the request;
      // after that the wait is for the server's answer.
      return phase == Phase::sending ? TransportErrorKind::connect_timeout
                                     : TransportErrorKind::read_timeout;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
      return TransportErrorKind::tls;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    case ERROR_WINHTTP_HEADER_NOT_FOUND:
      return TransportErrorKind::protocol;
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return TransportErrorKind::not_allowed;
    default:
      return TransportErrorKind::other;
  }
}

// Chooses the proxy for `url` the way the user's Internet settings say: automatic detection
// or a configuration script first, then the fixed proxy with its bypass list, else direct.
// Applies it to `request`; does nothing when the settings ask for a direct connection.
void apply_user_proxy(HINTERNET session, HINTERNET request, const std::wstring& url) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&ie)) return;
  GlobalString auto_url{ie.lpszAutoConfigUrl};
  GlobalString proxy{ie.lpszProxy};
  GlobalString bypass{ie.lpszProxyBypass};

  if (ie.fAutoDetect || auto_url.p) {
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (auto_url.p) {
      options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
      options.lpszAutoConfigUrl = auto_url.p;
    }
    if (ie.fAutoDetect) {
      options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    if (WinHttpGetProxyForUrl(session, url.c_str(), &options, &info)) {
      GlobalString chosen{info.lpszProxy};
      GlobalString chosen_bypass{info.lpszProxyBypass};
      if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && chosen.p) {
        WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof info);
      }
      return;
    }
  }
  if (proxy.p) {
    WINHTTP_PROXY_INFO info{};
    info.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    info.lpszProxy = proxy.p;
    info.lpszProxyBypass = bypass.p;
    WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof info);
  }
}

}  // namespace

struct WinHttpClient::Session {
  InternetHandle handle;
};

WinHttpClient::WinHttpClient() : session_(std::make_unique<Session>()) {
  // Proxies are chosen per request from the user's settings (loopback goes direct).
  const std::wstring agent = L"Korvel/" + widen(core::version());
  session_->handle.h = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                                   WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
}

WinHttpClient::~WinHttpClient() = default;

HttpResult WinHttpClient::send(const HttpRequest& request) {
  if (auto refused = check_url_policy(request.url)) return *refused;
  const UrlParts url = *parse_http_url(request.url);
  const std::string origin = origin_of(url);
  Phase phase = Phase::sending;
  auto failure = [&](DWORD code) -> HttpResult {
    const TransportErrorKind kind = classify(code, phase);
    return TransportError{
        kind, std::string(kind_phrase(kind)) + ": " + system_message(code) + " (" + origin + ")"};
  };
  if (!session_->handle) return failure(GetLastError());

  InternetHandle connection(WinHttpConnect(session_->handle.h, widen(url.host).c_str(),
                                           static_cast<INTERNET_PORT>(url.port), 0));
  if (!connection) return failure(GetLastError());

  const bool https = url.scheme == "https";
  InternetHandle req(WinHttpOpenRequest(
      connection.h, widen(request.method).c_str(), widen(url.target).c_str(), nullptr,
      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, https ? WINHTTP_FLAG_SECURE : 0));
  if (!req) return failure(GetLastError());

  const int connect_ms = to_ms(request.connect_timeout);
  const int read_ms = to_ms(request.read_timeout);
  if (!WinHttpSetTimeouts(req.h, connect_ms, connect_ms, read_ms, read_ms)) {
    return failure(GetLastError());
  }
  // Waiting for the answer's headers has its own limit (90 s unless set).
  DWORD header_wait_ms = static_cast<DWORD>(read_ms);
  WinHttpSetOption(req.h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &header_wait_ms,
                   sizeof header_wait_ms);
  DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(req.h, WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof no_redirects);
  if (!is_loopback_host(url.host)) {
    apply_user_proxy(session_->handle.h, req.h, widen(request.url));
  }

  std::wstring headers;
  for (const auto& [name, value] : request.headers) headers += widen(name + ": " + value + "\r\n");
  const DWORD body_size = static_cast<DWORD>(request.body.size());
  if (!WinHttpSendRequest(req.h, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                          headers.empty() ? 0 : static_cast<DWORD>(-1),
                          body_size ? const_cast<char*>(request.body.data()) : nullptr, body_size,
                          body_size, 0)) {
    return failure(GetLastError());
  }
  phase = Phase::receiving;
  if (!WinHttpReceiveResponse(req.h, nullptr)) return failure(GetLastError());

  DWORD status = 0;
  DWORD status_size = sizeof status;
  if (!WinHttpQueryHeaders(req.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return failure(GetLastError());
  }

  std::string body;
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(req.h, &available)) return failure(GetLastError());
    if (available == 0) break;
    const size_t old_size = body.size();
    body.resize(old_size + available);
    DWORD read = 0;
    if (!WinHttpReadData(req.h, body.data() + old_size, available, &read)) {
      return failure(GetLastError());
    }
    body.resize(old_size + read);
    if (read == 0) break;
  }
  return HttpResponse{static_cast<int>(status), std::move(body)};
}

std::unique_ptr<HttpClient> make_http_client() { return std::make_unique<WinHttpClient>(); }

}  // namespace korvel::platform
