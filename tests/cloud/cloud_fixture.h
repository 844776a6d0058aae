// Test fixture: a fresh server database in a temporary folder, a fake clock, a captured log
// and an outbox, wired into the Service the route handlers take.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/json_text.h"
#include "core/text_file.h"
#include "services/cloud/cloud_store.h"
#include "services/cloud/outbox.h"
#include "services/cloud/random_token.h"
#include "services/cloud/server_log.h"
#include "services/cloud/service.h"

namespace korvel::cloud::testing {

class TempDir {
 public:
  TempDir()
      : path_(std::filesystem::temp_directory_path() / ("korvel-cloud-test-" + random_token(6))) {
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class CloudFixture : public ::testing::Test {
 protected:
  CloudFixture() { create_cloud_schema(db); }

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

  TempDir dir;
  std::string db = core::path_to_utf8(dir.path() / "cloud.db");
  core::FakeClock clock{1'750'000'000.0};
  std::ostringstream log_text;
  ServerLog log{log_text, clock};
  Outbox outbox{dir.path() / "outbox", clock};
  Service service{db, clock, log, outbox, "http://127.0.0.1:9/"};
};

inline core::Json body_json(const std::string& text) {
  auto parsed = core::parse_json(text);
  return parsed ? *parsed : core::Json("<not json: " + text + ">");
}

}  // namespace korvel::cloud::testing
