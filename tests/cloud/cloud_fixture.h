// Test fixture: a fresh server database, a fake clock, a captured log and an outbox, wired into
// the Service the route handlers take. Every suite runs once per storage backend: an SQLite
// file in a temporary folder, and a PostgreSQL schema of its own in the database named by
// KORVEL_TEST_PG_URI (scripts/with-postgres sets it; without it those cases are skipped).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/env.h"
#include "core/json_text.h"
#include "core/text_file.h"
#include "services/cloud/api/caller.h"
#include "services/cloud/api/enroll.h"
#include "services/cloud/runtime/outbox.h"
#include "services/cloud/runtime/random_token.h"
#include "services/cloud/runtime/reply.h"
#include "services/cloud/runtime/server_log.h"
#include "services/cloud/runtime/service.h"
#include "services/cloud/storage/clients.h"
#include "services/cloud/storage/credentials.h"
#include "services/cloud/storage/database.h"
#include "services/cloud/storage/mail_quota.h"
#include "services/cloud/storage/pushed_rows.h"
#include "services/cloud/storage/refused_pushes.h"
#include "services/cloud/storage/schema.h"
#include "services/cloud/storage/settings.h"
#include "temp_dir.h"

namespace korvel::cloud::api::rest {}
namespace korvel::cloud::main {}
namespace korvel::cloud::portal {}

namespace korvel::cloud::testing {

// The tests read like the code they test, each layer's names unqualified.
using namespace korvel::cloud::api;
using namespace korvel::cloud::api::rest;
using namespace korvel::cloud::main;
using namespace korvel::cloud::portal;
using namespace korvel::cloud::runtime;
using namespace korvel::cloud::storage;

using TempDir = korvel::testing::TempDir;

enum class Backend { sqlite, postgres };

inline std::vector<Backend> backends() { return {Backend::sqlite, Backend::postgres}; }
inline std::string backend_name(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::sqlite ? "SQLite" : "PostgreSQL";
}

inline std::optional<std::string> postgres_test_uri() {
  auto uri = core::get_env("KORVEL_TEST_PG_URI");
  if (!uri || uri->empty()) return std::nullopt;
  return uri;
}

// An empty database for one test: its location (a file path or a URI) is what --db takes.
class TestDatabase {
 public:
  TestDatabase(Backend backend, const std::filesystem::path& folder) {
    const auto base = postgres_test_uri();
    if (backend == Backend::sqlite || !base) {
      location_ = core::path_to_utf8(folder / "cloud.db");
      return;
    }
    base_ = *base;
    schema_ = "t_" + random_token(8);
    open_postgres_database(base_)->write([&](DbSession& s) { s.run("CREATE SCHEMA " + schema_); });
    location_ = base_ + (base_.find('?') == std::string::npos ? "?" : "&") +
                "options=-csearch_path%3D" + schema_;
  }
  ~TestDatabase() {
    if (schema_.empty()) return;
    try {
      open_postgres_database(base_)->write(
          [&](DbSession& s) { s.run("DROP SCHEMA " + schema_ + " CASCADE"); });
    } catch (const std::exception&) {
    }
  }
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;
  const std::string& location() const { return location_; }

 private:
  std::string location_;
  std::string base_;
  std::string schema_;
};

// In SetUp of a backend-parameterised suite: skips the PostgreSQL case when no server is set.
#define KORVEL_SKIP_WITHOUT_BACKEND(backend)                                               \
  do {                                                                                     \
    if ((backend) == ::korvel::cloud::testing::Backend::postgres &&                        \
        !::korvel::cloud::testing::postgres_test_uri()) {                                  \
      GTEST_SKIP() << "KORVEL_TEST_PG_URI is not set: PostgreSQL case skipped (run under " \
                      "scripts/with-postgres)";                                            \
    }                                                                                      \
  } while (false)

inline core::Json body_json(const std::string& text) {
  auto parsed = core::parse_json(text);
  return parsed ? *parsed : core::Json("<not json: " + text + ">");
}

class CloudFixture : public ::testing::TestWithParam<Backend> {
 protected:
  CloudFixture() { create_cloud_schema(db); }
  void SetUp() override { KORVEL_SKIP_WITHOUT_BACKEND(GetParam()); }

  // Every file the outbox holds, oldest name first.
  std::vector<std::string> outbox_messages() const {
    std::vector<std::filesystem::path> files;
    if (std::filesystem::exists(outbox.dir())) {
      for (const auto& e : std::filesystem::directory_iterator(outbox.dir())) {
        files.push_back(e.path());
      }
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(core::read_file(f).value_or(""));
    return out;
  }

  // The keys add-client hands out for a client, issued here.
  struct ClientKeys {
    std::string publishable;
    std::string secret;
  };
  ClientKeys issue_keys(const std::string& client) {
    ClientKeys keys{"kpk_" + new_secret(), "kes_" + new_secret()};
    set_client_credentials(db, clock, client, secret_hash(keys.publishable),
                           secret_hash(keys.secret));
    client_keys[client] = keys;
    return keys;
  }
  // Registers the client with its keys and enrols each machine as its agent would; the
  // machine keys are in machine_key().
  void enrolled_client(const std::string& client, const std::vector<std::string>& machines,
                       const std::optional<std::string>& email = std::nullopt) {
    add_client(db, clock, client, std::nullopt, email, {});
    const ClientKeys keys = issue_keys(client);
    for (const auto& m : machines) {
      const Reply r = enroll(service, R"({"client_key": ")" + client + R"(", "machine_id": ")" + m +
                                          R"(", "enrolment_secret": ")" + keys.secret + R"("})");
      ASSERT_EQ(r.status, 200) << r.body;
      machine_keys[{client, m}] = body_json(r.body)["machine_key"].get<std::string>();
    }
  }
  // The key the machine was given; empty when it holds none.
  std::string machine_key(const std::string& client, const std::string& machine) const {
    auto it = machine_keys.find({client, machine});
    return it == machine_keys.end() ? std::string() : it->second;
  }

  TempDir dir;
  TestDatabase test_db{GetParam(), dir.path()};
  std::unique_ptr<Database> database = open_database(test_db.location());
  Database& db = *database;
  core::FakeClock clock{1'750'000'000.0};
  std::ostringstream log_text;
  ServerLog log{log_text, clock};
  Outbox outbox{dir.path() / "outbox", clock};
  Service service{db, clock, log, outbox, "http://127.0.0.1:9/"};
  std::map<std::string, ClientKeys> client_keys;
  std::map<std::pair<std::string, std::string>, std::string> machine_keys;
};

}  // namespace korvel::cloud::testing
