// Stand-in for outgoing e-mail: each message becomes one file in the outbox folder, named by
// the server (never from request data). Any thread may call.
#pragma once

#include <atomic>
#include <filesystem>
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

 private:
  std::filesystem::path dir_;
  const core::Clock& clock_;
  std::atomic<unsigned> sequence_{0};
};

// The text with every control character replaced by a space.
std::string one_line(const std::string& text);

}  // namespace korvel::cloud::runtime
