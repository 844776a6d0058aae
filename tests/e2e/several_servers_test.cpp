// Three korvel-cloud processes on one database, many simulated clients pushing their nightly
// datasets through all three at once: every row stored exactly once, merges keep every
// field, each update notice is told once however many servers race for it, and a refresh
// link opened on several servers at once claims once. Runs on PostgreSQL (several processes
// share it); the client count is KORVEL_SEVERAL_SERVERS_CLIENTS (default 1000).
#include <httplib.h>

#include <atomic>
#include <future>
#include <thread>

#include "child_process.h"
#include "cloud_fixture.h"
#include "cloud_port.h"
#include "core/env.h"

namespace korvel::cloud::testing {
namespace {

using ::korvel::testing::ChildProcess;

std::string binary() { return KORVEL_CLOUD_BINARY; }

int client_count() {
  const auto text = core::get_env("KORVEL_SEVERAL_SERVERS_CLIENTS");
  return text && !text->empty() ? std::max(1, std::atoi(text->c_str())) : 1000;
}

std::string key_of(int i) { return "client-" + std::to_string(i); }
// What each client's agent holds: its client's publishable key and M1's machine key.
std::string publishable_of(const std::string& key) { return "kpk_several_" + key; }
std::string machine_key_of(const std::string& key) { return "kmk_several_" + key + "_M1"; }
httplib::Headers keyed(const std::string& key) {
  return {{"X-Korvel-Machine-Key", machine_key_of(key)}};
}

// A client's night: the five pushed kinds and the two hosted tables, small but shaped like
// the agent's (several rows per kind, a merged profile and titled recommendations).
struct Night {
  std::vector<std::pair<std::string, std::string>> pushes;  // kind, rows JSON
  std::string deep_dive_config;
  std::string discovery_notes;
};

constexpr int kAppRows = 12;
constexpr int kPatternRows = 6;
constexpr int kAggregateRows = 10;
constexpr int kRecommendationRows = 3;
constexpr int kDeepDiveRows = 8;
constexpr int kNoteRows = 2;

Night night_of(const std::string& key) {
  Night n;
  const auto rows = [&](int count, const std::function<std::string(int)>& row) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) out += (i ? ", " : "") + row(i);
    return out + "]";
  };
  const std::string ck = R"("client_key": ")" + key + "\"";
  n.pushes = {
      {"clients",
       rows(1,
            [&](int) {
              return "{" + ck +
                     R"(, "industry": "retail", "days_monitored": 14, "total_events": 5123})";
            })},
      {"app_usage", rows(kAppRows,
                         [&](int i) {
                           return "{" + ck + R"(, "app_name": "App )" + std::to_string(i) +
                                  R"(", "minutes": )" + std::to_string(10 + i) + "}";
                         })},
      {"patterns", rows(kPatternRows,
                        [&](int i) {
                          return "{" + ck + R"(, "pattern_type": "sequence", "description": "P)" +
                                 std::to_string(i) + R"(", "confidence": 0.)" +
                                 std::to_string(i + 1) + "}";
                        })},
      {"workflow_aggregates", rows(kAggregateRows,
                                   [&](int i) {
                                     return "{" + ck + R"(, "date": "2026-12-)" +
                                            std::to_string(10 + i) +
                                            R"(", "focus_minutes": 321, "switches": 88})";
                                   })},
  };
  n.deep_dive_config = rows(kDeepDiveRows, [&](int i) {
    return "{" + ck + R"(, "app_name": "app)" + std::to_string(i) +
           R"(", "enabled": true, "do_not_track": false, "module": "excel"})";
  });
  n.discovery_notes = rows(kNoteRows, [&](int i) {
    return "{" + ck + R"(, "recommendation_id": )" + std::to_string(i + 1) +
           R"(, "question": "How often?", "answer": "daily"})";
  });
  return n;
}

class SeveralServersTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    KORVEL_SKIP_WITHOUT_BACKEND(GetParam());
    auto db = open_database(test_db_.location());
    create_cloud_schema(*db);
    set_setting(*db, kAdminEmailSetting, "admin@consult.test");
    db->write([&](DbSession& s) {
      for (int i = 0; i < clients_; ++i) {
        s.run(
            "INSERT INTO clients (client_key, display_name, email, created_at) VALUES "
            "(?, ?, ?, '2026-12-15T00:00:00+00:00')",
            {key_of(i), "Client " + std::to_string(i), key_of(i) + "@client.test"});
        s.run(
            "INSERT INTO machines (client_key, machine_id, revoked, added_at) VALUES "
            "(?, 'M1', 0, '2026-12-15T00:00:00+00:00')",
            {key_of(i)});
        s.run(
            "INSERT INTO client_credentials (client_key, publishable_hash, updated_at) VALUES "
            "(?, ?, '2026-12-15T00:00:00+00:00')",
            {key_of(i), secret_hash(publishable_of(key_of(i)))});
        store_machine_key(s, clock_, key_of(i), "M1", secret_hash(machine_key_of(key_of(i))));
      }
    });
    for (int i = 0; i < 3; ++i) {
      const std::string outbox = core::path_to_utf8(dir_.path() / ("outbox" + std::to_string(i)));
      outboxes_.push_back(outbox);
      servers_.push_back(std::make_unique<ChildProcess>(
          binary(), std::vector<std::string>{"--db", test_db_.location(), "serve", "--port", "0",
                                             "--outbox", outbox}));
      const auto port = ::korvel::testing::wait_for_cloud_port(*servers_.back());
      ASSERT_TRUE(port) << servers_.back()->output();
      ports_.push_back(*port);
    }
  }
  void TearDown() override {
    for (auto& server : servers_) EXPECT_EQ(server->stop(), 0);
  }

  std::unique_ptr<httplib::Client> client(int server) const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", ports_[static_cast<size_t>(server)]);
    c->set_read_timeout(60, 0);
    c->set_connection_timeout(10, 0);
    return c;
  }

  TempDir dir_;
  TestDatabase test_db_{GetParam(), dir_.path()};
  core::FakeClock clock_{1'765'756'800.0};
  const int clients_ = client_count();
  std::vector<std::string> outboxes_;
  std::vector<std::unique_ptr<ChildProcess>> servers_;
  std::vector<int> ports_;
};

