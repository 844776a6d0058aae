// `korvel-cloud serve`: the server's options from the command line, then the server until
// Ctrl+C or SIGTERM. Called from main() on the main thread.
#pragma once

#include <string>
#include <vector>

namespace korvel::cloud::main {

// `args` starts with "serve". Throws UsageError for a bad option; returns kExitDone once stopped.
int serve(const std::string& db_spec, const std::vector<std::string>& args);

}  // namespace korvel::cloud::main
