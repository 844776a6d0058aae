#include <algorithm>

#include "cloud_fixture.h"
#include "services/cloud/portal.h"
#include "services/cloud/portal_data.h"
#include "services/cloud/portal_svg.h"
#include "services/cloud/portal_text.h"
#include "services/cloud/push_api.h"
#include "services/cloud/rest_api.h"

namespace korvel::cloud::testing {
namespace {

constexpr int kOneHour = 3600;

core::CivilTime local(int month, int day, int hour, int minute = 0, int second = 0) {
  return core::CivilTime{2026, month, day, hour, minute, second, 0};
}

std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// The fixture's database seen through a clock one hour ahead of UTC.
class PortalTest : public CloudFixture {
 protected:
  core::FakeClock zoned{1'750'000'000.0, kOneHour};
  Service zoned_service{db, zoned, log, outbox, "http://127.0.0.1:9/"};

  void push(const std::string& client, const std::string& machine, const std::string& kind,
            const core::Json& rows) {
    core::Json body = core::Json::object();
    body["client_key"] = client;
    body["machine_id"] = machine;
    body["kind"] = kind;
    body["rows"] = rows;
    body["delete_first"] = kind != "clients" && kind != "recommendations";
    const Reply reply = sync_push(zoned_service, core::dumps(body));
    ASSERT_EQ(reply.status, 200) << reply.body;
  }

  // `days` daily aggregates from 2026-11-01 on, every third day left out.
  core::Json aggregates(const std::string& client, int days, const std::string& app) {
    core::Json rows = core::Json::array();
    for (int i = 0; i < days; ++i) {
      if (i % 3 == 2) continue;
      char date[32];
      std::snprintf(date, sizeof date, "2026-11-%02d", i + 1);
      core::Json row = core::Json::object();
      row["client_key"] = client;
      row["date"] = date;
      row["total_switches"] = 100 + i;
      row["clipboard_events"] = i;
      row["app_minutes"] = core::Json::object({{app, 30.5}, {"Word", 10 + i}, {"Calc", 1}});
      rows.push_back(row);
    }
    return rows;
  }

  std::vector<MachineWarning> warnings_of(const std::string& client, const std::string& machine) {
    const auto c = gather_client(db, zoned.now(), client);
    EXPECT_TRUE(c);
    if (!c) return {};
    for (const auto& m : c->machines) {
      if (m.machine_id == machine) return machine_warnings(zoned, zoned.now(), *c, m);
    }
    ADD_FAILURE() << "no machine " << machine;
    return {};
  }
};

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
                        R"({"client_key":"lapsed","machine_id":"PC","kind":"app_usage","rows":[]})")
                  .status,
              403);
  }
  ASSERT_EQ(rest_insert(zoned_service, "sync_log", {}, "",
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

TEST_P(PortalTest, KeepsRefusalsOnlyForRegisteredClientsAndBoundedStrangers) {
  add_client(db, clock, "acme", std::nullopt, std::nullopt, {"M1"});
  const auto refuse = [&](const std::string& client, const std::string& machine) {
    core::Json body = {{"client_key", client},
                       {"machine_id", machine},
                       {"kind", "app_usage"},
                       {"rows", core::Json::array()}};
    EXPECT_EQ(sync_push(service, core::dumps(body)).status, 403);
  };
  refuse("nobody", "X");
  for (int i = 0; i < kRefusedMachinesKept + 5; ++i) refuse("acme", "stranger" + std::to_string(i));
  revoke_machine(db, clock, "acme", "M1");
  refuse("acme", "M1");  // a registered machine is counted past the bound
  const auto rows = db.query("SELECT client_key, COUNT(*) FROM refused_pushes GROUP BY client_key");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(store::value_text(rows[0][0]), "acme");
  EXPECT_EQ(std::get<std::int64_t>(rows[0][1]), kRefusedMachinesKept + 1);
}

TEST_P(PortalTest, PagesClientsAndStoredRows) {
  db.write([&](DbSession& s) {
    for (int i = 0; i < 30; ++i) {
      char key[32];
      std::snprintf(key, sizeof key, "c%02d", i);
      s.run("INSERT INTO clients (client_key, created_at) VALUES (?, 'x')", {std::string(key)});
    }
    for (int i = 0; i < 120; ++i) {
      s.run("INSERT INTO sync_log (client_key, synced_at, success) VALUES ('c00', ?, 1)",
            {"2026-12-01T00:00:00+00:00 #" + std::to_string(i)});
    }
  });
  struct PageCase {
    std::size_t asked;
    std::size_t shown;
    std::size_t clients;
    const char* first;
  };
  for (const auto& c : {PageCase{1, 1, 25, "c00"}, PageCase{2, 2, 5, "c25"},
                        PageCase{99, 2, 5, "c25"}, PageCase{0, 1, 25, "c00"}}) {
    const auto page = gather_portal_page(db, clock.now(), c.asked);
    EXPECT_EQ(page.page, c.shown);
    EXPECT_EQ(page.pages, 2u);
    ASSERT_EQ(page.clients.size(), c.clients);
    EXPECT_EQ(page.clients.front().client.client_key, c.first);
  }
  struct RowCase {
    std::size_t asked;
    std::size_t rows;
    const char* first;
  };
  for (const auto& c : {RowCase{1, 50, "#119"}, RowCase{2, 50, "#69"}, RowCase{3, 20, "#19"},
                        RowCase{4, 20, "#19"}}) {
    const auto rows = client_rows(db, "c00", "sync_log", c.asked);
    EXPECT_EQ(rows.total, 120);
    EXPECT_EQ(rows.pages, 3u);
    ASSERT_EQ(rows.rows.size(), c.rows);
    EXPECT_NE(rows.rows.front()["synced_at"].get<std::string>().find(c.first), std::string::npos);
    EXPECT_EQ(rows.rows.front()["success"], true);
  }
  const Reply second = portal_client(service, "c00", {{"sync_log", 2}});
  EXPECT_NE(second.body.find("page 2 of 3"), std::string::npos);
  EXPECT_NE(second.body.find("href=\"/client?key=c00&amp;sync_log_page=3\""), std::string::npos);
  EXPECT_THROW(client_rows(db, "c00", "clients; DROP TABLE clients", 1), std::invalid_argument);
}

TEST_P(PortalTest, ShowsEveryStoredValueAsText) {
  const std::string markup = "<b>x</b></script><script>alert(1)</script>";
  add_client(db, zoned, "k<1>", markup, std::nullopt, {"PC</td>"});
  push("k<1>", "PC</td>", "workflow_aggregates", aggregates("k<1>", 6, markup));
  push("k<1>", "PC</td>", "patterns",
       core::Json::array(
           {{{"pattern_type", markup}, {"description", markup}, {"confidence", 0.8}}}));
  push("k<1>", "PC</td>", "recommendations",
       core::Json::array({{{"title", markup}, {"recommendation", markup}}}));
  push("k<1>", "PC</td>", "clients", core::Json::array({{{"industry", markup}}}));
  ASSERT_EQ(rest_insert(zoned_service, "discovery_notes", {}, "",
                        core::dumps(core::Json{{"client_key", "k<1>"},
                                               {"recommendation_id", 1},
                                               {"question", markup},
                                               {"answer", markup}}))
                .status,
            201);
  for (const Reply& page : {portal_overview(zoned_service), portal_client(zoned_service, "k<1>")}) {
    EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
    EXPECT_EQ(page.body.find("<b>"), std::string::npos);
    EXPECT_EQ(page.body.find("<script"), std::string::npos);
    EXPECT_EQ(page.body.find("</script"), std::string::npos);
    EXPECT_EQ(page.body.find("PC</td>"), std::string::npos);
    EXPECT_NE(page.body.find("&lt;b&gt;x&lt;/b&gt;&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(page.body.find("?key=k%3C1%3E"), std::string::npos);
    const auto csp = std::find_if(page.headers.begin(), page.headers.end(), [](const auto& h) {
      return h.first == "Content-Security-Policy";
    });
    ASSERT_NE(csp, page.headers.end());
    EXPECT_EQ(csp->second.rfind("default-src 'none'", 0), 0u);
  }
  // The client page holds every list, the answered note included.
  const std::string client = portal_client(zoned_service, "k<1>").body;
  EXPECT_GE(occurrences(client, "&lt;b&gt;x&lt;/b&gt;"), 6u);
  EXPECT_EQ(portal_client(zoned_service, "nobody").status, 404);
}

TEST_P(PortalTest, ChartsOnePointPerDayAndJsonCarriesTheSame) {
  zoned.set_local(local(12, 1, 9));
  add_client(db, zoned, "acme", std::string("Acme"), std::nullopt, {"PC"});
  push("acme", "PC", "workflow_aggregates", aggregates("acme", 30, "Excel"));
  push("acme", "PC", "patterns",
       core::Json::array({{{"pattern_type", "copy_paste"}, {"confidence", 0.5}},
                          {{"pattern_type", "copy_paste"}, {"confidence", 0.9}},
                          {{"pattern_type", "switching"}, {"confidence", 0.7}}}));
  ASSERT_EQ(rest_insert(zoned_service, "sync_log", {}, "",
                        R"({"client_key": "acme", "synced_at": "2026-12-01T08:00:00+00:00",
                            "success": true, "row_counts": {"patterns": "ok"},
                            "duration_ms": 1200})")
                .status,
            201);
  push("acme", "PC", "app_usage",
       core::Json::array(
           {{{"app_name", "<Excel>"}, {"minutes", 12}}, {{"app_name", "Word"}, {"minutes", 40}}}));
  const int days = 20;  // 30 days with every third one left out

  const std::string page = portal_overview(zoned_service).body;
  // Series 0 and 1 are drawn in both charts, series 2 (the third application) in one.
  for (const auto& [series, points] : {std::pair{0, 2 * days}, {1, 2 * days}, {2, days}}) {
    EXPECT_EQ(occurrences(page, "class=\"pt\" data-series=\"" + std::to_string(series) + "\""),
              static_cast<std::size_t>(points));
  }
  // Three series in the app chart: Excel, Word and Calc each have a point every day.
  EXPECT_EQ(occurrences(page, "class=\"pt\""), static_cast<std::size_t>(days * (2 + 3)));
  EXPECT_EQ(occurrences(page, "data-day=\"2026-11-03\""), 0u);
  EXPECT_EQ(occurrences(page, "data-day=\"2026-11-04\""), 5u);

  const core::Json json = body_json(portal_overview_json(zoned_service).body);
  EXPECT_EQ(json["total_clients"], 1);
  EXPECT_EQ(json["page"], 1);
  EXPECT_EQ(json["time_zone"], "UTC+01:00");
  const core::Json& c = json["clients"][0];
  EXPECT_EQ(c["client_key"], "acme");
  EXPECT_EQ(c["trends"]["days"].size(), static_cast<std::size_t>(days));
  EXPECT_EQ(
      c["trends"]["days"][0],
      (core::Json{{"date", "2026-11-01"}, {"context_switches", 100.0}, {"copy_events", 0.0}}));
  ASSERT_EQ(c["trends"]["top_apps"].size(), 3u);
  EXPECT_EQ(c["trends"]["top_apps"][0]["app_name"], "Excel");  // 20 × 30.5 minutes
  EXPECT_EQ(c["trends"]["top_apps"][0]["total_minutes"], 610.0);
  EXPECT_EQ(c["trends"]["top_apps"][1]["app_name"], "Word");
  EXPECT_EQ(c["trends"]["top_apps"][0]["minutes"].size(), static_cast<std::size_t>(days));
  ASSERT_EQ(c["pattern_groups"].size(), 2u);
  EXPECT_EQ(c["pattern_groups"][0]["pattern_type"], "copy_paste");
  EXPECT_EQ(c["pattern_groups"][0]["count"], 2);
  EXPECT_EQ(c["pattern_groups"][0]["max_confidence"], 0.9);
  EXPECT_EQ(c["last_sync"]["success"], true);
  EXPECT_EQ(c["last_sync"]["duration_ms"], 1200);
  EXPECT_EQ(c["machines"][0]["state"], "admitted");
  EXPECT_EQ(c["machines"][0]["last_push_at"], "2026-12-01T08:00:00+00:00");
  EXPECT_EQ(c["warnings"], core::Json::array());
  EXPECT_EQ(c["top_app_usage"],
            (core::Json::array({{{"app_name", "Word"}, {"minutes", 40.0}},
                                {{"app_name", "<Excel>"}, {"minutes", 12.0}}})));
  EXPECT_NE(page.find("Top applications: Word <span class=\"muted\">40 min</span> · &lt;Excel&gt;"),
            std::string::npos);

  const core::Json one = body_json(portal_client_json(zoned_service, "acme").body);
  EXPECT_EQ(one["client"]["client_key"], "acme");
  EXPECT_EQ(one["lists"]["workflow_aggregates"]["total"], days);
  EXPECT_EQ(one["lists"]["patterns"]["rows"][0]["confidence"], 0.9);
  EXPECT_EQ(one["lists"]["sync_log"]["rows"].size(), 1u);
  EXPECT_EQ(portal_client_json(zoned_service, "nobody").status, 404);
}

INSTANTIATE_TEST_SUITE_P(Backends, PortalTest, ::testing::ValuesIn(backends()), backend_name);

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

TEST(PortalSvg, OnePointPerDayWithAValueAndEscapedNames) {
  const std::vector<std::string> dates = {"2026-11-01", "2026-11-02", "2026-11-05", "bad"};
  const std::string svg = line_chart_svg(
      "<t>", dates, {{"a<b>", {1.0, std::nullopt, 3.0, 4.0}}, {"c", {2.0, 2.0, 2.0, 2.0}}});
  EXPECT_EQ(occurrences(svg, "data-series=\"0\""), 2u);
  EXPECT_EQ(occurrences(svg, "data-series=\"1\""), 3u);
  EXPECT_EQ(svg.find("<b>"), std::string::npos);
  EXPECT_EQ(svg.find("<t>"), std::string::npos);
  EXPECT_NE(svg.find("a&lt;b&gt;"), std::string::npos);
  // Days are spaced by date: 11-05 sits at the right edge, 11-02 a quarter of the way.
  EXPECT_NE(svg.find("data-day=\"2026-11-05\" cx=\"548.0\""), std::string::npos);
  EXPECT_NE(svg.find("data-day=\"2026-11-02\" cx=\"173.0\""), std::string::npos);
  EXPECT_EQ(svg.find("<script"), std::string::npos);
}

}  // namespace
}  // namespace korvel::cloud::testing
