// The rows the Teams, Zoom and accounting deep-dive modules write for a generated day, by
// their own trackers' rules: sessions that last while the application stays in front, a
// meeting counted anew at every return to the call window, module dwells and switches of a
// ledger worked in a browser. Fed every stay of the day in time order. Single-threaded.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "table_rows.h"

namespace korvel::bench {

class PartRows {
 public:
  explicit PartRows(ActivityWriters& w) : w_(w) {}

  // A window with this title comes to the front at `start` and stays until the next one;
  // `copies` clipboard changes are made while it is there.
  void stay(const std::string& title, std::int64_t start, int copies);
  // A call whose window stays open from `start` to `stop`, in front or not.
  void zoom_call(std::int64_t start, std::int64_t stop);
  // The logger ends with the session at night; its threads start afresh at the next logon.
  void end_day(std::int64_t at);

 private:
  void leave_teams(std::int64_t at);
  void leave_ledger(std::int64_t at);

  ActivityWriters& w_;

  // Teams: present, the channel that is current, the meeting in front.
  bool teams_ = false;
  std::int64_t teams_since_ = 0;
  std::optional<std::string> channel_;
  std::int64_t channel_since_ = 0;
  std::map<std::string, int> channel_visits_;
  std::set<std::string> channels_seen_;
  bool meeting_ = false;
  std::int64_t meeting_since_ = 0;
  int meetings_ = 0;

  // The web ledger: session, module and clipboard changes seen while it is in front.
  bool ledger_ = false;
  std::string ledger_app_;
  std::int64_t ledger_since_ = 0;
  std::optional<std::string> module_, org_;
  std::int64_t module_since_ = 0;
  std::map<std::string, int> module_visits_;  // by "app|module"
  std::set<std::string> modules_seen_;
  int pastes_ = 0;
  std::int64_t clipboard_ = 0;  // the clipboard's change counter
  std::int64_t last_seq_ = -1;  // its last reading with the ledger in front; -1 none yet

  // Zoom: thread totals since logon.
  int calls_ = 0;
  double call_seconds_ = 0.0;
  std::optional<std::int64_t> last_call_end_;
};

}  // namespace korvel::bench
