#include "sync/transport.h"

#include <cmath>
#include <exception>

#include "core/percent_encode.h"
#include "core/utf8.h"
#include "store/activity.h"

namespace korvel::sync {
namespace {

using platform::HttpRequest;
using platform::HttpResponse;
using platform::HttpResult;
using platform::TransportError;

core::Json as_array(const core::Json& rows) {
  if (rows.is_array()) return rows;
  if (rows.is_null()) return core::Json::array();
  return core::Json::array({rows});
}

std::string status_error(const HttpResponse& r) {
  return "HTTP " + std::to_string(r.status) + ": " + first_chars(r.body, 200);
}

bool success_status(int status) { return status == 200 || status == 201; }

// The stored count of a push answer, as the integer value of `upserted`.
std::int64_t upserted_count(const core::Json& value) {
  if (value.is_number_integer() || value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e18) {
      return static_cast<std::int64_t>(d);
    }
  } else if (value.is_string()) {
    const std::string s = core::trim(value.get_ref<const std::string&>());
    size_t used = 0;
    try {
      const long long n = std::stoll(s, &used, 10);
      if (!s.empty() && used == s.size()) return n;
    } catch (const std::exception&) {
    }
  }
  throw std::runtime_error("push answer: 'upserted' is not an integer: " + core::dumps(value));
}

}  // namespace

core::Json json_of(const store::Value& value) {
  if (auto* i = std::get_if<std::int64_t>(&value)) return *i;
  if (auto* d = std::get_if<double>(&value)) return *d;
  if (auto* s = std::get_if<std::string>(&value)) return *s;
  return nullptr;
}

store::Value value_of(const core::Json& value) {
  switch (value.type()) {
    case core::Json::value_t::boolean:
      return std::int64_t{value.get<bool>() ? 1 : 0};
    case core::Json::value_t::number_integer:
    case core::Json::value_t::number_unsigned:
      return value.get<std::int64_t>();
    case core::Json::value_t::number_float:
      return value.get<double>();
    case core::Json::value_t::string:
      return value.get<std::string>();
    case core::Json::value_t::array:
    case core::Json::value_t::object:
      return core::dumps(value);
    default:
      return std::monostate{};
  }
}

bool truthy(const core::Json& value) {
  switch (value.type()) {
    case core::Json::value_t::boolean:
      return value.get<bool>();
    case core::Json::value_t::number_integer:
    case core::Json::value_t::number_unsigned:
      return value.get<std::int64_t>() != 0;
    case core::Json::value_t::number_float:
      return value.get<double>() != 0.0;
    case core::Json::value_t::string:
      return !value.get_ref<const std::string&>().empty();
    case core::Json::value_t::array:
    case core::Json::value_t::object:
      return !value.empty();
    default:
      return false;
  }
}

std::string first_chars(std::string_view text, size_t count) {
  return core::take_code_points(text, count);
}

Transport::Transport(const SyncConfig& config, platform::HttpClient& http, core::Clock& clock,
                     Console& console, AuthHooks auth)
    : config_(config), http_(http), clock_(clock), console_(console), auth_(std::move(auth)) {}

std::string Transport::sb_url(std::string_view table) const {
  return config_.supabase_url + "/rest/v1/" + std::string(table);
}

std::vector<std::pair<std::string, std::string>> Transport::headers() const {
  return {{"apikey", config_.supabase_anon_key},
          {"Authorization", "Bearer " + config_.supabase_anon_key},
          {"Content-Type", "application/json"},
          {"Prefer", "resolution=merge-duplicates"}};
}

SendResult Transport::upsert(std::string_view table, const core::Json& rows,
                             const std::vector<std::string>& on_conflict) {
  Outgoing outgoing;
  outgoing.road = Outgoing::Road::hosted_upsert;
  outgoing.target = std::string(table);
  outgoing.rows = rows;
  outgoing.on_conflict = on_conflict;
  return send(outgoing);
}

SendResult Transport::push_via_php(std::string_view kind, const core::Json& rows,
                                   bool delete_first) {
  Outgoing outgoing;
  outgoing.target = std::string(kind);
  outgoing.rows = rows;
  outgoing.delete_first = delete_first;
  return send(outgoing);
}

std::variant<WireRequest, SendResult> Transport::prepare(const Outgoing& outgoing) {
  const core::Json list = as_array(outgoing.rows);
  WireRequest wire;
  wire.method = "POST";
  if (outgoing.road == Outgoing::Road::hosted_upsert) {
    if (list.empty()) return SendResult::success(0);
    wire.url = sb_url(outgoing.target);
    if (!outgoing.on_conflict.empty()) {
      wire.url += "?on_conflict=";
      for (size_t i = 0; i < outgoing.on_conflict.size(); ++i) {
        if (i) wire.url += ",";
        wire.url += core::percent_encode(outgoing.on_conflict[i]);
      }
    }
    wire.body = core::dumps(list);
    return wire;
  }
  if (list.empty() && !outgoing.delete_first) return SendResult::success(0);
  if (config_.machine_id.empty()) {
    console_.line("  ⚠ MACHINE_ID is missing from config.ini [runtime] — nothing sent.");
    return SendResult::failure("MACHINE_ID not configured");
  }
  if (config_.vendor_base_url.empty()) {
    return SendResult::failure(
        "request refused: vendor base URL not configured (KORVEL_VENDOR_URL or config.ini "
        "[vendor] BASE_URL)");
  }
  core::Json body = core::Json::object();
  body["client_key"] = config_.client_key;
  body["machine_id"] = config_.machine_id;
  body["kind"] = outgoing.target;
  body["rows"] = list;
  body["delete_first"] = outgoing.delete_first;
  wire.url = config_.vendor_base_url + "api/sync_push.php";
  wire.body = core::dumps(body);
  return wire;
}

