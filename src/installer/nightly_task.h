// The Task Scheduler definition of the nightly pipeline: daily at a given time, run as soon
// as possible when the PC was off or asleep then, hidden, as the installing user without
// elevation, one run at a time.
#pragma once

#include <optional>
#include <string>

namespace korvel::installer {

inline constexpr const char* DEFAULT_NIGHTLY_TIME = "02:00";

// "H:MM" or "HH:MM" (24-hour clock, an optional ":SS") as "HH:MM:SS"; nullopt otherwise.
std::optional<std::string> parse_time_of_day(const std::string& text);

// One task per user: task names are machine-wide.
std::string nightly_task_name(const std::string& user_name);

// The task's XML (UTF-8 text; write it as UTF-16 for schtasks). `date` (YYYY-MM-DD, the
// install day: an earlier start would count as missed runs) and `time` (as from
// parse_time_of_day) start the daily trigger; `user_id` as DOMAIN\user (empty: the
// registering user).
std::string nightly_task_xml(const std::string& command, const std::string& working_dir,
                             const std::string& date, const std::string& time,
                             const std::string& user_id);

}  // namespace korvel::installer
