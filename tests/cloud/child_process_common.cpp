#include "child_process.h"

namespace korvel::cloud::testing {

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

std::string ChildProcess::output() const {
  std::lock_guard lock(mutex_);
  return output_;
}

std::pair<int, std::string> ChildProcess::run(const std::string& program,
                                              const std::vector<std::string>& args,
                                              const std::string& input) {
  ChildProcess child(program, args, input);
  const int status = child.wait();
  return {status, child.output()};
}

}  // namespace korvel::cloud::testing
