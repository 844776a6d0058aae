#include "config/settings.h"

#include <stdexcept>

#include "config/install_layout.h"
#include "config/narrow_text.h"
#include "core/env.h"
#include "core/text_file.h"
#include "core/utf8.h"

namespace korvel::config {

namespace fs = std::filesystem;

fs::path resolve_home() {
  if (auto home = core::get_env("KORVEL_HOME")) {
    const std::string trimmed = core::trim(*home);
    if (!trimmed.empty()) return core::path_from_utf8(trimmed);
  }
  if (!is_development_run()) return appdata_korvel_dir();
  return application_base_dir();
}

Settings Settings::load() { return load_from(resolve_home()); }

Settings Settings::load_from(const fs::path& home) {
  Settings s;
  s.home_ = home;
  const fs::path ini_path = home / "config.ini";
  std::error_code ec;
  if (fs::is_regular_file(ini_path, ec)) {
    // A config.ini that exists but cannot be read is an error: falling back to the legacy
    // files would quietly run with another database and no upload settings.
    auto bytes = core::read_file(ini_path);
    if (!bytes) throw IniParseError("cannot read " + core::path_to_utf8(ini_path));
    auto text = narrow_to_utf8(*bytes);
    if (!text) {
      throw IniParseError(core::path_to_utf8(ini_path) +
                          " is not in the system's text encoding; save it again as text");
    }
    s.ini_ = IniFile::parse(*text, core::path_to_utf8(ini_path));
  }
  if (!s.ini_) {
    for (const char* name : {"client_context", "supabase_config", "config"}) {
      s.legacy_[name] = load_legacy_source(home, name);
    }
  }
  return s;
}

std::string Settings::legacy(const char* source, const char* key) const {
  auto src = legacy_.find(source);
  if (src == legacy_.end()) return {};
  auto it = src->second.find(key);
  return it == src->second.end() ? std::string() : it->second;
}

std::string Settings::ini_get(const std::string& section, const std::string& key,
                              const std::string& fallback) const {
  if (!ini_) return fallback;
  try {
    auto v = ini_->get(section, key);
    return v ? *v : fallback;
  } catch (const IniInterpolationError& e) {
    throw IniInterpolationError(core::path_to_utf8(home_ / "config.ini") + " [" + section + "] " +
                                key + ": " + e.what());
  }
}

std::string Settings::pick(const char* env, const char* section, const char* key,
                           const char* legacy_source, const char* legacy_key) const {
  if (env) {
    if (auto v = core::get_env(env)) return *v;
  }
  if (section) {
    if (std::string v = ini_get(section, key); !v.empty()) return v;
  }
  if (legacy_source) return legacy(legacy_source, legacy_key);
  return {};
}

std::string Settings::client_name() const {
  return pick("KORVEL_CLIENT_NAME", "client", "NAME", "client_context", "CLIENT_NAME");
}
std::string Settings::company() const {
  return pick("KORVEL_COMPANY", "client", "COMPANY", "client_context", "COMPANY");
}
std::string Settings::company_size() const {
  return pick("KORVEL_COMPANY_SIZE", "client", "COMPANY_SIZE", "client_context", "COMPANY_SIZE");
}
std::string Settings::industry() const {
  return pick("KORVEL_INDUSTRY", "client", "INDUSTRY", "client_context", "INDUSTRY");
}
std::string Settings::staff_role() const {
  return pick("KORVEL_STAFF_ROLE", "client", "STAFF_ROLE", "client_context", "STAFF_ROLE");
}
std::string Settings::role_description() const {
  return pick("KORVEL_ROLE_DESCRIPTION", "client", "ROLE_DESCRIPTION", "client_context",
              "ROLE_DESCRIPTION");
}
std::string Settings::main_tasks() const {
  return pick("KORVEL_MAIN_TASKS", "client", "MAIN_TASKS", "client_context", "MAIN_TASKS");
}
std::string Settings::tools_used() const {
  return pick("KORVEL_TOOLS_USED", "client", "TOOLS_USED", "client_context", "TOOLS_USED");
}
std::string Settings::additional_context() const {
  return pick("KORVEL_ADDITIONAL_CONTEXT", "client", "ADDITIONAL_CONTEXT", "client_context",
              "ADDITIONAL_CONTEXT");
}

std::string Settings::audit_mode() const {
  if (auto v = core::get_env("KORVEL_AUDIT_MODE")) return *v;
  if (std::string v = ini_get("runtime", "AUDIT_MODE"); !v.empty()) return v;
  if (std::string v = ini_get("client", "AUDIT_MODE"); !v.empty()) return v;
  return "initial";
}

bool is_audit_mode(std::string_view mode) { return mode == "initial" || mode == "deepdive"; }

std::string Settings::client_key() const {
  return pick("KORVEL_CLIENT_KEY", "client", "CLIENT_KEY", "supabase_config", "CLIENT_KEY");
}

std::string Settings::db_path() const {
  std::string configured = pick("KORVEL_DB_PATH", "paths", "DB_PATH", nullptr, nullptr);
  if (configured.empty()) return core::path_to_utf8(home_ / "korvel.db");
  const fs::path p = core::path_from_utf8(configured);
  if (p.is_absolute()) return configured;
  return core::path_to_utf8(home_ / p);
}

std::string Settings::supabase_url() const {
  return pick("SUPABASE_URL", "supabase", "URL", "supabase_config", "SUPABASE_URL");
}
std::string Settings::supabase_anon_key() const {
  return pick("SUPABASE_ANON_KEY", "supabase", "ANON_KEY", "supabase_config", "SUPABASE_ANON_KEY");
}
std::string Settings::supabase_service_role() const {
  return pick("SUPABASE_SERVICE_ROLE", nullptr, nullptr, "supabase_config", "SUPABASE_SECRET");
}
std::string Settings::anthropic_api_key() const {
  return pick("ANTHROPIC_API_KEY", nullptr, nullptr, "config", "ANTHROPIC_API_KEY");
}

bool Settings::pipeline_enabled() const {
  std::string v = pick("KORVEL_PIPELINE_ENABLED", "runtime", "PIPELINE_ENABLED", nullptr, nullptr);
  if (v.empty()) v = "true";
  v = core::to_lower(core::trim(v));
  return !(v == "false" || v == "0" || v == "no" || v == "off");
}

std::string Settings::vendor_base_url() const {
  std::string v = pick("KORVEL_VENDOR_URL", "vendor", "BASE_URL", nullptr, nullptr);
  v = core::trim(v);
  if (!v.empty() && v.back() != '/') v += '/';
  return v;
}

std::string Settings::enrolment_secret() const {
  return core::trim(
      pick("KORVEL_ENROLMENT_SECRET", "client", "ENROLMENT_SECRET", nullptr, nullptr));
}

void Settings::validate_supabase() const {
  const std::string url = supabase_url();
  if (url.empty() || url.find("YOUR_PROJECT") != std::string::npos) {
    throw std::runtime_error(
        "SUPABASE_URL is not configured. Set it in config.ini [supabase] URL or env var "
        "SUPABASE_URL.");
  }
  const std::string anon = supabase_anon_key();
  if (anon.empty() || anon.find("YOUR_ANON") != std::string::npos) {
    throw std::runtime_error(
        "SUPABASE_ANON_KEY is not configured. Set it in config.ini [supabase] ANON_KEY or env var "
        "SUPABASE_ANON_KEY.");
  }
  const std::string key = client_key();
  if (key.empty() || key == "your-client-slug-here" || key == "REPLACE_ME") {
    throw std::runtime_error(
        "CLIENT_KEY is not configured. Set it in config.ini [client] CLIENT_KEY or env var "
        "KORVEL_CLIENT_KEY.");
  }
}

void Settings::validate_anthropic() const {
  const std::string key = anthropic_api_key();
  if (key.empty() || key.find("REPLACE_ME") != std::string::npos) {
    throw std::runtime_error(
        "ANTHROPIC_API_KEY is not configured. Set env var ANTHROPIC_API_KEY on the consultant "
        "machine.");
  }
}

std::string Settings::describe() const {
  std::string out = "Korvel settings loaded from: ";
  out += ini_ ? "config.ini (" + core::path_to_utf8(config_path()) + ")"
              : std::string("legacy sources (no config.ini)");
  out += "\n  client_key  : " + client_key();
  out += "\n  client_name : " + client_name();
  out += "\n  audit_mode  : " + audit_mode();
  out += "\n  db_path     : " + db_path();
  out += "\n  supabase_url: " + supabase_url();
  out += std::string("\n  pipeline    : ") + (pipeline_enabled() ? "enabled" : "DISABLED");
  return out;
}

const Settings& settings() {
  static const Settings instance = Settings::load();
  return instance;
}

}  // namespace korvel::config
