#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "child_process.h"

extern char** environ;

namespace korvel::cloud::testing {

struct ChildProcess::Native {
  pid_t pid = -1;
  int out_fd = -1;
};

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& input)
    : native_(std::make_unique<Native>()) {
  int out_pipe[2];
  int in_pipe[2];
  if (pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
  if (pipe(in_pipe) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, in_pipe[1]);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int rc =
      posix_spawn(&native_->pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  }
  signal(SIGPIPE, SIG_IGN);
  if (!input.empty()) {
    ssize_t ignored = write(in_pipe[1], input.data(), input.size());
    (void)ignored;
  }
  close(in_pipe[1]);
  native_->out_fd = out_pipe[0];
  reader_ = std::thread([this] { reader_loop(); });
}

void ChildProcess::reader_loop() {
  char buf[4096];
  for (;;) {
    const ssize_t n = read(native_->out_fd, buf, sizeof buf);
    if (n <= 0) break;
    append(buf, static_cast<size_t>(n));
  }
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

long ChildProcess::pid() const { return static_cast<long>(native_->pid); }

int ChildProcess::wait() {
  if (waited_) return status_;
  int raw = 0;
  while (waitpid(native_->pid, &raw, 0) < 0 && errno == EINTR) {
  }
  if (reader_.joinable()) reader_.join();
  close(native_->out_fd);
  waited_ = true;
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return status_;
}

int ChildProcess::stop() {
  if (!waited_) kill(native_->pid, SIGTERM);
  return wait();
}

ChildProcess::~ChildProcess() {
  if (!waited_) {
    kill(native_->pid, SIGKILL);
    wait();
  }
}

}  // namespace korvel::cloud::testing
