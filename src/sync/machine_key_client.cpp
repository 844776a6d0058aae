#include "sync/machine_key_client.h"

namespace korvel::sync {

std::vector<std::string> keyed_prefixes(const std::string& vendor_base_url,
                                        const std::string& supabase_url) {
  std::vector<std::string> out;
  // Only a prefix that ends the host part with "/" can tell this service from a look-alike
  // host ("https://vendor.example" would also match "https://vendor.example.evil/").
  auto add = [&out](const std::string& prefix) {
    const auto parts = platform::parse_http_url(prefix);
    if (parts && !prefix.empty() && prefix.back() == '/') out.push_back(prefix);
  };
  if (!vendor_base_url.empty()) add(vendor_base_url);
  if (!supabase_url.empty()) add(supabase_url + "/rest/v1/");
  return out;
}

std::vector<std::string> keyed_prefixes(const config::Settings& settings) {
  return keyed_prefixes(settings.vendor_base_url(), settings.supabase_url());
}

MachineKeyHttpClient::MachineKeyHttpClient(platform::HttpClient& inner,
                                           std::optional<std::string> key,
                                           std::vector<std::string> prefixes, KeyRenewal renewal)
    : inner_(&inner),
      key_(std::move(key)),
      prefixes_(std::move(prefixes)),
      renewal_(std::move(renewal)) {}

MachineKeyHttpClient::MachineKeyHttpClient(std::unique_ptr<platform::HttpClient> inner,
                                           std::optional<std::string> key,
                                           std::vector<std::string> prefixes)
    : owned_(std::move(inner)),
      inner_(owned_.get()),
      key_(std::move(key)),
      prefixes_(std::move(prefixes)) {}

bool MachineKeyHttpClient::keyed(const std::string& url) const {
  for (const auto& prefix : prefixes_) {
    if (url.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

bool is_auth_refusal(const platform::HttpResult& result) {
  const auto* response = std::get_if<platform::HttpResponse>(&result);
  return response && response->status == 403 &&
         response->body.substr(0, 200).find("auth_failed") != std::string::npos;
}

platform::HttpResult MachineKeyHttpClient::send_keyed(const platform::HttpRequest& request) const {
  platform::HttpRequest with_key = request;
  with_key.headers.emplace_back(MACHINE_KEY_HEADER, *key_);
  return inner_->send(with_key);
}

platform::HttpResult MachineKeyHttpClient::send(const platform::HttpRequest& request) {
  if (!key_ || !keyed(request.url)) return inner_->send(request);
  platform::HttpResult result = send_keyed(request);
  if (renewal_.renew && !renew_tried_ && is_auth_refusal(result)) {
    renew_tried_ = true;
    if (auto fresh = renewal_.renew()) {
      key_ = std::move(fresh);
      // Refused as a whole, so sending it again stores nothing twice.
      result = send_keyed(request);
    }
  }
  const auto* response = std::get_if<platform::HttpResponse>(&result);
  if (renewal_.accepted && !accepted_told_ && response && response->status >= 200 &&
      response->status < 300) {
    bool public_answer = false;
    for (const auto& prefix : renewal_.public_prefixes) {
      public_answer = public_answer || request.url.compare(0, prefix.size(), prefix) == 0;
    }
    if (!public_answer) {
      accepted_told_ = true;
      renewal_.accepted();
    }
  }
  return result;
}

}  // namespace korvel::sync
