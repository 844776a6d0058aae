// What the database shows about how long the work takes and when it happens, for pricing
// and joining the recommendations: the stays in front of each application (from the focus
// changes), the span from a copy to leaving the application it went to, the runs of
// three-application sequences and the stretch of work around them, and the deep-dive tables'
// own durations (SAP transactions, slides, sheets, documents) with the hours they fall in and
// the applications next to them. Pure apart from `read_measures`; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "store/active_time.h"

namespace korvel::recommend {

// A stay of at most this long counts as a short visit, as the short-task detector counts.
inline constexpr double SHORT_STAY_SECONDS = 120.0;
// A copy belongs to the application focused within this time after it.
inline constexpr double TRANSFER_WINDOW_SECONDS = 60.0;
// Coming back to a call window within this time after leaving it is the same meeting.
inline constexpr double MEETING_RETURN_SECONDS = 300.0;
// Longest span or stretch counted for one occurrence; longer ones are someone away.
inline constexpr double MAX_OCCURRENCE_SECONDS = 3600.0;

struct Stat {
  double sum = 0.0;
  std::int64_t n = 0;
  void add(double v) {
    sum += v;
    ++n;
  }
  std::optional<double> mean() const {
    return n > 0 ? std::optional<double>(sum / static_cast<double>(n)) : std::nullopt;
  }
};

// When an object (workbook, deck, document, T-code) is worked on: the hours its rows fall in.
struct Whereabouts {
  std::map<int, std::set<std::int64_t>> hour_days;  // hour -> days with rows in it
  std::map<int, std::int64_t> hour_rows;            // hour -> rows in it
  std::int64_t rows = 0;
  std::set<std::int64_t> days;
};

struct SequenceRuns {
  std::map<int, std::set<std::int64_t>> hour_days;  // start hour -> days with a run
  std::map<int, Stat> stretch_by_hour;              // seconds on the run's own pages around it
  std::int64_t runs = 0;
};

// One copy carried to another application: when it was copied, when the application it went
// to came to the front, and its span (present time only).
struct Transfer {
  std::string from, to;
  double copied = 0.0;
  double arrived = 0.0;
  double span = 0.0;
};

// The copies of one direction made or received inside one object's visits.
struct ObjectCopies {
  bool made = false;  // the object is in the application copied from; else the one copied to
  Stat span;
  std::set<std::int64_t> days;
};

// Application names are korvel-recommend's display names.
struct Measures {
  std::int64_t days = 0;                                         // working days with focus changes
  std::map<std::string, Stat> short_stay;                        // seconds per short visit
  std::map<std::string, std::int64_t> short_stays;               // short visits in all
  std::map<std::pair<std::string, std::string>, Stat> transfer;  // copy -> leaving the target
  std::vector<Transfer> transfers;                               // in time order
  // Per direction, the objects its copies were made in or went into.
  std::map<std::pair<std::string, std::string>, std::map<std::string, ObjectCopies>>
      transfer_objects;
  std::map<std::array<std::string, 3>, SequenceRuns> sequences;
  std::map<std::string, Stat> tcode;          // seconds per transaction run
  std::map<std::string, Stat> slide_visit;    // seconds per slide visit, by deck
  std::map<std::string, Stat> sheet_visit;    // seconds per sheet visit, by workbook
  std::map<std::string, Stat> document_open;  // seconds per document visit
  std::map<std::string, Whereabouts> objects;
  std::map<std::string, std::int64_t> stays;  // stays in front of each application
  // Seconds with the person there in front of each application, by minute of the day (0 to
  // 1439), over all days.
  std::map<std::string, std::vector<double>> active_by_minute;
  // Changes from one application straight to another on the same day, by the pair in name
  // order, and in all.
  std::map<std::pair<std::string, std::string>, std::int64_t> switches;
  std::int64_t switches_total = 0;
  // Meetings by day, a call left and rejoined counting once.
  std::map<std::int64_t, int> meetings_by_day;
};

inline constexpr int MINUTES_PER_DAY = 1440;

// Seconds present in front of `app` in the minutes [from, to) of the day, over all days.
double present_seconds(const Measures& m, const std::string& app, int from, int to);

// One focus change or copy, already named and timed.
struct TimedEvent {
  double seconds;  // naive local seconds
  bool copy;       // a copy; otherwise a focus change
  std::string app;
  bool noise;  // lock screen, shell: ends a stay, is none itself
  // The window title, read on this PC only, to tell the pages of a browser apart.
  std::string title = {};
  // The known web application (one of WEB_PRODUCTS) the deep-dive rows put on this page; when
  // empty, the title's marks tell.
  std::string_view product = {};
};

// Stays, short visits, transfers and sequence runs from the focus changes and copies in time
// order; every duration counts only the time `active` shows the person there. A copy to or
// from a page of a known web application is that application's, not the browser's.
void measure_events(const std::vector<TimedEvent>& events, const store::ActiveTime& active,
                    Measures& m);

// A deep-dive row with a duration, for the object's measures.
struct TimedRow {
  double seconds;  // when the row was written (naive local seconds)
  std::string object;
  double dwell;
};
enum class RowKind { kTcode, kSlide, kSheet, kDocument };
// Adds the rows' durations (present time only) and hours, and tells which of the transfers
// `measure_events` saw were made in or went into each object's visits; rows in time order.
void measure_rows(RowKind kind, const std::vector<TimedRow>& rows, const store::ActiveTime& active,
                  Measures& m);

// A call window's meeting row of either application.
struct MeetingRow {
  double seconds;  // naive local seconds
  bool enter;      // meeting_enter; otherwise meeting_exit
};
// Meetings per day from the rows of both applications in time order: an entry within
// MEETING_RETURN_SECONDS of the last sign of the meeting before it (on the same day) is a
// return to that meeting.
void measure_meetings(const std::vector<MeetingRow>& rows, Measures& m);

// All of it from an audit database; tables that are missing give no measures.
Measures read_measures(const std::string& db_path);

}  // namespace korvel::recommend
