// A stop request from another process (installer, `korvel-logger --stop`) ends the logger the
// way Quit does: the deep-dive threads see the stop event and end, then the tray stops.
#include <gtest/gtest.h>

#include <atomic>

#include "logger/logger.h"
#include "test_support.h"

namespace korvel::logger {
namespace {

struct StopRun {
  testing::TempDir dir;
  core::SystemClock clock;
  platform::fake::FakeDesktop desktop{clock};
  ErrorLog file{dir.path() / "Korvel" / "korvel_errors.log", clock};
  Log log{&file, [](std::string_view) {}};
  LoggerOptions options;
  std::vector<deepdive::ModuleEntry> modules;
  std::atomic<int> sessions_ended{0};
  core::StopEvent asked;

  StopRun() {
    options.db_path = core::path_to_utf8(dir.path() / "korvel.db");
    options.config_ini = dir.path() / "config.ini";
    options.images_dir = dir.path() / "assets";
    core::write_file_atomic(options.config_ini, "[client]\nNAME = x\n");
    for (auto name : deepdive::MODULE_START_ORDER) {
      modules.push_back({std::string(name),
                         [this](deepdive::ModuleContext&, core::StopEvent& stop) {
                           stop.wait_real(60);
                           ++sessions_ended;  // a module closes its session here
                           return core::StepStatus::ok();
                         },
                         {}});
    }
    options.loader = [this](std::string_view name) -> const deepdive::ModuleEntry& {
      for (const auto& m : modules) {
        if (m.name == name) return m;
      }
      throw std::runtime_error("no module");
    };
    options.stop_request = [this](std::chrono::milliseconds limit) {
      return asked.wait_real(limit.count() / 1000.0);
    };
  }

  std::vector<std::string> messages() {
    std::vector<std::string> out;
    const std::string text = core::read_file(file.path()).value_or("");
    size_t pos = 0;
    while (pos < text.size()) {
      const size_t end = text.find('\n', pos);
      const std::string line = text.substr(pos, end - pos);
      if (line.size() > 20) out.push_back(line.substr(20));
      pos = end + 1;
    }
    return out;
  }
};

TEST(LoggerStopRequest, EndsTheDeepDiveThreadsThenTheTray) {
  StopRun r;
  LoggerRuntime* seen = nullptr;
  r.options.on_tray_created = [&](LoggerRuntime& rt) {
    seen = &rt;
    r.asked.set();
  };
  auto runtime = std::make_unique<LoggerRuntime>(r.desktop, r.log, r.options);
  EXPECT_EQ(runtime->run(), LoggerEnd::kStopRequest);
  EXPECT_EQ(seen, runtime.get());
  EXPECT_TRUE(runtime->deep_dive_threads().all_finished());
  EXPECT_EQ(r.sessions_ended.load(), 8);
  const auto messages = r.messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(),
            "[INFO] Korvel stopped by a stop request (installer or korvel-logger --stop).");
  for (const auto& m : messages) EXPECT_EQ(m.find("stopped by user via tray"), std::string::npos);
}

TEST(LoggerStopRequest, QuitWithoutARequestEndsTheWatcherToo) {
  StopRun r;
  r.options.on_tray_created = [&](LoggerRuntime&) { r.desktop.tray()->command("quit"); };
  EXPECT_EQ(run_logger(r.desktop, r.log, r.options), LoggerEnd::kQuit);
  EXPECT_EQ(r.sessions_ended.load(), 8);
  const auto messages = r.messages();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[messages.size() - 2], "[INFO] Korvel stopped by user via tray.");
  EXPECT_EQ(messages.back(), "[INFO] Korvel exited.");
}

}  // namespace
}  // namespace korvel::logger
