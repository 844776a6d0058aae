// The server's settings (table cloud_settings): the publishable key, the release manifest,
// the admin e-mail and the clock's high-water mark. Any thread may call.
#pragma once

#include <optional>
#include <string>

#include "services/cloud/storage/database.h"

namespace korvel::cloud::storage {

inline constexpr const char* kPublishableKeySetting = "publishable_key";
inline constexpr const char* kReleaseManifestSetting = "release_manifest";
inline constexpr const char* kAdminEmailSetting = "admin_email";
// The latest wall-clock time any request has seen (seconds since the epoch): expiry checks
// never use an earlier time, so setting the clock back revives nothing.
inline constexpr const char* kClockHighWaterSetting = "clock_high_water";

std::optional<std::string> get_setting(Database& db, const std::string& name);
void set_setting(Database& db, const std::string& name, const std::string& value);

// max(now, the stored high-water mark), which carries the guarantee across processes and
// restarts; raises the mark inside `session`'s transaction.
double advance_wall_clock(DbSession& session, double now);
// The same without writing, for reads.
double effective_wall_clock(Database& db, double now);

}  // namespace korvel::cloud::storage
