#include "core/percent_encode.h"
#include "core/utf8.h"
#include "services/cloud/portal/html.h"
#include "services/cloud/portal/pages.h"
#include "services/cloud/storage/retention.h"

namespace korvel::cloud::portal {

namespace {

// The retention from the form: empty is the default; otherwise whole days in range.
std::optional<int> retention_days(const FormFields& form) {
  auto it = form.find("retention_days");
  const std::string text = it == form.end() ? "" : std::string(core::trim(it->second));
  if (text.empty()) return storage::kDefaultRetentionDays;
  if (text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const int days = std::stoi(text);
  if (days < 1 || days > storage::kMaxRetentionDays) return std::nullopt;
  return days;
}

std::string field_of(const FormFields& form, const char* name) {
  auto it = form.find(name);
  return it == form.end() ? std::string() : it->second;
}

Reply not_found(const Viewer& viewer) {
  return portal_html(404, "No such client",
                     "<p>No client is registered under this key. "
                     "<a href=\"/\">Back to the overview</a></p>",
                     viewer);
}

}  // namespace

std::string close_form(const Viewer& viewer, const ClientPortal& client) {
  if (!viewer.administrator || viewer.form_token.empty() || client.closure) return "";
  // Set apart at the end of the page, and asking for the key typed again, so that no single
  // click schedules a client's data for deletion.
  return "<section class=\"danger-zone\"><h2>Danger zone</h2>\n"
         "<form class=\"card close\" method=\"post\" action=\"/client/close\">\n"
         "<input type=\"hidden\" name=\"key\" value=\"" +
         esc(client.client.client_key) +
         "\">\n<input type=\"hidden\" name=\"form_token\" value=\"" + esc(viewer.form_token) +
         "\">\n<label>Keep its data for <input name=\"retention_days\" type=\"number\" min=\"1\" "
         "max=\"" +
         std::to_string(storage::kMaxRetentionDays) + "\" value=\"" +
         std::to_string(storage::kDefaultRetentionDays) +
         "\"> days</label>\n<label>Type the client key <code>" + esc(client.client.client_key) +
         "</code> to confirm<input name=\"confirm_key\" autocomplete=\"off\" required></label>\n"
         "<button type=\"submit\" class=\"danger\">Close this engagement</button>\n"
         "<p class=\"muted\">Its machines' pushes are refused from then on, and everything the "
         "server holds for it is deleted when the days have passed.</p>\n</form></section>\n";
}

Reply close_engagement_form(const Service& service, const Viewer& viewer, const Visit& visit,
                            const FormFields& form) {
  if (!viewer.administrator) return not_found(viewer);
  if (!form_accepted(visit, viewer, form)) return form_refused();
  const std::string client_key = field_of(form, "key");
  const auto days = retention_days(form);
  if (!days) {
    return portal_html(400, "Engagement not closed",
                       "<p class=\"notice bad\">The retention must be whole days from 1 to " +
                           std::to_string(storage::kMaxRetentionDays) +
                           "; nothing was changed. <a href=\"/client?key=" +
                           esc(core::percent_encode(client_key)) + "\">Back to the client</a></p>",
                       viewer);
  }
  if (field_of(form, "confirm_key") != client_key) {
    return portal_html(400, "Engagement not closed",
                       "<p class=\"notice bad\">The client key typed to confirm does not match; "
                       "nothing was changed. <a href=\"/client?key=" +
                           esc(core::percent_encode(client_key)) + "\">Back to the client</a></p>",
                       viewer);
  }
  if (!storage::close_engagement(service.db, service.clock, client_key, *days,
                                 {viewer.email, visit.address})) {
    return not_found(viewer);
  }
  Reply r = runtime::html_reply(303, "");
  r.headers.emplace_back("Location", "/client?key=" + core::percent_encode(client_key));
  return r;
}

}  // namespace korvel::cloud::portal
