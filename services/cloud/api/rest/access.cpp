#include "services/cloud/api/rest/access.h"

#include <algorithm>
#include <optional>
#include <string>

#include "platform/sha256.h"
#include "services/cloud/api/caller.h"
#include "services/cloud/storage/client_lock.h"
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
  const std::string publishable_hash = platform::sha256_hex(caller.apikey);
  if (caller.machine_key.empty()) {
    const auto client = storage::client_of_publishable_key(service.db, publishable_hash);
    if (!client) return std::nullopt;
    const auto open = storage::unenrolled_standing(service.db, *client, "");
    if (!open.accepted) return std::nullopt;
    return RestIdentity{*client, "", "", open.closed};
  }
  if (caller.machine_key.size() > kMaxKeyBytes) return std::nullopt;
  // Both keys, the machine's state and the engagement in one read.
  const std::string key_hash = platform::sha256_hex(caller.machine_key);
  const auto held = storage::key_standing(service.db, key_hash, publishable_hash);
  if (!held || held->state != storage::MachineState::admitted) return std::nullopt;
  return RestIdentity{held->client_key, held->machine_id, key_hash, held->closed};
}

}  // namespace

std::variant<RestIdentity, runtime::Reply> rest_client(const runtime::Service& service,
                                                       const RestCaller& caller) {
  if (auto client = client_of(service, caller)) return *client;
  // The same answer as api/ gives: nothing tells which of the keys was wrong.
  return unknown_caller_reply();
}

}  // namespace korvel::cloud::api::rest
