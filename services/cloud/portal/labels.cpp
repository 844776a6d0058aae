#include "services/cloud/portal/labels.h"

#include <array>
#include <cmath>
#include <utility>

#include "config/app_names.h"
#include "core/utf8.h"
#include "dashboard/pattern_style.h"
#include "services/cloud/portal/read_model.h"
#include "services/cloud/portal/text.h"
#include "vocabulary/pattern_types.h"
#include "vocabulary/upload_kinds.h"

namespace korvel::cloud::portal {

namespace {

using Pair = std::pair<std::string_view, std::string_view>;

constexpr std::array<Pair, 3> kDatasets = {{
    {"client_profile", "Client profile"},
    {"clients", "Client profile"},
    {"deep_dive_config", "Deep-dive settings"},
}};

constexpr std::array<Pair, 37> kFields = {{
    {"client_name", "Client name"},
    {"industry", "Industry"},
    {"staff_role", "Role"},
    {"company_size", "Company size"},
    {"tools_used", "Tools used"},
    {"main_tasks", "Main tasks"},
    {"role_description", "Role description"},
    {"audit_week", "Audit week"},
    {"last_synced", "Last synced"},
    {"total_events", "Events recorded"},
    {"events_captured", "Events captured"},
    {"unique_apps", "Applications used"},
    {"pattern_count", "Patterns found"},
    {"answered_notes", "Answered notes"},
    {"date_range_first", "First activity"},
    {"date_range_last", "Last activity"},
    {"days_monitored", "Days monitored"},
    {"active_hours_per_day", "Active hours per day"},
    {"app_version", "Agent version"},
    {"update_available", "Update available"},
    {"machine_id", "Machine"},
    {"synced_at", "Sent"},
    {"app_name", "Application"},
    {"minutes", "Minutes"},
    {"date", "Date"},
    {"total_switches", "Application switches"},
    {"clipboard_events", "Copies"},
    {"keyboard_bursts", "Typing bursts"},
    {"peak_hour", "Busiest hour"},
    {"active_hours", "Active hours"},
    {"pattern_type", "Pattern"},
    {"description", "Description"},
    {"confidence", "Confidence"},
    {"detected_at", "Detected"},
    {"question", "Question"},
    {"answer", "Answer"},
    {"duration_ms", "Duration"},
}};

std::string_view find(const auto& table, std::string_view key) {
  for (const auto& [k, v] : table) {
    if (k == key) return v;
  }
  return {};
}

std::string spaced(std::string_view name) {
  std::string out(name);
  for (auto& c : out) {
    if (c == '_') c = ' ';
  }
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
  return out;
}

bool has_zone(const std::string& text) {
  if (text.size() < 17 || text[10] != 'T') return false;
  if (text.back() == 'Z') return true;
  const std::size_t sign = text.find_last_of("+-");
  return sign != std::string::npos && sign > 10 && text.size() - sign == 6;
}

bool looks_like_date_time(const std::string& text) {
  return text.size() >= 16 && text[4] == '-' && text[7] == '-' &&
         (text[10] == 'T' || text[10] == ' ') && text[13] == ':';
}

}  // namespace

std::string app_label(std::string_view raw) {
  std::string key = core::to_lower(core::trim(raw));
  if (key.ends_with(".exe")) key.erase(key.size() - 4);
  const auto& business = config::business_app_names();
  if (auto it = business.find(key); it != business.end()) return it->second;
  return config::clean_app_name(config::dashboard_app_names(), raw);
}

std::string pattern_label(std::string_view type) {
  const auto& styled = dashboard::pattern_style_table();
  if (auto it = styled.find(type); it != styled.end()) return it->second.badge;
  if (const auto title = vocabulary::title_of(type); !title.empty()) return std::string(title);
  return dashboard::pattern_type_label(type);
}

std::string dataset_label(std::string_view name) {
  if (const auto label = find(kDatasets, name); !label.empty()) return std::string(label);
  for (const auto& kind : vocabulary::kUploadKinds) {
    if ((kind.wire_name == name || kind.agent_name == name) && !kind.portal_list.empty()) {
      return std::string(kind.portal_list);
    }
  }
  return spaced(name);
}

std::string field_label(std::string_view key) {
  if (const auto label = find(kFields, key); !label.empty()) return std::string(label);
  return spaced(key);
}

std::string stored_time_text(const core::Clock& clock, const std::string& text) {
  if (has_zone(text)) {
    if (const auto epoch = stored_epoch(text)) return local_time_text(clock, *epoch);
  }
  if (looks_like_date_time(text)) return text.substr(0, 10) + " " + text.substr(11, 5);
  return text;
}

std::string audit_mode_text(std::string_view mode) {
  if (mode == "initial") return "initial review";
  if (mode == "deepdive") return "deep dive";
  return std::string(mode);
}

std::string confidence_text(double confidence) {
  if (confidence < 0 || confidence > 1) return number_text(confidence);
  return std::to_string(std::lround(confidence * 100)) + "%";
}

std::string minutes_text(double minutes) {
  const long long whole = std::llround(minutes);
  if (whole < 60) return std::to_string(whole) + " min";
  const long long rest = whole % 60;
  return std::to_string(whole / 60) + " h" + (rest ? " " + std::to_string(rest) + " min" : "");
}

std::string plain_text(const core::Json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "yes" : "no";
  if (value.is_number()) return number_text(value.get<double>());
  std::string out;
  if (value.is_array()) {
    for (const auto& item : value) out += (out.empty() ? "" : ", ") + plain_text(item);
    return out;
  }
  for (const auto& [key, item] : value.items()) {
    out += (out.empty() ? "" : "; ") + field_label(key) + ": " + plain_text(item);
  }
  return out;
}

}  // namespace korvel::cloud::portal
