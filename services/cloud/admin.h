// korvel-cloud's command line: `serve` and the admin commands that manage the server's
// file (publishable key, clients and machines, runtime switches, release manifest) and show
// what it holds. Called from main() on the main thread.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "services/cloud/database.h"

namespace korvel::cloud {

// Runs one admin command (everything but `serve`) against the database; returns the exit
// status (0 done, 1 failed, 2 usage error). Never prints the publishable key.
// `db_spec` is an SQLite file path or a postgresql:// URI.
int run_admin_command(const std::string& db_spec, const std::vector<std::string>& args,
                      const core::Clock& clock, std::istream& in, std::ostream& out,
                      std::ostream& err);
int run_admin_command(Database& db, const std::vector<std::string>& args, const core::Clock& clock,
                      std::istream& in, std::ostream& out, std::ostream& err);

// Usage text shared by --help and usage errors.
std::string usage_text();

}  // namespace korvel::cloud
