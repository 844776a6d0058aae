// The plain records the dashboard loaders return, in the shapes the report page's scripts
// read, and their JSON forms. Value types; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_text.h"

namespace korvel::dashboard {

struct ClientContext {
  std::string name;
  std::string industry;
  std::string role;
  std::string tools;
  std::string tasks;
  std::string company;
  int audit_week = 1;
};

struct Stats {
  std::int64_t total_events = 0;
  std::int64_t unique_apps = 0;
  std::int64_t pattern_count = 0;
  std::int64_t rec_count = 0;
  std::optional<std::string> first_date;  // "YYYY-MM-DD"
  std::optional<std::string> last_date;
  std::int64_t days = 0;
  std::int64_t answered_notes = 0;
};

struct AppUsage {
  std::string name;
  double mins = 0.0;
};

struct Fact {
  std::string v;
  std::string l;
};

struct PatternEntry {
  std::string cls;
  std::string bc;
  std::string badge;
  std::string desc;
  std::vector<Fact> meta;
};

struct Recommendation {
  std::string title;
  std::string ptype;
  std::string cx;
  std::string tool;
  core::Json saving;  // as stored: text or number, or "—"
  std::string desc;
};

struct DiscoveryEntry {
  std::string q;
  std::string a;
};

core::Json to_json(const AppUsage& entry);
core::Json to_json(const PatternEntry& entry);
core::Json to_json(const Recommendation& entry);
core::Json to_json(const DiscoveryEntry& entry);

template <typename T>
core::Json to_json_array(const std::vector<T>& entries) {
  core::Json out = core::Json::array();
  for (const auto& e : entries) out.push_back(to_json(e));
  return out;
}

}  // namespace korvel::dashboard
