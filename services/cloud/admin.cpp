#include "services/cloud/admin.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "core/text_file.h"
#include "core/utf8.h"
#include "services/cloud/cloud_store.h"
#include "services/cloud/copy_database.h"
#include "services/cloud/html.h"
#include "services/cloud/push_api.h"
#include "services/cloud/update_api.h"

namespace korvel::cloud {

namespace {

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;

  std::optional<std::string> option(const std::string& name) const {
    auto it = options.find(name);
    if (it == options.end()) return std::nullopt;
    return it->second;
  }
};

Args parse_args(const std::vector<std::string>& args, size_t from,
                const std::set<std::string>& value_options) {
  Args out;
  for (size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) == 0) {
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
    } else {
      out.positional.push_back(a);
    }
  }
  return out;
}

void require_identifier(const std::string& what, const std::string& value) {
  if (auto problem = check_identifier(what, value)) throw UsageError(*problem);
}

std::string plural(std::int64_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

int set_key(Database& db, std::istream& in, std::ostream& out) {
  std::string line;
  std::getline(in, line);
  const std::string key = core::trim(line);
  if (key.empty()) throw UsageError("set-key reads the publishable key from standard input");
  for (unsigned char c : key) {
    if (c <= 0x20 || c == 0x7f) throw UsageError("the key must not contain spaces or controls");
  }
  set_setting(db, kPublishableKeySetting, key);
  out << "✓ Publishable key stored (" << key.size() << " characters).\n";
  return 0;
}

int add_client_command(Database& db, const core::Clock& clock, const Args& args,
                       std::ostream& out) {
  if (args.positional.empty()) throw UsageError("add-client needs a client key");
  const std::string& client_key = args.positional[0];
  require_identifier("the client key", client_key);
  std::vector<std::string> machines(args.positional.begin() + 1, args.positional.end());
  for (const auto& m : machines) require_identifier("a machine id", m);
  const auto name = args.option("--name");
  const auto email = args.option("--email");
  if (name) require_identifier("the name", *name);
  if (email) {
    require_identifier("the e-mail address", *email);
    if (email->find('@') == std::string::npos) throw UsageError("the e-mail address has no @");
  }
  add_client(db, clock, client_key, name, email, machines);
  out << "✓ Client " << client_key << " registered";
  if (!machines.empty())
    out << " with " << plural(static_cast<std::int64_t>(machines.size()), "machine");
  out << ".\n";
  return 0;
}

int show_client(Database& db, const std::string& client_key, std::ostream& out, std::ostream& err) {
  const auto client = find_client(db, client_key);
  if (!client) {
    err << "✗ No client " << client_key << " on this server.\n";
    return 1;
  }
  out << "Client:   " << client->client_key << "\n"
      << "  Name:     " << (client->display_name.empty() ? "-" : client->display_name) << "\n"
      << "  E-mail:   " << (client->email.empty() ? "-" : client->email) << "\n"
      << "  Created:  " << client->created_at << "\n";

  out << "Machines:\n";
  const auto machines = list_machines(db, client_key);
  if (machines.empty()) out << "  none\n";
  for (const auto& m : machines) {
    out << "  " << m.machine_id << "  "
        << (m.revoked  ? "revoked " + m.revoked_at
            : m.lapsed ? "session lapsed (added " + m.added_at + ")"
                       : "admitted (added " + m.added_at + ")")
        << "\n";
  }

  auto runtime = db.query(
      "SELECT pipeline_enabled, audit_mode FROM client_runtime WHERE client_key = ?", {client_key});
  std::string pipeline = "not set";
  std::string audit = "not set";
  if (!runtime.empty()) {
    if (const auto* on = std::get_if<std::int64_t>(&runtime[0][0]))
      pipeline = *on ? "on" : "paused";
    if (const auto mode = store::value_text(runtime[0][1]); !mode.empty()) audit = mode;
  }
  out << "Runtime:  pipeline " << pipeline << "; audit mode " << audit << "\n";

  out << "Datasets received:\n";
  for (const auto kind : kDatasetKinds) {
    const std::string k(kind);
    auto count = db.query("SELECT COUNT(*) FROM pushed_rows WHERE client_key = ? AND kind = ?",
                          {client_key, k});
    auto last = db.query(
        "SELECT received_at, row_count, delete_first, machine_id FROM pushes "
        "WHERE client_key = ? AND kind = ? ORDER BY id DESC LIMIT 1",
        {client_key, k});
    std::string line = "  " + k + std::string(22 - k.size(), ' ');
    const auto rows = std::get<std::int64_t>(count[0][0]);
    line += plural(rows, "row") + " stored";
    if (last.empty()) {
      line += "; never pushed";
    } else {
      line += "; last push " + store::value_text(last[0][0]) + " from " +
              store::value_text(last[0][3]) + " (" +
              plural(std::get<std::int64_t>(last[0][1]), "row") +
              (std::get<std::int64_t>(last[0][2]) ? ", replacing" : "") + ")";
    }
    out << line << "\n";
  }

  out << "Hosted tables:\n";
  for (const char* table : {"deep_dive_config", "discovery_notes", "sync_log"}) {
    auto count = db.query(std::string("SELECT COUNT(*) FROM ") + table + " WHERE client_key = ?",
                          {client_key});
    const std::string t(table);
    out << "  " << t << std::string(22 - t.size(), ' ')
        << plural(std::get<std::int64_t>(count[0][0]), "row") << "\n";
  }

  out << "Last sync_log rows:\n";
  auto logs = db.query(
      "SELECT synced_at, success, duration_ms, error, row_counts FROM "
      "sync_log WHERE client_key = ? ORDER BY id DESC LIMIT 5",
      {client_key});
  if (logs.empty()) out << "  none\n";
  for (const auto& row : logs) {
    const auto* success = std::get_if<std::int64_t>(&row[1]);
    out << "  " << store::value_text(row[0]) << "  " << (success && *success ? "ok" : "failed")
        << "  " << store::value_text(row[2]) << " ms";
    if (const auto error = store::value_text(row[3]); !error.empty()) out << "  " << error;
    if (const auto counts = store::value_text(row[4]); !counts.empty()) out << "  " << counts;
    out << "\n";
  }
  return 0;
}

int dispatch(Database& db, const std::vector<std::string>& args, const core::Clock& clock,
             const std::filesystem::path& releases_default, std::istream& in, std::ostream& out,
             std::ostream& err) {
  if (args.empty()) throw UsageError("no command given");
  const std::string& command = args[0];
  if (command == "set-key") {
    parse_args(args, 1, {});
    create_cloud_schema(db);
    return set_key(db, in, out);
  }
  if (command == "add-client") {
    const Args a = parse_args(args, 1, {"--name", "--email"});
    create_cloud_schema(db);
    return add_client_command(db, clock, a, out);
  }
  if (command == "revoke") {
    const Args a = parse_args(args, 1, {});
    if (a.positional.size() != 2) throw UsageError("revoke needs a client key and a machine id");
    create_cloud_schema(db);
    if (!revoke_machine(db, clock, a.positional[0], a.positional[1])) {
      err << "✗ Client " << a.positional[0] << " has no machine " << a.positional[1] << ".\n";
      return 1;
    }
    out << "✓ Machine " << a.positional[1] << " of " << a.positional[0] << " revoked.\n";
    return 0;
  }
  if (command == "lapse") {
    const Args a = parse_args(args, 1, {});
    if (a.positional.size() != 2) throw UsageError("lapse needs a client key and a machine id");
    create_cloud_schema(db);
    if (!lapse_machine(db, a.positional[0], a.positional[1])) {
      err << "✗ Client " << a.positional[0] << " has no machine " << a.positional[1] << ".\n";
      return 1;
    }
    out << "✓ Session of machine " << a.positional[1] << " of " << a.positional[0]
        << " ended; it must refresh through the e-mailed link.\n";
    return 0;
  }
  if (command == "copy-from-sqlite") {
    const Args a = parse_args(args, 1, {});
    if (a.positional.size() != 1) throw UsageError("copy-from-sqlite needs one SQLite file");
    if (is_postgres_uri(a.positional[0])) throw UsageError("the source must be an SQLite file");
    if (!std::filesystem::exists(core::path_from_utf8(a.positional[0]))) {
      err << "✗ No file " << a.positional[0] << ".\n";
      return 1;
    }
    auto source = open_sqlite_database(a.positional[0]);
    create_cloud_schema(*source);
    create_cloud_schema(db);
    const CopyReport report = copy_database(*source, db);
    out << "✓ Copied " << plural(report.rows, "row") << " in " << plural(report.tables, "table")
        << " from " << a.positional[0] << " into " << db.describe() << ".\n";
    return 0;
  }
  if (command == "set-runtime") {
    const Args a = parse_args(args, 1, {"--pipeline", "--audit-mode"});
    if (a.positional.size() != 1) throw UsageError("set-runtime needs one client key");
    std::optional<bool> pipeline;
    if (auto p = a.option("--pipeline")) {
      if (*p == "on") {
        pipeline = true;
      } else if (*p == "off") {
        pipeline = false;
      } else {
        throw UsageError("--pipeline takes on or off");
      }
    }
    std::optional<std::string> audit = a.option("--audit-mode");
    if (audit) {
      if (*audit == "none") {
        audit = std::string();
      } else if (*audit != "initial" && *audit != "deepdive") {
        throw UsageError("--audit-mode takes initial, deepdive or none");
      }
    }
    if (!pipeline && !audit) throw UsageError("set-runtime needs --pipeline or --audit-mode");
    create_cloud_schema(db);
    if (!find_client(db, a.positional[0])) {
      err << "✗ No client " << a.positional[0] << " on this server.\n";
      return 1;
    }
    set_runtime(db, clock, a.positional[0], pipeline, audit);
    out << "✓ Runtime of " << a.positional[0] << " updated.\n";
    return 0;
  }
  if (command == "set-admin-email") {
    const Args a = parse_args(args, 1, {});
    if (a.positional.size() != 1) throw UsageError("set-admin-email needs one address");
    require_identifier("the e-mail address", a.positional[0]);
    create_cloud_schema(db);
    set_setting(db, kAdminEmailSetting, a.positional[0]);
    out << "✓ Update notices go to " << a.positional[0] << ".\n";
    return 0;
  }
  if (command == "publish-release") {
    const Args a = parse_args(args, 1,
                              {"--download-url", "--changelog-url", "--force-update-before",
                               "--installer", "--releases"});
    if (a.positional.size() != 1) throw UsageError("publish-release needs one version");
    ReleaseManifest manifest{core::trim(a.positional[0]),
                             a.option("--download-url"),
                             a.option("--changelog-url"),
                             a.option("--force-update-before"),
                             std::nullopt,
                             std::nullopt};
    if (manifest.latest_version.empty()) throw UsageError("the version is empty");
    for (const auto& url : {manifest.download_url, manifest.changelog_url}) {
      if (url && !is_web_link(*url)) throw UsageError("links must start with http:// or https://");
    }
    const auto installer = a.option("--installer");
    if (a.option("--releases") && !installer) throw UsageError("--releases goes with --installer");
    if (installer && !installer_file_name(manifest.latest_version)) {
      throw UsageError(
          "with --installer the version must be letters, digits and . - + _ (at most 40)");
    }
    create_cloud_schema(db);
    std::optional<AttachedInstaller> attached;
    if (installer) {
      const auto source = core::path_from_utf8(*installer);
      std::error_code ec;
      if (!std::filesystem::is_regular_file(source, ec)) {
        err << "✗ No installer file " << *installer << "; nothing was published.\n";
        return 1;
      }
      const auto releases =
          a.option("--releases") ? core::path_from_utf8(*a.option("--releases")) : releases_default;
      attached = attach_installer(source, releases, manifest.latest_version);
      manifest.sha256 = attached->sha256;
      manifest.installer_file = attached->file_name;
    }
    publish_release(db, manifest);
    core::Json shown = manifest_json(manifest);
    shown.erase("installer_file");
    out << "✓ Release manifest published: " << core::dumps(shown) << "\n";
    if (attached) {
      out << "✓ Installer " << attached->file_name << " ("
          << plural(static_cast<std::int64_t>(attached->bytes), "byte") << ") served at /downloads/"
          << attached->file_name << (manifest.download_url ? "" : ", the manifest's download link")
          << ".\n";
    }
    return 0;
  }
  if (command == "show") {
    const Args a = parse_args(args, 1, {});
    if (a.positional.size() != 1) throw UsageError("show needs one client key");
    create_cloud_schema(db);
    return show_client(db, a.positional[0], out, err);
  }
  throw UsageError("unknown command " + command);
}

}  // namespace

