// A korvel-cloud service over a real database in the scratch folder, with one registered
// client and machine and a publishable key. The file is made again now and then so that
// stored fuzz rows do not slow the run down.
#pragma once

#include <memory>
#include <sstream>

#include "core/clock.h"
#include "fuzz/fuzz_support.h"
#include "services/cloud/api/caller.h"
#include "services/cloud/api/rest/access.h"
#include "services/cloud/api/rest/insert.h"
#include "services/cloud/api/rest/select.h"
#include "services/cloud/runtime/outbox.h"
#include "services/cloud/runtime/server_log.h"
#include "services/cloud/runtime/service.h"
#include "services/cloud/storage/clients.h"
#include "services/cloud/storage/credentials.h"
#include "services/cloud/storage/database.h"
#include "services/cloud/storage/schema.h"
#include "services/cloud/storage/settings.h"

namespace korvel::fuzz {

inline constexpr const char* kClientKey = "client-1";
inline constexpr const char* kMachineId = "machine-1";
inline constexpr const char* kPublishableKey = "pk-fuzz";
inline constexpr const char* kEnrolmentSecret = "es-fuzz";

struct CloudFixture {
  core::FakeClock clock{1'750'000'000.0};
  std::ostringstream log_text;
  cloud::runtime::ServerLog log{log_text, clock};
  cloud::runtime::Outbox outbox{scratch_dir() / "outbox", clock};
  std::string path = (scratch_dir() / "cloud.db").string();
  std::unique_ptr<cloud::storage::Database> db;
  std::unique_ptr<cloud::runtime::Service> service;
  int uses = 0;

  CloudFixture() { reset(); }

  void reset() {
    service.reset();
    db.reset();
    std::error_code ignored;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
      std::filesystem::remove(path + suffix, ignored);
    }
    std::filesystem::remove_all(scratch_dir() / "outbox", ignored);
    db = cloud::storage::open_sqlite_database(path);
    service = std::make_unique<cloud::runtime::Service>(
        cloud::runtime::Service{*db, clock, log, outbox, "http://127.0.0.1:9/"});
    cloud::storage::create_cloud_schema(*db);
    cloud::storage::add_client(*db, clock, kClientKey, "Fuzz client", "owner@example.com",
                               {kMachineId});
    // The client's keys; unenrolled machines accepted so inputs without a machine key reach
    // the body parsers.
    cloud::storage::set_client_credentials(*db, clock, kClientKey,
                                           cloud::api::secret_hash(kPublishableKey),
                                           cloud::api::secret_hash(kEnrolmentSecret));
    cloud::storage::set_accepts_unenrolled(*db, kClientKey, true);
    // Rows for the filters to find, of every column type.
    (void)cloud::api::rest::rest_insert(
        *service, kClientKey, "deep_dive_config", {}, "",
        R"({"client_key":"client-1","app_name":"EXCEL.EXE","enabled":true,)"
        R"("module":"excel","enabled_at":12,"dnt_at":"2025-01-01"})");
    (void)cloud::api::rest::rest_insert(
        *service, kClientKey, "discovery_notes", {}, "",
        R"({"client_key":"client-1","recommendation_id":7,"question":"q",)"
        R"("answer":1.5})");
  }

  // Called once per input.
  const cloud::runtime::Service& next() {
    if (++uses % 2000 == 0) reset();
    log_text.str({});
    return *service;
  }
};

}  // namespace korvel::fuzz
