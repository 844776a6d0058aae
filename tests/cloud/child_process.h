// Test helper: runs a program as a child process with given arguments and standard input,
// collects its standard output and error in the background, and stops it. One test thread
// drives each instance.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvel::cloud::testing {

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
  std::string output() const;
  // Asks the child to stop (SIGTERM; TerminateProcess on Windows) and waits for it.
  int stop();
  // Waits for the child to end by itself and returns its exit status.
  int wait();
  // The child's process id (for /proc/<pid> on Linux).
  long pid() const;

  // Runs a program to completion and returns its exit status and output.
  static std::pair<int, std::string> run(const std::string& program,
                                         const std::vector<std::string>& args,
                                         const std::string& input = "");

 private:
  struct Native;
  void append(const char* data, size_t n);
  void reader_loop();

  std::unique_ptr<Native> native_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  bool ended_ = false;
  bool waited_ = false;
  int status_ = -1;
  std::thread reader_;
};

}  // namespace korvel::cloud::testing
