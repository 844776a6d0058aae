// One sync run: the banner, the pull phase (runtime section of config.ini, Do Not Monitor
// switches), the push phase (seven datasets) and its records (sync_log row, last_run.json).
// Callable in-process by the nightly pipeline; run's thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sync/aggregates.h"
#include "sync/sync_agent.h"

namespace korvel::sync {

enum class SyncMode { pull, push, both };

// What the consultancy's side supplies for this client; empty in the ordinary case.
struct RemoteRuntime {
  std::optional<bool> pipeline_enabled;   // absent counts as true
  std::optional<std::string> audit_mode;  // absent or empty: none supplied
};

struct DatasetResult {
  std::string name;
  bool ok = false;
};

struct RunOutcome {
  RemoteRuntime remote;
  // Whether the pull wrote `remote` into config.ini; when it could not, config.ini still
  // holds an earlier night's switch and the caller must act on `remote` itself.
  bool runtime_written = false;
  // Mode "both" with the remote switch off: the run stopped before any upload and the
  // process should end with status 0.
  bool stopped_by_switch = false;
  bool pushed = false;
  std::vector<DatasetResult> results;  // in run order, when pushed
  bool all_ok = false;
  std::int64_t duration_ms = 0;
  LocalStats stats;
};

// The seven result names in run order.
const std::vector<std::string>& dataset_names();

// Throws SyncError for the cases that end a run before its records (see SyncError).
RunOutcome run(SyncAgent& agent, SyncMode mode = SyncMode::both, bool update_available = false);

// The columns the pull reads of the hosted client_runtime table.
const std::vector<std::string>& client_runtime_columns();
// The client's row of `client_runtime` in the hosted database; empty on any failure.
RemoteRuntime fetch_remote_runtime(SyncAgent& agent);
// False, after printing the WARNING line, when config.ini could not be rewritten.
bool write_runtime_config(SyncAgent& agent, const RemoteRuntime& remote);
core::Json sync_log_row(SyncAgent& agent, const std::vector<DatasetResult>& results,
                        std::int64_t duration_ms, bool success,
                        const std::optional<std::string>& error);
void write_sync_log(SyncAgent& agent, const std::vector<DatasetResult>& results,
                    std::int64_t duration_ms, bool success,
                    const std::optional<std::string>& error);
void write_last_run(SyncAgent& agent, const LocalStats& stats, bool all_ok,
                    std::int64_t duration_ms);

}  // namespace korvel::sync
