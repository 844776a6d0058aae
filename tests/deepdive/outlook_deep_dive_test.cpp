#include "deepdive/outlook_deep_dive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <utility>

#include "core/text_file.h"
#include "core/utf8.h"
#include "module_fixture.h"
#include "platform/fake/fake_desktop.h"
#include "store/db.h"

namespace korvel::deepdive::outlook {
namespace {

constexpr double kStart = 1709539200.0;  // 2024-03-04 09:00:00 local (UTC+1)
const std::string kAccount = "jane.doe@contoso.com";
const std::string kInbox = "Inbox - " + kAccount + " - Outlook";
const std::string kSent = "Sent Items - Outlook";
const std::string kBrowser = "News - Chrome";
const std::string kComposeNote = R"("note": "Duration only \u2014 no content captured")";
const std::string kLeftNote = R"("note": "Dwell ended by Outlook losing focus")";

// One module thread against a fake desktop and a real database file; `at` schedules desktop
// changes on the module's clock (seconds since the run started, seen by the poll at that time).
struct OutlookRun : testing::ModuleFixture {
  std::vector<std::pair<double, std::function<void()>>> script;

  explicit OutlookRun(double start = kStart) : ModuleFixture(start) {}
  void at(double t, std::function<void()> step) { script.emplace_back(t, std::move(step)); }
  void focus_at(double t, const std::string& title) {
    at(t, [this, title] { desktop.set_focus(title, "OUTLOOK.EXE"); });
  }
  void copy_at(double t) {
    at(t, [this] { desktop.copy_text("pasted text"); });
  }
  // Runs the thread entry; the stop flag is set in the sleep that reaches `end`.
  void run_until(double end, bool standalone = false) {
    const core::MonotonicTime origin = clock.monotonic_time();
    size_t next = 0;
    std::stable_sort(script.begin(), script.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    auto play = [&, origin] {
      // A step may move the clock itself, so the time is read again after each one.
      while (next < script.size() && script[next].first <= clock.monotonic_time() - origin + 1e-9) {
        script[next++].second();
      }
      if (clock.monotonic_time() - origin >= end - 1e-9) stop.set();
    };
    play();
    clock.on_sleep([&](double) { play(); });
    if (standalone) {
      EXPECT_EQ(module_entry().run(ctx, stop), StandaloneEnd::kInterrupted);
    } else {
      EXPECT_EQ(module_entry().run_threaded(ctx, stop).reason(), "");
    }
    clock.on_sleep(nullptr);
  }
  std::vector<std::string> rows(const std::string& columns = "event_type, folder_name, detail") {
    return testing::rows_as_text(ctx.db_path,
                                 "SELECT " + columns + " FROM outlook_events ORDER BY id");
  }
  std::vector<std::string> rows_of(const std::string& type) {
    auto all = rows("event_type, folder_name, detail, timestamp");
    std::erase_if(all, [&](const std::string& r) { return r.rfind(type + "|", 0) != 0; });
    return all;
  }
};

TEST(OutlookPrivacy, ComposeAndContentTests) {
  struct Case {
    std::string text;
    bool compose;
    bool content;
  } cases[] = {
      {"RE: Q3 numbers", true, false},
      {"re:x", true, false},
      {"Fw: budget", true, false},
      {"FWD: budget", true, false},
      {"Forward: budget", true, false},
      {"Reply", true, false},
      {"Replying to all of you now", true, true},
      {"New message", true, false},
      {"NEW EMAIL", true, false},
      {" RE: leading blank", false, false},
      {"Regarding", false, false},
      {"Inbox", false, false},
      {"", false, false},
      // 40 characters in 3 words pass; 41 characters, or 4 words, are refused.
      {std::string(18, 'a') + " " + std::string(10, 'b') + " " + std::string(10, 'c'), false,
       false},
      {std::string(19, 'a') + " " + std::string(10, 'b') + " " + std::string(10, 'c'), false, true},
      {"Team Alpha Beta Gamma", false, true},
      {"Team\tAlpha  Beta", false, false},
      // Characters, not bytes: 40 accented letters pass.
      {[] {
         std::string s;
         for (int i = 0; i < 40; ++i) s += "\xc3\xa9";
         return s;
       }(),
       false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(looks_like_compose(c.text), c.compose) << c.text;
    EXPECT_EQ(looks_like_email_content(c.text), c.content) << c.text;
  }
}

TEST(OutlookTitle, RecognisesOutlookWindows) {
  struct Case {
    std::string title;
    bool outlook;
  } cases[] = {
      {"Inbox - Outlook", true},
      {"Inbox \u2014 Outlook", true},
      {"Sent Items - Microsoft Outlook", true},
      {"Microsoft Outlook", true},
      {"  Outlook \t", true},
      {"Outlook", true},
      {"outlook", false},
      {"Inbox -Outlook", false},
      {"Outlook tips - Notes", false},
      {"RE: Q3 numbers - Message (HTML)", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_outlook_title(c.title), c.outlook) << c.title;
}

TEST(OutlookTitle, ParsesEveryTitleFormAndRefusesWhatMayBeASubject) {
  enum Kind { kNone, kFolder, kCompose, kCalendar };
  struct Case {
    std::string title;
    Kind kind;
    std::string folder;
  } cases[] = {
      {"Inbox - ACCOUNT@contoso.com - Outlook", kFolder, "Inbox"},
      {"Calendar - ACCOUNT@contoso.com - Outlook", kCalendar, "Calendar"},
      {"RE: Q3 numbers - ACCOUNT@contoso.com - Outlook", kCompose, ""},
      {"Team Alpha - Outlook", kFolder, "Team Alpha"},
      {"Notes for the quarterly board pack - ACCOUNT@contoso.com - Outlook", kNone, ""},
      {"Inbox - ACCOUNT@contoso.com \u2014 Outlook", kFolder, "Inbox"},
      {"Sent Items - Microsoft Outlook", kFolder, "Sent Items"},
      {"Team Alpha - Microsoft Outlook", kNone, ""},
      {"Outlook", kNone, ""},
      {"", kNone, ""},
      // Known folders keep the spelling of the title; calendar in any case.
      {"INBOX - Outlook", kFolder, "INBOX"},
      {"calendar - Outlook", kCalendar, "Calendar"},
      {"Team Alpha - " + kAccount + " - Outlook", kFolder, "Team Alpha"},
      {"Reply all - " + kAccount + " - Outlook", kCompose, ""},
      {"New Message - Outlook", kCompose, ""},
      {"Reply to the team \u2014 Outlook", kCompose, ""},
      {"Team Alpha \u2014 Outlook", kFolder, "Team Alpha"},
      {"Team Alpha - " + kAccount + " \u2014 Outlook", kFolder, "Team Alpha"},
      {"Calendar \u2014 Outlook", kCalendar, "Calendar"},
      {"Team Alpha Beta Gamma \u2014 Outlook", kNone, ""},
      // The classic form: only Calendar and the known list, no compose test.
      {"Calendar - Microsoft Outlook", kCalendar, "Calendar"},
      {"Deleted Items - Microsoft Outlook - Microsoft Outlook", kFolder, "Deleted Items"},
      {"RE: hello - Microsoft Outlook", kNone, ""},
      // Compose windows recognised by their format or their beginning.
      {"Microsoft Outlook - Untitled Message (HTML)", kCompose, ""},
      {"Microsoft Outlook Message (Plain Text)", kCompose, ""},
      {"FW: figures - Outlook (new)", kCompose, ""},
      {"new email - Outlook (new)", kCompose, ""},
      {"Weekly sync - Meeting - Outlook (new)", kCalendar, ""},
      {"Dentist - Appointment - Outlook (new)", kCalendar, ""},
      {"Inbox - Outlook (new)", kNone, ""},
      // Length limits on a name of its own: 40 characters and 3 words pass.
      {std::string(18, 'a') + " " + std::string(10, 'b') + " " + std::string(10, 'c') +
           " - Outlook",
       kFolder, std::string(18, 'a') + " " + std::string(10, 'b') + " " + std::string(10, 'c')},
      {std::string(19, 'a') + " " + std::string(10, 'b') + " " + std::string(10, 'c') +
           " - Outlook",
       kNone, ""},
      {"Team Alpha Beta Gamma - Outlook", kNone, ""},
      // The first part of a longer title is the candidate; the content test alone guards it.
      {"Budget - final figures for Q3 - Outlook", kFolder, "Budget"},
      {"Team Alpha - Notes - Outlook", kFolder, "Team Alpha"},
      {"Quarterly board pack for the auditors - Notes - Outlook", kNone, ""},
      {"Finance - board pack - Outlook", kFolder, "Finance"},
      {"Q3 - Plan \u2014 Outlook", kFolder, "Q3 - Plan"},
      {"Budget - final \u2014 Outlook", kFolder, "Budget - final"},
      {"Q3 - Plan - " + kAccount + " \u2014 Outlook", kFolder, "Q3 - Plan"},
      {"Q3 - the plan - " + kAccount + " \u2014 Outlook", kNone, ""},
      // Never an address.
      {kAccount + " - Outlook", kNone, ""},
      {kAccount + " \u2014 Outlook", kNone, ""},
  };
  for (const auto& c : cases) {
    const OutlookState s = parse_outlook_title(c.title);
    EXPECT_EQ(s.is_compose, c.kind == kCompose) << c.title;
    EXPECT_EQ(s.is_calendar, c.kind == kCalendar) << c.title;
    EXPECT_EQ(s.folder_name.value_or(""), c.folder) << c.title;
    EXPECT_EQ(s.folder_name.has_value(), !c.folder.empty()) << c.title;
  }
}

TEST(OutlookTitle, EveryKnownFolderIsTakenFromTheClassicTitle) {
  EXPECT_EQ(KNOWN_FOLDERS.size(), 31u);
  for (std::string_view name : KNOWN_FOLDERS) {
    const std::string shown = core::title_case(name);
    const OutlookState s = parse_outlook_title(shown + " - Microsoft Outlook");
    EXPECT_EQ(s.folder_name, shown) << name;
    EXPECT_EQ(core::to_lower(name), name);
  }
}

TEST(OutlookDeepDive, FolderStaysWriteDwellSwitchAndEnterAtTheThreshold) {
  OutlookRun r;
  r.focus_at(0, "Inbox - Outlook");
  r.focus_at(10.0, kSent);               // Inbox 10 s
  r.focus_at(13.0, "Drafts - Outlook");  // Sent Items exactly 3.0 s: dwell
  r.at(15.5, [&] { r.clock.advance(0.4); });
  r.focus_at(15.9, "Inbox - Outlook");  // Drafts 2.9 s: no dwell
  r.focus_at(19.9, kBrowser);           // Inbox 4.0 s, ended by leaving
  r.run_until(21.0);
  EXPECT_EQ(
      r.rows(),
      (std::vector<std::string>{
          "outlook_session_start|NULL|NULL",
          R"(folder_enter|Inbox|{"visit_number": 1})",
          R"(folder_dwell|Inbox|{"dwell_seconds": 10.0, "visit_number": 1})",
          R"(folder_switch|Sent Items|{"from_folder": "Inbox", "to_folder": "Sent Items"})",
          R"(folder_enter|Sent Items|{"visit_number": 1})",
          R"(folder_dwell|Sent Items|{"dwell_seconds": 3.0, "visit_number": 1})",
          R"(folder_switch|Drafts|{"from_folder": "Sent Items", "to_folder": "Drafts"})",
          R"(folder_enter|Drafts|{"visit_number": 1})",
          R"(folder_switch|Inbox|{"from_folder": "Drafts", "to_folder": "Inbox"})",
          R"(folder_enter|Inbox|{"visit_number": 2})",
          R"(folder_dwell|Inbox|{"dwell_seconds": 4.0, "visit_number": 2, )" + kLeftNote + "}",
          R"(outlook_session_end|NULL|{"duration_seconds": 19.9, "duration_minutes": 0.3, )"
          R"("folder_switches": 3, "compose_sessions": 0})",
      }));
  const auto stamps = r.rows("timestamp");
  EXPECT_EQ(stamps.front(), "2024-03-04T09:00:00");
  EXPECT_EQ(stamps[2], "2024-03-04T09:00:10");
  EXPECT_EQ(r.lines[0], "Outlook deep-dive table ready.");
  EXPECT_EQ(r.lines[1], "[09:00:00] OUTLOOK | outlook_session_start");
  EXPECT_EQ(r.lines[2], "[09:00:00] OUTLOOK | folder_enter | folder=Inbox");
}

TEST(OutlookDeepDive, ComposeStaysAndTheirClipboardChanges) {
  OutlookRun r;
  r.focus_at(0, kInbox);
  r.copy_at(1.5);  // before the first compose stay: only its baseline
  r.focus_at(2.0, "RE: Q3 numbers - " + kAccount + " - Outlook");
  r.copy_at(3.0);
  r.focus_at(7.0, kInbox);  // composed exactly 5.0 s
  r.copy_at(8.0);           // made elsewhere: counted at the next stay's first check
  r.focus_at(9.0, "New Message - Outlook");
  r.at(10.0, [&] {
    r.desktop.copy_text("one");
    r.desktop.copy_text("two");  // within one poll: counted once
  });
  r.focus_at(15.0, kInbox);  // 6.0 s
  r.focus_at(16.0, "Reply all - Outlook");
  r.focus_at(20.0, kInbox);  // 4.0 s: no end row
  r.focus_at(21.0, kBrowser);
  r.run_until(22.0);
  EXPECT_EQ(
      r.rows(),
      (std::vector<std::string>{
          "outlook_session_start|NULL|NULL",
          R"(folder_enter|Inbox|{"visit_number": 1})",
          "compose_start|NULL|NULL",
          R"(compose_end|NULL|{"duration_seconds": 5.0, "duration_minutes": 0.08, )"
          R"("clipboard_pastes": 1, )" +
              kComposeNote + "}",
          "compose_start|NULL|NULL",
          R"(compose_end|NULL|{"duration_seconds": 6.0, "duration_minutes": 0.1, )"
          R"("clipboard_pastes": 2, )" +
              kComposeNote + "}",
          "compose_start|NULL|NULL",
          // Inbox stayed current through the compose stays.
          R"(folder_dwell|Inbox|{"dwell_seconds": 21.0, "visit_number": 1, )" + kLeftNote + "}",
          R"(outlook_session_end|NULL|{"duration_seconds": 21.0, "duration_minutes": 0.3, )"
          R"("folder_switches": 0, "compose_sessions": 3})",
      }));
  for (const auto& row : r.rows("folder_name, detail")) {
    EXPECT_EQ(row.find("Q3"), std::string::npos) << row;
    EXPECT_EQ(row.find("contoso"), std::string::npos) << row;
  }
}

TEST(OutlookDeepDive, LeavingClosesComposeCalendarFolderAndSessionInOrder) {
  OutlookRun r;
  r.focus_at(0, kInbox);
  r.focus_at(4.0, "Calendar - " + kAccount + " - Outlook");
  r.focus_at(9.0, kInbox);  // Inbox stays current through the calendar visit
  r.focus_at(10.0, "Calendar - Microsoft Outlook");
  r.focus_at(12.0, kBrowser);
  r.focus_at(13.0, "FW: figures - Outlook (new)");
  r.run_until(19.0);  // quit while composing
  EXPECT_EQ(
      r.rows(),
      (std::vector<std::string>{
          "outlook_session_start|NULL|NULL",
          R"(folder_enter|Inbox|{"visit_number": 1})",
          "calendar_open|Calendar|NULL",
          R"(calendar_close|Calendar|{"duration_seconds": 5.0, "duration_minutes": 0.08})",
          "calendar_open|Calendar|NULL",
          R"(calendar_close|Calendar|{"duration_seconds": 2.0, "duration_minutes": 0.03})",
          R"(folder_dwell|Inbox|{"dwell_seconds": 12.0, "visit_number": 1, )" + kLeftNote + "}",
          R"(outlook_session_end|NULL|{"duration_seconds": 12.0, "duration_minutes": 0.2, )"
          R"("folder_switches": 0, "compose_sessions": 0})",
          "outlook_session_start|NULL|NULL",
          R"(reactive_check|NULL|{"gap_seconds": 1.0, "daily_count": 1, "signal": )"
          R"("Outlook checked within 2 min of leaving \u2014 possible reactive behaviour"})",
          "compose_start|NULL|NULL",
          R"(compose_end|NULL|{"duration_seconds": 6.0, "duration_minutes": 0.1, )"
          R"("clipboard_pastes": 0, )" +
              kComposeNote + "}",
          R"(outlook_session_end|NULL|{"duration_seconds": 6.0, "duration_minutes": 0.1, )"
          R"("folder_switches": 0, "compose_sessions": 1})",
      }));
}

TEST(OutlookDeepDive, ATitleWithoutAFolderEndsTheStayWithoutASwitch) {
  OutlookRun r;
  r.focus_at(0, kInbox);
  r.focus_at(4.0, "Outlook");
  r.focus_at(5.0, "Notes for the quarterly board pack - " + kAccount + " - Outlook");
  r.focus_at(6.0, kSent);
  r.focus_at(7.0, kAccount + " - Outlook");
  r.focus_at(8.0, kBrowser);
  r.run_until(9.0);
  EXPECT_EQ(r.rows(),
            (std::vector<std::string>{
                "outlook_session_start|NULL|NULL",
                R"(folder_enter|Inbox|{"visit_number": 1})",
                R"(folder_dwell|Inbox|{"dwell_seconds": 4.0, "visit_number": 1})",
                R"(folder_enter|Sent Items|{"visit_number": 1})",
                R"(outlook_session_end|NULL|{"duration_seconds": 8.0, "duration_minutes": 0.1, )"
                R"("folder_switches": 0, "compose_sessions": 0})",
            }));
}

TEST(OutlookDeepDive, AFolderNamedInALongerTitleIsEnteredAndCountedAsASwitch) {
  OutlookRun r;
  r.focus_at(0, kInbox);
  r.focus_at(4.0, "Budget - final figures for Q3 - Outlook");
  r.focus_at(8.0, "Q3 - Plan \u2014 Outlook");
  r.focus_at(9.0, kBrowser);
  r.run_until(10.0);
  EXPECT_EQ(r.rows(),
            (std::vector<std::string>{
                "outlook_session_start|NULL|NULL",
                R"(folder_enter|Inbox|{"visit_number": 1})",
                R"(folder_dwell|Inbox|{"dwell_seconds": 4.0, "visit_number": 1})",
                R"(folder_switch|Budget|{"from_folder": "Inbox", "to_folder": "Budget"})",
                R"(folder_enter|Budget|{"visit_number": 1})",
                R"(folder_dwell|Budget|{"dwell_seconds": 4.0, "visit_number": 1})",
                R"(folder_switch|Q3 - Plan|{"from_folder": "Budget", "to_folder": "Q3 - Plan"})",
                R"(folder_enter|Q3 - Plan|{"visit_number": 1})",
                R"(outlook_session_end|NULL|{"duration_seconds": 9.0, "duration_minutes": 0.1, )"
                R"("folder_switches": 2, "compose_sessions": 0})",
            }));
}

TEST(OutlookDeepDive, AReturnWithinTwoMinutesIsReactiveExactlyAtTheLimit) {
  OutlookRun r;
  r.focus_at(0, kInbox);  // the first stay of the thread: no reactive check
  r.focus_at(10.0, kBrowser);
  r.focus_at(130.0, kInbox);  // away exactly 120 s
  r.focus_at(131.0, kBrowser);
  r.focus_at(252.0, kInbox);  // away 121 s
  r.focus_at(253.0, kBrowser);
  r.focus_at(254.5, kInbox);
  r.run_until(255.0);
  EXPECT_EQ(r.rows_of("outlook_session_start").size(), 4u);
  const std::string signal =
      R"("signal": "Outlook checked within 2 min of leaving \u2014 possible reactive behaviour"})";
  EXPECT_EQ(r.rows_of("reactive_check"),
            (std::vector<std::string>{
                R"(reactive_check|NULL|{"gap_seconds": 120.0, "daily_count": 1, )" + signal +
                    "|2024-03-04T09:02:10",
                R"(reactive_check|NULL|{"gap_seconds": 1.5, "daily_count": 2, )" + signal +
                    "|2024-03-04T09:04:14.500000",
            }));
  // The reactive row follows the session start and precedes the folder rows.
  const auto types = r.rows("event_type");
  EXPECT_EQ(types[4], "outlook_session_start");
  EXPECT_EQ(types[5], "reactive_check");
  EXPECT_EQ(types[6], "folder_enter");
}

TEST(OutlookDeepDive, TheDailyReactiveCountStartsAgainAfterMidnight) {
  OutlookRun r(1709593080.0);  // 2024-03-04 23:58:00 local
  r.focus_at(0, kInbox);
  r.focus_at(10.0, kBrowser);
  r.focus_at(70.0, kInbox);  // 23:59:10
  r.focus_at(80.0, kBrowser);
  r.focus_at(200.0, kInbox);  // 00:01:20 the next day
  r.focus_at(210.0, kBrowser);
  r.focus_at(220.0, kInbox);
  r.run_until(221.0);
  std::vector<std::string> counts;
  for (const auto& row : r.rows_of("reactive_check")) {
    const auto at = row.find("\"daily_count\": ");
    counts.push_back(row.substr(at + 15, 1) + row.substr(row.rfind('|')));
  }
  EXPECT_EQ(counts, (std::vector<std::string>{"1|2024-03-04T23:59:10", "1|2024-03-05T00:01:20",
                                              "2|2024-03-05T00:01:40"}));
}

TEST(OutlookDeepDive, AnUnreadableClipboardCounterCountsNothing) {
  OutlookRun r;
  r.focus_at(0, "New Message - Outlook");
  r.at(1.0, [&] {
    r.desktop.fail_clipboard_sequence(true);
    r.desktop.copy_text("x");
  });
  r.at(2.0, [&] { r.desktop.fail_clipboard_sequence(false); });
  r.copy_at(3.0);
  r.focus_at(5.0, kBrowser);
  r.run_until(5.5);
  EXPECT_EQ(r.rows_of("compose_end").size(), 1u);
  EXPECT_NE(r.rows_of("compose_end")[0].find("\"clipboard_pastes\": 2"), std::string::npos);
  for (const auto& line : r.lines) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
}

TEST(OutlookDeepDive, StandaloneEntryPrintsItsBannerAndStopLineThenCloses) {
  OutlookRun r;
  r.focus_at(0, kInbox);
  r.run_until(4.0, /*standalone=*/true);
  ASSERT_GE(r.lines.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(r.lines.begin(), r.lines.begin() + 7),
            (std::vector<std::string>{
                "", "Korvel Outlook Deep-Dive starting...",
                "Monitoring Outlook activity \u2014 no content is captured.",
                "Subject lines, email addresses, and message bodies are never recorded.",
                "Press Ctrl+C to stop.", "", "Outlook deep-dive table ready."}));
  const auto stop = std::find(r.lines.begin(), r.lines.end(), "Outlook deep-dive stopped.");
  ASSERT_NE(stop, r.lines.end());
  EXPECT_EQ(*(stop - 1), "");
  ASSERT_EQ(r.lines.end() - stop, 3);
  EXPECT_EQ(*(stop + 1), "[09:00:04] OUTLOOK | folder_dwell | folder=Inbox");
  EXPECT_EQ(*(stop + 2), "[09:00:04] OUTLOOK | outlook_session_end");
  EXPECT_EQ(module_entry().name, "outlook_deep_dive");
}

}  // namespace
}  // namespace korvel::deepdive::outlook
