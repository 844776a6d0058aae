// Runs a program as a child process with given arguments and standard input, collects its
// standard output and error in the background, and stops it. Every wait has a deadline, so a
// hung child fails its test instead of hanging the run. One test thread drives each instance.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvel::testing {

class ChildProcess {
 public:
  // Starts `program` with `args`; `input` is written to its standard input, which is then
  // closed. Throws std::runtime_error when the program cannot be started.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::string& input = "");
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits until the collected output satisfies `ready` or the child ends; the time limit
  // only guards against a hung child. Returns whether `ready` was met.
  bool wait_for_output(const std::function<bool(const std::string&)>& ready,
                       std::chrono::seconds limit = std::chrono::seconds(30));
  // Waits until `text` appears in the output. A server may write a request's log line after
  // the answer went out, so a test reads the log only once the line it checks is there.
  bool wait_for_text(const std::string& text,
                     std::chrono::seconds limit = std::chrono::seconds(30));
  std::string output() const;
  // Asks the child to stop (SIGTERM; TerminateProcess on Windows) and waits for it.
  int stop(std::chrono::seconds limit = DEFAULT_DEADLINE);
  // Waits for the child to end by itself and returns its exit status. A child still running
  // at `limit` is killed: timed_out() turns true and the status is KILLED_AT_DEADLINE.
  int wait(std::chrono::seconds limit = DEFAULT_DEADLINE);
  bool timed_out() const { return timed_out_; }
  // The child's process id (for /proc/<pid> on Linux).
  long pid() const;

  // Runs a program to completion (within `limit`) and returns its exit status and output.
  static std::pair<int, std::string> run(const std::string& program,
                                         const std::vector<std::string>& args,
                                         const std::string& input = "",
                                         std::chrono::seconds limit = DEFAULT_DEADLINE);

  static constexpr std::chrono::seconds DEFAULT_DEADLINE{240};
  static constexpr int KILLED_AT_DEADLINE = -2;

 private:
  struct Native;
  void append(const char* data, size_t n);
  void reader_loop();
  // Native parts: ask the child to end, kill it, and wait up to `limit` for it to end
  // (false: still running).
  void terminate();
  void kill_now();
  bool ended_within(std::chrono::milliseconds limit);
  // Once ended: joins the reader, releases the handles, stores the status.
  void reap();

  std::unique_ptr<Native> native_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  bool ended_ = false;
  bool waited_ = false;
  int status_ = -1;
  bool timed_out_ = false;
  std::thread reader_;
};

}  // namespace korvel::testing
