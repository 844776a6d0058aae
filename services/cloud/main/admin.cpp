#include "services/cloud/main/admin.h"

#include <filesystem>
#include <optional>
#include <set>

#include "core/text_file.h"
#include "core/utf8.h"
#include "services/cloud/api/caller.h"
#include "services/cloud/api/update.h"
#include "services/cloud/main/accounts_admin.h"
#include "services/cloud/main/args.h"
#include "services/cloud/main/exit_status.h"
#include "services/cloud/main/retention_admin.h"
#include "services/cloud/runtime/page_shell.h"
#include "services/cloud/storage/clients.h"
#include "services/cloud/storage/copy.h"
#include "services/cloud/storage/credentials.h"
#include "services/cloud/storage/enrolments.h"
#include "services/cloud/storage/hosted_tables.h"
#include "services/cloud/storage/pushed_rows.h"
#include "services/cloud/storage/retention.h"
#include "services/cloud/storage/schema.h"
#include "services/cloud/storage/settings.h"

namespace korvel::cloud::main {

namespace {

using storage::Database;

// What every command works with.
struct Context {
  Database& db;
  const core::Clock& clock;
  std::filesystem::path releases_default;
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

void require_identifier(const std::string& what, const std::string& value) {
  if (auto problem = storage::check_identifier(what, value)) throw UsageError(*problem);
}

// Exactly `n` positional words, else the usage error `wanted`.
void require_positional(const Args& a, std::size_t n, const char* wanted) {
  if (a.positional.size() != n) throw UsageError(wanted);
}

std::string plural(std::int64_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

int no_machine(const Context& c, const Args& a) {
  c.err << "✗ Client " << a.positional[0] << " has no machine " << a.positional[1] << ".\n";
  return kExitFailed;
}

// Issues a new enrolment secret and shows it this once; only its hash is kept.
void print_enrolment_secret(const Context& c, const std::string& secret) {
  c.out << "  Enrolment secret: " << secret << "\n"
        << "    (installer property ENROLMENT_SECRET; traded once per PC for its own key)\n";
}

// A client without keys gets its publishable key and enrolment secret, shown this once.
void issue_keys(const Context& c, const std::string& client_key) {
  if (storage::has_credentials(c.db, client_key)) return;
  const std::string publishable = "kpk_" + api::new_secret();
  const std::string secret = "kes_" + api::new_secret();
  storage::set_client_credentials(c.db, c.clock, client_key, api::secret_hash(publishable),
                                  api::secret_hash(secret));
  storage::record_credential_change(c.db, c.clock, client_key, "",
                                    storage::CredentialChange::keys_issued);
  c.out << "  Publishable key:  " << publishable << "\n"
        << "    (installer property SUPABASE_ANON_KEY; config.ini [supabase] ANON_KEY)\n";
  print_enrolment_secret(c, secret);
  c.out << "  Keep both now: the server stores only their hashes and cannot show them again.\n";
}

int add_client(const Context& c, const Args& a) {
  storage::create_cloud_schema(c.db);
  if (a.positional.empty()) throw UsageError("add-client needs a client key");
  const std::string& client_key = a.positional[0];
  require_identifier("the client key", client_key);
  std::vector<std::string> machines(a.positional.begin() + 1, a.positional.end());
  for (const auto& m : machines) require_identifier("a machine id", m);
  const auto name = a.option("--name");
  const auto email = a.option("--email");
  if (name) require_identifier("the name", *name);
  if (email) {
    require_identifier("the e-mail address", *email);
    if (email->find('@') == std::string::npos) throw UsageError("the e-mail address has no @");
  }
  storage::add_client(c.db, c.clock, client_key, name, email, machines);
  for (const auto& m : machines)
    storage::record_credential_change(c.db, c.clock, client_key, m,
                                      storage::CredentialChange::admitted);
  c.out << "✓ Client " << client_key << " registered";
  if (!machines.empty()) {
    c.out << " with " << plural(static_cast<std::int64_t>(machines.size()), "machine");
  }
  c.out << ".\n";
  issue_keys(c, client_key);
  return kExitDone;
}

int rotate_secret(const Context& c, const Args& a) {
  require_positional(a, 1, "rotate-secret needs one client key");
  storage::create_cloud_schema(c.db);
  const std::string secret = "kes_" + api::new_secret();
  if (!storage::set_enrolment_secret(c.db, c.clock, a.positional[0], api::secret_hash(secret))) {
    c.err << "✗ No client " << a.positional[0] << " with keys on this server.\n";
    return kExitFailed;
  }
  storage::record_credential_change(c.db, c.clock, a.positional[0], "",
                                    storage::CredentialChange::secret_rotated);
  c.out << "✓ Enrolment secret of " << a.positional[0]
        << " replaced; the old one enrols no more machines (enrolled ones keep their keys).\n";
  print_enrolment_secret(c, secret);
  return kExitDone;
}

int accept_unenrolled(const Context& c, const Args& a) {
  require_positional(a, 2, "accept-unenrolled needs a client key and on or off");
  const std::string& value = a.positional[1];
  if (value != "on" && value != "off") throw UsageError("accept-unenrolled takes on or off");
  storage::create_cloud_schema(c.db);
  if (!storage::set_accepts_unenrolled(c.db, a.positional[0], value == "on")) {
    c.err << "✗ No client " << a.positional[0] << " with keys on this server.\n";
    return kExitFailed;
  }
  storage::record_credential_change(c.db, c.clock, a.positional[0], "",
                                    value == "on" ? storage::CredentialChange::unenrolled_accepted
                                                  : storage::CredentialChange::unenrolled_refused);
  c.out << (value == "on"
                ? "⚠ Client " + a.positional[0] +
                      " now accepts machines without a machine key (registered with "
                      "add-client); the portal shows this as a warning.\n"
                : "✓ Client " + a.positional[0] + " takes only enrolled machines again.\n");
  return kExitDone;
}

int revoke(const Context& c, const Args& a) {
  require_positional(a, 2, "revoke needs a client key and a machine id");
  storage::create_cloud_schema(c.db);
  if (!storage::revoke_machine(c.db, c.clock, a.positional[0], a.positional[1])) {
    return no_machine(c, a);
  }
  storage::record_credential_change(c.db, c.clock, a.positional[0], a.positional[1],
                                    storage::CredentialChange::revoked);
  c.out << "✓ Machine " << a.positional[1] << " of " << a.positional[0]
        << " revoked; its machine key is deleted.\n";
  return kExitDone;
}

int admit_enrolment(const Context& c, const Args& a) {
  require_positional(a, 2, "admit-enrolment needs a client key and a machine id");
  storage::create_cloud_schema(c.db);
  if (!storage::admit_pending(c.db, c.clock, a.positional[0], a.positional[1])) {
    c.err << "✗ No enrolment of machine " << a.positional[1] << " of " << a.positional[0]
          << " is waiting.\n";
    return kExitFailed;
  }
  storage::record_credential_change(c.db, c.clock, a.positional[0], a.positional[1],
                                    storage::CredentialChange::enrolment_admitted);
  c.out << "✓ The waiting enrolment of machine " << a.positional[1] << " of " << a.positional[0]
        << " is admitted: its next enrolment replaces the key the machine id held.\n";
  return kExitDone;
}

int lapse(const Context& c, const Args& a) {
  require_positional(a, 2, "lapse needs a client key and a machine id");
  storage::create_cloud_schema(c.db);
  if (!storage::lapse_machine(c.db, a.positional[0], a.positional[1])) return no_machine(c, a);
  storage::record_credential_change(c.db, c.clock, a.positional[0], a.positional[1],
                                    storage::CredentialChange::lapsed);
  c.out << "✓ Session of machine " << a.positional[1] << " of " << a.positional[0]
        << " ended; it must refresh through the e-mailed link.\n";
  return kExitDone;
}

int copy_from_sqlite(const Context& c, const Args& a) {
  require_positional(a, 1, "copy-from-sqlite needs one SQLite file");
  const std::string& file = a.positional[0];
  if (storage::is_postgres_uri(file)) throw UsageError("the source must be an SQLite file");
  if (!std::filesystem::exists(core::path_from_utf8(file))) {
    c.err << "✗ No file " << file << ".\n";
    return kExitFailed;
  }
  auto source = storage::open_sqlite_database(file);
  storage::create_cloud_schema(*source);
  storage::create_cloud_schema(c.db);
  const storage::CopyReport report = storage::copy_database(*source, c.db);
  c.out << "✓ Copied " << plural(report.rows, "row") << " in " << plural(report.tables, "table")
        << " from " << file << " into " << c.db.describe() << ".\n";
  return kExitDone;
}

std::optional<bool> pipeline_switch(const Args& a) {
  const auto p = a.option("--pipeline");
  if (!p) return std::nullopt;
  if (*p == "on") return true;
  if (*p == "off") return false;
  throw UsageError("--pipeline takes on or off");
}

// "none" clears the mode (an empty value).
std::optional<std::string> audit_mode_switch(const Args& a) {
  auto audit = a.option("--audit-mode");
  if (!audit || *audit == "initial" || *audit == "deepdive") return audit;
  if (*audit == "none") return std::string();
  throw UsageError("--audit-mode takes initial, deepdive or none");
}

int set_runtime(const Context& c, const Args& a) {
  require_positional(a, 1, "set-runtime needs one client key");
  const auto pipeline = pipeline_switch(a);
  const auto audit = audit_mode_switch(a);
  if (!pipeline && !audit) throw UsageError("set-runtime needs --pipeline or --audit-mode");
  storage::create_cloud_schema(c.db);
  if (!storage::find_client(c.db, a.positional[0])) {
    c.err << "✗ No client " << a.positional[0] << " on this server.\n";
    return kExitFailed;
  }
  storage::set_runtime(c.db, c.clock, a.positional[0], pipeline, audit);
  c.out << "✓ Runtime of " << a.positional[0] << " updated.\n";
  return kExitDone;
}

int set_admin_email(const Context& c, const Args& a) {
  require_positional(a, 1, "set-admin-email needs one address");
  require_identifier("the e-mail address", a.positional[0]);
  storage::create_cloud_schema(c.db);
  storage::set_setting(c.db, storage::kAdminEmailSetting, a.positional[0]);
  c.out << "✓ Update notices go to " << a.positional[0] << ".\n";
  return kExitDone;
}

api::ReleaseManifest release_from(const Args& a) {
  require_positional(a, 1, "publish-release needs one version");
  api::ReleaseManifest manifest{core::trim(a.positional[0]),
                                a.option("--download-url"),
                                a.option("--changelog-url"),
                                a.option("--force-update-before"),
                                std::nullopt,
                                std::nullopt};
  if (manifest.latest_version.empty()) throw UsageError("the version is empty");
  for (const auto& url : {manifest.download_url, manifest.changelog_url}) {
    if (url && !runtime::is_web_link(*url)) {
      throw UsageError("links must start with http:// or https://");
    }
  }
  const auto installer = a.option("--installer");
  if (a.option("--releases") && !installer) throw UsageError("--releases goes with --installer");
  if (installer && !api::installer_file_name(manifest.latest_version)) {
    throw UsageError(
        "with --installer the version must be letters, digits and . - + _ (at most 40)");
  }
  return manifest;
}

int publish_release(const Context& c, const Args& a) {
  api::ReleaseManifest manifest = release_from(a);
  const auto installer = a.option("--installer");
  storage::create_cloud_schema(c.db);
  std::optional<api::AttachedInstaller> attached;
  std::filesystem::path releases;
  if (installer) {
    const auto source = core::path_from_utf8(*installer);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(source, ec)) {
      c.err << "✗ No installer file " << *installer << "; nothing was published.\n";
      return kExitFailed;
    }
    releases =
        a.option("--releases") ? core::path_from_utf8(*a.option("--releases")) : c.releases_default;
    attached = api::attach_installer(source, releases, manifest.latest_version);
    manifest.sha256 = attached->sha256;
    manifest.installer_file = attached->file_name;
  }
  api::publish_release(c.db, manifest);
  core::Json shown = api::manifest_json(manifest);
  shown.erase("installer_file");
  c.out << "✓ Release manifest published: " << core::dumps(shown) << "\n";
  if (attached) {
    c.out << "✓ Installer " << attached->file_name << " ("
          << plural(static_cast<std::int64_t>(attached->bytes), "byte") << ") copied into "
          << core::path_to_utf8(std::filesystem::absolute(releases))
          << " (serve --releases must name this folder), served at /downloads/"
          << attached->file_name << (manifest.download_url ? "" : ", the manifest's download link")
          << ".\n";
  }
  return kExitDone;
}

std::string padded(const std::string& name) {
  return name + std::string(name.size() < 22 ? 22 - name.size() : 0, ' ');
}

void show_machines(const Context& c, const std::string& client_key) {
  c.out << "Machines:\n";
  const auto machines = storage::list_machines(c.db, client_key);
  if (machines.empty()) c.out << "  none\n";
  for (const auto& m : machines) {
    c.out << "  " << m.machine_id << "  "
          << (m.revoked  ? "revoked " + m.revoked_at
              : m.lapsed ? "session lapsed (added " + m.added_at + ")"
                         : "admitted (added " + m.added_at + ")")
          << "\n";
  }
  for (const auto& p : storage::pending_enrolments(c.db, {client_key})) {
    c.out << "  " << p.machine_id << "  enrolment pending since " << p.requested_at
          << (p.admitted_at.empty() ? " (admit-enrolment lets it in)"
                                    : " (admitted " + p.admitted_at + ")")
          << "\n";
  }
}

void show_runtime(const Context& c, const std::string& client_key) {
  std::string pipeline = "not set";
  std::string audit = "not set";
  for (const auto& r : storage::runtime_switches(c.db, {client_key})) {
    if (r.pipeline_enabled) pipeline = *r.pipeline_enabled ? "on" : "paused";
    if (!r.audit_mode.empty()) audit = r.audit_mode;
  }
  c.out << "Runtime:  pipeline " << pipeline << "; audit mode " << audit << "\n";
}

void show_datasets(const Context& c, const std::string& client_key) {
  c.out << "Datasets received:\n";
  for (const auto kind : storage::kDatasetKinds) {
    const std::string k(kind);
    std::string line =
        "  " + padded(k) + plural(storage::count_kind(c.db, client_key, k), "row") + " stored";
    if (const auto last = storage::last_push(c.db, client_key, k)) {
      line += "; last push " + last->received_at + " from " + last->machine_id + " (" +
              plural(last->row_count, "row") + (last->delete_first ? ", replacing" : "") + ")";
    } else {
      line += "; never pushed";
    }
    c.out << line << "\n";
  }
}

void show_hosted_tables(const Context& c, const std::string& client_key) {
  c.out << "Hosted tables:\n";
  for (const char* name : {"deep_dive_config", "discovery_notes", "sync_log"}) {
    const auto* table = storage::find_rest_table(name);
    c.out << "  " << padded(name)
          << plural(storage::count_hosted_rows(c.db, *table, client_key), "row") << "\n";
  }
}

void show_sync_log(const Context& c, const std::string& client_key) {
  c.out << "Last sync_log rows:\n";
  const auto logs = storage::recent_sync_rows(c.db, client_key, 5);
  if (logs.empty()) c.out << "  none\n";
  for (const auto& row : logs) {
    c.out << "  " << row.synced_at << "  " << (row.success.value_or(false) ? "ok" : "failed")
          << "  " << (row.duration_ms ? std::to_string(*row.duration_ms) : std::string()) << " ms";
    if (!row.error.empty()) c.out << "  " << row.error;
    if (!row.row_counts.empty()) c.out << "  " << row.row_counts;
    c.out << "\n";
  }
}

int show(const Context& c, const Args& a) {
  require_positional(a, 1, "show needs one client key");
  storage::create_cloud_schema(c.db);
  const std::string& client_key = a.positional[0];
  const auto client = storage::find_client(c.db, client_key);
  if (!client) {
    c.err << "✗ No client " << client_key << " on this server.\n";
    return kExitFailed;
  }
  c.out << "Client:   " << client->client_key << "\n"
        << "  Name:     " << (client->display_name.empty() ? "-" : client->display_name) << "\n"
        << "  E-mail:   " << (client->email.empty() ? "-" : client->email) << "\n"
        << "  Created:  " << client->created_at << "\n"
        << "  Keys:     "
        << (storage::has_credentials(c.db, client_key)
                ? (storage::accepts_unenrolled(c.db, client_key)
                       ? "issued; ⚠ machines without a machine key accepted (accept-unenrolled on)"
                       : "issued; only enrolled machines accepted")
                : "none (add-client issues them)")
        << "\n";
  const auto closure = storage::find_closure(c.db, client_key);
  c.out << "  Engagement: "
        << (closure ? "closed " + closure->closed_at + "; pushes refused; data deleted from " +
                          closure->delete_after
                    : std::string("open"))
        << "\n";
  show_machines(c, client_key);
  show_runtime(c, client_key);
  show_datasets(c, client_key);
  show_hosted_tables(c, client_key);
  show_sync_log(c, client_key);
  return kExitDone;
}

// A command taking the database, clock and standard streams alone.
template <int (*Run)(const AdminIo&, const Args&)>
int accounts_command(const Context& c, const Args& a) {
  return Run({c.db, c.clock, c.in, c.out, c.err}, a);
}

struct Command {
  const char* name;
  std::set<std::string> options;  // options that take a value
  int (*run)(const Context&, const Args&);
};

const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      {"add-client", {"--name", "--email"}, add_client},
      {"rotate-secret", {}, rotate_secret},
      {"accept-unenrolled", {}, accept_unenrolled},
      {"revoke", {}, revoke},
      {"admit-enrolment", {}, admit_enrolment},
      {"lapse", {}, lapse},
      {"copy-from-sqlite", {}, copy_from_sqlite},
      {"set-runtime", {"--pipeline", "--audit-mode"}, set_runtime},
      {"set-admin-email", {}, set_admin_email},
      {"publish-release",
       {"--download-url", "--changelog-url", "--force-update-before", "--installer", "--releases"},
       publish_release},
      {"show", {}, show},
      {"close", {"--retention-days"}, accounts_command<close_engagement>},
      {"reopen", {}, accounts_command<reopen_engagement>},
      {"purge", {}, accounts_command<purge_now>},
      {"delete-client", {}, accounts_command<delete_client>},
      {"add-user", {}, accounts_command<add_user>},
      {"set-password", {}, accounts_command<set_password>},
      {"remove-user", {}, accounts_command<remove_user>},
      {"set-access", {}, accounts_command<set_access>},
      {"make-admin", {}, accounts_command<make_admin>},
      {"users", {}, accounts_command<list_users>},
      {"enable-totp", {}, accounts_command<enable_totp>},
      {"disable-totp", {}, accounts_command<disable_totp>},
      {"issue-token", {"--label"}, accounts_command<issue_token>},
      {"revoke-token", {"--label"}, accounts_command<revoke_token>},
      {"audit",
       {"--actor", "--action", "--client", "--since", "--limit"},
       accounts_command<show_audit>},
  };
  return table;
}

int dispatch(const Context& c, const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError("no command given");
  for (const auto& command : commands()) {
    if (args[0] != command.name) continue;
    int status = kExitFailed;
    try {
      status = command.run(c, parse_args(args, 1, command.options));
    } catch (...) {
      record_admin_command(c.db, c.clock, args, false);
      throw;
    }
    record_admin_command(c.db, c.clock, args, status == kExitDone);
    return status;
  }
  throw UsageError("unknown command " + args[0]);
}

}  // namespace

int run_admin_command(const std::string& db_spec, const std::vector<std::string>& args,
                      const core::Clock& clock, std::istream& in, std::ostream& out,
                      std::ostream& err) {
  return run_reporting(err, [&] {
    if (args.empty()) throw UsageError("no command given");
    auto db = storage::open_database(db_spec);
    return dispatch({*db, clock, api::default_releases_dir(db_spec), in, out, err}, args);
  });
}

int run_admin_command(Database& db, const std::vector<std::string>& args, const core::Clock& clock,
                      std::istream& in, std::ostream& out, std::ostream& err) {
  return run_reporting(err, [&] {
    return dispatch({db, clock, api::default_releases_dir(""), in, out, err}, args);
  });
}

}  // namespace korvel::cloud::main
