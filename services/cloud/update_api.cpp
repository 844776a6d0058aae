#include "services/cloud/update_api.h"

#include <stdexcept>

#include "core/html_escape.h"
#include "core/timestamp.h"
#include "services/cloud/cloud_store.h"
#include "services/cloud/html.h"
#include "services/cloud/request_body.h"

namespace korvel::cloud {

namespace {

Reply refuse(int status, std::string_view error, std::string_view message) {
  core::Json body = core::Json::object();
  body["ok"] = false;
  body["error"] = std::string(error);
  body["message"] = std::string(message);
  return json_reply(status, body);
}

std::optional<core::Json> stored_manifest(const std::string& db_path) {
  const auto text = get_setting(db_path, kReleaseManifestSetting);
  if (!text) return std::nullopt;
  auto parsed = core::parse_json(*text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

}  // namespace

core::Json manifest_json(const ReleaseManifest& manifest) {
  core::Json out = core::Json::object();
  out["latest_version"] = manifest.latest_version;
  if (manifest.download_url) out["download_url"] = *manifest.download_url;
  if (manifest.changelog_url) out["changelog_url"] = *manifest.changelog_url;
  if (manifest.force_update_before) out["force_update_before"] = *manifest.force_update_before;
  return out;
}

void publish_release(const std::string& db_path, const ReleaseManifest& manifest) {
  if (manifest.latest_version.empty()) {
    throw std::invalid_argument("the release needs a non-empty latest version");
  }
  set_setting(db_path, kReleaseManifestSetting, core::dumps(manifest_json(manifest)));
}

Reply latest_manifest(const Service& service) {
  auto manifest = stored_manifest(service.db_path);
  if (!manifest) return refuse(404, "no_release", "No release has been published yet.");
  return json_reply(200, *manifest);
}

Reply release_page(const Service& service, bool changelog) {
  auto manifest = stored_manifest(service.db_path);
  std::string body;
  if (!manifest) {
    body = "<p>No release has been published yet.</p>";
  } else {
    const auto text = [&](const char* key) {
      auto it = manifest->find(key);
      return it != manifest->end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    body = "<p>Latest release: <strong>" +
           core::html_escape(text("latest_version"), core::HtmlContext::kAttribute) +
           "</strong></p>";
    const std::string link = text(changelog ? "changelog_url" : "download_url");
    if (is_web_link(link)) {
      body += "<p><a href=\"" + core::html_escape(link, core::HtmlContext::kAttribute) + "\">" +
              (changelog ? "Read the changes" : "Download") + "</a></p>";
    } else {
      body += "<p>Ask your consultant for the " +
              std::string(changelog ? "list of changes." : "installer.") + "</p>";
    }
  }
  return html_reply(200, html_page(changelog ? "Korvel changes" : "Korvel download", body));
}

Reply notify_update(const Service& service, std::string_view body) {
  const auto parsed = parse_body(body);
  if (!parsed || !parsed->is_object()) {
    return refuse(400, "bad_json", "The body must be one JSON object.");
  }
  const std::string client_key = text_field(*parsed, "client_key");
  const std::string latest = text_field(*parsed, "latest_version");
  const std::string current = text_field(*parsed, "current_version");
  if (client_key.empty() || latest.empty()) {
    return refuse(400, "bad_request", "client_key and latest_version are required.");
  }
  const auto client = find_client(service.db_path, client_key);
  if (!client) return refuse(403, "unknown_client", "This client is not registered.");

  bool first = false;
  write_transaction(service.db_path, [&](store::Connection& conn) {
    conn.run(
        "INSERT INTO update_notices (client_key, latest_version, current_version, notified_at) "
        "VALUES (?, ?, ?, ?) ON CONFLICT (client_key, latest_version) DO NOTHING",
        {client_key, latest, current, core::utc_timestamp(service.clock)});
    first = conn.changes() > 0;
  });
  core::Json answer = core::Json::object();
  answer["ok"] = true;
  if (!first) {
    answer["skip"] = true;
    return json_reply(200, answer);
  }
  const std::string admin =
      get_setting(service.db_path, kAdminEmailSetting).value_or("(no admin e-mail configured)");
  const std::string name = client->display_name.empty() ? client_key : client->display_name;
  const std::string mail = service.outbox.send(
      admin, "Korvel update available for " + name,
      "Client " + name + " (" + client_key + ") runs Korvel " + current + "; version " + latest +
          " is available.\r\n\r\nDownload: " + text_field(*parsed, "download_url") +
          "\r\nChanges: " + text_field(*parsed, "changelog_url") + "\r\n");
  service.log.info("update notice for client " + one_line(client_key) + " and version " +
                   one_line(latest) + " written to the outbox (" + mail + ")");
  answer["notified"] = true;
  return json_reply(200, answer);
}

}  // namespace korvel::cloud
