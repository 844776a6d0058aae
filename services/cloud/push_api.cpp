#include "services/cloud/push_api.h"

#include <algorithm>
#include <optional>

#include "core/timestamp.h"
#include "services/cloud/cloud_store.h"
#include "services/cloud/portal_data.h"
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

// Top-level keys of `update` replace or extend those of `base`, in base's order first.
core::Json merge_object(core::Json base, const core::Json& update) {
  for (const auto& [key, value] : update.items()) base[key] = value;
  return base;
}

}  // namespace

Reply sync_push(const Service& service, std::string_view body) {
  // Who is calling is read first without building the rows, so an unknown caller costs a
  // scan of the text, not the memory of its document.
  const auto caller = peek_top_level_strings(body, {"client_key", "machine_id"});
  if (!caller) return refuse(400, "bad_json", "The body must be one JSON object.");
  const auto peeked = [&](const char* name) -> std::optional<std::string> {
    auto it = caller->find(name);
    if (it == caller->end()) return std::nullopt;
    return it->second;
  };
  const auto client_key = peeked("client_key");
  const auto machine_id = peeked("machine_id");
  if (!client_key || !machine_id) {
    return refuse(400, "bad_request", "client_key and machine_id must be strings.");
  }
  if (machine_state(service.db, *client_key, *machine_id) != MachineState::admitted) {
    service.log.warning(
        "push refused: machine not registered, revoked or its session lapsed "
        "(client " +
        one_line(*client_key) + ")");
    record_refused_push(service.db, service.clock, *client_key, *machine_id);
    return refuse(403, "auth_failed",
                  "This machine is not registered for this client or its access was revoked.");
  }

  const auto parsed = parse_body(body);
  if (!parsed || !parsed->is_object()) {
    return refuse(400, "bad_json", "The body must be one JSON object.");
  }
  const core::Json& request = *parsed;
  const auto text_field = [&](const char* name) -> std::optional<std::string> {
    auto it = request.find(name);
    if (it == request.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };

  const auto kind = text_field("kind");
  if (!kind ||
      std::find(kDatasetKinds.begin(), kDatasetKinds.end(), *kind) == kDatasetKinds.end()) {
    return refuse(400, "unknown_kind",
                  "kind must be one of clients, app_usage, patterns, recommendations, "
                  "workflow_aggregates.");
  }
  bool delete_first = false;
  if (auto it = request.find("delete_first"); it != request.end() && !it->is_null()) {
    if (!it->is_boolean()) return refuse(400, "bad_request", "delete_first must be a boolean.");
    delete_first = it->get<bool>();
  }
  const auto rows_it = request.find("rows");
  if (rows_it == request.end() || !rows_it->is_array()) {
    return refuse(400, "bad_request", "rows must be an array of objects.");
  }
  const bool by_title = *kind == "recommendations";
  const bool one_per_client = *kind == "clients";
  for (const auto& row : *rows_it) {
    if (!row.is_object()) return refuse(400, "bad_row", "Every row must be an object.");
    if (auto it = row.find("client_key");
        it != row.end() && !(it->is_string() && it->get<std::string>() == *client_key)) {
      return refuse(400, "client_key_mismatch",
                    "A row names a different client_key than the request.");
    }
    if (by_title) {
      auto it = row.find("title");
      if (it == row.end() || !it->is_string() || it->get<std::string>().empty()) {
        return refuse(400, "bad_row", "Every recommendations row needs a non-empty title.");
      }
    }
  }

  const std::string now = core::utc_timestamp(service.clock);
  std::int64_t stored = 0;
  service.db.write([&](DbSession& conn) {
    stored = 0;  // a retried transaction counts afresh
    // Pushes of one client's kind run one after another on every server, so a merge reads
    // what the previous push wrote and two replacements never interleave.
    conn.serialize_on("push\x1f" + *client_key + "\x1f" + *kind);
    if (delete_first) {
      conn.run("DELETE FROM pushed_rows WHERE client_key = ? AND kind = ?", {*client_key, *kind});
    }
    for (const auto& row : *rows_it) {
      if (by_title || one_per_client) {
        const std::string merge_key = by_title ? row["title"].get<std::string>() : "";
        core::Json merged = row;
        const auto old = conn.query(
            "SELECT row_json FROM pushed_rows WHERE client_key = ? AND kind = ? AND "
            "merge_key = ?",
            {*client_key, *kind, merge_key});
        if (!old.empty()) {
          if (auto previous = core::parse_json(store::value_text(old[0][0]));
              previous && previous->is_object()) {
            merged = merge_object(std::move(*previous), row);
          }
        }
        conn.run(
            "INSERT INTO pushed_rows (client_key, kind, merge_key, machine_id, row_json, "
            "received_at) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (client_key, kind, merge_key) "
            "WHERE merge_key IS NOT NULL DO UPDATE SET machine_id = excluded.machine_id, "
            "row_json = excluded.row_json, received_at = excluded.received_at",
            {*client_key, *kind, merge_key, *machine_id, core::dumps(merged), now});
      } else {
        const auto rank = ranking_value(*kind, row);
        conn.run(
            "INSERT INTO pushed_rows (client_key, kind, merge_key, machine_id, row_json, "
            "received_at, rank_value) VALUES (?, ?, NULL, ?, ?, ?, ?)",
            {*client_key, *kind, *machine_id, core::dumps(row), now,
             rank ? store::Value{*rank} : store::Value{}});
      }
      ++stored;
    }
    conn.run(
        "INSERT INTO pushes (client_key, machine_id, kind, row_count, delete_first, "
        "received_at) VALUES (?, ?, ?, ?, ?, ?)",
        {*client_key, *machine_id, *kind, stored, std::int64_t{delete_first ? 1 : 0}, now});
  });
  service.log.info("push stored " + std::to_string(stored) + " " + *kind + " row(s)" +
                   (delete_first ? " (replacing earlier rows)" : "") + " for client " +
                   one_line(*client_key));

  core::Json answer = core::Json::object();
  answer["ok"] = true;
  answer["kind"] = *kind;
  answer["upserted"] = stored;
  return json_reply(200, answer);
}

}  // namespace korvel::cloud
