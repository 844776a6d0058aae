// Runs one admin command in-process against a test database, as korvel-cloud would: its exit
// status, standard output and standard error.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "services/cloud/main/admin.h"

namespace korvel::cloud::testing {

struct AdminResult {
  int status;
  std::string out;
  std::string err;
};

inline AdminResult run_admin(storage::Database& db, const core::Clock& clock,
                             const std::vector<std::string>& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  const int status = main::run_admin_command(db, args, clock, in, out, err);
  return {status, out.str(), err.str()};
}

}  // namespace korvel::cloud::testing
