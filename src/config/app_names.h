// Display names for raw process names and the noise sets that hide system processes. Three
// components keep their own table and set, and the differences between them are deliberate.
// Immutable data; safe from any thread.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace korvel::config {

using NameTable = std::map<std::string, std::string, std::less<>>;
using NoiseSet = std::set<std::string, std::less<>>;

// The shared catalogue (used by the sync for app usage and do-not-track names).
const NameTable& shared_app_names();
// The pattern engine's and the dashboard generator's own tables.
const NameTable& engine_app_names();
const NameTable& dashboard_app_names();
// The business applications the deep dives follow, by lower-cased process name without
// ".exe" ("qbw32" -> "QuickBooks"), as the client knows them.
const NameTable& business_app_names();

const NoiseSet& engine_noise_apps();
const NoiseSet& dashboard_noise_apps();
const NoiseSet& sync_noise_apps();

// Display name of a raw process name by `table`: empty -> "Unknown"; the trimmed,
// lower-cased name, then the same without ".exe"; otherwise the raw name as given.
std::string clean_app_name(const NameTable& table, std::string_view raw);
// The shared catalogue's rule.
std::string clean_app_name(std::string_view raw);

// Exact membership of the lower-cased name.
bool is_noise(const NoiseSet& set, std::string_view name);

}  // namespace korvel::config
