#include "patterns/event_list.h"

#include <algorithm>

#include "config/app_names.h"

namespace korvel::patterns {

EventKind event_kind(std::string_view event_type) {
  if (event_type == "app_focus") return EventKind::focus;
  if (event_type == "clipboard_copy") return EventKind::copy;
  return EventKind::other;
}

std::uint32_t EventList::app_id(std::string_view display_name) {
  const std::string key(display_name);
  if (auto it = ids_.find(key); it != ids_.end()) return it->second;
  const auto id = static_cast<std::uint32_t>(apps_.size());
  apps_.push_back({key, config::is_noise(config::engine_noise_apps(), key), 0});
  ids_.emplace(key, id);
  return id;
}

void EventList::add(std::int64_t micros, EventKind kind, std::uint32_t app) {
  ++apps_[app].rows;
  ++rows_;
  if (kind != EventKind::other) events_.push_back({micros, app, kind});
}

void EventList::sort_by_time() {
  auto earlier = [](const Event& a, const Event& b) { return a.micros < b.micros; };
  if (!std::is_sorted(events_.begin(), events_.end(), earlier)) {
    std::stable_sort(events_.begin(), events_.end(), earlier);
  }
}

std::int64_t EventList::remove_apps(const std::set<std::string, std::less<>>& names) {
  std::vector<bool> drop(apps_.size(), false);
  std::int64_t removed = 0;
  for (std::uint32_t id = 0; id < apps_.size(); ++id) {
    if (names.contains(apps_[id].name)) {
      drop[id] = true;
      removed += apps_[id].rows;
      apps_[id].rows = 0;
    }
  }
  if (removed == 0) return 0;
  std::erase_if(events_, [&](const Event& e) { return drop[e.app]; });
  rows_ -= removed;
  return removed;
}

}  // namespace korvel::patterns
