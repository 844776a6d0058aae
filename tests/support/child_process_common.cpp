#include "child_process.h"

namespace korvel::testing {

void ChildProcess::append(const char* data, size_t n) {
  std::lock_guard lock(mutex_);
  output_.append(data, n);
  changed_.notify_all();
}

bool ChildProcess::wait_for_output(const std::function<bool(const std::string&)>& ready,
                                   std::chrono::seconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return ready(output_) || ended_; }) && ready(output_);
}

bool ChildProcess::wait_for_text(const std::string& text, std::chrono::seconds limit) {
  return wait_for_output(
      [&text](const std::string& out) { return out.find(text) != std::string::npos; }, limit);
}

std::string ChildProcess::output() const {
  std::lock_guard lock(mutex_);
  return output_;
}

int ChildProcess::wait(std::chrono::seconds limit) {
  if (waited_) return status_;
  if (!ended_within(limit)) {
    timed_out_ = true;
    kill_now();
    ended_within(std::chrono::seconds(30));
    reap();
    status_ = KILLED_AT_DEADLINE;
    return status_;
  }
  reap();
  return status_;
}

int ChildProcess::stop(std::chrono::seconds limit) {
  if (!waited_) terminate();
  return wait(limit);
}

std::pair<int, std::string> ChildProcess::run(const std::string& program,
                                              const std::vector<std::string>& args,
                                              const std::string& input,
                                              std::chrono::seconds limit) {
  ChildProcess child(program, args, input);
  const int status = child.wait(limit);
  return {status, child.output()};
}

}  // namespace korvel::testing
