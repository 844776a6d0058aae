#include "services/cloud/api/rest/access.h"

#include <algorithm>
#include <string>

#include "services/cloud/api/rest/error.h"
#include "services/cloud/storage/settings.h"

namespace korvel::cloud::api::rest {

bool same_secret(std::string_view a, std::string_view b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  const size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

std::optional<runtime::Reply> check_publishable_key(const runtime::Service& service,
                                                    std::string_view apikey,
                                                    std::string_view authorization) {
  const auto key = storage::get_setting(service.db, storage::kPublishableKeySetting);
  if (!key || key->empty()) {
    return rest_error(401, "PGRST301", "No publishable key is configured on this server", nullptr,
                      "Set one with: korvel-cloud set-key");
  }
  const std::string bearer = "Bearer " + *key;
  // Both comparisons always run, so the answer time does not tell which header was wrong.
  const bool apikey_ok = same_secret(apikey, *key);
  const bool bearer_ok = same_secret(authorization, bearer);
  if (apikey_ok && bearer_ok) return std::nullopt;
  return rest_error(401, "PGRST301", "Invalid API key", nullptr,
                    "Send the publishable key in both the apikey and Authorization headers.");
}

}  // namespace korvel::cloud::api::rest
