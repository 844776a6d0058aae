// Session refresh requests (table reauth_requests): the claim token the machine polls with and
// the link token that only the e-mailed link carries, so a machine cannot claim its own
// refresh. Any thread may call.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "services/cloud/storage/database.h"

namespace korvel::cloud::storage {

// An e-mailed link admits the machine again only this long after it was asked for.
inline constexpr double kRefreshLinkLifetimeSeconds = 1800.0;

struct RefreshRequest {
  std::string claim_token;
  std::string link_token;
  std::string client_key;
  std::string machine_id;
  double created_epoch = 0.0;  // on the never-backwards wall clock
  std::string created_at;
};
void add_refresh_request(DbSession& session, const RefreshRequest& request);
// Removes a request whose mail could not be written.
void drop_refresh_request(Database& db, const std::string& claim_token);

struct RefreshStatus {
  std::optional<double> created_epoch;
  bool claimed = false;
};
// nullopt for an unknown claim token.
std::optional<RefreshStatus> refresh_status(Database& db, const std::string& claim_token);

// The unclaimed request an e-mailed link names; its link token is left as it is.
std::optional<RefreshRequest> unclaimed_request(DbSession& session, const std::string& link_token);
// Marks the request claimed and clears its link token; false when another claim won.
bool claim_request(DbSession& session, const std::string& claim_token,
                   const std::string& claimed_at);

// The latest request of every machine of the clients in `keys`.
struct LatestRefresh {
  std::string client_key;
  std::string machine_id;
  std::optional<double> created_epoch;
  bool claimed = false;
};
std::vector<LatestRefresh> latest_refresh_requests(Database& db,
                                                   const std::vector<std::string>& keys);

}  // namespace korvel::cloud::storage
