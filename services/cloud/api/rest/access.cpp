#include "services/cloud/api/rest/access.h"

#include <algorithm>
#include <optional>
#include <string>

#include "platform/sha256.h"
#include "services/cloud/api/caller.h"
#include "services/cloud/storage/clients.h"
#include "services/cloud/storage/credentials.h"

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

namespace {

// Longer headers than any key we issue are not hashed or looked up.
constexpr std::size_t kMaxKeyBytes = 200;

std::optional<RestIdentity> client_of(const runtime::Service& service, const RestCaller& caller) {
  if (caller.apikey.empty() || caller.apikey.size() > kMaxKeyBytes) return std::nullopt;
  // Both headers must carry the same key.
  if (!same_secret(caller.authorization, "Bearer " + caller.apikey)) return std::nullopt;
  const auto client =
      storage::client_of_publishable_key(service.db, platform::sha256_hex(caller.apikey));
  if (!client) return std::nullopt;
  if (caller.machine_key.empty()) {
    if (storage::accepts_unenrolled(service.db, *client)) return RestIdentity{*client, "", ""};
    return std::nullopt;
  }
  if (caller.machine_key.size() > kMaxKeyBytes) return std::nullopt;
  const std::string key_hash = platform::sha256_hex(caller.machine_key);
  const auto owner = storage::machine_of_key(service.db, key_hash);
  if (!owner || owner->client_key != *client) return std::nullopt;
  if (storage::machine_state(service.db, owner->client_key, owner->machine_id) !=
      storage::MachineState::admitted) {
    return std::nullopt;
  }
  return RestIdentity{*client, owner->machine_id, key_hash};
}

}  // namespace

std::variant<RestIdentity, runtime::Reply> rest_client(const runtime::Service& service,
                                                       const RestCaller& caller) {
  if (auto client = client_of(service, caller)) return *client;
  // The same answer as api/ gives: nothing tells which of the keys was wrong.
  return unknown_caller_reply();
}

}  // namespace korvel::cloud::api::rest
