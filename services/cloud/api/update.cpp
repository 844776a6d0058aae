#include "services/cloud/api/update.h"

#include <stdexcept>
#include <system_error>
#include <variant>

#include "core/text_file.h"
#include "core/timestamp.h"
#include "platform/sha256.h"
#include "services/cloud/api/caller.h"
#include "services/cloud/api/closed_engagement.h"
#include "services/cloud/api/request_body.h"
#include "services/cloud/runtime/page_shell.h"
#include "services/cloud/storage/clients.h"
#include "services/cloud/storage/mail_quota.h"
#include "services/cloud/storage/settings.h"
#include "services/cloud/storage/update_notices.h"

namespace korvel::cloud::api {

namespace {

using runtime::error_reply;
using runtime::is_web_link;
using runtime::one_line;
using runtime::Reply;
using runtime::Service;

std::optional<core::Json> stored_manifest(storage::Database& db) {
  const auto text = storage::get_setting(db, storage::kReleaseManifestSetting);
  if (!text) return std::nullopt;
  auto parsed = core::parse_json(*text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

constexpr char kInstallerFileKey[] = "installer_file";
constexpr std::string_view kInstallerPrefix = "korvel-";
constexpr std::string_view kInstallerSuffix = ".msi";

bool is_version_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
         c == '-' || c == '+' || c == '_';
}

}  // namespace

std::optional<std::string> installer_file_name(std::string_view version) {
  if (version.empty() || version.size() > 40) return std::nullopt;
  for (char c : version) {
    if (!is_version_char(c)) return std::nullopt;
  }
  return std::string(kInstallerPrefix) + std::string(version) + std::string(kInstallerSuffix);
}

bool is_installer_file_name(std::string_view name) {
  if (name.size() <= kInstallerPrefix.size() + kInstallerSuffix.size() ||
      name.substr(0, kInstallerPrefix.size()) != kInstallerPrefix ||
      name.substr(name.size() - kInstallerSuffix.size()) != kInstallerSuffix) {
    return false;
  }
  const auto version = name.substr(kInstallerPrefix.size(),
                                   name.size() - kInstallerPrefix.size() - kInstallerSuffix.size());
  return installer_file_name(version).has_value();
}

std::filesystem::path default_releases_dir(const std::string& db_spec) {
  if (storage::is_postgres_uri(db_spec)) return core::path_from_utf8("releases");
  return core::path_from_utf8(db_spec).parent_path() / core::path_from_utf8("releases");
}

AttachedInstaller attach_installer(const std::filesystem::path& source,
                                   const std::filesystem::path& releases_dir,
                                   std::string_view version) {
  const auto name = installer_file_name(version);
  if (!name) {
    throw std::invalid_argument(
        "the version must be letters, digits and . - + _ (at most 40) to name the installer");
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(source, ec)) {
    throw std::runtime_error("no installer file " + core::path_to_utf8(source));
  }
  const auto bytes = core::read_file(source);
  if (!bytes) throw std::runtime_error("cannot read the installer " + core::path_to_utf8(source));
  std::filesystem::create_directories(releases_dir, ec);
  if (ec) {
    throw std::runtime_error("cannot create the releases folder " +
                             core::path_to_utf8(releases_dir) + ": " + ec.message());
  }
  AttachedInstaller out{*name, platform::sha256_hex(*bytes), bytes->size()};
  core::write_file_atomic(releases_dir / core::path_from_utf8(*name), *bytes);
  return out;
}

std::optional<std::filesystem::path> installer_path(const std::filesystem::path& releases_dir,
                                                    std::string_view name) {
  if (!is_installer_file_name(name)) return std::nullopt;
  auto path = releases_dir / core::path_from_utf8(name);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

core::Json manifest_json(const ReleaseManifest& manifest) {
  core::Json out = core::Json::object();
  out["latest_version"] = manifest.latest_version;
  if (manifest.download_url) out["download_url"] = *manifest.download_url;
  if (manifest.sha256) out["sha256"] = *manifest.sha256;
  if (manifest.changelog_url) out["changelog_url"] = *manifest.changelog_url;
  if (manifest.force_update_before) out["force_update_before"] = *manifest.force_update_before;
  if (manifest.installer_file) out[kInstallerFileKey] = *manifest.installer_file;
  return out;
}

std::optional<core::Json> resolved_manifest(const Service& service) {
  auto stored = stored_manifest(service.db);
  if (!stored) return std::nullopt;
  auto file = stored->find(kInstallerFileKey);
  if (file == stored->end()) return stored;
  const std::string name = file->is_string() ? file->get<std::string>() : std::string();
  core::Json out = core::Json::object();
  for (auto it = stored->begin(); it != stored->end(); ++it) {
    if (it.key() == kInstallerFileKey) continue;
    out[it.key()] = it.value();
    // The link right after the version, where a given one would stand.
    if (it.key() == "latest_version" && !stored->contains("download_url") &&
        is_installer_file_name(name)) {
      out["download_url"] = service.public_url + "downloads/" + name;
    }
  }
  return out;
}

void publish_release(storage::Database& db, const ReleaseManifest& manifest) {
  if (manifest.latest_version.empty()) {
    throw std::invalid_argument("the release needs a non-empty latest version");
  }
  if (manifest.installer_file && !is_installer_file_name(*manifest.installer_file)) {
    throw std::invalid_argument("not an installer file name: " + *manifest.installer_file);
  }
  storage::set_setting(db, storage::kReleaseManifestSetting, core::dumps(manifest_json(manifest)));
}

Reply latest_manifest(const Service& service) {
  auto manifest = resolved_manifest(service);
  if (!manifest) return error_reply(404, "no_release", "No release has been published yet.");
  return runtime::json_reply(200, *manifest);
}

Reply release_page(const Service& service, bool changelog) {
  auto manifest = resolved_manifest(service);
  std::string body;
  if (!manifest) {
    body = "<p>No release has been published yet.</p>";
  } else {
    const auto text = [&](const char* key) {
      auto it = manifest->find(key);
      return it != manifest->end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    body = "<p>Latest release: <strong>" + runtime::esc(text("latest_version")) + "</strong></p>";
    const std::string link = text(changelog ? "changelog_url" : "download_url");
    if (is_web_link(link)) {
      body += "<p><a href=\"" + runtime::esc(link) + "\">" +
              (changelog ? "Read the changes" : "Download") + "</a></p>";
    } else {
      body += "<p>Ask your consultant for the " +
              std::string(changelog ? "list of changes." : "installer.") + "</p>";
    }
  }
  return runtime::html_reply(
      200, runtime::html_page(changelog ? "Korvel changes" : "Korvel download", body));
}

namespace {

struct Notice {
  std::string client_key;
  std::string latest;
  std::string current;
};

// The notice a body asks for, or the refusal.
std::variant<Notice, Reply> read_notice(std::string_view body) {
  const auto parsed = parse_body(body);
  if (!parsed || !parsed->is_object()) {
    return error_reply(400, "bad_json", "The body must be one JSON object.");
  }
  Notice n{text_field(*parsed, "client_key"), text_field(*parsed, "latest_version"),
           text_field(*parsed, "current_version")};
  if (n.client_key.empty() || n.latest.empty()) {
    return error_reply(400, "bad_request", "client_key and latest_version are required.");
  }
  // Both versions go into the mail: short version texts only, nothing that can add lines.
  if (!installer_file_name(n.latest) || (!n.current.empty() && !installer_file_name(n.current))) {
    return error_reply(400, "bad_request",
                       "latest_version and current_version must be version numbers such as "
                       "3.1.0.");
  }
  return n;
}

enum class Recorded { first, again, over_limit };

// The mail budget a notice is counted against.
storage::MailBudget notice_budget(const Caller& caller) {
  return {caller.client_key, caller.machine_id, storage::kMailUpdateNotice};
}

// Records the first notice of a version, within the machine's mail allowance taken at
// `sent_at`.
Recorded record_notice(const Service& service, const Notice& n, const Caller& caller,
                       double& sent_at) {
  Recorded recorded = Recorded::again;
  service.db.write([&](storage::DbSession& conn) {
    sent_at = storage::advance_wall_clock(conn, service.wall_now());
    const bool first = storage::add_update_notice(conn, n.client_key, n.latest, n.current,
                                                  core::utc_timestamp(service.clock));
    recorded = first ? Recorded::first : Recorded::again;
    if (first && !storage::take_mail_allowance(conn, notice_budget(caller), sent_at)) {
      storage::drop_update_notice(conn, n.client_key, n.latest);
      recorded = Recorded::over_limit;
    }
  });
  return recorded;
}

// Links only from the release this server published, and only for that version.
std::string release_links(const Service& service, const std::string& latest) {
  std::string links;
  const auto manifest = resolved_manifest(service);
  if (!manifest || manifest->value("latest_version", std::string()) != latest) return links;
  for (const auto& [label, key] :
       {std::pair{"Download", "download_url"}, std::pair{"Changes", "changelog_url"}}) {
    const std::string link = manifest->value(key, std::string());
    if (is_web_link(link) && one_line(link) == link) {
      links += std::string(label) + ": " + link + "\r\n";
    }
  }
  return links;
}

// Writes the admin's mail; a notice whose mail could not be written is forgotten again, so
// the client's next notice tries again.
std::string mail_notice(const Service& service, const Notice& n, const Caller& caller,
                        const storage::ClientRecord& client, double sent_at) {
  const std::string admin = storage::get_setting(service.db, storage::kAdminEmailSetting)
                                .value_or("(no admin e-mail configured)");
  const std::string name = client.display_name.empty() ? n.client_key : client.display_name;
  const std::string links = release_links(service, n.latest);
  try {
    return service.outbox.send(admin, "Korvel update available for " + name,
                               "Client " + name + " (" + n.client_key + ") runs Korvel " +
                                   (n.current.empty() ? "(unknown version)" : n.current) +
                                   "; version " + n.latest + " is available.\r\n" +
                                   (links.empty() ? "" : "\r\n" + links));
  } catch (const std::exception&) {
    service.db.write([&](storage::DbSession& conn) {
      storage::drop_update_notice(conn, n.client_key, n.latest);
    });
    storage::return_mail_allowance(service.db, notice_budget(caller), sent_at);
    throw;
  }
}

}  // namespace

Reply notify_update(const Service& service, std::string_view body, std::string_view machine_key) {
  const auto named = peek_top_level_strings(body, {"client_key"});
  if (!named) return error_reply(400, "bad_json", "The body must be one JSON object.");
  const auto key = named->find("client_key");
  if (key == named->end()) return error_reply(400, "bad_request", "client_key is required.");
  const auto identified = identify_machine(service, {key->second, "", false}, machine_key,
                                           Admission::admitted, "update notice");
  if (const auto* refused = std::get_if<Reply>(&identified)) return *refused;
  const Caller& caller = std::get<Caller>(identified);
  if (auto refused = refuse_if_closed(service, caller, "update notice")) {
    return *refused;
  }

  const auto request = read_notice(body);
  if (const auto* refused = std::get_if<Reply>(&request)) return *refused;
  const Notice& n = std::get<Notice>(request);
  const auto client = storage::find_client(service.db, n.client_key);
  if (!client) return unknown_caller_reply();

  double sent_at = 0.0;
  const Recorded recorded = record_notice(service, n, caller, sent_at);
  if (recorded == Recorded::over_limit) {
    service.log.warning("update notice for client " + one_line(n.client_key) +
                        " refused: mail limit reached");
    return error_reply(429, "rate_limited", "Too many messages for this client; try again later.");
  }
  core::Json answer = core::Json::object();
  answer["ok"] = true;
  if (recorded == Recorded::again) {
    answer["skip"] = true;
    return runtime::json_reply(200, answer);
  }
  const std::string mail = mail_notice(service, n, caller, *client, sent_at);
  service.log.info("update notice for client " + one_line(n.client_key) + " and version " +
                   n.latest + " written to the outbox (" + mail + ")");
  answer["notified"] = true;
  return runtime::json_reply(200, answer);
}

}  // namespace korvel::cloud::api
