#include "services/cloud/storage/pushed_rows.h"

#include <algorithm>
#include <map>
#include <utility>

#include "services/cloud/storage/batch.h"
#include "services/cloud/storage/dialect.h"

namespace korvel::cloud::storage {

namespace {

// Top-level keys of `update` replace or extend those of `base`, in base's order first.
core::Json merge_object(core::Json base, const core::Json& update) {
  for (const auto& [key, value] : update.items()) base[key] = value;
  return base;
}

// Appended and merged rows go in with one statement per kRowBatch rows (both engines bind
// that many).
constexpr std::size_t kRowBatch = 500;

void append_rows(DbSession& conn, const Push& push) {
  const auto& rows = *push.rows;
  for (std::size_t start = 0; start < rows.size(); start += kRowBatch) {
    const std::size_t end = std::min(rows.size(), start + kRowBatch);
    std::string sql =
        "INSERT INTO pushed_rows (client_key, kind, merge_key, machine_id, row_json, "
        "received_at, rank_value) VALUES ";
    std::vector<store::Value> params;
    params.reserve((end - start) * 6);
    for (std::size_t i = start; i < end; ++i) {
      const auto rank = ranking_value(push.kind, rows[i]);
      sql += i == start ? "(?, ?, NULL, ?, ?, ?, ?)" : ", (?, ?, NULL, ?, ?, ?, ?)";
      params.insert(params.end(),
                    {push.client_key, push.kind, push.machine_id, core::dumps(rows[i]),
                     push.received_at, rank ? store::Value{*rank} : store::Value{}});
    }
    conn.run_later(sql, std::move(params));
  }
}

// The push's rows folded per merge key, keys in the order they first appear: the same result
// as merging them one after another, and no key twice in one upsert (PostgreSQL refuses it).
std::vector<std::pair<std::string, core::Json>> fold_by_key(const Push& push, MergeRule rule) {
  std::vector<std::pair<std::string, core::Json>> out;
  std::map<std::string, std::size_t> at;
  for (const auto& row : *push.rows) {
    const std::string key = rule == MergeRule::by_title ? row["title"].get<std::string>() : "";
    auto [it, fresh] = at.emplace(key, out.size());
    if (fresh) {
      out.emplace_back(key, row);
    } else {
      out[it->second].second = merge_object(std::move(out[it->second].second), row);
    }
  }
  return out;
}

// Merged kinds: one read of the machine's stored rows and one upsert per kRowBatch keys.
void merge_rows(DbSession& conn, const Push& push, MergeRule rule) {
  auto folded = fold_by_key(push, rule);
  for (std::size_t start = 0; start < folded.size(); start += kRowBatch) {
    const std::size_t end = std::min(folded.size(), start + kRowBatch);
    std::map<std::string, core::Json*> by_key;
    std::string in = "(";
    std::vector<store::Value> params = {push.client_key, push.machine_id, push.kind};
    for (std::size_t i = start; i < end; ++i) {
      by_key[folded[i].first] = &folded[i].second;
      in += i == start ? "?" : ", ?";
      params.push_back(folded[i].first);
    }
    for (const auto& old : conn.query(
             "SELECT merge_key, row_json FROM pushed_rows WHERE client_key = ? AND machine_id = ? "
             "AND kind = ? AND merge_key IN " +
                 in + ")",
             params)) {
      auto previous = core::parse_json(store::value_text(old[1]));
      auto it = by_key.find(store::value_text(old[0]));
      if (it != by_key.end() && previous && previous->is_object()) {
        *it->second = merge_object(std::move(*previous), *it->second);
      }
    }
    std::string sql =
        "INSERT INTO pushed_rows (client_key, kind, merge_key, machine_id, row_json, "
        "received_at) VALUES ";
    params.clear();
    for (std::size_t i = start; i < end; ++i) {
      sql += i == start ? "(?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?)";
      params.insert(params.end(), {push.client_key, push.kind, folded[i].first, push.machine_id,
                                   core::dumps(folded[i].second), push.received_at});
    }
    conn.run_later(sql +
                       " ON CONFLICT (client_key, machine_id, kind, merge_key) WHERE merge_key IS "
                       "NOT NULL DO UPDATE SET row_json = excluded.row_json, received_at = "
                       "excluded.received_at",
                   std::move(params));
  }
}

void record_push(DbSession& conn, const Push& push, std::int64_t stored) {
  conn.run_later(
      "INSERT INTO pushes (client_key, machine_id, kind, row_count, delete_first, "
      "received_at) VALUES (?, ?, ?, ?, ?, ?)",
      {push.client_key, push.machine_id, push.kind, stored, std::int64_t{push.delete_first ? 1 : 0},
       push.received_at});
}

std::vector<ClientJson> client_json_rows(const std::vector<store::Row>& rows) {
  std::vector<ClientJson> out;
  for (const auto& r : rows) {
    if (auto parsed = core::parse_json(store::value_text(r[1]))) {
      out.push_back({store::value_text(r[0]), std::move(*parsed),
                     r.size() > 2 ? store::value_text(r[2]) : std::string()});
    }
  }
  return out;
}

// Patterns and recommendations are listed grouped by the machine they came from.
const char* page_order(std::string_view kind) {
  if (kind == "patterns") return "machine_id, COALESCE(rank_value, 0) DESC, id";
  if (kind == "recommendations") return "machine_id, id";
  if (kind == "app_usage") return "COALESCE(rank_value, 0) DESC, id";
  if (kind == "workflow_aggregates") return "id DESC";
  return "id";
}

}  // namespace

MergeRule merge_rule(std::string_view kind) {
  const vocabulary::UploadKind* record = vocabulary::pushed_kind(kind);
  if (!record) return MergeRule::append;
  switch (record->replacement) {
    case vocabulary::Replacement::kOnePerClient:
      return MergeRule::one_per_client;
    case vocabulary::Replacement::kByTitle:
      return MergeRule::by_title;
    default:
      return MergeRule::append;
  }
}

std::int64_t store_push(Database& db, const Push& push) {
  const MergeRule rule = merge_rule(push.kind);
  std::int64_t stored = 0;
  db.write([&](DbSession& conn) {
    // Pushes of one client run one after another on every server, so a merge reads what the
    // previous push wrote, two replacements never interleave, and a deletion is not undone.
    if (push.writer) {
      if (const Standing st = lock_and_check(conn, *push.writer); st != Standing::writable) {
        throw LostStanding{st};
      }
    } else {
      lock_client(conn, push.client_key);
    }
    if (push.delete_first) {
      // Only the pushing machine's rows: its colleagues' PCs keep theirs.
      conn.run_later("DELETE FROM pushed_rows WHERE client_key = ? AND machine_id = ? AND kind = ?",
                     {push.client_key, push.machine_id, push.kind});
    }
    if (rule == MergeRule::append) {
      append_rows(conn, push);
    } else {
      merge_rows(conn, push, rule);
    }
    stored = static_cast<std::int64_t>(push.rows->size());
    record_push(conn, push, stored);
    if (push.audit) record_audit(conn, *push.audit);
  });
  return stored;
}

std::optional<double> ranking_value(const std::string& kind, const core::Json& row) {
  const char* field = kind == "patterns" ? "confidence" : kind == "app_usage" ? "minutes" : nullptr;
  if (!field || !row.is_object()) return std::nullopt;
  auto it = row.find(field);
  return it != row.end() && it->is_number() ? it->get<double>() : 0.0;
}

void rank_unranked_rows(DbSession& s) {
  for (const auto& row : s.query("SELECT id, kind, row_json FROM pushed_rows WHERE kind IN "
                                 "('patterns', 'app_usage')")) {
    const auto parsed = core::parse_json(store::value_text(row[2]));
    if (!parsed) continue;
    if (auto rank = ranking_value(store::value_text(row[1]), *parsed)) {
      s.run("UPDATE pushed_rows SET rank_value = ? WHERE id = ?", {*rank, row[0]});
    }
  }
}

std::vector<core::Json> top_dataset_rows(Database& db, const std::string& client_key,
                                         const std::string& kind, std::size_t limit) {
  // Rows without a number rank as 0, as they did when the page sorted in memory; ties keep
  // arrival order.
  std::vector<core::Json> rows;
  for (const auto& row :
       db.query("SELECT row_json FROM pushed_rows WHERE client_key = ? AND kind = ? "
                "ORDER BY COALESCE(rank_value, 0) DESC, id LIMIT ?",
                {client_key, kind, static_cast<std::int64_t>(limit)})) {
    auto parsed = core::parse_json(store::value_text(row[0]));
    if (parsed && parsed->is_object()) rows.push_back(std::move(*parsed));
  }
  return rows;
}

std::int64_t count_kind(Database& db, const std::string& client_key, const std::string& kind) {
  return whole_of(db.query("SELECT COUNT(*) FROM pushed_rows WHERE client_key = ? AND kind = ?",
                           {client_key, kind})
                      .at(0)
                      .at(0));
}

std::vector<core::Json> kind_page(Database& db, const std::string& client_key,
                                  const std::string& kind, std::size_t offset, std::size_t limit) {
  std::vector<core::Json> out;
  for (const auto& r :
       db.query("SELECT row_json, machine_id FROM pushed_rows WHERE client_key = ? AND kind = ? "
                "ORDER BY " +
                    std::string(page_order(kind)) + " LIMIT ? OFFSET ?",
                {client_key, kind, static_cast<std::int64_t>(limit),
                 static_cast<std::int64_t>(offset)})) {
    auto parsed = core::parse_json(store::value_text(r[0]));
    if (!parsed) continue;
    // Which PC a row came from, unless the row names one itself.
    if (parsed->is_object() && !parsed->contains("machine_id")) {
      (*parsed)["machine_id"] = store::value_text(r[1]);
    }
    out.push_back(std::move(*parsed));
  }
  return out;
}

std::optional<PushRecord> last_push(Database& db, const std::string& client_key,
                                    const std::string& kind) {
  const auto rows = db.query(
      "SELECT received_at, row_count, delete_first, machine_id FROM pushes "
      "WHERE client_key = ? AND kind = ? ORDER BY id DESC LIMIT 1",
      {client_key, kind});
  if (rows.empty()) return std::nullopt;
  return PushRecord{store::value_text(rows[0][0]), whole_of(rows[0][1]), whole_of(rows[0][2]) != 0,
                    store::value_text(rows[0][3])};
}

std::vector<MachinePushes> pushes_per_machine(Database& db, const std::vector<std::string>& keys) {
  const KeyBatch b = key_batch(keys);
  std::vector<MachinePushes> out;
  for (const auto& r :
       db.query("SELECT client_key, machine_id, MAX(received_at), COUNT(*), COUNT(DISTINCT "
                "SUBSTR(received_at, 1, 10)) FROM pushes WHERE client_key IN " +
                    b.in + " GROUP BY client_key, machine_id",
                b.params)) {
    out.push_back({store::value_text(r[0]), store::value_text(r[1]), store::value_text(r[2]),
                   whole_of(r[3]), whole_of(r[4])});
  }
  return out;
}

std::vector<MachineKindRows> rows_per_machine(Database& db, const std::string& client_key) {
  std::vector<MachineKindRows> out;
  for (const auto& r : db.query(
           "SELECT machine_id, kind, COUNT(*), SUM(CASE WHEN kind = 'app_usage' THEN rank_value "
           "ELSE 0 END) FROM pushed_rows WHERE client_key = ? GROUP BY machine_id, kind ORDER BY "
           "machine_id, kind",
           {client_key})) {
    out.push_back({store::value_text(r[0]), store::value_text(r[1]), whole_of(r[2]),
                   number_of(r[3]).value_or(0)});
  }
  return out;
}

std::vector<FleetApp> fleet_top_apps(Database& db, const std::string& client_key,
                                     std::size_t limit) {
  const std::string app = json_member_text(db.dialect(), "row_json", "app_name");
  std::vector<FleetApp> out;
  for (const auto& r :
       db.query("SELECT " + app +
                    " AS app, SUM(COALESCE(rank_value, 0)) AS m, COUNT(DISTINCT machine_id) FROM "
                    "pushed_rows WHERE client_key = ? AND kind = 'app_usage' GROUP BY " +
                    app + " ORDER BY m DESC, app LIMIT ?",
                {client_key, static_cast<std::int64_t>(limit)})) {
    out.push_back({store::value_text(r[0]), number_of(r[1]).value_or(0), whole_of(r[2])});
  }
  return out;
}

std::vector<ClientJson> profiles(Database& db, const std::vector<std::string>& keys) {
  const KeyBatch b = key_batch(keys);
  return client_json_rows(
      db.query("SELECT client_key, row_json, machine_id FROM pushed_rows WHERE kind = 'clients' "
               "AND client_key IN " +
                   b.in + " ORDER BY client_key, received_at, id",
               b.params));
}

std::vector<ClientJson> latest_aggregates(Database& db, const std::vector<std::string>& keys,
                                          std::size_t limit) {
  // The database reads each stored row once and hands over only the members the charts use.
  const KeyBatch b = key_batch(keys);
  const std::string members = json_members(
      db.dialect(), "j", {"date", "total_switches", "clipboard_events", "app_minutes"});
  return client_json_rows(db.query(
      "SELECT client_key, " + members +
          ", machine_id FROM (SELECT client_key, machine_id, row_json AS j, ROW_NUMBER() OVER "
          "(PARTITION BY client_key, machine_id ORDER BY id DESC) AS rn FROM pushed_rows WHERE "
          "kind = 'workflow_aggregates' AND client_key IN " +
          b.in + ") t WHERE rn <= ? ORDER BY client_key, machine_id, rn",
      b.with({static_cast<std::int64_t>(limit)})));
}

std::vector<ClientJson> top_usage(Database& db, const std::vector<std::string>& keys,
                                  std::size_t limit) {
  // An application used on several PCs is one entry with their minutes added up; ties keep
  // the order the applications arrived in.
  const KeyBatch b = key_batch(keys);
  const std::string app = json_member_text(db.dialect(), "row_json", "app_name");
  std::vector<ClientJson> out;
  for (const auto& r : db.query(
           "SELECT client_key, app, m FROM (SELECT client_key, " + app +
               " AS app, SUM(COALESCE(rank_value, 0)) AS m, ROW_NUMBER() OVER (PARTITION BY "
               "client_key ORDER BY SUM(COALESCE(rank_value, 0)) DESC, MIN(id)) AS rn FROM "
               "pushed_rows WHERE kind = 'app_usage' AND client_key IN " +
               b.in + " GROUP BY client_key, " + app + ") t WHERE rn <= ? ORDER BY client_key, rn",
           b.with({static_cast<std::int64_t>(limit)}))) {
    const core::Json name =
        is_null(r[1]) ? core::Json(nullptr) : core::Json(store::value_text(r[1]));
    out.push_back(
        {store::value_text(r[0]), core::Json::array({name, number_of(r[2]).value_or(0)}), ""});
  }
  return out;
}

std::vector<ClientNights> nights_per_client(Database& db, const std::vector<std::string>& keys) {
  const KeyBatch b = key_batch(keys);
  std::vector<ClientNights> out;
  for (const auto& r : db.query("SELECT client_key, COUNT(DISTINCT SUBSTR(received_at, 1, 10)) "
                                "FROM pushes WHERE client_key IN " +
                                    b.in + " GROUP BY client_key",
                                b.params)) {
    out.push_back({store::value_text(r[0]), whole_of(r[1])});
  }
  return out;
}

std::vector<PatternGroupRow> pattern_groups(Database& db, const std::vector<std::string>& keys,
                                            std::size_t limit) {
  const KeyBatch b = key_batch(keys);
  const std::string type = json_member_text(db.dialect(), "row_json", "pattern_type");
  std::vector<PatternGroupRow> out;
  for (const auto& r : db.query(
           "SELECT client_key, ptype, n, top, mean FROM (SELECT client_key, " + type +
               " AS ptype, COUNT(*) AS n, MAX(rank_value) AS top, AVG(rank_value) AS mean, "
               "ROW_NUMBER() OVER (PARTITION BY client_key ORDER BY MAX(rank_value) DESC, " +
               type + ") AS rn FROM pushed_rows WHERE kind = 'patterns' AND client_key IN " + b.in +
               " GROUP BY client_key, " + type + ") t WHERE rn <= ? ORDER BY client_key, rn",
           b.with({static_cast<std::int64_t>(limit)}))) {
    out.push_back({store::value_text(r[0]), store::value_text(r[1]), whole_of(r[2]),
                   number_of(r[3]), number_of(r[4]), ""});
  }
  return out;
}

std::vector<PatternGroupRow> pattern_groups_per_machine(Database& db,
                                                        const std::string& client_key) {
  const std::string type = json_member_text(db.dialect(), "row_json", "pattern_type");
  std::vector<PatternGroupRow> out;
  for (const auto& r :
       db.query("SELECT client_key, " + type +
                    " AS ptype, COUNT(*), MAX(rank_value), AVG(rank_value), machine_id FROM "
                    "pushed_rows WHERE client_key = ? AND kind = 'patterns' GROUP BY client_key, "
                    "machine_id, " +
                    type + " ORDER BY machine_id, MAX(rank_value) DESC, ptype",
                {client_key})) {
    out.push_back({store::value_text(r[0]), store::value_text(r[1]), whole_of(r[2]),
                   number_of(r[3]), number_of(r[4]), store::value_text(r[5])});
  }
  return out;
}

}  // namespace korvel::cloud::storage
