// Release manifest (downloads/latest.json, set by an admin command) and the update notice
// endpoint (api/notify_update.php, one notice per client and version). Request threads and
// admin commands may call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "services/cloud/runtime/reply.h"
#include "services/cloud/runtime/service.h"
#include "services/cloud/storage/database.h"

namespace korvel::cloud::api {

struct ReleaseManifest {
  std::string latest_version;  // required, non-empty
  std::optional<std::string> download_url;
  std::optional<std::string> changelog_url;
  std::optional<std::string> force_update_before;
  std::optional<std::string> sha256;  // of the installer: 64 lower-case hex digits
  // Set when this server holds the installer; without a download_url the manifest then links
  // to the server's own downloads/<installer_file>.
  std::optional<std::string> installer_file;
};

// "korvel-<version>.msi" for a version of letters, digits and . - + _ (at most 40 characters),
// else nullopt: the name is a file in the releases folder, so nothing else may shape it.
std::optional<std::string> installer_file_name(std::string_view version);
bool is_installer_file_name(std::string_view name);

// Beside an SQLite file (like the outbox); a database server has no folder, so the current one.
std::filesystem::path default_releases_dir(const std::string& db_spec);

struct AttachedInstaller {
  std::string file_name;
  std::string sha256;
  std::uintmax_t bytes = 0;
};
// Copies the installer into `releases_dir` as installer_file_name(version), replacing a file of
// that name whole. Throws std::invalid_argument for a version unfit for a file name and
// std::runtime_error when the source cannot be read or the copy written; the releases folder
// then holds no new or partial file.
AttachedInstaller attach_installer(const std::filesystem::path& source,
                                   const std::filesystem::path& releases_dir,
                                   std::string_view version);
// The installer file a download name refers to, or nullopt for a name of another form or a
// file that is not there.
std::optional<std::filesystem::path> installer_path(const std::filesystem::path& releases_dir,
                                                    std::string_view name);

// The manifest object, keys in the order the update check documents them; installer_file is
// kept for the server (resolved_manifest turns it into a link).
core::Json manifest_json(const ReleaseManifest& manifest);
// The stored manifest as clients see it: an attached installer without a given link gets
// `service.public_url` + "downloads/" + its name. nullopt while none was published.
std::optional<core::Json> resolved_manifest(const runtime::Service& service);
// Stores the manifest; throws std::invalid_argument for an empty latest_version.
void publish_release(storage::Database& db, const ReleaseManifest& manifest);

// 200 with the manifest, or 404 while none was published.
runtime::Reply latest_manifest(const runtime::Service& service);
// Small pages for the "download" and "changelog" fallback links.
runtime::Reply release_page(const runtime::Service& service, bool changelog);

// First notice for a client and version: an e-mail to the admin address in the outbox and
// {"ok": true, "notified": true}; later ones: {"ok": true, "skip": true}. The caller shows an
// admitted machine's key for the client (403 auth_failed otherwise); versions are short version
// texts (400 otherwise); the mail's links come from the published manifest, never from the request.
// A notice is only recorded once its mail was written (500 and nothing recorded otherwise), and
// mail per machine is limited (429).
runtime::Reply notify_update(const runtime::Service& service, std::string_view body,
                             std::string_view machine_key);

}  // namespace korvel::cloud::api
