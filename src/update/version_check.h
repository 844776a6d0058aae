// Whether a newer release exists: the vendor's release manifest, cached for 24 hours in the
// data home. Never throws; every failure is a result that reports no update and an error.
// One call at a time per data home (the pipeline's step 1, or the command run by hand).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/json_text.h"
#include "core/version.h"
#include "platform/http_client.h"

namespace korvel::update {

struct UpdateCheckResult {
  std::string current;
  std::string latest;
  bool outdated = false;
  core::Json download_url;         // string or null, as the manifest had it
  core::Json changelog_url;        // string or null
  core::Json force_update_before;  // any value or null
  bool cached = false;
  std::optional<std::string> error;

  // Keys in the order current, latest, outdated, download_url, changelog_url,
  // force_update_before, cached, error.
  core::Json to_json() const;
};

struct UpdateCheckContext {
  platform::HttpClient& http;
  core::Clock& clock;
  std::string vendor_base_url;  // ends with "/"
  std::filesystem::path home;   // holds version_cache.json
  std::string installed = std::string(core::version());
};

UpdateCheckResult check_for_updates(const UpdateCheckContext& ctx, bool force_refresh = false);

}  // namespace korvel::update
