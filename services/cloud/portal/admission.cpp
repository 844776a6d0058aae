#include "services/cloud/portal/admission.h"

#include "core/percent_encode.h"
#include "core/timestamp.h"
#include "services/cloud/portal/html.h"
#include "services/cloud/portal/labels.h"
#include "services/cloud/storage/audit.h"
#include "services/cloud/storage/credentials.h"
#include "services/cloud/storage/enrolments.h"

namespace korvel::cloud::portal {

namespace {

std::string field_of(const FormFields& form, const char* name) {
  auto it = form.find(name);
  return it == form.end() ? std::string() : it->second;
}

}  // namespace

std::string pending_enrolments_html(const core::Clock& clock, const Viewer& viewer,
                                    const ClientPortal& client) {
  if (client.pending.empty()) return "";
  std::string out =
      "<h2>Enrolments waiting</h2>\n<p class=\"muted\">A computer enrolled under the name of a "
      "machine that holds a key; that machine keeps working. Let the newcomer in only when the "
      "machine was reinstalled.</p>\n<table class=\"pending\"><tr><th>Machine</th><th>Asked "
      "at</th><th></th></tr>\n";
  for (const auto& p : client.pending) {
    out += "<tr><td>" + esc(p.machine_id) + "</td><td>" +
           esc(stored_time_text(clock, p.requested_at)) + "</td><td>";
    if (!p.admitted_at.empty()) {
      out += "admitted " + esc(stored_time_text(clock, p.admitted_at)) +
             "; its next enrolment replaces the key";
    } else if (viewer.administrator && !viewer.form_token.empty()) {
      out +=
          "<form method=\"post\" action=\"/client/admit\"><input type=\"hidden\" name=\"key\" "
          "value=\"" +
          esc(client.client.client_key) + "\"><input type=\"hidden\" name=\"machine\" value=\"" +
          esc(p.machine_id) + "\"><input type=\"hidden\" name=\"form_token\" value=\"" +
          esc(viewer.form_token) + "\"><button type=\"submit\">Admit</button></form>";
    }
    out += "</td></tr>\n";
  }
  return out + "</table>\n";
}

Reply admit_enrolment_form(const Service& service, const Viewer& viewer, const Visit& visit,
                           const FormFields& form) {
  const std::string client_key = field_of(form, "key");
  const std::string machine = field_of(form, "machine");
  const auto nothing = [&] {
    return portal_html(404, "No waiting enrolment",
                       "<p>No enrolment of this machine is waiting. <a href=\"/\">Back to the "
                       "overview</a></p>",
                       viewer);
  };
  if (!viewer.administrator) return nothing();
  if (!form_accepted(visit, viewer, form)) return form_refused();
  if (!storage::admit_pending(service.db, service.clock, client_key, machine)) return nothing();
  storage::record_audit(
      service.db,
      {0, core::utc_timestamp(service.clock), viewer.email, "enrolment_admitted", client_key,
       "waiting enrolment of machine " + machine + " admitted", visit.address});
  Reply r = runtime::html_reply(303, "");
  r.headers.emplace_back("Location", "/client?key=" + core::percent_encode(client_key));
  return r;
}

}  // namespace korvel::cloud::portal
