#include "services/cloud/main/serve.h"

#include <iostream>

#include "core/env.h"
#include "core/text_file.h"
#include "platform/interrupt.h"
#include "services/cloud/api/update.h"
#include "services/cloud/http/server.h"
#include "services/cloud/main/args.h"
#include "services/cloud/main/exit_status.h"

namespace korvel::cloud::main {

namespace {

const std::set<std::string> kServeOptions = {
    "--host",
    "--port",
    "--outbox",
    "--max-body",
    "--max-connections-per-peer",
    "--releases",
    "--public-url",
    "--header-timeout",
    "--smtp-url",
    "--smtp-user",
    "--smtp-password-file",
    "--smtp-ca-file",
    "--smtp-plain",
    "--mail-from",
};

// The relay's password comes from the environment or a file, never the command line (which
// every user of the machine can list).
std::string smtp_password(const Args& a) {
  if (auto file = a.option("--smtp-password-file")) {
    const auto text = core::read_file(core::path_from_utf8(*file));
    if (!text) throw std::runtime_error("cannot read the SMTP password file " + *file);
    std::string password = *text;
    while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) {
      password.pop_back();
    }
    return password;
  }
  return core::get_env("KORVEL_CLOUD_SMTP_PASSWORD").value_or("");
}

runtime::MailRelaySettings mail_settings(const Args& a) {
  runtime::MailRelaySettings mail;
  const auto url = a.option("--smtp-url");
  if (!url) {
    for (const char* name :
         {"--smtp-user", "--smtp-password-file", "--smtp-ca-file", "--smtp-plain", "--mail-from"}) {
      if (a.option(name)) throw UsageError(std::string(name) + " needs --smtp-url");
    }
    return mail;
  }
  mail.url = *url;
  mail.from = a.option("--mail-from").value_or("");
  mail.user = a.option("--smtp-user").value_or("");
  if (!mail.user.empty()) {
    mail.password = smtp_password(a);
    if (mail.password.empty()) {
      throw UsageError(
          "--smtp-user needs a password: KORVEL_CLOUD_SMTP_PASSWORD or --smtp-password-file");
    }
  }
  if (auto v = a.option("--smtp-ca-file")) mail.ca_file = core::path_from_utf8(*v);
  if (auto v = a.option("--smtp-plain")) {
    if (*v != "on" && *v != "off") throw UsageError("--smtp-plain takes on or off");
    mail.plain_to_loopback = *v == "on";
  }
  if (const auto problem = runtime::mail_relay_problem(mail)) throw UsageError(*problem);
  return mail;
}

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
  options.mail = mail_settings(a);
  return options;
}

}  // namespace

int serve(const std::string& db_spec, const std::vector<std::string>& args) {
  const http::ServerOptions options = server_options(db_spec, parse_args(args, 1, kServeOptions));
  http::CloudServer server(options, core::process_clock(), std::cout);
  const int port = server.bind();
  std::cout << "korvel-cloud listening on " << server.public_url() << " (port " << port << ")"
            << std::endl;
  std::cout << (options.mail.configured()
                    ? "Mail goes to " + options.mail.url + " from " + options.mail.from + "."
                    : "Mail stays in " + core::path_to_utf8(options.outbox_dir) +
                          " (no --smtp-url).")
            << std::endl;
  {
    platform::InterruptWatcher stop([&server] { server.stop(); });
    server.run();
  }
  std::cout << "korvel-cloud stopped." << std::endl;
  return kExitDone;
}

}  // namespace korvel::cloud::main
