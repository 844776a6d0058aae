// The administrator's page: clients (added with their keys shown once, uploads paused or
// resumed, the enrolment secret rotated, machines revoked or lapsed) and the people who may
// sign in (added with a mailed link to choose their password, their grants, removal). Every
// action is a form of the signed-in administrator, checked like the close form, and audited
// under their name.
#include <algorithm>
#include <sstream>

#include "core/percent_encode.h"
#include "core/timestamp.h"
#include "core/utf8.h"
#include "services/cloud/accounts/password.h"
#include "services/cloud/accounts/secret_token.h"
#include "services/cloud/portal/html.h"
#include "services/cloud/runtime/random_token.h"
#include "services/cloud/storage/audit.h"
#include "services/cloud/storage/clients.h"
#include "services/cloud/storage/credentials.h"
#include "services/cloud/storage/hosted_tables.h"
#include "services/cloud/storage/users.h"

namespace korvel::cloud::portal {
namespace {

std::string field(const FormFields& form, const char* name) {
  auto it = form.find(name);
  return it == form.end() ? "" : core::trim(it->second);
}

void audit(const Service& s, const Viewer& viewer, const Visit& v, const std::string& action,
           const std::string& client_key, const std::string& detail) {
  storage::record_audit(
      s.db, {0, core::utc_timestamp(s.clock), viewer.email, action, client_key, detail, v.address});
}

// The audit modes a client may be given, as set-runtime takes them; "none" leaves the PCs their
// own.
constexpr std::pair<std::string_view, std::string_view> kAuditModes[] = {
    {"none", "audit period: the PCs' own"},
    {"initial", "audit period: initial review"},
    {"deepdive", "audit period: deep dive"}};

std::string token_field(const Viewer& viewer) {
  return "<input type=\"hidden\" name=\"form_token\" value=\"" + esc(viewer.form_token) + "\">";
}

// A one-button form posting `fields` to `action`.
std::string button(const Viewer& viewer, const std::string& action,
                   const std::vector<std::pair<std::string, std::string>>& fields,
                   const std::string& label, bool danger = false) {
  std::string out =
      "<form class=\"inline\" method=\"post\" action=\"" + action + "\">" + token_field(viewer);
  for (const auto& [name, value] : fields) {
    out += "<input type=\"hidden\" name=\"" + name + "\" value=\"" + esc(value) + "\">";
  }
  return out + "<button type=\"submit\"" + (danger ? " class=\"danger\"" : "") + ">" + esc(label) +
         "</button></form>";
}

// The audit period the client's PCs take at their next pull: the consultant's switch beside the
// pipeline's.
std::string audit_mode_form(const Viewer& viewer, const std::string& key, const std::string& mode) {
  std::string options;
  for (const auto& [value, label] : kAuditModes) {
    options += "<option value=\"" + std::string(value) + "\"" +
               ((mode.empty() ? "none" : mode) == value ? " selected" : "") + ">" +
               std::string(label) + "</option>";
  }
  return "<form class=\"inline\" method=\"post\" action=\"/admin/client\">" + token_field(viewer) +
         "<input type=\"hidden\" name=\"key\" value=\"" + esc(key) +
         "\"><input type=\"hidden\" name=\"action\" value=\"audit_mode\">"
         "<select name=\"mode\" aria-label=\"Audit period\">" +
         options + "</select><button type=\"submit\">Set audit period</button></form>";
}

std::string clients_section(const Service& s, const Viewer& viewer) {
  const auto clients = storage::list_clients(s.db);
  std::vector<std::string> keys;
  for (const auto& c : clients) keys.push_back(c.client_key);
  const auto switches = storage::runtime_switches(s.db, keys);
  std::string rows;
  for (const auto& c : clients) {
    bool paused = false;
    std::string mode;
    for (const auto& sw : switches) {
      if (sw.client_key != c.client_key) continue;
      if (sw.pipeline_enabled == false) paused = true;
      mode = sw.audit_mode;
    }
    std::string machines;
    for (const auto& m : storage::list_machines(s.db, c.client_key)) {
      const auto state = storage::state_of(m);
      machines += "<li>" + esc(m.machine_id);
      if (state == storage::MachineState::revoked) {
        machines += " <span class=\"badge bad\">revoked</span>";
      } else {
        if (m.lapsed) machines += " <span class=\"badge\">lapsed</span>";
        if (!m.lapsed) {
          machines +=
              " " + button(viewer, "/admin/machine",
                           {{"key", c.client_key}, {"machine", m.machine_id}, {"action", "lapse"}},
                           "End its session");
        }
        machines +=
            " " + button(viewer, "/admin/machine",
                         {{"key", c.client_key}, {"machine", m.machine_id}, {"action", "revoke"}},
                         "Revoke", true);
      }
      machines += "</li>";
    }
    rows += "<tr><td><a href=\"/client?key=" + core::percent_encode(c.client_key) + "\">" +
            esc(c.display_name.empty() ? c.client_key : c.display_name) + "</a><br><span " +
            "class=\"muted\">" + esc(c.client_key) + "</span></td><td>" +
            (paused ? "<span class=\"badge bad\">paused</span>" : "uploading") + "<br>" +
            button(viewer, "/admin/client",
                   {{"key", c.client_key}, {"action", paused ? "resume" : "pause"}},
                   paused ? "Resume uploads" : "Pause uploads") +
            "<br>" + audit_mode_form(viewer, c.client_key, mode) + "</td><td><ul class=\"plain\">" +
            (machines.empty() ? "<li class=\"muted\">none yet</li>" : machines) + "</ul></td><td>" +
            button(viewer, "/admin/client", {{"key", c.client_key}, {"action", "rotate"}},
                   "Rotate enrolment secret") +
            "</td></tr>\n";
  }
  return "<h2>Clients</h2>\n<section class=\"card\">"
         "<form class=\"row\" method=\"post\" action=\"/admin/clients\">" +
         token_field(viewer) +
         "<label>Client key<input name=\"key\" required maxlength=\"200\" "
         "pattern=\"[A-Za-z0-9_.\\-]+\"></label><label>Name<input name=\"name\"></label>"
         "<label>IT contact e-mail<input name=\"email\" type=\"email\"></label>"
         "<button type=\"submit\">Add client</button></form>\n" +
         (rows.empty() ? "<p class=\"muted\">No clients yet.</p>\n"
                       : "<table class=\"admin\"><tr><th>Client</th><th>Uploads</th>"
                         "<th>Machines</th><th>Keys</th></tr>\n" +
                             rows + "</table>\n") +
         "</section>\n";
}

std::string people_section(const Service& s, const Viewer& viewer) {
  std::string rows;
  for (const auto& u : storage::list_users(s.db)) {
    std::string grants;
    for (const auto& key : storage::granted_clients(s.db, u.id)) {
      grants += (grants.empty() ? "" : " ") + key;
    }
    rows += "<tr><td>" + esc(u.email) + "</td><td>" +
            (u.administrator ? "administrator" : "consultant") + "</td><td>" +
            (u.totp_secret.empty() ? "off" : "on") + "</td><td>" +
            "<form class=\"inline\" method=\"post\" action=\"/admin/person\">" +
            token_field(viewer) + "<input type=\"hidden\" name=\"email\" value=\"" + esc(u.email) +
            "\"><input type=\"hidden\" name=\"action\" value=\"grants\">"
            "<input name=\"clients\" value=\"" +
            esc(grants) +
            "\" aria-label=\"Client keys they see\" placeholder=\"client keys\">"
            "<label class=\"check\"><input type=\"checkbox\" name=\"administrator\"" +
            (u.administrator ? " checked" : "") +
            "> administrator</label><button type=\"submit\">Save</button></form></td><td>" +
            (u.id == viewer.user_id
                 ? std::string("<span class=\"muted\">you</span>")
                 : button(viewer, "/admin/person", {{"email", u.email}, {"action", "remove"}},
                          "Remove", true)) +
            "</td></tr>\n";
  }
  return "<h2>People</h2>\n<section class=\"card\">"
         "<form class=\"row\" method=\"post\" action=\"/admin/people\">" +
         token_field(viewer) +
         "<label>E-mail address<input name=\"email\" type=\"email\" required></label>"
         "<label>Client keys they see<input name=\"clients\" placeholder=\"acme globex\"></label>"
         "<label class=\"check\"><input type=\"checkbox\" name=\"administrator\"> "
         "administrator</label><button type=\"submit\">Add person</button></form>\n"
         "<p class=\"muted\">A new person gets a mail with a link to choose their password.</p>\n"
         "<table class=\"admin\"><tr><th>Person</th><th>Role</th><th>One-time code</th>"
         "<th>Grants</th><th></th></tr>\n" +
         rows + "</table></section>\n";
}

Reply page(const Service& s, const Viewer& viewer, int status, const std::string& notice,
           bool bad = false) {
  std::string body;
  if (!notice.empty()) {
    body += std::string("<div class=\"notice") +
            (bad ? " bad\" role=\"alert\">" : "\" role=\"status\">") + notice + "</div>\n";
  }
  return portal_html(status, "Administration",
                     body + clients_section(s, viewer) + people_section(s, viewer), viewer);
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Keys shown once, as add-client prints them.
std::string shown_once(const std::string& label, const std::string& value, const char* use) {
  return "<p>" + esc(label) + ": <code class=\"key\">" + esc(value) +
         "</code><br><span class=\"muted\">" + esc(use) + "</span></p>";
}

}  // namespace

Reply administration_page(const Service& service, const Viewer& viewer) {
  return page(service, viewer, 200, "");
}

Reply add_client_form(const Service& s, const Viewer& viewer, const Visit& v,
                      const FormFields& form) {
  if (!form_accepted(v, viewer, form)) return form_refused();
  const std::string key = field(form, "key");
  const std::string name = field(form, "name");
  const std::string email = field(form, "email");
  std::optional<std::string> problem = storage::check_identifier("The client key", key);
  if (!problem && !name.empty()) problem = storage::check_identifier("The name", name);
  if (!problem && !email.empty() && email.find('@') == std::string::npos) {
    problem = "The e-mail address has no @.";
  }
  if (!problem && storage::find_client(s.db, key)) problem = "A client " + key + " exists already.";
  if (problem) return page(s, viewer, 400, esc(*problem), true);
  storage::add_client(s.db, s.clock, key, name.empty() ? std::nullopt : std::optional(name),
                      email.empty() ? std::nullopt : std::optional(email), {});
  const std::string publishable = "kpk_" + runtime::random_token(32);
  const std::string secret = "kes_" + runtime::random_token(32);
  storage::set_client_credentials(s.db, s.clock, key, accounts::secret_digest(publishable),
                                  accounts::secret_digest(secret));
  audit(s, viewer, v, "keys_issued", key,
        "client added; publishable key and enrolment secret issued");
  return page(
      s, viewer, 200,
      "<p>Client " + esc(key) +
          " added. Keep both keys now: the server keeps only their "
          "hashes and cannot show them again.</p>" +
          shown_once("Publishable key", publishable,
                     "installer property SUPABASE_ANON_KEY; config.ini [supabase] ANON_KEY") +
          shown_once("Enrolment secret", secret,
                     "installer property ENROLMENT_SECRET; traded once per PC for its own key"));
}

Reply client_action_form(const Service& s, const Viewer& viewer, const Visit& v,
                         const FormFields& form) {
  if (!form_accepted(v, viewer, form)) return form_refused();
  const std::string key = field(form, "key");
  const std::string action = field(form, "action");
  if (!storage::find_client(s.db, key)) return page(s, viewer, 404, "No such client.", true);
  if (action == "pause" || action == "resume") {
    storage::set_runtime(s.db, s.clock, key, action == "resume", std::nullopt);
    audit(s, viewer, v, "runtime_set", key,
          action == "pause" ? "uploads paused (pipeline off)" : "uploads resumed (pipeline on)");
    return page(s, viewer, 200,
                "Uploads of " + esc(key) +
                    (action == "pause" ? " are paused: its PCs stop at their next pull."
                                       : " are on again."));
  }
  if (action == "audit_mode") {
    const std::string mode = field(form, "mode");
    const bool known = std::any_of(std::begin(kAuditModes), std::end(kAuditModes),
                                   [&](const auto& m) { return m.first == mode; });
    if (!known) return page(s, viewer, 400, "Unknown audit period.", true);
    storage::set_runtime(s.db, s.clock, key, std::nullopt, mode == "none" ? "" : mode);
    audit(s, viewer, v, "runtime_set", key, "audit mode " + mode);
    return page(s, viewer, 200,
                "The audit period of " + esc(key) +
                    (mode == "none" ? " is left to its PCs' own settings."
                                    : " is set: its PCs take it at their next pull."));
  }
  if (action == "rotate") {
    const std::string secret = "kes_" + runtime::random_token(32);
    if (!storage::set_enrolment_secret(s.db, s.clock, key, accounts::secret_digest(secret))) {
      return page(s, viewer, 404, "This client has no keys on this server.", true);
    }
    audit(s, viewer, v, "secret_rotation", key, "enrolment secret replaced");
    return page(s, viewer, 200,
                "<p>The enrolment secret of " + esc(key) +
                    " is replaced; the old one enrols no more machines (enrolled ones keep their "
                    "keys).</p>" +
                    shown_once("Enrolment secret", secret,
                               "installer property ENROLMENT_SECRET; shown this once"));
  }
  return page(s, viewer, 400, "Unknown action.", true);
}

Reply machine_action_form(const Service& s, const Viewer& viewer, const Visit& v,
                          const FormFields& form) {
  if (!form_accepted(v, viewer, form)) return form_refused();
  const std::string key = field(form, "key");
  const std::string machine = field(form, "machine");
  const std::string action = field(form, "action");
  bool done = false;
  if (action == "revoke") {
    done = storage::revoke_machine(s.db, s.clock, key, machine);
    if (done)
      audit(s, viewer, v, "revocation", key,
            "machine " + machine + " revoked; its machine key deleted");
  } else if (action == "lapse") {
    done = storage::lapse_machine(s.db, key, machine);
    if (done) audit(s, viewer, v, "lapse", key, "machine " + machine + " lapsed");
  } else {
    return page(s, viewer, 400, "Unknown action.", true);
  }
  if (!done) return page(s, viewer, 404, "No such machine of this client.", true);
  return page(s, viewer, 200,
              "Machine " + esc(machine) + " of " + esc(key) +
                  (action == "revoke" ? " is revoked: its key is deleted and it uploads no more."
                                      : " must refresh its session through the mailed link."));
}

Reply add_person_form(const Service& s, const Viewer& viewer, const Visit& v,
                      const FormFields& form) {
  if (!form_accepted(v, viewer, form)) return form_refused();
  const std::string email = core::to_lower(field(form, "email"));
  if (email.find('@') == std::string::npos || email.size() > 200) {
    return page(s, viewer, 400, "That is not an e-mail address.", true);
  }
  const auto clients = words(field(form, "clients"));
  for (const auto& key : clients) {
    if (!storage::find_client(s.db, key))
      return page(s, viewer, 400, "No client " + esc(key) + ".", true);
  }
  // No one knows this password: the person chooses theirs through the mailed link.
  if (!storage::add_user(s.db, email, accounts::hash_password(accounts::new_secret_token()),
                         core::utc_timestamp(s.clock))) {
    return page(s, viewer, 400, esc(email) + " has an account already.", true);
  }
  const bool administrator = form.count("administrator") > 0;
  storage::set_access(s.db, email, administrator, clients);
  mail_welcome_link(s, *storage::find_user(s.db, email), viewer.email);
  audit(s, viewer, v, "user_added", "",
        email + (administrator ? " as administrator" : "") + "; link to choose a password mailed");
  return page(s, viewer, 200, esc(email) + " is added and has a mail to choose their password.");
}

Reply person_action_form(const Service& s, const Viewer& viewer, const Visit& v,
                         const FormFields& form) {
  if (!form_accepted(v, viewer, form)) return form_refused();
  const std::string email = field(form, "email");
  const auto user = storage::find_user(s.db, email);
  if (!user) return page(s, viewer, 404, "No such person.", true);
  const std::string action = field(form, "action");
  if (action == "remove") {
    if (user->id == viewer.user_id)
      return page(s, viewer, 400, "You cannot remove yourself.", true);
    storage::remove_user(s.db, email);
    audit(s, viewer, v, "user_removed", "", email);
    return page(s, viewer, 200, esc(email) + " is removed with their sessions and tokens.");
  }
  if (action == "grants") {
    const auto clients = words(field(form, "clients"));
    for (const auto& key : clients) {
      if (!storage::find_client(s.db, key))
        return page(s, viewer, 400, "No client " + esc(key) + ".", true);
    }
    const bool administrator = form.count("administrator") > 0;
    if (user->id == viewer.user_id && !administrator) {
      return page(s, viewer, 400, "You cannot take your own administrator rights.", true);
    }
    storage::set_access(s.db, email, administrator, clients);
    std::string list;
    for (const auto& k : clients) list += (list.empty() ? "" : " ") + k;
    audit(s, viewer, v, "access_set", "",
          email + (administrator ? ": administrator" : ": ") + list);
    return page(s, viewer, 200, "The grants of " + esc(email) + " are saved.");
  }
  return page(s, viewer, 400, "Unknown action.", true);
}

}  // namespace korvel::cloud::portal