TEST_P(SeveralServersTest, ConcurrentNightlyPushesAreExact) {
  std::atomic<int> next{0};
  std::atomic<int> failures{0};
  std::atomic<int> notified{0};
  std::atomic<int> skipped{0};
  std::mutex failure_mutex;
  std::string first_failure;
  const auto fail = [&](const std::string& what) {
    if (failures++ == 0) {
      std::lock_guard lock(failure_mutex);
      first_failure = what;
    }
  };
  const auto expect = [&](const httplib::Result& r, int status, const std::string& what) {
    if (!r) return fail(what + ": no answer (" + httplib::to_string(r.error()) + ")");
    if (r->status != status) fail(what + ": " + std::to_string(r->status) + " " + r->body);
  };

  const int workers = 24;
  std::vector<std::thread> threads;
  const auto started = std::chrono::steady_clock::now();
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      std::vector<std::unique_ptr<httplib::Client>> http;
      for (int s = 0; s < 3; ++s) http.push_back(client(s));
      for (int i = next++; i < clients_; i = next++) {
        const std::string key = key_of(i);
        const Night n = night_of(key);
        const httplib::Headers machine = keyed(key);
        const httplib::Headers rest = {{"apikey", publishable_of(key)},
                                       {"Authorization", "Bearer " + publishable_of(key)},
                                       {"Prefer", "resolution=merge-duplicates"},
                                       {"X-Korvel-Machine-Key", machine_key_of(key)}};
        // Each request of the night goes to the next server in turn.
        int turn = i;
        const auto on = [&]() -> httplib::Client& {
          return *http[static_cast<size_t>(turn++ % 3)];
        };
        for (const auto& [kind, rows] : n.pushes) {
          expect(on().Post("/api/sync_push.php", machine,
                           R"({"client_key": ")" + key + R"(", "machine_id": "M1", "kind": ")" +
                               kind + R"(", "rows": )" + rows + R"(, "delete_first": true})",
                           "application/json"),
                 200, key + " " + kind);
        }
        expect(on().Post("/rest/v1/deep_dive_config?on_conflict=client_key,app_name", rest,
                         n.deep_dive_config, "application/json"),
               201, key + " deep_dive_config");
        expect(on().Post("/rest/v1/discovery_notes", rest, n.discovery_notes, "application/json"),
               201, key + " discovery_notes");

        // Recommendations: two servers merge into the same titled rows at the same moment,
        // each adding its own field; a third request the same again.
        const auto recommendations = [&](int server, const std::string& field) {
          std::string rows = "[";
          for (int r = 0; r < kRecommendationRows; ++r) {
            rows += std::string(r ? ", " : "") + R"({"title": "R)" + std::to_string(r) + R"(", ")" +
                    field + R"(": ")" + key + "\"}";
          }
          rows += "]";
          return http[static_cast<size_t>(server)]->Post(
              "/api/sync_push.php", machine,
              R"({"client_key": ")" + key +
                  R"(", "machine_id": "M1", "kind": "recommendations", "rows": )" + rows + "}",
              "application/json");
        };
        // Separate clients per racing request: one connection serves one request at a time.
        auto racer_a = client(i % 3);
        auto racer_b = client((i + 1) % 3);
        auto a = std::async(std::launch::async, [&] {
          return racer_a->Post(
              "/api/sync_push.php", machine,
              R"({"client_key": ")" + key +
                  R"(", "machine_id": "M1", "kind": "recommendations", "rows": [)" +
                  R"({"title": "R0", "from_a": "yes"}, {"title": "R1", "from_a": "yes"}, {"title": "R2", "from_a": "yes"}]})",
              "application/json");
        });
        auto b = std::async(std::launch::async, [&] {
          return racer_b->Post(
              "/api/sync_push.php", machine,
              R"({"client_key": ")" + key +
                  R"(", "machine_id": "M1", "kind": "recommendations", "rows": [)" +
                  R"({"title": "R0", "from_b": "yes"}, {"title": "R1", "from_b": "yes"}, {"title": "R2", "from_b": "yes"}]})",
              "application/json");
        });
        expect(a.get(), 200, key + " recommendations a");
        expect(b.get(), 200, key + " recommendations b");
        expect(recommendations((i + 2) % 3, "from_c"), 200, key + " recommendations c");

        // The same update notice raced on two servers: told once.
        const std::string notice = R"({"client_key": ")" + key +
                                   R"(", "current_version": "3.0.0", "latest_version": "3.1.0"})";
        auto n1 = std::async(std::launch::async, [&] {
          return racer_a->Post("/api/notify_update.php", machine, notice, "application/json");
        });
        auto n2 = std::async(std::launch::async, [&] {
          return racer_b->Post("/api/notify_update.php", machine, notice, "application/json");
        });
        for (auto* f : {&n1, &n2}) {
          const auto r = f->get();
          if (!r || r->status != 200) {
            fail(key + " notice: " + (r ? r->body : "no answer"));
            continue;
          }
          if (r->body.find("\"notified\": true") != std::string::npos) ++notified;
          if (r->body.find("\"skip\": true") != std::string::npos) ++skipped;
        }
        const auto after = on().Post("/api/notify_update.php", machine, notice, "application/json");
        if (!after || after->body.find("\"skip\": true") == std::string::npos) {
          fail(key + " notice after: " + (after ? after->body : "no answer"));
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << clients_ << " clients through 3 servers in " << seconds << " s ("
            << static_cast<int>(clients_ * 12 / seconds) << " requests/s)" << std::endl;
  ASSERT_EQ(failures.load(), 0) << first_failure;
  EXPECT_EQ(notified.load(), clients_);
  EXPECT_EQ(skipped.load(), clients_);

  auto db = open_database(test_db_.location());
  const auto count = [&](const std::string& sql) {
    return std::get<std::int64_t>(db->query(sql)[0][0]);
  };
  const std::int64_t n = clients_;
  EXPECT_EQ(count("SELECT COUNT(*) FROM pushed_rows WHERE kind = 'clients'"), n);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pushed_rows WHERE kind = 'app_usage'"), n * kAppRows);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pushed_rows WHERE kind = 'patterns'"), n * kPatternRows);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pushed_rows WHERE kind = 'workflow_aggregates'"),
            n * kAggregateRows);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pushed_rows WHERE kind = 'recommendations'"),
            n * kRecommendationRows);
  // No merge lost a field: every recommendation carries what all three requests added.
  EXPECT_EQ(count("SELECT COUNT(*) FROM pushed_rows WHERE kind = 'recommendations' AND "
                  "row_json LIKE '%from_a%' AND row_json LIKE '%from_b%' AND "
                  "row_json LIKE '%from_c%'"),
            n * kRecommendationRows);
  EXPECT_EQ(count("SELECT COUNT(*) FROM deep_dive_config"), n * kDeepDiveRows);
  EXPECT_EQ(count("SELECT COUNT(*) FROM discovery_notes"), n * kNoteRows);
  EXPECT_EQ(count("SELECT COUNT(*) FROM update_notices"), n);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pushes"), n * 7);
  std::size_t mails = 0;
  for (const auto& outbox : outboxes_) {
    if (!std::filesystem::exists(outbox)) continue;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(outbox)) ++mails;
  }
  EXPECT_EQ(mails, static_cast<std::size_t>(clients_));
}