SendResult Transport::send(const Outgoing& outgoing) {
  try {
    auto prepared = prepare(outgoing);
    if (auto* done = std::get_if<SendResult>(&prepared)) return *done;
    const auto& wire = std::get<WireRequest>(prepared);
    const size_t rows = outgoing.rows.is_array()  ? outgoing.rows.size()
                        : outgoing.rows.is_null() ? 0
                                                  : 1;
    return outgoing.road == Outgoing::Road::hosted_upsert ? send_upsert(wire, rows)
                                                          : send_push(wire, rows);
  } catch (const std::exception& e) {
    return SendResult::failure(e.what());
  }
}

SendResult Transport::send_upsert(const WireRequest& wire, size_t rows) {
  HttpRequest request;
  request.method = wire.method;
  request.url = wire.url;
  request.headers = headers();
  request.body = wire.body;
  request.timeout(timeouts_.upsert);
  const HttpResult result = http_.send(request);
  if (auto* err = std::get_if<TransportError>(&result))
    return SendResult::failure(err->description);
  const auto& response = std::get<HttpResponse>(result);
  if (!success_status(response.status)) return SendResult::failure(status_error(response));
  return SendResult::success(static_cast<std::int64_t>(rows));
}

HttpResult Transport::post_with_retry(const std::string& url, const std::string& body,
                                      double timeout) {
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Content-Type", "application/json"}};
  request.body = body;
  request.timeout(timeout);
  for (int attempt = 1;; ++attempt) {
    HttpResult result = http_.send(request);
    auto* err = std::get_if<TransportError>(&result);
    if (!err || !platform::is_connection_level(err->kind)) return result;
    const std::string kind(platform::kind_name(err->kind));
    const std::string counter = std::to_string(attempt) + "/" + std::to_string(PUSH_ATTEMPTS);
    if (attempt >= PUSH_ATTEMPTS) {
      console_.line("  [sync_push retry " + counter + "] " + kind + " -- all retries exhausted");
      return result;
    }
    const int wait = attempt == 1 ? 1 : 2;
    console_.line("  [sync_push retry " + counter + "] " + kind + " -- retrying in " +
                  std::to_string(wait) + "s");
    clock_.sleep_for(wait);
  }
}

SendResult Transport::send_push(const WireRequest& wire, size_t rows) {
  const HttpResult result = post_with_retry(wire.url, wire.body, timeouts_.push);
  if (auto* err = std::get_if<TransportError>(&result))
    return SendResult::failure(err->description);
  const auto& response = std::get<HttpResponse>(result);
  if (success_status(response.status)) {
    if (auth_.clear) {
      try {
        auth_.clear();
      } catch (...) {
      }
    }
    core::Json answer = core::Json::object();
    if (!response.body.empty()) {
      auto parsed = core::parse_json(response.body);
      if (!parsed || !parsed->is_object()) {
        return SendResult::failure("push answer is not a JSON object: " +
                                   first_chars(response.body, 200));
      }
      answer = std::move(*parsed);
    }
    auto it = answer.find("upserted");
    const std::int64_t count =
        it == answer.end() ? static_cast<std::int64_t>(rows) : upserted_count(*it);
    return SendResult::success(count);
  }
  const std::string head = first_chars(response.body, 200);
  if (response.status == 403 && head.find("auth_failed") != std::string::npos &&
      auth_.record_failure) {
    try {
      auth_.record_failure(config_.client_key, config_.machine_id);
    } catch (...) {
    }
  }
  return SendResult::failure(status_error(response));
}

std::string Transport::select_url(std::string_view table,
                                  const std::vector<std::string>& columns) const {
  std::string select;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) select += ",";
    select += core::percent_encode(columns[i]);
  }
  return sb_url(table) + "?client_key=eq." + core::percent_encode(config_.client_key) +
         "&select=" + select;
}

HttpResult Transport::select(std::string_view table, const std::vector<std::string>& columns) {
  HttpRequest request;
  request.method = "GET";
  request.url = select_url(table, columns);
  request.headers = headers();
  request.timeout(timeouts_.select);
  return http_.send(request);
}

bool Transport::read_local(const std::function<void(store::Connection&)>& read) {
  try {
    store::Connection conn(config_.db_path);
    read(conn);
    return true;
  } catch (const std::exception& e) {
    console_.line(std::string("  Local DB error: ") + e.what());
    return false;
  }
}

std::vector<core::Json> Transport::load_local(std::string_view sql,
                                              const std::vector<store::Value>& params) {
  std::vector<core::Json> rows;
  const bool read = read_local([&](store::Connection& conn) {
    store::Statement stmt = conn.prepare(sql);
    stmt.bind_all(params);
    const int columns = stmt.column_count();
    std::vector<std::string> names;
    for (int i = 0; i < columns; ++i) names.push_back(stmt.column_name(i));
    while (stmt.step()) {
      core::Json row = core::Json::object();
      for (int i = 0; i < columns; ++i)
        row[names[static_cast<size_t>(i)]] = json_of(stmt.column_value(i));
      rows.push_back(std::move(row));
    }
  });
  if (!read) rows.clear();
  return rows;
}

bool Transport::table_exists(std::string_view table) {
  bool found = false;
  read_local([&](store::Connection& conn) { found = store::table_exists(conn, table); });
  return found;
}

}  // namespace korvel::sync
