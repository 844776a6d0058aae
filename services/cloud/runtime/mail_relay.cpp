#include "services/cloud/runtime/mail_relay.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "core/loopback.h"

namespace korvel::cloud::runtime {
namespace {

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Upload {
  std::string_view rest;
};

size_t read_message(char* buffer, size_t size, size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  const size_t n = std::min(size * count, upload->rest.size());
  std::copy_n(upload->rest.data(), n, buffer);
  upload->rest.remove_prefix(n);
  return n;
}

std::string scheme_of(const std::string& url) {
  const auto colon = url.find("://");
  return colon == std::string::npos ? "" : url.substr(0, colon);
}

// The host part of smtp://[user@]host[:port][/...], brackets of an IPv6 address removed.
std::string host_of(const std::string& url) {
  const auto start = url.find("://");
  if (start == std::string::npos) return "";
  std::string rest = url.substr(start + 3);
  rest = rest.substr(0, rest.find('/'));
  if (const auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
  if (!rest.empty() && rest[0] == '[') return rest.substr(1, rest.find(']') - 1);
  return rest.substr(0, rest.find(':'));
}

bool plain_address(std::string_view address) {
  const auto at = address.find('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size()) return false;
  return std::none_of(address.begin(), address.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f || c == '<' || c == '>' || c == ',' || c == '"';
  });
}

}  // namespace

std::optional<std::string> mail_relay_problem(const MailRelaySettings& settings) {
  const std::string scheme = scheme_of(settings.url);
  if (scheme != "smtp" && scheme != "smtps") {
    return "the mail relay's address must start with smtp:// or smtps://";
  }
  if (host_of(settings.url).empty()) return "the mail relay's address names no host";
  if (!plain_address(settings.from)) return "the sender address is not an address: use --mail-from";
  if (settings.plain_to_loopback && !core::is_loopback_host(host_of(settings.url))) {
    return "mail goes unencrypted only to a relay on this machine";
  }
  if (settings.plain_to_loopback && scheme == "smtps") {
    return "smtps:// is always encrypted: drop the plain-text setting";
  }
  return std::nullopt;
}

std::optional<std::string> send_to_relay(const MailRelaySettings& settings,
                                         std::string_view recipient, std::string_view message) {
  if (auto problem = mail_relay_problem(settings)) return problem;
  if (!plain_address(recipient)) return "the recipient is not an address";
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, EasyDeleter> h(curl_easy_init());
  if (!h) return std::string("the mail library could not start");
  const std::string from = "<" + settings.from + ">";
  std::unique_ptr<curl_slist, ListDeleter> rcpt(
      curl_slist_append(nullptr, ("<" + std::string(recipient) + ">").c_str()));
  Upload upload{message};
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h.get(), CURLOPT_URL, settings.url.c_str());
  curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(h.get(), CURLOPT_USE_SSL,
                   settings.plain_to_loopback ? CURLUSESSL_NONE : CURLUSESSL_ALL);
  if (!settings.ca_file.empty()) {
    curl_easy_setopt(h.get(), CURLOPT_CAINFO, settings.ca_file.string().c_str());
  }
  if (!settings.user.empty()) {
    curl_easy_setopt(h.get(), CURLOPT_USERNAME, settings.user.c_str());
    curl_easy_setopt(h.get(), CURLOPT_PASSWORD, settings.password.c_str());
  }
  curl_easy_setopt(h.get(), CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(h.get(), CURLOPT_MAIL_RCPT, rcpt.get());
  curl_easy_setopt(h.get(), CURLOPT_READFUNCTION, read_message);
  curl_easy_setopt(h.get(), CURLOPT_READDATA, &upload);
  curl_easy_setopt(h.get(), CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h.get(), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
  curl_easy_setopt(h.get(), CURLOPT_TIMEOUT, static_cast<long>(settings.timeout_seconds));
  curl_easy_setopt(h.get(), CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h.get(), CURLOPT_ERRORBUFFER, error);
  const CURLcode code = curl_easy_perform(h.get());
  if (code == CURLE_OK) return std::nullopt;
  long reply = 0;
  curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &reply);
  std::string why = error[0] ? error : curl_easy_strerror(code);
  if (reply > 0) why += " (relay answered " + std::to_string(reply) + ")";
  return why;
}

}  // namespace korvel::cloud::runtime
