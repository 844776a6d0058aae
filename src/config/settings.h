// The process-wide configuration: data home, database path, client profile, hosted-database
// access and the nightly-upload switch. Environment first, then config.ini (read once, at
// creation), then the legacy sources (only when config.ini was not read). Immutable after
// creation and readable from any thread; environment variables are re-read at each access.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "config/ini.h"
#include "config/legacy_sources.h"

namespace korvel::config {

class Settings {
 public:
  // Resolves the home and loads its files. Throws IniParseError for a malformed config.ini
  // and LegacySourceError for a malformed legacy source.
  static Settings load();
  // As load(), with the home given (the default-home rule skipped); for tests and tools.
  static Settings load_from(const std::filesystem::path& home);

  const std::filesystem::path& home() const { return home_; }
  std::string db_path() const;
  bool config_loaded() const { return ini_.has_value(); }
  std::filesystem::path config_path() const { return home_ / "config.ini"; }

  std::string client_name() const;
  std::string company() const;
  std::string company_size() const;
  std::string industry() const;
  std::string staff_role() const;
  std::string role_description() const;
  std::string main_tasks() const;
  std::string tools_used() const;
  std::string additional_context() const;
  std::string audit_mode() const;
  std::string client_key() const;
  std::string supabase_url() const;
  std::string supabase_anon_key() const;
  std::string supabase_service_role() const;
  std::string anthropic_api_key() const;
  bool pipeline_enabled() const;
  // The consultancy web service's base, ending with "/"; empty when not configured.
  std::string vendor_base_url() const;
  // The one-time secret this machine trades for its machine key; empty when none. A secret:
  // never shown, logged or put into an error text.
  std::string enrolment_secret() const;

  // Raw config.ini lookup with percent expansion; `fallback` when not read or missing.
  std::string ini_get(const std::string& section, const std::string& key,
                      const std::string& fallback = "") const;

  // Throw std::runtime_error with the first failing check's message.
  void validate_supabase() const;
  void validate_anthropic() const;

  // Seven lines for start-up logs; never shows a key or secret.
  std::string describe() const;

 private:
  std::string pick(const char* env, const char* section, const char* key, const char* legacy_source,
                   const char* legacy_key) const;
  std::string legacy(const char* source, const char* key) const;

  std::filesystem::path home_;
  std::optional<IniFile> ini_;
  std::map<std::string, LegacySource> legacy_;
};

// The audit periods `audit_mode` may name: "initial", then "deepdive".
bool is_audit_mode(std::string_view mode);

// The data home by the home rule: KORVEL_HOME (trimmed), else %APPDATA%\Korvel in an
// installed build, else the source-tree root.
std::filesystem::path resolve_home();

// The process's settings, loaded on first use.
const Settings& settings();

}  // namespace korvel::config
