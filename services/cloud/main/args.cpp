#include "services/cloud/main/args.h"

#include <cerrno>
#include <cstdlib>

#include "services/cloud/main/exit_status.h"

namespace korvel::cloud::main {

std::optional<std::string> Args::option(const std::string& name) const {
  auto it = options.find(name);
  if (it == options.end()) return std::nullopt;
  return it->second;
}

Args parse_args(const std::vector<std::string>& args, std::size_t from,
                const std::set<std::string>& value_options) {
  Args out;
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) != 0) {
      out.positional.push_back(a);
      continue;
    }
    std::string name = a;
    std::optional<std::string> value;
    if (auto eq = a.find('='); eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
    }
    if (!value_options.count(name)) throw UsageError("unknown option " + name);
    if (!value) {
      if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
      value = args[++i];
    }
    out.options[name] = *value;
  }
  return out;
}

long long whole_number(const std::string& text, long long low, long long high,
                       const std::string& what) {
  char* end = nullptr;
  errno = 0;
  const long long n = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end || errno == ERANGE || n < low || n > high) {
    throw UsageError("bad " + what + " " + text);
  }
  return n;
}

std::string usage_text() {
  return "usage: korvel-cloud [--db PATH] COMMAND [ARGS]\n"
         "\n"
         "  serve [--host 127.0.0.1] [--port N] [--outbox DIR] [--max-body BYTES]\n"
         "        [--public-url URL] [--releases DIR] [--header-timeout SECONDS]\n"
         "        [--max-connections-per-peer N (0: no cap)]\n"
         "        [--smtp-url smtp://HOST:587 --mail-from ADDRESS [--smtp-user NAME]\n"
         "         [--smtp-password-file FILE] [--smtp-ca-file FILE] [--smtp-plain on]]\n"
         "                                    run the server (port 0: any free port); with\n"
         "                                    --smtp-url the outbox's mail is delivered\n"
         "  add-client KEY [MACHINE_ID...] [--name NAME] [--email ADDRESS]\n"
         "                                    register a client (a new one: its publishable\n"
         "                                    key and enrolment secret, printed once)\n"
         "  rotate-secret KEY                 replace the client's enrolment secret\n"
         "  accept-unenrolled KEY on|off      take pushes from listed machines without a key\n"
         "  revoke KEY MACHINE_ID             revoke one machine of a client, delete its key\n"
         "  lapse KEY MACHINE_ID              end a machine's session (refresh link re-admits)\n"
         "  admit-enrolment KEY MACHINE_ID    let in the enrolment waiting under a machine id\n"
         "                                    that holds a key (a reinstalled PC)\n"
         "  copy-from-sqlite FILE             copy an SQLite file's data into --db (empty)\n"
         "  set-runtime KEY [--pipeline on|off] [--audit-mode initial|deepdive|none]\n"
         "  set-admin-email ADDRESS           where update notices are sent\n"
         "  publish-release VERSION [--download-url URL] [--changelog-url URL]\n"
         "        [--force-update-before VALUE] [--installer FILE [--releases DIR]]\n"
         "                                    with an installer: served at\n"
         "                                    /downloads/korvel-VERSION.msi, its SHA-256 in\n"
         "                                    the manifest\n"
         "  show KEY                          what the server holds for a client\n"
         "  close KEY [--retention-days 90]   end an engagement: its pushes are refused and\n"
         "                                    its data deleted once the days have passed\n"
         "  reopen KEY                        accept a closed engagement's pushes again\n"
         "  purge                             delete closed engagements that are due now\n"
         "                                    (the server also does so on its own)\n"
         "  delete-client KEY                 delete a client's data at once (the key is\n"
         "                                    typed twice on stdin to confirm)\n"
         "\n"
         "The consultant's portal (passwords read from stdin, at least 12 characters):\n"
         "  add-user EMAIL                    add a person who may sign in\n"
         "  set-password EMAIL                change the password (ends their sessions)\n"
         "  remove-user EMAIL                 remove them, their sessions and API tokens\n"
         "  set-access EMAIL [KEY...]         the engagements they may see (only these)\n"
         "  make-admin EMAIL                  an administrator sees every engagement\n"
         "  users                             who may sign in and what they see\n"
         "  enable-totp EMAIL | disable-totp EMAIL\n"
         "                                    one-time codes at sign-in; prints the\n"
         "                                    enrolment address once\n"
         "  issue-token EMAIL --label L       a personal API token (Bearer), shown once\n"
         "  revoke-token EMAIL [--label L]    revoke their tokens (all without --label)\n"
         "  audit [--actor A] [--action X] [--client KEY] [--since 2026-12-01] [--limit N]\n"
         "                                    the audit trail, newest first\n"
         "\n"
         "The database is --db, else KORVEL_CLOUD_DB, else korvel_cloud.db here: an SQLite\n"
         "file path or a postgresql:// URI. Installers live in --releases, else a releases\n"
         "folder beside the SQLite file (the current folder's for PostgreSQL).\n";
}

int run_reporting(std::ostream& err, const std::function<int()>& command) {
  try {
    return command();
  } catch (const UsageError& e) {
    err << "korvel-cloud: " << e.what() << "\n\n" << usage_text() << std::flush;
    return kExitUsage;
  } catch (const std::exception& e) {
    err << "✗ " << e.what() << std::endl;
    return kExitFailed;
  }
}

}  // namespace korvel::cloud::main
