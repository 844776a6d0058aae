// Release manifest (downloads/latest.json, set by an admin command) and the update notice
// endpoint (api/notify_update.php, one notice per client and version). Request threads and
// admin commands may call.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "services/cloud/reply.h"
#include "services/cloud/service.h"

namespace korvel::cloud {

struct ReleaseManifest {
  std::string latest_version;  // required, non-empty
  std::optional<std::string> download_url;
  std::optional<std::string> changelog_url;
  std::optional<std::string> force_update_before;
};

// The manifest object, keys in the order the update check documents them.
core::Json manifest_json(const ReleaseManifest& manifest);
// Stores the manifest; throws std::invalid_argument for an empty latest_version.
void publish_release(Database& db, const ReleaseManifest& manifest);

// 200 with the manifest, or 404 while none was published.
Reply latest_manifest(const Service& service);
// Small pages for the "download" and "changelog" fallback links.
Reply release_page(const Service& service, bool changelog);

// First notice for a client and version: an e-mail to the admin address in the outbox and
// {"ok": true, "notified": true}; later ones: {"ok": true, "skip": true}. The client key
// must be registered (403 otherwise); versions are short version texts (400 otherwise); the
// mail's links come from the published manifest, never from the request. A notice is only
// recorded once its mail was written (500 and nothing recorded otherwise), and mail per client
// is limited (429).
Reply notify_update(const Service& service, std::string_view body);

}  // namespace korvel::cloud