TEST_P(SeveralServersTest, RefreshLinkOpenedOnEveryServerAtOnceClaimsOnce) {
  auto db = open_database(test_db_.location());
  const int machines = std::min(clients_, 20);
  for (int i = 0; i < machines; ++i) lapse_machine(*db, key_of(i), "M1");
  int claims = 0;
  for (int i = 0; i < machines; ++i) {
    const auto started = client(i % 3)->Post(
        "/api/reauth_start.php?action=start", keyed(key_of(i)),
        R"({"client_key": ")" + key_of(i) + R"(", "machine_id": "M1"})", "application/json");
    ASSERT_TRUE(started && started->status == 200) << (started ? started->body : "no answer");
    // The link from the mail just written (the server that answered wrote it).
    std::string link;
    for (const auto& e :
         std::filesystem::directory_iterator(outboxes_[static_cast<size_t>(i % 3)])) {
      const std::string mail = core::read_file(e.path()).value_or("");
      if (mail.find("To: " + key_of(i) + "@") == std::string::npos) continue;
      const auto at = mail.find("/reauth/claim?t=");
      if (at != std::string::npos) link = mail.substr(at + 16, 64);
    }
    ASSERT_EQ(link.size(), 64u);
    std::vector<std::future<httplib::Result>> opened;
    std::vector<std::unique_ptr<httplib::Client>> openers;
    for (int s = 0; s < 3; ++s) openers.push_back(client(s));
    for (int s = 0; s < 3; ++s) {
      opened.push_back(std::async(std::launch::async, [&, s] {
        // The confirm button, pressed on the page each server showed.
        const httplib::Headers origin = {
            {"Origin", "http://127.0.0.1:" + std::to_string(ports_[static_cast<size_t>(s)])}};
        return openers[static_cast<size_t>(s)]->Post(("/reauth/claim?t=" + link).c_str(), origin,
                                                     "", "");
      }));
    }
    int ok = 0;
    for (auto& f : opened) {
      const auto r = f.get();
      ASSERT_TRUE(r);
      if (r->status == 200) {
        ++ok;
      } else {
        EXPECT_EQ(r->status, 404);
      }
    }
    EXPECT_EQ(ok, 1) << key_of(i);
    claims += ok;
    EXPECT_EQ(machine_state(*db, key_of(i), "M1"), MachineState::admitted);
  }
  EXPECT_EQ(claims, machines);
}

// Several processes share a database server only; the SQLite file is one server's.
INSTANTIATE_TEST_SUITE_P(Backends, SeveralServersTest, ::testing::Values(Backend::postgres),
                         backend_name);

}  // namespace
}  // namespace korvel::cloud::testing
