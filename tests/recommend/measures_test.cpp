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
    EXPECT_NEAR(present_seconds(m, "SAP GUI", 9 * 60, 10 * 60), 150, 3.01);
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
  measure_rows(RowKind::kSheet, rows, active, m);
  const Stat& s = m.sheet_visit.at("Book.xlsx");
  EXPECT_EQ(s.n, 2);
  EXPECT_DOUBLE_EQ(s.sum, 160 + 50);
}

TEST(RecommendMeasures, ACopyIntoABrowserLastsUntilItsPageIsLeft) {
  // Mail copied at 0 into a ticket page at 10; at 100 the browser moves on to the queue, and
  // mail comes back at 300. Into Excel the same copy lasts until Excel is left.
  std::vector<store::PresenceSign> signs;
  clicks(signs, 0, 400);
  for (const std::string app : {"Google Chrome", "Microsoft Excel"}) {
    SCOPED_TRACE(app);
    TimedEvent ticket = focus(10, app), queue = focus(100, app);
    ticket.title = "New ticket";
    queue.title = "Queue";
    const std::vector<TimedEvent> events = {
        focus(0, "Microsoft Outlook"),   copy(0, "Microsoft Outlook"), ticket, queue,
        focus(300, "Microsoft Outlook"), focus(400, "Microsoft Word")};
    Measures m;
    measure_events(events, store::ActiveTime(signs), m);
    const Stat& t = m.transfer.at({"Microsoft Outlook", app});
    EXPECT_NEAR(t.sum, app == "Google Chrome" ? 100 : 300, 1e-9);
  }
}

TEST(RecommendMeasures, ASequenceRunCountsOnlyItsOwnPages) {
  // Helpdesk queue browsing from 0 runs straight into the report page at 300; the workbook
  // 360–480, the draft 480–540, then the queue again until Word at 900. The run is measured
  // from its own pages only (60 + 120 + 60 s), not the 900 s of the browser around it.
  std::vector<store::PresenceSign> signs;
  clicks(signs, 0, 900);
  auto page = [](double t, const std::string& app, const std::string& title) {
    TimedEvent e = focus(t, app);
    e.title = title;
    return e;
  };
  const std::vector<TimedEvent> events = {page(0, "Google Chrome", "Queue - Helpdesk"),
                                          page(120, "Google Chrome", "Ticket 48123 - Helpdesk"),
                                          page(300, "Google Chrome", "Reports: SLA - Helpdesk"),
                                          page(360, "Microsoft Excel", "SLA daily.xlsx - Excel"),
                                          page(480, "Microsoft Outlook", "Drafts - Outlook"),
                                          page(540, "Google Chrome", "Queue - Helpdesk"),
                                          page(900, "Microsoft Word", "Runbook.docx - Word")};
  Measures m;
  measure_events(events, store::ActiveTime(signs), m);
  const SequenceRuns& runs =
      m.sequences.at({"Google Chrome", "Microsoft Excel", "Microsoft Outlook"});
  EXPECT_EQ(runs.runs, 1);
  ASSERT_TRUE(runs.stretch_by_hour.contains(9));
  EXPECT_NEAR(*runs.stretch_by_hour.at(9).mean(), 240, 1e-9);
}

TEST(RecommendMeasures, ACallLeftAndRejoinedIsOneMeeting) {
  // Day 0: a call from 09:00 left twice for a minute or two, and one from 14:00 left at 14:30
  // and 15:00, rejoined after 60 s and exactly 300 s: two meetings where the rows show six
  // entries. Day 1: rejoined 301 s after leaving, which is a new meeting.
  constexpr double kDay = 86400.0;
  auto at = [](double day, int h, int m, int s = 0) { return day * kDay + h * 3600 + m * 60 + s; };
  const std::vector<MeetingRow> rows = {
      {at(0, 9, 0), true},   {at(0, 9, 20), false}, {at(0, 9, 21), true},    {at(0, 9, 40), false},
      {at(0, 9, 42), true},  {at(0, 10, 0), false}, {at(0, 14, 0), true},    {at(0, 14, 30), false},
      {at(0, 14, 31), true}, {at(0, 15, 0), false}, {at(0, 15, 5), true},    {at(0, 15, 30), false},
      {at(1, 9, 0), true},   {at(1, 9, 30), false}, {at(1, 9, 35, 1), true}, {at(1, 10, 0), false}};
  Measures m;
  measure_meetings(rows, m);
  EXPECT_EQ(m.meetings_by_day, (std::map<std::int64_t, int>{{0, 2}, {1, 2}}));
}

}  // namespace
}  // namespace korvel::recommend
