// korvel-cloud: the local stand-in for the hosted database and the consultancy web service.
#include <iostream>
#include <string>
#include <vector>

#include "config/narrow_text.h"
#include "core/env.h"
#include "services/cloud/main/admin.h"
#include "services/cloud/main/args.h"
#include "services/cloud/main/exit_status.h"
#include "services/cloud/main/serve.h"

int main(int argc, char** argv) {
  namespace cloud = korvel::cloud::main;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    args.push_back(korvel::config::narrow_to_utf8(argv[i]).value_or(argv[i]));
  }
  // --db and --help may stand anywhere; the rest is the command.
  std::string db_spec = korvel::core::get_env("KORVEL_CLOUD_DB").value_or("korvel_cloud.db");
  std::vector<std::string> command;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--db" && i + 1 < args.size()) {
      db_spec = args[++i];
    } else if (args[i].rfind("--db=", 0) == 0) {
      db_spec = args[i].substr(5);
    } else if (args[i] == "--help" || args[i] == "-h") {
      std::cout << cloud::usage_text();
      return cloud::kExitDone;
    } else {
      command.push_back(args[i]);
    }
  }
  if (!command.empty() && command[0] == "serve") {
    return cloud::run_reporting(std::cerr, [&] { return cloud::serve(db_spec, command); });
  }
  return cloud::run_admin_command(db_spec, command, korvel::core::process_clock(), std::cin,
                                  std::cout, std::cerr);
}
