#include <algorithm>

#include "patterns/activity_detectors.h"

namespace korvel::patterns {

std::vector<Event> focus_sequence(const EventList& list) {
  std::vector<Event> out;
  for (const Event& e : list.events()) {
    if (e.kind == EventKind::focus && !list.noise(e.app)) out.push_back(e);
  }
  return out;
}

bool has_focus_events(const EventList& list) {
  return std::any_of(list.events().begin(), list.events().end(),
                     [](const Event& e) { return e.kind == EventKind::focus; });
}

}  // namespace korvel::patterns
