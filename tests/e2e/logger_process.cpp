#include "logger_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/text_file.h"
#include "temp_dir.h"

extern char** environ;

namespace korvel::e2e {

namespace fs = std::filesystem;

Sandbox::Sandbox() : dir(testing::make_unique_temp_dir("korvel-e2e")) {
  fs::create_directories(dir / "home");
  fs::create_directories(dir / "appdata");
}

Sandbox::~Sandbox() {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

fs::path Sandbox::log_file() const { return dir / "appdata" / "Korvel" / "korvel_errors.log"; }
std::string Sandbox::log_text() const { return core::read_file(log_file()).value_or(""); }
std::string Sandbox::stdout_text() const {
  return core::read_file(dir / "stdout.txt").value_or("");
}

pid_t spawn(const std::string& bin, const std::vector<std::string>& args,
            const std::vector<std::string>& dropped, const std::vector<std::string>& extra_env,
            const fs::path& output, const fs::path& cwd) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    bool drop = false;
    for (const auto& prefix : dropped) drop = drop || v.rfind(prefix, 0) == 0;
    if (!drop) env.push_back(v);
  }
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp;
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text{bin};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  const std::string out = output.string();
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << bin;
    return -1;
  }
  return pid;
}

pid_t start(const Sandbox& box, const std::string& bin, const std::vector<std::string>& args,
            const std::string& script, double speed, const std::string& output,
            const std::vector<std::string>& extra_env) {
  std::vector<std::string> env{"KORVEL_HOME=" + box.home().string(),
                               "APPDATA=" + (box.dir / "appdata").string(),
                               "KORVEL_PLATFORM=replay"};
  if (!script.empty()) {
    core::write_file_atomic(box.dir / "day.jsonl", script);
    env.push_back("KORVEL_REPLAY=" + (box.dir / "day.jsonl").string());
  }
  env.push_back("KORVEL_CLOCK_SPEED=" + std::to_string(speed));
  env.push_back("KORVEL_CLOCK_START=2024-03-04T09:00:00");
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  return spawn(bin, args, {"KORVEL_", "APPDATA="}, env, box.dir / output);
}

int finish(pid_t pid, double limit) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "process did not end";
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool wait_for_output(const Sandbox& box, const std::string& text, double limit) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
  while (box.stdout_text().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace korvel::e2e
