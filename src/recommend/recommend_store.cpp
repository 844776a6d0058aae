#include "recommend/recommend_store.h"

#include <optional>
#include <set>

#include "core/json_text.h"
#include "store/db.h"
#include "store/schema.h"

namespace korvel::recommend {
namespace {

using store::Connection;
using store::Value;

struct Origin {
  std::int64_t rowid = 0;
  std::string description;
  bool dropped = false;
  bool row_present = false;  // the row is there and still this step's
};

std::map<std::string, Origin> read_origins(Connection& conn) {
  std::map<std::string, Origin> out;
  if (!store::table_exists(conn, "recommendation_origin")) return out;
  auto stmt = conn.prepare(
      "SELECT o.rec_key, o.rec_rowid, o.pattern_description, o.dropped, r.rowid FROM "
      "recommendation_origin o LEFT JOIN recommendations r ON r.rowid = o.rec_rowid AND "
      "r.pattern_description = o.pattern_description ORDER BY o.rec_key");
  while (stmt.step()) {
    Origin o;
    o.rowid = stmt.column_int(1);
    o.description = stmt.column_text(2);
    o.dropped = stmt.column_int(3) != 0;
    o.row_present = !stmt.is_null(4);
    out[stmt.column_text(0)] = o;
  }
  return out;
}

std::vector<Value> columns_of(const Recommendation& r) {
  return {r.pattern_type,
          r.pattern_description,
          r.tool_suggestion,
          r.time_saving_per_day,
          r.complexity,
          r.recommendation_text(),
          core::dumps(r.likely_processes),
          core::dumps(r.confirmation_questions),
          core::dumps(r.automation_scenarios),
          r.priority_score};
}

constexpr const char* kColumns =
    "pattern_type, pattern_description, tool_suggestion, time_saving_per_day, complexity, "
    "recommendation, likely_processes, confirmation_questions, automation_scenarios, "
    "priority_score";

bool same_row(Connection& conn, std::int64_t rowid, const std::vector<Value>& wanted) {
  auto stmt =
      conn.prepare(std::string("SELECT ") + kColumns + " FROM recommendations WHERE rowid = ?");
  stmt.bind(1, rowid);
  if (!stmt.step()) return false;
  for (int i = 0; i < static_cast<int>(wanted.size()); ++i)
    if (stmt.column_value(i) != wanted[i]) return false;
  return true;
}

bool rowid_free(Connection& conn, std::int64_t rowid) {
  auto stmt = conn.prepare("SELECT 1 FROM recommendations WHERE rowid = ?");
  stmt.bind(1, rowid);
  return !stmt.step();
}

void forget_unanswered(Connection& conn, std::int64_t rowid) {
  conn.run(
      "DELETE FROM discovery_notes WHERE recommendation_id = ? AND (answer IS NULL OR answer = '')",
      {rowid});
}

}  // namespace

EngineInputs read_inputs(const std::string& db_path) {
  Connection conn(db_path);
  if (!store::table_exists(conn, "patterns"))
    throw MissingPatternsError("patterns table not found — run korvel-patterns first.");
  EngineInputs in;
  auto p = conn.prepare(
      "SELECT pattern_type, description, confidence, detail FROM patterns ORDER BY id");
  while (p.step()) {
    PatternFact f;
    f.type = p.column_text(0);
    f.description = p.column_text(1);
    f.confidence = p.is_null(2) ? 0.0 : p.column_double(2);
    if (auto d = core::parse_json(p.column_text(3)); d && d->is_object()) f.detail = *d;
    in.patterns.push_back(std::move(f));
  }
  if (store::table_exists(conn, "powerpoint_events")) {
    auto s = conn.prepare(
        "SELECT presentation, slide_number, COUNT(DISTINCT substr(timestamp, 1, 10)) FROM "
        "powerpoint_events WHERE event_type = 'slide_dwell' AND presentation IS NOT NULL AND "
        "slide_number IS NOT NULL GROUP BY presentation, slide_number");
    while (s.step())
      in.slide_days[{s.column_text(0), s.column_int(1)}] = static_cast<int>(s.column_int(2));
  }
  if (store::table_exists(conn, "excel_events")) {
    // The engine shows an empty workbook name as "(unsaved workbook)"; match it the same way.
    auto s = conn.prepare(
        "SELECT CASE WHEN workbook_name = '' THEN '(unsaved workbook)' ELSE workbook_name END, "
        "sheet_name, COUNT(DISTINCT substr(timestamp, 1, 10)) FROM excel_events WHERE "
        "event_type = 'sheet_enter' AND workbook_name IS NOT NULL AND sheet_name IS NOT NULL "
        "GROUP BY 1, 2");
    while (s.step())
      in.sheet_days[{s.column_text(0), s.column_text(1)}] = static_cast<int>(s.column_int(2));
  }
  if (store::table_exists(conn, "events")) {
    auto s = conn.prepare("SELECT COUNT(DISTINCT substr(timestamp, 1, 10)) FROM events");
    if (s.step()) in.audit_days = static_cast<int>(s.column_int(0));
  }
  in.measures = read_measures(db_path);
  return in;
}

std::map<std::string, std::vector<Answer>> read_answers(const std::string& db_path) {
  std::map<std::string, std::vector<Answer>> out;
  Connection conn(db_path);
  if (!store::table_exists(conn, "discovery_notes") ||
      !store::table_exists(conn, "recommendation_origin"))
    return out;
  auto s = conn.prepare(
      "SELECT o.rec_key, n.question, n.answer FROM discovery_notes n JOIN recommendation_origin o "
      "ON n.recommendation_id = o.rec_rowid WHERE n.answer IS NOT NULL AND n.answer != '' "
      "ORDER BY o.rec_key, n.rowid");
  while (s.step()) out[s.column_text(0)].push_back({s.column_text(1), s.column_text(2)});
  return out;
}

WriteSummary write_recommendations(const std::string& db_path,
                                   const std::vector<Recommendation>& raised,
                                   const std::vector<Recommendation>& dropped,
                                   const std::string& generated_at,
                                   const std::vector<Recommendation>& reserve) {
  WriteSummary sum;
  Connection conn(db_path);
  store::Transaction tx(conn, store::Transaction::Mode::kImmediate);
  conn.exec(store::kRecommendationsTable.create_sql);
  conn.exec(store::kDiscoveryNotesTable.create_sql);
  conn.exec(store::kRecommendationOriginTable.create_sql);
  auto origins = read_origins(conn);
  std::set<std::string> handled;

  for (const Recommendation& r : raised) {
    handled.insert(r.key);
    const auto cols = columns_of(r);
    auto it = origins.find(r.key);
    std::int64_t rowid = 0;
    if (it != origins.end() && it->second.row_present) {
      rowid = it->second.rowid;
      if (same_row(conn, rowid, cols)) {
        ++sum.unchanged;
      } else {
        auto params = cols;
        params.push_back(generated_at);
        params.push_back(rowid);
        conn.run(
            "UPDATE recommendations SET pattern_type = ?, pattern_description = ?, "
            "tool_suggestion = ?, time_saving_per_day = ?, complexity = ?, recommendation = ?, "
            "likely_processes = ?, confirmation_questions = ?, automation_scenarios = ?, "
            "priority_score = ?, generated_at = ? WHERE rowid = ?",
            params);
        ++sum.updated;
      }
    } else {
      auto params = cols;
      params.push_back(generated_at);
      // A key seen before gets its old id back when it is free, so earlier answers still
      // point at it.
      const bool reuse = it != origins.end() && rowid_free(conn, it->second.rowid);
      if (reuse) params.insert(params.begin(), it->second.rowid);
      conn.run(std::string("INSERT INTO recommendations (") + (reuse ? "rowid, " : "") + kColumns +
                   ", generated_at) VALUES (" + (reuse ? "?, " : "") +
                   "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               params);
      rowid = conn.last_insert_id();
      ++sum.inserted;
    }
    conn.run(
        "INSERT INTO recommendation_origin (rec_key, rec_rowid, pattern_description, dropped) "
        "VALUES (?, ?, ?, 0) ON CONFLICT (rec_key) DO UPDATE SET rec_rowid = excluded.rec_rowid, "
        "pattern_description = excluded.pattern_description, dropped = 0",
        {r.key, rowid, r.pattern_description});
    // The discovery call's questions, one note each; answers are never touched.
    std::set<std::string> asked;
    for (const Question& q : r.questions) {
      asked.insert(q.text);
      auto exists = conn.prepare(
          "SELECT 1 FROM discovery_notes WHERE recommendation_id = ? AND question = ?");
      exists.bind_all({rowid, q.text});
      if (exists.step()) continue;
      conn.run(
          "INSERT INTO discovery_notes (recommendation_id, question, answer, updated_at) "
          "VALUES (?, ?, NULL, NULL)",
          {rowid, q.text});
      ++sum.questions_added;
    }
    auto notes = conn.prepare(
        "SELECT rowid, question FROM discovery_notes WHERE recommendation_id = ? AND "
        "(answer IS NULL OR answer = '')");
    notes.bind(1, rowid);
    std::vector<std::int64_t> stale;
    while (notes.step())
      if (!asked.count(notes.column_text(1))) stale.push_back(notes.column_int(0));
    for (auto id : stale) conn.run("DELETE FROM discovery_notes WHERE rowid = ?", {id});
  }

  conn.exec(store::kRecommendationReserveTable.create_sql);
  // A reserve row whose content and rank are unchanged keeps its generated_at, as the rows of
  // the top do.
  std::map<std::string, std::pair<std::vector<Value>, std::string>> before;
  {
    auto old = conn.prepare(std::string("SELECT rec_key, ") + kColumns +
                            ", rank, generated_at FROM recommendation_reserve");
    const int n = static_cast<int>(columns_of(Recommendation{}).size()) + 1;
    while (old.step()) {
      std::vector<Value> values;
      for (int i = 1; i <= n; ++i) values.push_back(old.column_value(i));
      before[old.column_text(0)] = {std::move(values), old.column_text(n + 1)};
    }
  }
  conn.exec("DELETE FROM recommendation_reserve");
  for (size_t i = 0; i < reserve.size(); ++i) {
    auto params = columns_of(reserve[i]);
    params.push_back(static_cast<std::int64_t>(i + 1));
    const auto was = before.find(reserve[i].key);
    params.push_back(was != before.end() && was->second.first == params ? was->second.second
                                                                        : generated_at);
    params.insert(params.begin(), reserve[i].key);
    conn.run(std::string("INSERT INTO recommendation_reserve (rec_key, ") + kColumns +
                 ", rank, generated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             params);
  }
  std::vector<const Recommendation*> kept_aside;
  for (const auto& r : dropped) kept_aside.push_back(&r);
  for (const auto& r : reserve) kept_aside.push_back(&r);
  for (const Recommendation* rp : kept_aside) {
    const Recommendation& r = *rp;
    handled.insert(r.key);
    auto it = origins.find(r.key);
    if (it == origins.end()) continue;
    if (it->second.row_present) {
      conn.run("DELETE FROM recommendations WHERE rowid = ?", {it->second.rowid});
      forget_unanswered(conn, it->second.rowid);
      ++sum.removed;
    }
    conn.run("UPDATE recommendation_origin SET dropped = 1 WHERE rec_key = ?", {r.key});
  }

  for (const auto& [key, o] : origins) {
    if (handled.count(key)) continue;
    if (o.row_present) {
      conn.run("DELETE FROM recommendations WHERE rowid = ?", {o.rowid});
      ++sum.removed;
    }
    // Answers stay: they are the client's words, whatever became of the finding.
    forget_unanswered(conn, o.rowid);
    conn.run("DELETE FROM recommendation_origin WHERE rec_key = ?", {key});
  }

  auto total = conn.prepare("SELECT COUNT(*) FROM recommendations");
  total.step();
  sum.kept_hand = static_cast<int>(total.column_int(0)) - static_cast<int>(raised.size());
  tx.commit();
  return sum;
}

}  // namespace korvel::recommend
