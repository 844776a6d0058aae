// The five detectors over the base activity log. Each is a pure computation over the event
// list (do-not-track applications already removed); the engine saves what they find.
#pragma once

#include "patterns/event_list.h"
#include "patterns/finding.h"

namespace korvel::patterns {

inline constexpr double COPY_PASTE_WINDOW = 60.0;  // seconds
inline constexpr int MIN_COPY_PASTE_COUNT = 4;
inline constexpr int MIN_SWITCHES = 10;
inline constexpr int MIN_SEQUENCE_DAYS = 2;
inline constexpr int SEQUENCE_LENGTH = 3;
inline constexpr int MIN_HABIT_DAYS = 2;
inline constexpr double HABIT_SEGMENT_CAP = 1800.0;  // seconds
inline constexpr double MAX_SESSION_SECONDS = 120.0;
inline constexpr int MIN_DAILY_SESSIONS = 10;

Outcome detect_copy_paste_flows(const EventList& list);
Outcome detect_context_switching(const EventList& list);
Outcome detect_daily_sequences(const EventList& list);
Outcome detect_time_of_day_habits(const EventList& list);
Outcome detect_short_frequent_tasks(const EventList& list);

// The focus events in time order, noise left out (the "focus sequence").
std::vector<Event> focus_sequence(const EventList& list);
bool has_focus_events(const EventList& list);

}  // namespace korvel::patterns
