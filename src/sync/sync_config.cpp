#include "sync/sync_config.h"

#include <stdexcept>

#include "core/version.h"
#include "sync/console.h"

namespace korvel::sync {

SyncConfig snapshot(const config::Settings& s) {
  SyncConfig c;
  c.home = s.home();
  c.db_path = s.db_path();
  c.supabase_url = s.supabase_url();
  c.supabase_anon_key = s.supabase_anon_key();
  c.client_key = s.client_key();
  c.client_name = s.client_name();
  c.industry = s.industry();
  c.staff_role = s.staff_role();
  c.company_size = s.company_size();
  c.tools_used = s.tools_used();
  c.main_tasks = s.main_tasks();
  c.role_description = s.role_description();
  c.audit_mode = s.audit_mode();
  c.vendor_base_url = s.vendor_base_url();
  try {
    c.machine_id = s.ini_get("runtime", "MACHINE_ID");
  } catch (const std::exception&) {
    c.machine_id.clear();
  }
  c.app_version = std::string(core::version());
  return c;
}

std::optional<SyncConfig> load_sync_config(const config::Settings& settings, Console& console) {
  try {
    settings.validate_supabase();
    return snapshot(settings);
  } catch (const std::exception& e) {
    console.line(std::string("ERROR: ") + e.what());
    return std::nullopt;
  }
}

}  // namespace korvel::sync
