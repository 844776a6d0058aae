// The read model: pages of clients and of stored rows, refusals kept within bounds.
#include "portal_fixture.h"

namespace korvel::cloud::testing {
namespace {

TEST_P(PortalTest, KeepsRefusalsOnlyOfTheClientsOwnMachines) {
  add_client(db, clock, "acme", std::nullopt, std::nullopt, {"M1", "M2"});
  const std::string m1 = key_for("acme", "M1");
  const auto refuse = [&](const std::string& client, const std::string& machine,
                          const std::string& key) {
    core::Json body = {{"client_key", client},
                       {"machine_id", machine},
                       {"kind", "app_usage"},
                       {"rows", core::Json::array()}};
    EXPECT_EQ(sync_push(service, core::dumps(body), key).status, 403);
  };
  // Strangers, whatever they name, leave nothing behind.
  refuse("nobody", "X", "");
  for (int i = 0; i < kRefusedMachinesKept + 5; ++i) {
    refuse("acme", "stranger" + std::to_string(i), "");
    refuse("acme", "M2", "");
  }
  EXPECT_TRUE(db.query("SELECT * FROM refused_pushes").empty());
  // The client's own machine, refused because its session lapsed, is counted.
  lapse_machine(db, "acme", "M1");
  refuse("acme", "M1", m1);
  refuse("acme", "M1", m1);
  const auto rows = db.query("SELECT client_key, machine_id, refused_count FROM refused_pushes");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(store::value_text(rows[0][1]), "M1");
  EXPECT_EQ(std::get<std::int64_t>(rows[0][2]), 2);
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
  const Reply second = portal_client(service, everyone, "c00", {{"sync_log", 2}});
  EXPECT_NE(second.body.find("page 2 of 3"), std::string::npos);
  EXPECT_NE(second.body.find("href=\"/client?key=c00&amp;sync_log_page=3\""), std::string::npos);
  EXPECT_THROW(client_rows(db, "c00", "clients; DROP TABLE clients", 1), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(Backends, PortalTest, ::testing::ValuesIn(backends()), backend_name);

}  // namespace
}  // namespace korvel::cloud::testing
