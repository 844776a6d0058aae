#include "nightly/pipeline_gate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "core/text_file.h"
#include "temp_dir.h"

namespace korvel::nightly {
namespace {

namespace fs = std::filesystem;

TEST(SyncGate, EnabledContinuesAndWritesNothing) {
  const fs::path home = ::korvel::testing::make_unique_temp_dir("korvel_gate_enabled");
  fs::remove_all(home);
  fs::create_directories(home);
  core::FakeClock clock;
  std::ostringstream out;
  EXPECT_EQ(run_gate(true, home, clock, out), GateDecision::kContinue);
  EXPECT_EQ(out.str(), "Pipeline gate: enabled \u2014 continuing.\n");
  EXPECT_FALSE(fs::exists(home / "last_run.json"));
  fs::remove_all(home);
}

TEST(SyncGate, PausedPrintsBannerAndReplacesLastRun) {
  const fs::path home = ::korvel::testing::make_unique_temp_dir("korvel_gate_paused");
  fs::remove_all(home);
  fs::create_directories(home);
  core::write_file_atomic(home / "last_run.json", "{\"status\": \"ok\", \"old\": true}");
  core::FakeClock clock;
  clock.set_local({2026, 3, 5, 2, 0, 0, 250000});
  std::ostringstream out;
  EXPECT_EQ(run_gate(false, home, clock, out), GateDecision::kPaused);
  EXPECT_EQ(out.str(),
            "Sync gate: PAUSED by consultant portal at 2026-03-05 02:00:00\n"
            "  Local processing ran normally \u2014 data is safe in local db.\n"
            "  Upload to Supabase skipped until sync is resumed.\n"
            "  To resume: consultant portal \u2192 client Overview \u2192 'Resume sync'.\n");
  EXPECT_EQ(core::read_file(home / "last_run.json"),
            "{\n  \"ran_at\": \"2026-03-05T02:00:00.250000+00:00\",\n  \"exit_code\": 0,\n"
            "  \"status\": \"sync_paused\",\n  \"events_captured\": null,\n"
            "  \"patterns_found\": null,\n"
            "  \"reason\": \"Sync paused by consultant portal \\u2014 local processing ran "
            "normally.\"\n}");
  fs::remove_all(home);
}

TEST(SyncGate, UnwritableRecordIsSilent) {
  core::FakeClock clock;
  std::ostringstream out;
  EXPECT_EQ(run_gate(false, fs::temp_directory_path() / "korvel_no_such_dir" / "x", clock, out),
            GateDecision::kPaused);
}

}  // namespace
}  // namespace korvel::nightly
