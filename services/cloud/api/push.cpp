#include "services/cloud/api/push.h"

#include <algorithm>
#include <optional>
#include <variant>

#include "core/timestamp.h"
#include "services/cloud/api/caller.h"
#include "services/cloud/api/closed_engagement.h"
#include "services/cloud/api/request_body.h"
#include "services/cloud/storage/audit.h"
#include "services/cloud/storage/pushed_rows.h"
#include "vocabulary/upload_kinds.h"

namespace korvel::cloud::api {

namespace {

using runtime::error_reply;
using runtime::Reply;

struct PushRequest {
  std::string kind;
  bool delete_first = false;
  const core::Json* rows = nullptr;
};

// The push's kind, delete_first and rows, or the refusal for a body of another shape.
std::variant<PushRequest, Reply> read_request(const core::Json& request) {
  PushRequest out;
  auto kind = request.find("kind");
  if (kind == request.end() || !kind->is_string() ||
      std::find(storage::kDatasetKinds.begin(), storage::kDatasetKinds.end(),
                kind->get<std::string>()) == storage::kDatasetKinds.end()) {
    return error_reply(400, "unknown_kind",
                       "kind must be one of " + vocabulary::pushed_kind_list() + ".");
  }
  out.kind = kind->get<std::string>();
  if (auto it = request.find("delete_first"); it != request.end() && !it->is_null()) {
    if (!it->is_boolean()) {
      return error_reply(400, "bad_request", "delete_first must be a boolean.");
    }
    out.delete_first = it->get<bool>();
  }
  const auto rows = request.find("rows");
  if (rows == request.end() || !rows->is_array()) {
    return error_reply(400, "bad_request", "rows must be an array of objects.");
  }
  out.rows = &*rows;
  return out;
}

// nullopt when every row may be stored for the caller's client.
std::optional<Reply> check_rows(const PushRequest& push, const std::string& client_key) {
  const bool by_title = storage::merge_rule(push.kind) == storage::MergeRule::by_title;
  for (const auto& row : *push.rows) {
    if (!row.is_object()) return error_reply(400, "bad_row", "Every row must be an object.");
    if (auto it = row.find("client_key");
        it != row.end() && !(it->is_string() && it->get<std::string>() == client_key)) {
      return error_reply(400, "client_key_mismatch",
                         "A row names a different client_key than the request.");
    }
    if (by_title) {
      auto it = row.find("title");
      if (it == row.end() || !it->is_string() || it->get<std::string>().empty()) {
        return error_reply(400, "bad_row", "Every recommendations row needs a non-empty title.");
      }
    }
  }
  return std::nullopt;
}

}  // namespace

Reply sync_push(const runtime::Service& service, std::string_view body,
                std::string_view machine_key) {
  const auto caller = admitted_machine(service, body, machine_key);
  if (const auto* refused = std::get_if<Reply>(&caller)) return *refused;
  const Caller& machine = std::get<Caller>(caller);
  if (auto refused = refuse_if_closed(service, machine, "push")) return *refused;

  const auto parsed = parse_body(body);
  if (!parsed || !parsed->is_object()) {
    return error_reply(400, "bad_json", "The body must be one JSON object.");
  }
  const auto request = read_request(*parsed);
  if (const auto* refused = std::get_if<Reply>(&request)) return *refused;
  const PushRequest& push = std::get<PushRequest>(request);
  if (auto refused = check_rows(push, machine.client_key)) return *refused;

  service.pause_point("push");
  const storage::Writer writer{machine.client_key, machine.machine_id,
                               machine.enrolled ? secret_hash(machine_key) : std::string()};
  // A replacing push leaves its audit record in the same transaction as its rows.
  const storage::AuditRecord replaced{
      0,
      core::utc_timestamp(service.clock),
      "machine " + machine.machine_id,
      "delete_first_push",
      machine.client_key,
      push.kind + ": " + std::to_string(push.rows->size()) + " row(s)",
      ""};
  std::int64_t stored = 0;
  try {
    stored = storage::store_push(
        service.db,
        {machine.client_key, machine.machine_id, push.kind, push.delete_first, push.rows,
         core::utc_timestamp(service.clock), &writer, push.delete_first ? &replaced : nullptr});
  } catch (const storage::LostStanding& lost) {
    return refusal_after_check(service, machine.client_key, lost.standing, "push");
  }
  service.log.info("push stored " + std::to_string(stored) + " " + push.kind + " row(s)" +
                   (push.delete_first ? " (replacing earlier rows)" : "") + " for client " +
                   runtime::one_line(machine.client_key));

  core::Json answer = core::Json::object();
  answer["ok"] = true;
  answer["kind"] = push.kind;
  answer["upserted"] = stored;
  return runtime::json_reply(200, answer);
}

}  // namespace korvel::cloud::api
