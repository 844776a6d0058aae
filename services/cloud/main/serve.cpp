#include "services/cloud/main/serve.h"

#include <iostream>

#include "core/text_file.h"
#include "platform/interrupt.h"
#include "services/cloud/api/update.h"
#include "services/cloud/http/server.h"
#include "services/cloud/main/args.h"
#include "services/cloud/main/exit_status.h"

namespace korvel::cloud::main {

namespace {

const std::set<std::string> kServeOptions = {
    "--host",     "--port",       "--outbox",         "--max-body", "--max-connections-per-peer",
    "--releases", "--public-url", "--header-timeout",
};

http::ServerOptions server_options(const std::string& db_spec, const Args& a) {
  if (!a.positional.empty()) throw UsageError("unknown option " + a.positional[0]);
  http::ServerOptions options;
  options.db_path = db_spec;
  // Beside the file; a database server has no folder, so the current one.
  options.outbox_dir =
      storage::is_postgres_uri(db_spec)
          ? core::path_from_utf8("outbox")
          : core::path_from_utf8(db_spec).parent_path() / core::path_from_utf8("outbox");
  options.releases_dir = api::default_releases_dir(db_spec);
  if (auto v = a.option("--host")) options.host = *v;
  if (auto v = a.option("--port")) {
    options.port = static_cast<int>(whole_number(*v, 0, 65535, "--port"));
  }
  if (auto v = a.option("--outbox")) options.outbox_dir = core::path_from_utf8(*v);
  if (auto v = a.option("--max-body")) {
    options.max_body_bytes =
        static_cast<std::size_t>(whole_number(*v, 1024, INT64_MAX, "--max-body"));
  }
  if (auto v = a.option("--max-connections-per-peer")) {
    options.max_connections_per_peer =
        static_cast<int>(whole_number(*v, 0, 100000, "--max-connections-per-peer"));
  }
  if (auto v = a.option("--header-timeout")) {
    options.header_timeout_seconds =
        static_cast<int>(whole_number(*v, 1, 100000, "--header-timeout"));
  }
  if (auto v = a.option("--releases")) options.releases_dir = core::path_from_utf8(*v);
  if (auto v = a.option("--public-url")) options.public_url = *v;
  return options;
}

}  // namespace

int serve(const std::string& db_spec, const std::vector<std::string>& args) {
  const http::ServerOptions options = server_options(db_spec, parse_args(args, 1, kServeOptions));
  http::CloudServer server(options, core::process_clock(), std::cout);
  const int port = server.bind();
  std::cout << "korvel-cloud listening on " << server.public_url() << " (port " << port << ")"
            << std::endl;
  {
    platform::InterruptWatcher stop([&server] { server.stop(); });
    server.run();
  }
  std::cout << "korvel-cloud stopped." << std::endl;
  return kExitDone;
}

}  // namespace korvel::cloud::main
