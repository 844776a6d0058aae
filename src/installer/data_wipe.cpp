#include "installer/data_wipe.h"

#include <set>

#include "config/ini.h"
#include "config/narrow_text.h"
#include "core/text_file.h"
#include "platform/machine_key_store.h"
#include "platform/single_instance.h"

namespace korvel::installer {
namespace {

namespace fs = std::filesystem;

// Files this system keeps in its folders.
const char* const kOwnFiles[] = {
    "config.ini",
    "korvel.db",
    "last_run.json",
    "version_cache.json",
    "auth_state.json",
    "korvel_errors.log",
    "korvel_nightly.log",
    "client_context.env",
    "supabase_config.env",
    "config.env",
    "first_run_notice.json",  // the logger's first-run notice record
    "what_is_recorded.html",  // the page of what is recorded
    platform::MACHINE_KEY_FILE,
    platform::INSTANCE_LOCK_FILE,
};

// SQLite's companions of a database file.
const char* const kDbCompanions[] = {"", "-journal", "-wal", "-shm"};

bool is_own_name(const std::string& name, const std::set<std::string>& own) {
  if (own.count(name)) return true;
  // A temporary file of an atomic replace that a crash left behind: "<own name>.tmp...".
  const size_t tmp = name.find(".tmp");
  return tmp != std::string::npos && own.count(name.substr(0, tmp));
}

std::optional<fs::path> configured_db(const fs::path& home) {
  const auto bytes = core::read_file(home / "config.ini");
  if (!bytes) return std::nullopt;
  try {
    const auto text = config::narrow_to_utf8(*bytes);
    if (!text) return std::nullopt;
    const auto ini = config::IniFile::parse(*text, "config.ini");
    const auto value = ini.get("paths", "DB_PATH");
    if (!value || value->empty()) return std::nullopt;
    const fs::path p = core::path_from_utf8(*value);
    return p.is_absolute() ? p : home / p;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void remove_file(const fs::path& p, WipeReport& report) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return;
  if (fs::remove(p, ec)) {
    report.removed.push_back(p);
  } else {
    report.failed.push_back(p);
  }
}

void wipe_folder(const fs::path& dir, const std::set<std::string>& own, WipeReport& report) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return;
  std::vector<fs::path> entries;
  for (const auto& e : fs::directory_iterator(dir, ec)) entries.push_back(e.path());
  for (const auto& p : entries) {
    if (fs::is_regular_file(p, ec) && is_own_name(core::path_to_utf8(p.filename()), own)) {
      remove_file(p, report);
    } else {
      report.kept.push_back(p);
    }
  }
  if (fs::is_empty(dir, ec) && fs::remove(dir, ec)) report.removed.push_back(dir);
}

}  // namespace

WipeReport wipe_data(const fs::path& home, const fs::path& appdata_korvel) {
  WipeReport report;
  std::set<std::string> own(std::begin(kOwnFiles), std::end(kOwnFiles));
  for (const char* c : kDbCompanions) own.insert(std::string("korvel.db") + c);
  // Read before config.ini goes.
  if (const auto db = configured_db(home)) {
    for (const char* c : kDbCompanions) {
      fs::path p = *db;
      p += c;
      if (p.parent_path() == home || p.parent_path() == appdata_korvel) {
        own.insert(core::path_to_utf8(p.filename()));
      } else {
        remove_file(p, report);
      }
    }
    // A folder of its own inside the home ("data\\audit.db") goes when emptied.
    std::error_code ec;
    const fs::path folder = db->parent_path();
    const auto rel = folder.lexically_relative(home);
    if (!rel.empty() && *rel.begin() != ".." && rel != "." && fs::is_empty(folder, ec) &&
        fs::remove(folder, ec)) {
      report.removed.push_back(folder);
    }
  }
  wipe_folder(home, own, report);
  std::error_code ec;
  if (!fs::equivalent(home, appdata_korvel, ec)) wipe_folder(appdata_korvel, own, report);
  return report;
}

}  // namespace korvel::installer
