#include "services/cloud/api/refresh.h"

#include <optional>
#include <variant>

#include "core/timestamp.h"
#include "core/utf8.h"
#include "services/cloud/api/caller.h"
#include "services/cloud/api/closed_engagement.h"
#include "services/cloud/api/request_body.h"
#include "services/cloud/runtime/page_shell.h"
#include "services/cloud/runtime/random_token.h"
#include "services/cloud/storage/audit.h"
#include "services/cloud/storage/clients.h"
#include "services/cloud/storage/mail_quota.h"
#include "services/cloud/storage/refresh_links.h"
#include "services/cloud/storage/settings.h"

namespace korvel::cloud::api {

namespace {

using runtime::error_reply;
using runtime::one_line;
using runtime::Reply;
using runtime::Service;
using storage::MachineState;

Reply status_reply(int status, std::string_view word) {
  core::Json body = core::Json::object();
  body["status"] = std::string(word);
  return runtime::json_reply(status, body);
}

Reply page(int status, std::string_view headline, std::string_view text) {
  return runtime::html_reply(
      status,
      runtime::html_page("Korvel — refresh session", "<h2>" + runtime::esc(headline) + "</h2><p>" +
                                                         runtime::esc(text) + "</p>"));
}

// The link's age on a clock that never runs backwards; a request dated after `now` (a clock
// set back since) counts as expired rather than as young.
bool link_expired(double created, double now) {
  const double age = now - created;
  return age < 0.0 || age >= storage::kRefreshLinkLifetimeSeconds;
}

// The e-mail of the caller's client, or the refusal when none is on file.
std::variant<std::string, Reply> refresh_address(const Service& service, const Caller& caller) {
  const auto client = storage::find_client(service.db, caller.client_key);
  if (!client || client->email.empty()) {
    return error_reply(409, "no_email",
                       "There is no e-mail address on file for you yet. Please contact your "
                       "consultant.");
  }
  return client->email;
}

storage::MailBudget link_budget(const storage::RefreshRequest& request) {
  return {request.client_key, request.machine_id, storage::kMailRefreshLink};
}

// Records the request unless the client's mail allowance is used up (then false).
bool record_request(const Service& service, storage::RefreshRequest& request) {
  bool allowed = true;
  service.db.write([&](storage::DbSession& conn) {
    request.created_epoch = storage::advance_wall_clock(conn, service.wall_now());
    allowed = storage::take_mail_allowance(conn, link_budget(request), request.created_epoch);
    if (allowed) storage::add_refresh_request(conn, request);
  });
  return allowed;
}

// A machine's id as it may appear in a mail: quoted, as data the PC reported, with any
// character a PC's name cannot hold shown as "?", so it reads neither as our words nor as a link.
std::string quoted_machine(const std::string& machine_id) {
  std::u32string shown;
  for (char32_t cp : core::decode_utf8(machine_id)) {
    if (shown.size() == storage::kMaxMachineNameChars) {
      shown += U'\u2026';
      break;
    }
    shown += storage::machine_name_character(cp) ? cp : U'?';
  }
  return "\"" + core::encode_utf8(shown) + "\"";
}

// Writes the link's mail; a request whose mail could not be written is removed again.
std::string mail_link(const Service& service, const storage::RefreshRequest& request,
                      const std::string& link_token, const std::string& email) {
  const std::string link = service.public_url + "reauth/claim?t=" + link_token;
  try {
    return service.outbox.send(
        email, "Refresh your Korvel session",
        "Hello,\r\n\r\nA Korvel session on one of your computers timed out. Open this link "
        "within 30 minutes to refresh it:\r\n\r\n" +
            link +
            "\r\n\r\nIf you did not ask for this, you can ignore this message.\r\n\r\n"
            "Computer (its name as the computer reported it): " +
            quoted_machine(request.machine_id) + "\r\n");
  } catch (const std::exception&) {
    // Not delivered: no request is left behind for a link nobody received.
    storage::drop_refresh_request(service.db, request.claim_token);
    storage::return_mail_allowance(service.db, link_budget(request), request.created_epoch);
    throw;
  }
}

enum class Outcome { unknown, expired, claimable, claimed, revoked };

// Claims the request the link names, in one transaction; with `commit` false only tells
// whether it could be claimed.
Outcome claim(const Service& service, const std::string& link_token, std::string& client_key,
              std::string& machine_id, bool commit) {
  Outcome outcome = Outcome::unknown;
  const std::string link_hash = secret_hash(link_token);
  service.db.write([&](storage::DbSession& conn) {
    outcome = Outcome::unknown;  // a retried transaction decides afresh
    const auto request = storage::unclaimed_request(conn, link_hash);
    if (!request) return;
    client_key = request->client_key;
    machine_id = request->machine_id;
    if (link_expired(request->created_epoch,
                     storage::advance_wall_clock(conn, service.wall_now()))) {
      outcome = Outcome::expired;
      return;
    }
    const MachineState state = storage::machine_state(conn, client_key, machine_id);
    if (state == MachineState::unknown || state == MachineState::revoked) {
      outcome = Outcome::revoked;
      return;
    }
    if (!commit) {
      outcome = Outcome::claimable;
      return;
    }
    if (!storage::claim_request(conn, request->claim_token, core::utc_timestamp(service.clock))) {
      return;
    }
    storage::readmit_machine(conn, client_key, machine_id);
    storage::record_audit(conn, {0, core::utc_timestamp(service.clock), "machine " + machine_id,
                                 "refresh_claim", client_key, "", ""});
    outcome = Outcome::claimed;
  });
  return outcome;
}

}  // namespace

Reply reauth_start(const Service& service, std::string_view body, std::string_view machine_key) {
  const auto named = peek_top_level_strings(body, {"client_key", "machine_id"});
  if (!named) {
    return error_reply(400, "bad_json", "Something went wrong on our side. Please try again.");
  }
  const auto client_key = named->find("client_key");
  const auto machine_id = named->find("machine_id");
  if (client_key == named->end() || machine_id == named->end()) {
    return error_reply(400, "bad_request", "Something went wrong on our side. Please try again.");
  }
  // A lapsed machine is who asks for a link; a revoked one has no key and gets none.
  const auto identified =
      identify_machine(service, {client_key->second, machine_id->second, true}, machine_key,
                       Admission::admitted_or_lapsed, "refresh link");
  if (const auto* refused = std::get_if<Reply>(&identified)) return *refused;
  const Caller& caller = std::get<Caller>(identified);
  if (auto refused = refuse_if_closed(service, caller, "refresh link")) {
    return *refused;
  }
  const auto address = refresh_address(service, caller);
  if (const auto* refused = std::get_if<Reply>(&address)) return *refused;

  storage::RefreshRequest request;
  request.client_key = caller.client_key;
  request.machine_id = caller.machine_id;
  const std::string claim_token = new_secret();
  const std::string link_token = new_secret();
  // Only hashes are stored: reading the database is not enough to claim a link.
  request.claim_token = secret_hash(claim_token);
  request.link_token = secret_hash(link_token);
  request.created_at = core::utc_timestamp(service.clock);
  if (!record_request(service, request)) {
    service.log.warning("reauth: refresh link for client " + one_line(request.client_key) +
                        " refused: mail limit reached");
    return error_reply(429, "rate_limited",
                       "We've sent several refresh links already. Please wait an hour and try "
                       "again, or contact your consultant.");
  }
  const std::string mail = mail_link(service, request, link_token, std::get<std::string>(address));
  // The link itself stays out of the log: whoever holds it can re-admit the machine.
  service.log.info("reauth: refresh link for machine " + one_line(request.machine_id) +
                   " of client " + one_line(request.client_key) + " e-mailed (outbox file " + mail +
                   ")");

  core::Json answer = core::Json::object();
  answer["ok"] = true;
  answer["claim_token"] = claim_token;
  answer["message"] = "We've sent a refresh link to the email you signed up with.";
  return runtime::json_reply(200, answer);
}

Reply reauth_check(const Service& service, std::string_view claim_token) {
  if (claim_token.empty()) return error_reply(400, "bad_request", "The claim token is missing.");
  const auto status = storage::refresh_status(service.db, secret_hash(claim_token));
  // An unknown token cannot become claimed; "expired" lets the machine offer a new link.
  if (!status) return status_reply(404, "expired");
  if (status->claimed) return status_reply(200, "claimed");
  const double now = storage::effective_wall_clock(service.db, service.wall_now());
  return status_reply(
      200, link_expired(status->created_epoch.value_or(0.0), now) ? "expired" : "pending");
}

Reply reauth_link_page(const Service& service, std::string_view link_token) {
  return reauth_claim(service, link_token, false);
}

Reply reauth_claim(const Service& service, std::string_view link_token, bool confirmed) {
  std::string machine_id;
  std::string client_key;
  const Outcome outcome = link_token.empty() ? Outcome::unknown
                                             : claim(service, std::string(link_token), client_key,
                                                     machine_id, confirmed);
  switch (outcome) {
    case Outcome::claimable:
      // Opening the link changes nothing: a mail scanner that follows it admits no machine.
      return runtime::html_reply(
          200,
          runtime::html_page(
              "Korvel — refresh session",
              "<h2>Refresh your Korvel session?</h2><p>Confirm to let Korvel on computer " +
                  runtime::esc(machine_id) +
                  " send its data again.</p><form method=\"post\" action=\"claim?t=" +
                  runtime::esc(link_token) + "\"><button type=\"submit\">Confirm</button></form>"));
    case Outcome::claimed:
      service.log.info("reauth: refresh link claimed; machine " + one_line(machine_id) +
                       " of client " + one_line(client_key) + " admitted again");
      return page(200, "You're all set.",
                  "Your Korvel session is refreshed. You can close this window; Korvel will "
                  "catch up on its next sync.");
    case Outcome::expired:
      return page(410, "That refresh link expired.",
                  "Refresh links last 30 minutes. Open Korvel on your computer and send a new "
                  "one.");
    case Outcome::revoked:
      service.log.warning("reauth: refresh link opened for machine " + one_line(machine_id) +
                          " of client " + one_line(client_key) +
                          ", which the consultant revoked; not admitted");
      return page(403, "This computer was removed.",
                  "Your consultant removed this computer from your Korvel engagement. Please "
                  "contact your consultant.");
    case Outcome::unknown:
      break;
  }
  return page(404, "This link can't be used.",
              "The refresh link is not valid or was already used. Open Korvel on your "
              "computer and send a new one if you still need to.");
}

}  // namespace korvel::cloud::api
