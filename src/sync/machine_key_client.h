// The machine key on the wire: an HttpClient that adds X-Korvel-Machine-Key to every request
// for the consultancy service or the hosted database's REST layer, and leaves every other
// request (and every request when no key is held) exactly as given. One place for all the
// agent's roads: push, selects and upserts, update check and notice, session refresh.
#pragma once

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

class MachineKeyHttpClient : public platform::HttpClient {
 public:
  MachineKeyHttpClient(platform::HttpClient& inner, std::optional<std::string> key,
                       std::vector<std::string> prefixes);
  MachineKeyHttpClient(std::unique_ptr<platform::HttpClient> inner, std::optional<std::string> key,
                       std::vector<std::string> prefixes);

  platform::HttpResult send(const platform::HttpRequest& request) override;
  bool holds_key() const { return key_.has_value(); }

 private:
  bool keyed(const std::string& url) const;

  std::unique_ptr<platform::HttpClient> owned_;
  platform::HttpClient* inner_;
  std::optional<std::string> key_;
  std::vector<std::string> prefixes_;
};

}  // namespace korvel::sync
