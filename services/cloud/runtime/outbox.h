// Stand-in for outgoing e-mail: each message becomes one file in the outbox folder, named by
// the server (never from request data). Any thread may call.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "core/clock.h"

namespace korvel::cloud::runtime {

class Outbox {
 public:
  Outbox(std::filesystem::path dir, const core::Clock& clock)
      : dir_(std::move(dir)), clock_(clock) {}
  // Writes the message and returns its file name. Header values are cut to one line.
  // Throws std::runtime_error when the folder cannot be written.
  std::string send(const std::string& to, const std::string& subject, const std::string& body);
  const std::filesystem::path& dir() const { return dir_; }
  // Called after each message is written (the delivery thread's wake-up). Set before serving.
  void on_send(std::function<void()> hook) { on_send_ = std::move(hook); }

 private:
  std::filesystem::path dir_;
  const core::Clock& clock_;
  std::atomic<unsigned> sequence_{0};
  std::function<void()> on_send_;
};

// The text with every control character replaced by a space.
std::string one_line(const std::string& text);

}  // namespace korvel::cloud::runtime
