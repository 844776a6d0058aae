// How one step of the agent's work ended (a pipeline step, a run of a module's thread): done,
// ended as the command on its own would have ended the process, or failed with a reason. The
// one result step functions return; run_step turns a throw into a failure, so none escapes.
// Plain value; any thread.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace korvel::core {

class StepStatus {
 public:
  enum class Kind { kOk, kExited, kFailed };

  static StepStatus ok() { return StepStatus(Kind::kOk, 0, {}); }
  // The step ended its work with this non-zero process status, as its command would have.
  static StepStatus exited(int status) { return StepStatus(Kind::kExited, status, {}); }
  static StepStatus failed(std::string reason) {
    return StepStatus(Kind::kFailed, 0, std::move(reason));
  }

  bool is_ok() const { return kind_ == Kind::kOk; }
  Kind kind() const { return kind_; }
  int exit_status() const { return exit_status_; }
  const std::string& reason() const { return reason_; }

 private:
  StepStatus(Kind kind, int exit_status, std::string reason)
      : kind_(kind), exit_status_(exit_status), reason_(std::move(reason)) {}

  Kind kind_;
  int exit_status_;
  std::string reason_;
};

// Runs `step` (which returns a StepStatus); what it throws becomes failed(what()), or
// failed("unknown failure") for a throw that is no std::exception.
template <class Step>
StepStatus run_step(Step&& step) {
  try {
    return std::forward<Step>(step)();
  } catch (const std::exception& e) {
    return StepStatus::failed(e.what());
  } catch (...) {
    return StepStatus::failed("unknown failure");
  }
}

}  // namespace korvel::core
