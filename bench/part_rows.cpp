#include "part_rows.h"

#include <cmath>

#include "deepdive/quickbooks_xero_deep_dive.h"
#include "deepdive/teams_deep_dive.h"

namespace korvel::bench {
namespace {

constexpr double kMinChannelDwell = 3.0;
constexpr double kMinTeamsMeeting = 5.0;
constexpr double kMinModuleDwell = 3.0;
constexpr double kMinZoomMeeting = 30.0;
constexpr double kBackToBack = 300.0;

double seconds_between(std::int64_t a, std::int64_t b) { return (b - a) / 1e6; }
double r1(double s) { return std::nearbyint(s * 10) / 10; }
store::Value text_or_null(const std::optional<std::string>& s) {
  return s ? store::Value(*s) : store::Value(std::monostate{});
}

}  // namespace

void PartRows::stay(const std::string& title, std::int64_t start, int copies) {
  namespace qx = deepdive::quickbooks_xero;
  const bool teams = deepdive::teams::is_teams_title(title);
  const qx::QuickBooksXeroState ledger = qx::get_active_state(title);
  if (!teams) leave_teams(start);
  // A switch straight from one ledger to the other ends the first one's stay.
  if (!ledger.app || *ledger.app != ledger_app_) leave_ledger(start);

  if (teams) {
    const deepdive::teams::TeamsState s = deepdive::teams::parse_teams_title(title);
    if (!teams_) {
      teams_ = true;
      teams_since_ = start;
      channels_seen_.clear();
      w_.teams.add(start, {text("session_start"), std::monostate{}, std::monostate{}});
    }
    if (!s.is_meeting && s.channel_name != channel_) {
      if (channel_ && seconds_between(channel_since_, start) >= kMinChannelDwell) {
        w_.teams.add(start,
                     {text("channel_dwell"), text(*channel_),
                      maybe(detail({{"dwell_seconds", r1(seconds_between(channel_since_, start))},
                                    {"visit_number", channel_visits_[*channel_]}}))});
      }
      if (channel_ && s.channel_name) {
        w_.teams.add(
            start, {text("channel_switch"), text(*s.channel_name),
                    maybe(detail({{"from_channel", *channel_}, {"to_channel", *s.channel_name}}))});
      }
      if (s.channel_name) ++channel_visits_[*s.channel_name];
      channel_ = s.channel_name;
      channel_since_ = start;
    }
    if (!s.is_meeting && s.channel_name) channels_seen_.insert(*s.channel_name);
    if (s.is_meeting && !meeting_) {
      meeting_ = true;
      meeting_since_ = start;
      ++meetings_;
      w_.teams.add(start, {text("meeting_enter"), std::monostate{},
                           maybe(detail({{"meeting_number", meetings_}}))});
    } else if (!s.is_meeting && meeting_) {
      const double lasted = seconds_between(meeting_since_, start);
      if (lasted >= kMinTeamsMeeting) {
        w_.teams.add(
            start,
            {text("meeting_exit"), std::monostate{},
             maybe(detail({{"duration_seconds", r1(lasted)}, {"meeting_number", meetings_}}))});
      }
      meeting_ = false;
    }
  }

  if (ledger.app) {
    const std::string app = *ledger.app;
    if (!ledger_) {
      ledger_ = true;
      ledger_app_ = app;
      ledger_since_ = start;
      modules_seen_.clear();
      w_.accounting.add(start, {text("session_start"), text(app), std::monostate{},
                                std::monostate{}, std::monostate{}});
    }
    if (ledger.module && ledger.module != module_) {
      if (module_ && seconds_between(module_since_, start) >= kMinModuleDwell) {
        w_.accounting.add(
            start, {text("module_dwell"), text(app), text(*module_), text_or_null(org_),
                    maybe(detail({{"dwell_seconds", r1(seconds_between(module_since_, start))},
                                  {"visit_number", module_visits_[app + '|' + *module_]}}))});
      }
      if (module_) {
        w_.accounting.add(
            start,
            {text("module_switch"), text(app), text(*ledger.module), text_or_null(ledger.org_name),
             maybe(detail({{"from_module", *module_}, {"to_module", *ledger.module}}))});
      }
      ++module_visits_[app + '|' + *ledger.module];
      module_ = ledger.module;
      org_ = ledger.org_name;
      module_since_ = start;
    }
    if (ledger.module) modules_seen_.insert(*ledger.module);
    // A copy made elsewhere counts at the first poll back, and so does the day's first reading.
    if (clipboard_ != last_seq_) ++pastes_;
    pastes_ += copies;
    last_seq_ = clipboard_ + copies;
  }
  clipboard_ += copies;
}

void PartRows::leave_teams(std::int64_t at) {
  if (!teams_) return;
  if (meeting_) {
    const double lasted = seconds_between(meeting_since_, at);
    if (lasted >= kMinTeamsMeeting) {
      w_.teams.add(
          at, {text("meeting_exit"), std::monostate{},
               maybe(detail({{"duration_seconds", r1(lasted)}, {"meeting_number", meetings_}}))});
    }
    meeting_ = false;
  }
  if (channel_ && seconds_between(channel_since_, at) >= kMinChannelDwell) {
    w_.teams.add(at, {text("channel_dwell"), text(*channel_),
                      maybe(detail({{"dwell_seconds", r1(seconds_between(channel_since_, at))},
                                    {"visit_number", channel_visits_[*channel_]},
                                    {"session_end", true}}))});
  }
  channel_.reset();
  w_.teams.add(at, {text("session_summary"), std::monostate{},
                    maybe(detail({{"duration_seconds", r1(seconds_between(teams_since_, at))},
                                  {"channels_visited_count",
                                   static_cast<std::int64_t>(channels_seen_.size())}}))});
  teams_ = false;
}

void PartRows::leave_ledger(std::int64_t at) {
  if (!ledger_) return;
  const std::string& app = ledger_app_;
  if (module_ && seconds_between(module_since_, at) >= kMinModuleDwell) {
    w_.accounting.add(at, {text("module_dwell"), text(app), text(*module_), text_or_null(org_),
                           maybe(detail({{"dwell_seconds", r1(seconds_between(module_since_, at))},
                                         {"visit_number", module_visits_[app + '|' + *module_]},
                                         {"session_end", true}}))});
  }
  module_.reset();
  org_.reset();
  w_.accounting.add(
      at, {text("session_summary"), text(app), std::monostate{}, std::monostate{},
           maybe(detail({{"duration_seconds", r1(seconds_between(ledger_since_, at))},
                         {"modules_seen_count", static_cast<std::int64_t>(modules_seen_.size())},
                         {"paste_events", pastes_}}))});
  pastes_ = 0;
  ledger_ = false;
}

void PartRows::zoom_call(std::int64_t start, std::int64_t stop) {
  w_.zoom.add(start, {text("session_start"), std::monostate{}});
  ++calls_;
  core::Json enter = {{"meeting_number", calls_}, {"is_webinar", false}};
  if (last_call_end_ && seconds_between(*last_call_end_, start) < kBackToBack) {
    enter = {{"meeting_number", calls_},
             {"is_webinar", false},
             {"back_to_back", true},
             {"gap_seconds", r1(seconds_between(*last_call_end_, start))}};
  }
  w_.zoom.add(start, {text("meeting_enter"), maybe(detail(enter))});
  const double lasted = seconds_between(start, stop);
  if (lasted >= kMinZoomMeeting) {
    w_.zoom.add(stop,
                {text("meeting_exit"),
                 maybe(detail({{"duration_seconds", r1(lasted)}, {"meeting_number", calls_}}))});
    call_seconds_ += lasted;
    last_call_end_ = stop;
  }
  w_.zoom.add(stop, {text("session_summary"), maybe(detail({{"duration_seconds", r1(lasted)},
                                                            {"meeting_seconds", r1(call_seconds_)},
                                                            {"meeting_count", calls_}}))});
}

void PartRows::end_day(std::int64_t at) {
  leave_teams(at);
  leave_ledger(at);
  channel_visits_.clear();
  meetings_ = 0;
  module_visits_.clear();
  last_seq_ = -1;
  calls_ = 0;
  call_seconds_ = 0.0;
  last_call_end_.reset();
}

}  // namespace korvel::bench
