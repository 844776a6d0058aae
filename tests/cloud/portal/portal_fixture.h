// The portal's tests: a fresh database per backend seen through a clock one hour ahead of UTC,
// with helpers that push as the agents do.
#pragma once

#include <algorithm>
#include <cstdio>

#include "cloud_fixture.h"
#include "services/cloud/api/push.h"
#include "services/cloud/api/rest/insert.h"
#include "services/cloud/portal/pages.h"
#include "services/cloud/portal/read_model.h"
#include "services/cloud/portal/svg.h"
#include "services/cloud/portal/text.h"

namespace korvel::cloud::testing {

inline constexpr int kOneHour = 3600;

inline core::CivilTime local(int month, int day, int hour, int minute = 0, int second = 0) {
  return core::CivilTime{2026, month, day, hour, minute, second, 0};
}

inline std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// The fixture's database seen through a clock one hour ahead of UTC.
class PortalTest : public CloudFixture {
 protected:
  core::FakeClock zoned{1'750'000'000.0, kOneHour};
  Service zoned_service{db, zoned, log, outbox, "http://127.0.0.1:9/"};
  // An administrator: every client in view.
  const Viewer everyone{1, "admin@example.test", true, ""};

  void push(const std::string& client, const std::string& machine, const std::string& kind,
            const core::Json& rows) {
    core::Json body = core::Json::object();
    body["client_key"] = client;
    body["machine_id"] = machine;
    body["kind"] = kind;
    body["rows"] = rows;
    body["delete_first"] = kind != "clients" && kind != "recommendations";
    const Reply reply = sync_push(zoned_service, core::dumps(body), key_for(client, machine));
    ASSERT_EQ(reply.status, 200) << reply.body;
  }

  // The key a registered machine's agent holds: enrolled on first use, as the agent does before
  // its first request; none for a machine the consultant never registered or revoked.
  std::string key_for(const std::string& client, const std::string& machine) {
    if (auto key = machine_key(client, machine); !key.empty()) return key;
    const auto state = machine_state(db, client, machine);
    if (state == MachineState::unknown || state == MachineState::revoked) return "";
    if (!client_keys.count(client)) issue_keys(client);
    core::Json request = {{"client_key", client},
                          {"machine_id", machine},
                          {"enrolment_secret", client_keys[client].secret}};
    const Reply r = enroll(zoned_service, core::dumps(request));
    EXPECT_EQ(r.status, 200) << r.body;
    return machine_keys[{client, machine}] = body_json(r.body).value("machine_key", "");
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

}  // namespace korvel::cloud::testing
