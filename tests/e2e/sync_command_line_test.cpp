// korvel-sync as a process: usage errors, help, and missing hosted-database settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "core/env.h"
#include "temp_dir.h"

namespace korvel {
namespace {

using korvel::testing::ChildProcess;

std::string native(std::string path) {
#ifdef _WIN32
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
#endif
  return path;
}

TEST(SyncCommandLine, StatusAndMessagePerCall) {
  korvel::testing::TempDir work("korvel-sync-cli");
  std::filesystem::create_directories(work / "home");
  for (const char* name : {"SUPABASE_URL", "SUPABASE_ANON_KEY", "KORVEL_CLIENT_KEY",
                           "KORVEL_DB_PATH", "KORVEL_VENDOR_URL"}) {
    core::set_env(name, std::nullopt);
  }
  core::set_env("KORVEL_HOME", work.file("home"));
  const struct {
    std::vector<std::string> args;
    int status;
    std::string text;
  } cases[] = {
      {{"--pull", "--push"}, 2, "argument --push: not allowed with argument --pull"},
      {{"--push", "--pull"}, 2, "argument --pull: not allowed with argument --push"},
      {{"--preview", "--push"}, 2, "argument --push: not allowed with argument --preview"},
      {{"--everything"}, 2, "unrecognized arguments: --everything"},
      {{"--help"}, 0, "Korvel Sync Agent \u2014 push local data to Supabase."},
      {{"--push"}, 1, "ERROR: SUPABASE_URL is not configured."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    const auto [status, output] = ChildProcess::run(native(KORVEL_SYNC_BINARY), c.args);
    EXPECT_EQ(status, c.status) << output;
    EXPECT_NE(output.find(c.text), std::string::npos) << output;
  }
}

}  // namespace
}  // namespace korvel
