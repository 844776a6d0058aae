#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/background_process.h"
#include "platform/platform_error.h"

extern char** environ;

namespace korvel::platform {

void start_background_process(const std::filesystem::path& program,
                              const std::vector<std::string>& arguments,
                              std::function<void(int status)> on_exit) {
  const std::string path = program.string();
  std::vector<std::string> args = {path};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw PlatformError("cannot start " + path + ": " + std::strerror(rc));

  std::thread([pid, on_exit = std::move(on_exit)] {
    int status = 0;
    pid_t done;
    do {
      done = waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    const int code = done == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (on_exit) on_exit(code);
  }).detach();
}

}  // namespace korvel::platform
