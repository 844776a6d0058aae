// Builds without the accounts library (the Windows one) cannot check a password, so the
// portal stays closed there; the agent-facing routes are unaffected.
#include "services/cloud/portal/access.h"

namespace korvel::cloud::portal {

struct Accounts::State {};

Accounts::Accounts() : state_(std::make_unique<State>()) {}
Accounts::~Accounts() = default;

bool accounts_available() { return false; }

namespace {

Reply closed() {
  return runtime::error_reply(503, "portal_closed",
                              "This build of korvel-cloud has no portal accounts (it lacks the "
                              "password library), so the portal stays closed.");
}

}  // namespace

bool same_origin(const Visit&) { return false; }
bool form_accepted(const Visit&, const Viewer&, const FormFields&) { return false; }
Reply form_refused() { return closed(); }

std::variant<Viewer, Reply> admit(const Service&, const Visit&) { return closed(); }
Reply sign_in_page(const Service&, const Visit&) { return closed(); }
Reply sign_in(const Service&, Accounts&, const Visit&, const FormFields&) { return closed(); }
Reply second_factor(const Service&, Accounts&, const Visit&, const FormFields&) { return closed(); }
Reply sign_out(const Service&, const Visit&, const FormFields&) { return closed(); }
Reply account_page(const Service&, const Viewer&) { return closed(); }
Reply change_password(const Service&, Accounts&, const Viewer&, const Visit&, const FormFields&) {
  return closed();
}
Reply set_up_code(const Service&, const Viewer&, const Visit&, const FormFields&) {
  return closed();
}
Reply administration_page(const Service&, const Viewer&) { return closed(); }
Reply add_client_form(const Service&, const Viewer&, const Visit&, const FormFields&) {
  return closed();
}
Reply client_action_form(const Service&, const Viewer&, const Visit&, const FormFields&) {
  return closed();
}
Reply machine_action_form(const Service&, const Viewer&, const Visit&, const FormFields&) {
  return closed();
}
Reply add_person_form(const Service&, const Viewer&, const Visit&, const FormFields&) {
  return closed();
}
Reply person_action_form(const Service&, const Viewer&, const Visit&, const FormFields&) {
  return closed();
}
Reply forgot_password_page() { return closed(); }
Reply mail_reset_link(const Service&, const Visit&, const FormFields&) { return closed(); }
Reply reset_password_page(const Service&, const std::string&) { return closed(); }
Reply reset_password(const Service&, const Visit&, const FormFields&) { return closed(); }
std::int64_t end_stale_sessions(const Service&) { return 0; }
std::int64_t seal_clear_code_keys(const Service&) { return 0; }
void record_held_back_failures(const Service&, Accounts&) {}

}  // namespace korvel::cloud::portal
