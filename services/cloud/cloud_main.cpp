// korvel-cloud: the local stand-in for the hosted database and the consultancy web service.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "config/narrow_text.h"
#include "core/env.h"
#include "core/text_file.h"
#include "platform/interrupt.h"
#include "services/cloud/admin.h"
#include "services/cloud/cloud_store.h"
#include "services/cloud/http_server.h"
#include "services/cloud/update_api.h"

namespace {

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

int serve(const std::string& db_path, const std::vector<std::string>& args) {
  using korvel::cloud::ServerOptions;
  ServerOptions options;
  options.db_path = db_path;
  // Beside the file; a database server has no folder, so the current one.
  options.outbox_dir = korvel::cloud::is_postgres_uri(db_path)
                           ? korvel::core::path_from_utf8("outbox")
                           : korvel::core::path_from_utf8(db_path).parent_path() /
                                 korvel::core::path_from_utf8("outbox");
  options.releases_dir = korvel::cloud::default_releases_dir(db_path);
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
    const std::string& v = args[++i];
    if (a == "--host") {
      options.host = v;
    } else if (a == "--port") {
      char* end = nullptr;
      const long port = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end || port < 0 || port > 65535) throw UsageError("bad --port " + v);
      options.port = static_cast<int>(port);
    } else if (a == "--outbox") {
      options.outbox_dir = korvel::core::path_from_utf8(v);
    } else if (a == "--max-body") {
      char* end = nullptr;
      const unsigned long long bytes = std::strtoull(v.c_str(), &end, 10);
      if (v.empty() || *end || bytes < 1024) throw UsageError("bad --max-body " + v);
      options.max_body_bytes = static_cast<std::size_t>(bytes);
    } else if (a == "--max-connections-per-peer" || a == "--header-timeout") {
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end || n < 0 || n > 100000 || (n == 0 && a == "--header-timeout")) {
        throw UsageError("bad " + a + " " + v);
      }
      (a == "--header-timeout" ? options.header_timeout_seconds
                               : options.max_connections_per_peer) = static_cast<int>(n);
    } else if (a == "--releases") {
      options.releases_dir = korvel::core::path_from_utf8(v);
    } else if (a == "--public-url") {
      options.public_url = v;
    } else {
      throw UsageError("unknown option " + a);
    }
  }

  korvel::core::Clock& clock = korvel::core::process_clock();
  korvel::cloud::CloudServer server(options, clock, std::cout);
  const int port = server.bind();
  std::cout << "korvel-cloud listening on " << server.public_url() << " (port " << port << ")"
            << std::endl;
  const auto key = korvel::cloud::get_setting(*korvel::cloud::open_database(db_path),
                                              korvel::cloud::kPublishableKeySetting);
  if (!key || key->empty()) {
    std::cout << "⚠ No publishable key is set: /rest/v1/ answers 401 until "
                 "`korvel-cloud set-key` stores one."
              << std::endl;
  }

  {
    korvel::platform::InterruptWatcher stop([&server] { server.stop(); });
    server.run();
  }
  std::cout << "korvel-cloud stopped." << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    args.push_back(korvel::config::narrow_to_utf8(argv[i]).value_or(argv[i]));
  }
  std::string db_path = korvel::core::get_env("KORVEL_CLOUD_DB").value_or("korvel_cloud.db");
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--db" && i + 1 < args.size()) {
      db_path = args[++i];
    } else if (args[i].rfind("--db=", 0) == 0) {
      db_path = args[i].substr(5);
    } else if (args[i] == "--help" || args[i] == "-h") {
      std::cout << korvel::cloud::usage_text();
      return 0;
    } else {
      rest.push_back(args[i]);
    }
  }
  try {
    if (!rest.empty() && rest[0] == "serve") return serve(db_path, rest);
  } catch (const UsageError& e) {
    std::cerr << "korvel-cloud: " << e.what() << "\n\n" << korvel::cloud::usage_text();
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "✗ " << e.what() << std::endl;
    return 1;
  }
  return korvel::cloud::run_admin_command(db_path, rest, korvel::core::process_clock(), std::cin,
                                          std::cout, std::cerr);
}
