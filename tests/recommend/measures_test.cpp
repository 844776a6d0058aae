// Durations measured with the person there: a window left in front and the lock screen are
// the same absence.
#include "recommend/measures.h"

#include <gtest/gtest.h>

namespace korvel::recommend {
namespace {

constexpr double kNine = 9 * 3600.0;

TimedEvent focus(double t, const std::string& app) { return {kNine + t, false, app, false}; }
TimedEvent copy(double t, const std::string& app) { return {kNine + t, true, app, false}; }
TimedEvent lock(double t) { return {kNine + t, false, "Lock Screen", true}; }

store::PresenceSign sign(double t, bool lock = false, bool focus = false) {
  return {kNine + t, lock, focus};
}

// Clicks every 20 s from `from` to `to`.
void clicks(std::vector<store::PresenceSign>& signs, double from, double to) {
  for (double t = from; t <= to; t += 20) signs.push_back(sign(t));
}

TEST(RecommendMeasures, AWindowLeftInFrontCountsAsTheLockScreenDoes) {
  // A copy in Excel at 60 s, then SAP worked 120 s before the person leaves for 40 minutes;
  // back at SAP for 30 s, then Outlook.
  const double away = 2400;
  std::vector<store::PresenceSign> left = {sign(0, false, true), sign(62, false, true)};
  clicks(left, 0, 60);
  clicks(left, 62, 182);
  clicks(left, 182 + away, 212 + away);
  left.push_back(sign(212 + away, false, true));
  const std::vector<TimedEvent> left_events = {focus(0, "Microsoft Excel"),
                                               copy(60, "Microsoft Excel"), focus(62, "SAP GUI"),
                                               focus(212 + away, "Microsoft Outlook")};

  std::vector<store::PresenceSign> locked = left;
  locked.push_back(sign(182, true, true));
  locked.push_back(sign(182 + away - 3, false, true));
  std::vector<TimedEvent> locked_events = left_events;
  locked_events.insert(locked_events.begin() + 3, {lock(182), focus(182 + away - 3, "SAP GUI")});

  for (const auto& [signs, events] :
       {std::pair{left, left_events}, std::pair{locked, locked_events}}) {
    Measures m;
    measure_events(events, store::ActiveTime(signs), m);
    const Stat& t = m.transfer.at({"Microsoft Excel", "SAP GUI"});
    ASSERT_EQ(t.n, 1);
    EXPECT_NEAR(t.sum, 152, 3.01);
    EXPECT_EQ(m.stays.at("SAP GUI"), 1);
    EXPECT_NEAR(m.active_by_hour.at("SAP GUI").at(9), 150, 3.01);
  }
}

TEST(RecommendMeasures, RowsApartOnlyByAnAbsenceAreOneVisit) {
  std::vector<store::PresenceSign> signs = {sign(0, false, true)};
  clicks(signs, 0, 100);
  signs.push_back(sign(100, true, true));    // locked at 100 s
  signs.push_back(sign(2500, false, true));  // back at 2500 s
  clicks(signs, 2500, 2560);
  clicks(signs, 2600, 2660);
  const store::ActiveTime active(signs);
  const std::vector<TimedEvent> events = {focus(0, "Microsoft Excel"), lock(100),
                                          focus(2500, "Microsoft Excel"),
                                          focus(2660, "Microsoft Outlook")};
  // Sheet rows: 0–100, 2500–2560 (the same visit, the lock screen between), and 2600–2650
  // (a new one: the person was there in between).
  const std::vector<TimedRow> rows = {{kNine + 100, "Book.xlsx", 100},
                                      {kNine + 2560, "Book.xlsx", 60},
                                      {kNine + 2650, "Book.xlsx", 50}};
  Measures m;
  measure_events(events, active, m);
  measure_rows(RowKind::kSheet, rows, events, active, m);
  const Stat& s = m.sheet_visit.at("Book.xlsx");
  EXPECT_EQ(s.n, 2);
  EXPECT_DOUBLE_EQ(s.sum, 160 + 50);
}

}  // namespace
}  // namespace korvel::recommend
