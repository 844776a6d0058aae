#include "services/cloud/reauth_api.h"

#include <optional>

#include "core/html_escape.h"
#include "core/timestamp.h"
#include "services/cloud/cloud_store.h"
#include "services/cloud/html.h"
#include "services/cloud/random_token.h"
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

Reply status_reply(int status, std::string_view word) {
  core::Json body = core::Json::object();
  body["status"] = std::string(word);
  return json_reply(status, body);
}

Reply page(int status, std::string_view headline, std::string_view text) {
  return html_reply(
      status,
      html_page("Korvel — refresh session",
                "<h2>" + core::html_escape(headline, core::HtmlContext::kAttribute) + "</h2><p>" +
                    core::html_escape(text, core::HtmlContext::kAttribute) + "</p>"));
}

// The link's age on a clock that never runs backwards; a request dated after `now` (a clock
// set back since) counts as expired rather than as young.
bool link_expired(const store::Value& created_epoch, double now) {
  const auto* d = std::get_if<double>(&created_epoch);
  const auto* i = std::get_if<std::int64_t>(&created_epoch);
  const double created = d ? *d : i ? static_cast<double>(*i) : 0.0;
  const double age = now - created;
  return age < 0.0 || age >= kRefreshLinkLifetimeSeconds;
}

}  // namespace

Reply reauth_start(const Service& service, std::string_view body) {
  const auto parsed = parse_body(body);
  if (!parsed || !parsed->is_object()) {
    return refuse(400, "bad_json", "Something went wrong on our side. Please try again.");
  }
  const std::string client_key = text_field(*parsed, "client_key");
  const std::string machine_id = text_field(*parsed, "machine_id");
  if (client_key.empty() || machine_id.empty()) {
    return refuse(400, "bad_request", "Something went wrong on our side. Please try again.");
  }
  const auto client = find_client(service.db, client_key);
  const MachineState state =
      client ? machine_state(service.db, client_key, machine_id) : MachineState::unknown;
  if (state == MachineState::unknown) {
    return refuse(403, "unknown_machine",
                  "We couldn't find this computer in your Korvel engagement. Please contact "
                  "your consultant.");
  }
  if (state == MachineState::revoked) {
    service.log.warning("reauth: refresh refused for machine " + one_line(machine_id) +
                        " of client " + one_line(client_key) + ": revoked by the consultant");
    return refuse(403, "machine_revoked",
                  "Your consultant removed this computer from your Korvel engagement, so it "
                  "can't be refreshed from here. Please contact your consultant.");
  }
  if (client->email.empty()) {
    return refuse(409, "no_email",
                  "There is no e-mail address on file for you yet. Please contact your "
                  "consultant.");
  }

  const std::string claim_token = random_token();
  const std::string link_token = random_token();
  bool allowed = true;
  double created = 0.0;
  service.db.write([&](DbSession& conn) {
    created = advance_wall_clock(conn, service.wall_now());
    allowed = take_mail_allowance(conn, client_key, created);
    if (!allowed) return;
    conn.run(
        "INSERT INTO reauth_requests (claim_token, link_token, client_key, machine_id, "
        "created_epoch, created_at) VALUES (?, ?, ?, ?, ?, ?)",
        {claim_token, link_token, client_key, machine_id, created,
         core::utc_timestamp(service.clock)});
  });
  if (!allowed) {
    service.log.warning("reauth: refresh link for client " + one_line(client_key) +
                        " refused: mail limit reached");
    return refuse(429, "rate_limited",
                  "We've sent several refresh links already. Please wait an hour and try "
                  "again, or contact your consultant.");
  }
  const std::string link = service.public_url + "reauth/claim?t=" + link_token;
  std::string mail;
  try {
    mail = service.outbox.send(
        client->email, "Refresh your Korvel session",
        "Hello,\r\n\r\nYour Korvel session on computer " + one_line(machine_id) +
            " timed out. Open this link within 30 minutes to refresh it:\r\n\r\n" + link +
            "\r\n\r\nIf you did not ask for this, you can ignore this message.\r\n");
  } catch (const std::exception&) {
    // Not delivered: no request is left behind for a link nobody received.
    service.db.write([&](DbSession& conn) {
      conn.run("DELETE FROM reauth_requests WHERE claim_token = ?", {claim_token});
    });
    return_mail_allowance(service.db, client_key, created);
    throw;
  }
  // The link itself stays out of the log: whoever holds it can re-admit the machine.
  service.log.info("reauth: refresh link for machine " + one_line(machine_id) + " of client " +
                   one_line(client_key) + " e-mailed (outbox file " + mail + ")");

  core::Json answer = core::Json::object();
  answer["ok"] = true;
  answer["claim_token"] = claim_token;
  answer["message"] = "We've sent a refresh link to the email you signed up with.";
  return json_reply(200, answer);
}

Reply reauth_check(const Service& service, std::string_view claim_token) {
  if (claim_token.empty()) return refuse(400, "bad_request", "The claim token is missing.");
  const auto rows = service.db.query(
      "SELECT created_epoch, claimed_at FROM reauth_requests WHERE claim_token = ?",
      {std::string(claim_token)});
  // An unknown token cannot become claimed; "expired" lets the machine offer a new link.
  if (rows.empty()) return status_reply(404, "expired");
  if (!std::holds_alternative<std::monostate>(rows[0][1])) return status_reply(200, "claimed");
  return status_reply(200,
                      link_expired(rows[0][0], effective_wall_clock(service.db, service.wall_now()))
                          ? "expired"
                          : "pending");
}

Reply reauth_claim(const Service& service, std::string_view link_token) {
  enum class Outcome { unknown, expired, claimed, revoked };
  Outcome outcome = Outcome::unknown;
  std::string machine_id;
  std::string client_key;
  if (!link_token.empty()) {
    service.db.write([&](DbSession& conn) {
      outcome = Outcome::unknown;  // a retried transaction decides afresh
      const auto rows = conn.query(
          "SELECT claim_token, client_key, machine_id, created_epoch FROM reauth_requests "
          "WHERE link_token = ? AND claimed_at IS NULL",
          {std::string(link_token)});
      if (rows.empty()) return;
      const std::string claim_token = store::value_text(rows[0][0]);
      client_key = store::value_text(rows[0][1]);
      machine_id = store::value_text(rows[0][2]);
      if (link_expired(rows[0][3], advance_wall_clock(conn, service.wall_now()))) {
        outcome = Outcome::expired;
        return;
      }
      const auto machine =
          conn.query("SELECT revoked FROM machines WHERE client_key = ? AND machine_id = ?",
                     {client_key, machine_id});
      if (machine.empty() || machine[0][0] != store::Value{std::int64_t{0}}) {
        outcome = Outcome::revoked;
        return;
      }
      // Only one claim wins: the update names the unclaimed state it read.
      if (conn.run("UPDATE reauth_requests SET claimed_at = ?, link_token = NULL WHERE "
                   "claim_token = ? AND claimed_at IS NULL",
                   {core::utc_timestamp(service.clock), claim_token}) == 0) {
        return;
      }
      readmit_machine(conn, client_key, machine_id);
      outcome = Outcome::claimed;
    });
  }
  switch (outcome) {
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

}  // namespace korvel::cloud
