#include "nightly/update_notification.h"

namespace korvel::nightly {

std::string manifest_url_or(const core::Json& value, const std::string& vendor_base_url,
                            const char* fallback_path) {
  if (value.is_string() && !value.get_ref<const std::string&>().empty()) {
    return value.get<std::string>();
  }
  return vendor_base_url + fallback_path;
}

void fire_update_notification(platform::HttpClient& http, const std::string& vendor_base_url,
                              const std::string& client_key,
                              const update::UpdateCheckResult& update, sync::Console& console) {
  try {
    core::Json body;
    body["client_key"] = client_key;
    body["current_version"] = update.current;
    body["latest_version"] = update.latest;
    body["download_url"] = manifest_url_or(update.download_url, vendor_base_url, "download");
    body["changelog_url"] = manifest_url_or(update.changelog_url, vendor_base_url, "changelog");
    body["changelog_summary"] = "";
    platform::HttpRequest request;
    request.method = "POST";
    request.url = vendor_base_url + "api/notify_update.php";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = core::dumps(body);
    request.timeout(kNotifyTimeoutSeconds);
    const platform::HttpResult result = http.send(request);
    if (const auto* failure = std::get_if<platform::TransportError>(&result)) {
      console.line("  Update notification: failed silently (" + failure->description + ").");
      return;
    }
    const auto& response = std::get<platform::HttpResponse>(result);
    core::Json answer = core::Json::object();
    if (response.status < 400) {
      auto parsed = core::parse_json(response.body);
      if (!parsed || !parsed->is_object()) {
        console.line("  Update notification: failed silently (the answer is not a JSON object).");
        return;
      }
      answer = *parsed;
    }
    auto flag = [&answer](const char* key) {
      auto it = answer.find(key);
      return it != answer.end() && it->is_boolean() && it->get<bool>();
    };
    if (flag("skip")) {
      console.line("  Update notification: admin already notified \u2014 skipped.");
    } else if (flag("notified")) {
      console.line("  Update notification: email sent to admin (v" + update.latest + ").");
    } else {
      console.line("  Update notification: server returned " + std::to_string(response.status) +
                   " \u2014 skipping.");
    }
  } catch (const std::exception& e) {
    console.line(std::string("  Update notification: failed silently (") + e.what() + ").");
  }
}

}  // namespace korvel::nightly
