// korvel-cloud's admin commands: everything but `serve`, managing the server's database
// (publishable key, clients and machines, runtime switches, release manifest, the copy between
// engines) and showing what it holds. Called from main() on the main thread.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "services/cloud/storage/database.h"

namespace korvel::cloud::main {

// Runs one admin command against the database; returns the exit status (exit_status.h).
// Never prints the publishable key. `db_spec` is an SQLite file path or a postgresql:// URI.
int run_admin_command(const std::string& db_spec, const std::vector<std::string>& args,
                      const core::Clock& clock, std::istream& in, std::ostream& out,
                      std::ostream& err);
int run_admin_command(storage::Database& db, const std::vector<std::string>& args,
                      const core::Clock& clock, std::istream& in, std::ostream& out,
                      std::ostream& err);

}  // namespace korvel::cloud::main
