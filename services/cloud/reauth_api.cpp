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
  const auto client = find_client(service.db_path, client_key);
  if (!client || machine_state(service.db_path, client_key, machine_id) == MachineState::unknown) {
    return refuse(403, "unknown_machine",
                  "We couldn't find this computer in your Korvel engagement. Please contact "
                  "your consultant.");
  }
  if (client->email.empty()) {
    return refuse(409, "no_email",
                  "There is no e-mail address on file for you yet. Please contact your "
                  "consultant.");
  }

  const std::string claim_token = random_token();
  const std::string link_token = random_token();
  write_transaction(service.db_path, [&](store::Connection& conn) {
    conn.run(
        "INSERT INTO reauth_requests (claim_token, link_token, client_key, machine_id, "
        "created_epoch, created_at) VALUES (?, ?, ?, ?, ?, ?)",
        {claim_token, link_token, client_key, machine_id, service.clock.now(),
         core::utc_timestamp(service.clock)});
  });
  const std::string link = service.public_url + "reauth/claim?t=" + link_token;
  const std::string mail = service.outbox.send(
      client->email, "Refresh your Korvel session",
      "Hello,\r\n\r\nYour Korvel session on computer " + machine_id +
          " timed out. Open this link within 30 minutes to refresh it:\r\n\r\n" + link +
          "\r\n\r\nIf you did not ask for this, you can ignore this message.\r\n");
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
  const auto rows =
      store::query(service.db_path,
                   "SELECT created_epoch, claimed_at FROM reauth_requests WHERE claim_token = ?",
                   {std::string(claim_token)});
  // An unknown token cannot become claimed; "expired" lets the machine offer a new link.
  if (rows.empty()) return status_reply(404, "expired");
  if (!std::holds_alternative<std::monostate>(rows[0][1])) return status_reply(200, "claimed");
  const auto* created = std::get_if<double>(&rows[0][0]);
  const double age = service.clock.now() - (created ? *created : 0.0);
  return status_reply(200, age >= kRefreshLinkLifetimeSeconds ? "expired" : "pending");
}

Reply reauth_claim(const Service& service, std::string_view link_token) {
  enum class Outcome { unknown, expired, claimed };
  Outcome outcome = Outcome::unknown;
  std::string machine_id;
  std::string client_key;
  if (!link_token.empty()) {
    write_transaction(service.db_path, [&](store::Connection& conn) {
      auto stmt = conn.prepare(
          "SELECT claim_token, client_key, machine_id, created_epoch FROM reauth_requests "
          "WHERE link_token = ? AND claimed_at IS NULL");
      stmt.bind(1, std::string(link_token));
      if (!stmt.step()) return;
      const std::string claim_token = stmt.column_text(0);
      client_key = stmt.column_text(1);
      machine_id = stmt.column_text(2);
      if (service.clock.now() - stmt.column_double(3) >= kRefreshLinkLifetimeSeconds) {
        outcome = Outcome::expired;
        return;
      }
      conn.run("UPDATE reauth_requests SET claimed_at = ?, link_token = NULL WHERE claim_token = ?",
               {core::utc_timestamp(service.clock), claim_token});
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
    case Outcome::unknown:
      break;
  }
  return page(404, "This link can't be used.",
              "The refresh link is not valid or was already used. Open Korvel on your "
              "computer and send a new one if you still need to.");
}

}  // namespace korvel::cloud