std::string usage_text() {
  return "usage: korvel-cloud [--db PATH] COMMAND [ARGS]\n"
         "\n"
         "  serve [--host 127.0.0.1] [--port N] [--outbox DIR] [--max-body BYTES]\n"
         "        [--public-url URL] [--releases DIR] [--header-timeout SECONDS]\n"
         "        [--max-connections-per-peer N (0: no cap)]\n"
         "                                    run the server (port 0: any free port)\n"
         "  set-key                           store the publishable key read from stdin\n"
         "  add-client KEY [MACHINE_ID...] [--name NAME] [--email ADDRESS]\n"
         "                                    register a client and admit its machines\n"
         "  revoke KEY MACHINE_ID             revoke one machine of a client\n"
         "  lapse KEY MACHINE_ID              end a machine's session (refresh link re-admits)\n"
         "  copy-from-sqlite FILE             copy an SQLite file's data into --db (empty)\n"
         "  set-runtime KEY [--pipeline on|off] [--audit-mode initial|deepdive|none]\n"
         "  set-admin-email ADDRESS           where update notices are sent\n"
         "  publish-release VERSION [--download-url URL] [--changelog-url URL]\n"
         "        [--force-update-before VALUE] [--installer FILE [--releases DIR]]\n"
         "                                    with an installer: served at\n"
         "                                    /downloads/korvel-VERSION.msi, its SHA-256 in\n"
         "                                    the manifest\n"
         "  show KEY                          what the server holds for a client\n"
         "\n"
         "The database is --db, else KORVEL_CLOUD_DB, else korvel_cloud.db here: an SQLite\n"
         "file path or a postgresql:// URI. Installers live in --releases, else a releases\n"
         "folder beside the SQLite file (the current folder's for PostgreSQL).\n";
}

int run_admin_command(const std::string& db_spec, const std::vector<std::string>& args,
                      const core::Clock& clock, std::istream& in, std::ostream& out,
                      std::ostream& err) {
  try {
    if (args.empty()) throw UsageError("no command given");
    auto db = open_database(db_spec);
    return dispatch(*db, args, clock, default_releases_dir(db_spec), in, out, err);
  } catch (const UsageError& e) {
    err << "korvel-cloud: " << e.what() << "\n\n" << usage_text();
    return 2;
  } catch (const std::exception& e) {
    err << "✗ " << e.what() << "\n";
    return 1;
  }
}

int run_admin_command(Database& db, const std::vector<std::string>& args, const core::Clock& clock,
                      std::istream& in, std::ostream& out, std::ostream& err) {
  try {
    return dispatch(db, args, clock, default_releases_dir(""), in, out, err);
  } catch (const UsageError& e) {
    err << "korvel-cloud: " << e.what() << "\n\n" << usage_text();
    return 2;
  } catch (const std::exception& e) {
    err << "✗ " << e.what() << "\n";
    return 1;
  }
}

}  // namespace korvel::cloud
