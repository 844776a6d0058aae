// The base activity log as the activity detectors see it: focus and copy events in time
// order with interned display names, plus how many rows each application had in total.
// Built by one thread, then read-only.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvel::patterns {

enum class EventKind : std::uint8_t { focus, copy, other };

EventKind event_kind(std::string_view event_type);

struct Event {
  std::int64_t micros;  // local time (see local_time.h)
  std::uint32_t app;    // index into EventList::apps()
  EventKind kind;
};

struct AppInfo {
  std::string name;  // display name
  bool noise = false;
  std::int64_t rows = 0;  // events of every kind
};

class EventList {
 public:
  // Index of the display name, added on first use.
  std::uint32_t app_id(std::string_view display_name);
  // Rows of kind `other` are only counted: no detector reads them.
  void add(std::int64_t micros, EventKind kind, std::uint32_t app);
  // Puts the events in time order, keeping the order of equal times.
  void sort_by_time();
  // Drops every event of the named applications; returns how many rows that removed.
  std::int64_t remove_apps(const std::set<std::string, std::less<>>& names);

  const std::vector<Event>& events() const { return events_; }
  const AppInfo& app(std::uint32_t id) const { return apps_[id]; }
  const std::string& name(std::uint32_t id) const { return apps_[id].name; }
  bool noise(std::uint32_t id) const { return apps_[id].noise; }
  std::size_t app_count() const { return apps_.size(); }
  // Rows of every kind still in the list.
  std::int64_t row_count() const { return rows_; }

 private:
  std::vector<AppInfo> apps_;
  std::unordered_map<std::string, std::uint32_t> ids_;
  std::vector<Event> events_;
  std::int64_t rows_ = 0;
};

}  // namespace korvel::patterns
