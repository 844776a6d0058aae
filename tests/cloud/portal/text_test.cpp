// Texts and warnings as the portal words them.
#include "portal_fixture.h"

namespace korvel::cloud::testing {
namespace {

// 2026-12-16 is a Wednesday.
TEST_P(PortalTest, WarnsOnlyPastTwoWorkingDaysOfSilence) {
  struct Case {
    const char* name;
    core::CivilTime pushed;
    core::CivilTime now;
    bool warns;
  };
  const Case cases[] = {
      {"exactly two weekdays", local(12, 16, 10), local(12, 18, 10), false},
      {"one second past two weekdays", local(12, 16, 10), local(12, 18, 10, 0, 1), true},
      {"exactly two working days across a weekend", local(12, 18, 10), local(12, 22, 10), false},
      {"just past, across a weekend", local(12, 18, 10), local(12, 22, 10, 0, 1), true},
      {"pushed on Saturday, Monday and Tuesday gone", local(12, 19, 12), local(12, 22, 23, 59, 59),
       false},
      {"pushed on Saturday, into Wednesday", local(12, 19, 12), local(12, 23, 0, 0, 1), true},
      {"three calendar days over a weekend", local(12, 18, 18), local(12, 21, 18), false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string client = "client" + std::to_string(n++);
    zoned.set_local(local(12, 1, 9));
    add_client(db, zoned, client, client, std::nullopt, {"PC"});
    zoned.set_local(c.pushed);
    push(client, "PC", "app_usage", core::Json::array({{{"app_name", "Word"}, {"minutes", 1}}}));
    zoned.set_local(c.now);
    const auto warnings = warnings_of(client, "PC");
    const bool silent = std::any_of(warnings.begin(), warnings.end(),
                                    [](const auto& w) { return w.kind == WarningKind::silent; });
    EXPECT_EQ(silent, c.warns);
  }
}

TEST_P(PortalTest, SaysWhyAMachineIsSilentWhenTheDataTells) {
  zoned.set_local(local(12, 1, 9));
  for (const char* c : {"paused", "revoked", "lapsed", "failing", "quiet"}) {
    add_client(db, zoned, c, std::string(c), std::nullopt, {"PC"});
  }
  zoned.set_local(local(12, 7, 9));
  for (const char* c : {"paused", "revoked", "lapsed", "failing", "quiet"}) {
    push(c, "PC", "app_usage", core::Json::array({{{"app_name", "Word"}, {"minutes", 1}}}));
  }
  zoned.set_local(local(12, 8, 9));
  set_runtime(db, zoned, "paused", false, std::nullopt);
  revoke_machine(db, zoned, "revoked", "PC");
  lapse_machine(db, "lapsed", "PC");
  // The lapsed machine keeps trying; its pushes are refused and counted.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sync_push(zoned_service,
                        R"({"client_key":"lapsed","machine_id":"PC","kind":"app_usage","rows":[]})",
                        key_for("lapsed", "PC"))
                  .status,
              403);
  }
  ASSERT_EQ(rest_insert(zoned_service, "failing", "sync_log", {}, "",
                        R"({"client_key": "failing", "synced_at": "2026-12-08T08:00:00+00:00",
                            "success": false, "row_counts": {"patterns": "failed",
                            "app_usage": "ok"}, "error": "One or more tables failed"})")
                .status,
            201);
  zoned.set_local(local(12, 16, 9));

  struct Case {
    const char* client;
    const char* reason;
  };
  for (const Case& c : {Case{"paused", "Reason: uploads paused by the consultant."},
                        Case{"revoked", "Reason: access revoked by the consultant."},
                        Case{"lapsed", "Reason: its pushes are rejected."},
                        Case{"failing",
                             "Reason: the client's last sync reported errors "
                             "(failed: patterns)."},
                        Case{"quiet", "Reason unknown: the logger may not be running"}}) {
    SCOPED_TRACE(c.client);
    const auto warnings = warnings_of(c.client, "PC");
    const auto silent = std::find_if(warnings.begin(), warnings.end(),
                                     [](const auto& w) { return w.kind == WarningKind::silent; });
    ASSERT_NE(silent, warnings.end());
    EXPECT_NE(silent->text.find(c.reason), std::string::npos) << silent->text;
    EXPECT_NE(silent->text.find("since its last push 9 days ago (2026-12-07 09:00)"),
              std::string::npos)
        << silent->text;
  }
  const auto lapsed = warnings_of("lapsed", "PC");
  ASSERT_EQ(lapsed.size(), 2u);
  EXPECT_EQ(lapsed[0].kind, WarningKind::rejected);
  EXPECT_EQ(lapsed[0].text,
            "Pushes rejected: 3 refusals, the last 8 days ago (2026-12-08 09:00); its session "
            "lapsed, refresh link: none requested.");
}

TEST(PortalText, RelativeTimesAroundEachUnit) {
  struct Case {
    double age;
    const char* text;
  };
  for (const auto& c :
       {Case{0, "just now"}, Case{59.9, "just now"}, Case{-60, "just now"},
        Case{-61, "in the future"}, Case{60, "1 min ago"}, Case{3599, "59 min ago"},
        Case{3600, "1 h ago"}, Case{3 * 3600 + 59, "3 h ago"}, Case{48 * 3600 - 1, "47 h ago"},
        Case{48 * 3600, "2 days ago"}, Case{10 * 86400 + 5, "10 days ago"}}) {
    EXPECT_EQ(relative_time(1'000'000.0 + c.age, 1'000'000.0), c.text) << c.age;
  }
}

TEST(PortalText, LocalTimesFollowTheClocksZone) {
  const double instant = 1'765'880'000.0;  // 2025-12-16 10:13:20 UTC
  struct Case {
    int offset;
    const char* time;
    const char* zone;
  };
  for (const auto& c :
       {Case{0, "2025-12-16 10:13", "UTC"}, Case{kOneHour, "2025-12-16 11:13", "UTC+01:00"},
        Case{-5 * kOneHour - 1800, "2025-12-16 04:43", "UTC-05:30"},
        Case{14 * kOneHour, "2025-12-17 00:13", "UTC+14:00"}}) {
    const core::FakeClock clock(instant, c.offset);
    EXPECT_EQ(local_time_text(clock, instant), c.time);
    EXPECT_EQ(zone_label(clock, instant), c.zone);
  }
}

TEST(PortalText, WorkingSecondsCountOnlyLocalWeekdays) {
  core::FakeClock clock(0, 2 * kOneHour);
  const auto at = [&](int month, int day, int hour) {
    clock.set_local(local(month, day, hour));
    return clock.now();
  };
  struct Case {
    double from;
    double to;
    double hours;
  };
  for (const auto& c : {Case{at(12, 19, 0), at(12, 21, 0), 0},        // Saturday and Sunday
                        Case{at(12, 18, 12), at(12, 21, 12), 24},     // Friday noon to Monday noon
                        Case{at(12, 16, 0), at(12, 16, 0), 0},        // nothing
                        Case{at(12, 21, 0), at(12, 14, 0), 0},        // backwards
                        Case{at(12, 14, 0), at(12, 28, 0), 10 * 24},  // two whole weeks
                        Case{at(12, 16, 23), at(12, 17, 1), 2}}) {    // across local midnight
    EXPECT_DOUBLE_EQ(working_seconds_between(clock, c.from, c.to), c.hours * 3600);
  }
}

}  // namespace
}  // namespace korvel::cloud::testing
