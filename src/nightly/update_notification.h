// Tells the consultancy that this client runs an outdated release; the endpoint limits the
// e-mails to one per client and version. Never throws; prints one line.
#pragma once

#include "sync/console.h"
#include "update/version_check.h"

namespace korvel::nightly {

inline constexpr double kNotifyTimeoutSeconds = 8;

// The download (or changelog) address to show and send: the manifest's, else the vendor base
// URL followed by `fallback_path`.
std::string manifest_url_or(const core::Json& value, const std::string& vendor_base_url,
                            const char* fallback_path);

void fire_update_notification(platform::HttpClient& http, const std::string& vendor_base_url,
                              const std::string& client_key,
                              const update::UpdateCheckResult& update, sync::Console& console);

}  // namespace korvel::nightly
