// The machine key on the wire: an HttpClient that adds X-Korvel-Machine-Key to every request
// for the consultancy service or the hosted database's REST layer, and leaves every other
// request (and every request when no key is held) exactly as given. One place for all the
// agent's roads: push, selects and upserts, update check and notice, session refresh.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "platform/http_client.h"

namespace korvel::sync {

inline constexpr const char* MACHINE_KEY_HEADER = "X-Korvel-Machine-Key";

// The URL prefixes that get the key: the vendor base and the hosted database's "/rest/v1/".
std::vector<std::string> keyed_prefixes(const std::string& vendor_base_url,
                                        const std::string& supabase_url);
std::vector<std::string> keyed_prefixes(const config::Settings& settings);

// What a client holding a key from an earlier run does with the service's verdict on it: a
// machine revoked and admitted again still holds its old key, and only a new enrolment (the
// secret given again) replaces it.
struct KeyRenewal {
  // On the first 403 "auth_failed" to a keyed request: a new key (the request is then sent once
  // more with it), or none (the refusal stands). Called at most once per client.
  std::function<std::optional<std::string>()> renew;
  // On the first success status of a keyed request outside `public_prefixes`: the service took
  // the held key. Called at most once per client.
  std::function<void()> accepted;
  // Answered for anyone, so their answers say nothing of the key.
  std::vector<std::string> public_prefixes;
};

class MachineKeyHttpClient : public platform::HttpClient {
 public:
  MachineKeyHttpClient(platform::HttpClient& inner, std::optional<std::string> key,
                       std::vector<std::string> prefixes, KeyRenewal renewal = {});
  MachineKeyHttpClient(std::unique_ptr<platform::HttpClient> inner, std::optional<std::string> key,
                       std::vector<std::string> prefixes);

  platform::HttpResult send(const platform::HttpRequest& request) override;
  bool holds_key() const { return key_.has_value(); }

 private:
  bool keyed(const std::string& url) const;
  platform::HttpResult send_keyed(const platform::HttpRequest& request) const;

  std::unique_ptr<platform::HttpClient> owned_;
  platform::HttpClient* inner_;
  std::optional<std::string> key_;
  std::vector<std::string> prefixes_;
  KeyRenewal renewal_;
  bool renew_tried_ = false;
  bool accepted_told_ = false;
};

// True for the service's refusal of the caller's credentials: 403 with "auth_failed" within
// the first 200 characters of the body, as the push reads it.
bool is_auth_refusal(const platform::HttpResult& result);

}  // namespace korvel::sync
