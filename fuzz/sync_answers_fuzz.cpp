// Every answer the sync reads from its two services: the push endpoint's JSON object, the
// hosted database's upsert answer, its runtime row and the pulled Do Not Monitor settings
// (written into a real local database). The first byte picks the answer and its status.
#include <sstream>

#include "core/clock.h"
#include "fuzz/fuzz_support.h"
#include "store/db.h"
#include "sync/datasets.h"
#include "sync/sync_agent.h"
#include "sync/sync_run.h"

namespace ks = korvel::sync;

namespace {

const std::string& local_db() {
  static const std::string path = [] {
    const std::string p = (korvel::fuzz::scratch_dir() / "korvel.db").string();
    korvel::store::Connection conn(p);
    conn.exec(
        "CREATE TABLE IF NOT EXISTS deep_dive_config (app_name TEXT UNIQUE, enabled INTEGER, "
        "do_not_track INTEGER, module TEXT, enabled_at TEXT, dnt_at TEXT)");
    return p;
  }();
  return path;
}

ks::SyncConfig config() {
  ks::SyncConfig c;
  c.home = korvel::fuzz::scratch_dir();
  c.db_path = local_db();
  c.supabase_url = "https://db.example";
  c.supabase_anon_key = "anon";
  c.client_key = "client-1";
  c.machine_id = "machine-1";
  c.vendor_base_url = "https://vendor.example/";
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  korvel::core::FakeClock clock(1'750'000'000.0);
  korvel::fuzz::ScriptedHttp http;
  static const int kStatuses[] = {200, 201, 204, 400, 401, 403, 409, 500};
  http.status = kStatuses[(data[0] >> 2) % 8];
  http.body = std::string(korvel::fuzz::as_text(data + 1, size - 1));
  std::ostringstream out;
  int recorded = 0;
  ks::SyncAgent agent(
      config(), http, clock, out,
      ks::AuthHooks{[&](const std::string&, const std::string&) { ++recorded; }, [] {}});
  const korvel::core::Json rows = korvel::core::Json::array({{{"app_name", "EXCEL.EXE"}}});
  switch (data[0] % 4) {
    case 0:
      (void)agent.transport().push_via_php("app_usage", rows);
      break;
    case 1:
      (void)agent.transport().upsert("client_profile", rows, {"client_key"});
      break;
    case 2:
      (void)ks::fetch_remote_runtime(agent);
      break;
    case 3:
      try {
        ks::pull_deep_dive_config(agent);
      } catch (const ks::SyncError&) {
      }
      break;
  }
  return 0;
}
