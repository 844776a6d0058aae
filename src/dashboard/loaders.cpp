#include "dashboard/loaders.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

#include "config/app_names.h"
#include "core/rounding.h"
#include "core/timestamp.h"
#include "core/utf8.h"
#include "dashboard/pattern_style.h"
#include "dashboard/text_format.h"
#include "store/activity.h"
#include "store/chunked_scan.h"

namespace korvel::dashboard {
namespace {

using core::Json;

constexpr const char* kDash = "—";

std::string or_dash(std::string text) { return text.empty() ? kDash : text; }

std::int64_t count(store::Connection& conn, std::string_view sql,
                   const std::vector<store::Value>& params = {}) {
  auto stmt = conn.prepare(sql);
  stmt.bind_all(params);
  return stmt.step() ? stmt.column_int(0) : 0;
}

std::string date_part(const std::string& timestamp) {
  return core::take_code_points(timestamp, 10);
}

// Text of a detail value as a fact shows it: numbers in their shortest form, text as is.
std::string value_text(const Json& v) {
  switch (v.type()) {
    case Json::value_t::string:
      return v.get<std::string>();
    case Json::value_t::boolean:
      return v.get<bool>() ? "True" : "False";
    case Json::value_t::null:
      return "None";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return core::dumps(v);
    default:
      return core::dumps(v);
  }
}

// One decimal, half to even; whole numbers stay whole. nullopt for a value that is not a number.
std::optional<std::string> rounded_text(const Json& v) {
  if (v.is_number_integer()) return core::dumps(v);
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return core::format_real(core::round_half_even(d, 1));
  }
  return std::nullopt;
}

// "high - needs IT" -> "High"; no word at all -> "Medium".
std::string complexity_level(const std::string& complexity) {
  const std::u32string text = core::decode_utf8(complexity);
  size_t start = 0;
  while (start < text.size() && core::is_space(text[start])) ++start;
  size_t end = start;
  while (end < text.size() && !core::is_space(text[end])) ++end;
  if (start == end) return "Medium";
  const std::string first = core::encode_utf8(text.substr(start, 1));
  const std::string rest = core::encode_utf8(text.substr(start + 1, end - start - 1));
  return core::to_upper(first) + core::to_lower(rest);
}

// "0", "0.0", "-0" and the like: a zero written as text.
bool is_zero_text(std::string_view text) {
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  bool zero_digit = false;
  bool point = false;
  for (char c : text) {
    if (c == '0') {
      zero_digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return zero_digit;
}

// The stored time saving, kept as text or number, or "—" when empty or zero.
Json saving_value(const store::Value& v) {
  if (auto* i = std::get_if<std::int64_t>(&v)) return *i == 0 ? Json(kDash) : Json(*i);
  if (auto* d = std::get_if<double>(&v)) return *d == 0.0 ? Json(kDash) : Json(*d);
  if (auto* s = std::get_if<std::string>(&v)) {
    return s->empty() || is_zero_text(*s) ? Json(kDash) : Json(*s);
  }
  return Json(kDash);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

std::string recommendation_title(const std::string& text) {
  const size_t stop = text.find('.');
  return core::take_code_points(stop == std::string::npos ? text : text.substr(0, stop), 70);
}

}  // namespace

ClientContext load_client_context(const config::Settings& s) {
  ClientContext c;
  c.name = s.client_name().empty() ? "Unknown Client" : s.client_name();
  c.industry = or_dash(s.industry());
  c.role = or_dash(s.staff_role());
  c.tools = or_dash(s.tools_used());
  c.tasks = or_dash(s.main_tasks());
  c.company = or_dash(s.company_size());
  c.audit_week = s.audit_mode() == "initial" ? 1 : 2;
  return c;
}

ClientContext load_client_context() { return load_client_context(config::settings()); }

EventsPass read_events(store::Connection& conn) {
  const config::NoiseSet& noise = config::dashboard_noise_apps();
  EventsPass pass;
  std::vector<store::FocusEvent> focus;
  // Distinct names compare byte for byte, and noise is tested as SQL's LOWER() would, which
  // folds ASCII letters only.
  std::unordered_set<std::string, NameHash, std::equal_to<>> apps;
  std::string previous_app;
  bool have_previous = false;
  std::optional<std::string> first;
  std::optional<std::string> last;

  // Short chunks, as every read of `events` here, so the logger keeps writing meanwhile.
  store::ChunkedScan scan;
  scan.table = "events";
  scan.columns = "event_type, app_name, timestamp";
  store::scan_in_chunks(conn, scan, [&](const store::Statement& s) {
    ++pass.total_events;
    const std::string_view timestamp = s.column_view(3);
    if (!s.is_null(3)) {
      if (!first || timestamp < *first) first = std::string(timestamp);
      if (!last || timestamp > *last) last = std::string(timestamp);
    }
    const bool has_app = !s.is_null(2);
    const std::string_view app = s.column_view(2);
    if (has_app && !(have_previous && app == previous_app)) {
      if (!apps.contains(app)) {
        apps.emplace(app);
        if (!noise.contains(ascii_lower(app))) ++pass.unique_apps;
      }
      previous_app.assign(app);
      have_previous = true;
    }
    if (s.column_view(1) == "app_focus") {
      focus.push_back({std::string(app), std::string(timestamp)});
    }
  });
  pass.span = {std::move(first), std::move(last)};
  pass.dwell = store::focus_dwell(std::move(focus), {noise, &config::dashboard_app_names(),
                                                     store::ZoneRule::kMatchingOffsetsOnly});
  return pass;
}

Stats load_stats(store::Connection& conn) { return load_stats(conn, read_events(conn)); }

Stats load_stats(store::Connection& conn, const EventsPass& events) {
  Stats st;
  st.total_events = events.total_events;
  st.unique_apps = events.unique_apps;
  st.pattern_count = count(conn, "SELECT COUNT(*) FROM patterns");
  st.rec_count = count(conn, "SELECT COUNT(*) FROM recommendations");

  const store::DateSpan& span = events.span;
  if (span.first) st.first_date = date_part(*span.first);
  if (span.last) st.last_date = date_part(*span.last);
  if (st.first_date && st.last_date) {
    auto first = parse_date(*st.first_date);
    auto last = parse_date(*st.last_date);
    if (!first) throw std::runtime_error("first event date is not a date: " + *st.first_date);
    if (!last) throw std::runtime_error("last event date is not a date: " + *st.last_date);
    st.days = store::days_inclusive(*first, *last);
  }

  if (store::table_exists(conn, "discovery_notes")) {
    try {
      st.answered_notes = count(conn,
                                "SELECT COUNT(*) FROM discovery_notes "
                                "WHERE answer IS NOT NULL AND answer != ''");
    } catch (const store::DbError&) {
      st.answered_notes = 0;
    }
  }
  return st;
}

std::vector<AppUsage> load_app_usage(store::Connection& conn, int app_count) {
  return app_usage(
      store::focus_dwell(conn, {config::dashboard_noise_apps(), &config::dashboard_app_names(),
                                store::ZoneRule::kMatchingOffsetsOnly}),
      app_count);
}

std::vector<AppUsage> app_usage(const store::FocusDwell& dwell, int app_count) {
  std::vector<AppUsage> totals;
  for (const auto& app : dwell.apps) totals.push_back({app.name, app.minutes});

  std::stable_sort(totals.begin(), totals.end(),
                   [](const AppUsage& a, const AppUsage& b) { return a.mins > b.mins; });
  if (app_count >= 0 && totals.size() > static_cast<size_t>(app_count)) {
    totals.resize(static_cast<size_t>(app_count));
  }
  for (auto& t : totals) t.mins = core::round_half_even(t.mins, 1);
  return totals;
}

std::vector<Fact> pattern_facts(std::string_view detail, double confidence) {
  std::vector<Fact> facts;
  if (!detail.empty()) {
    auto parsed = core::parse_json(detail);
    if (parsed && parsed->is_object()) {
      enum class Form { kPlain, kRounded, kMinutes };
      struct Key {
        const char* key;
        Form form;
        const char* label;
      };
      static constexpr Key kKeys[] = {
          {"app_count", Form::kPlain, "apps involved"},
          {"avg_switches_per_day", Form::kRounded, "switches/day"},
          {"occurrences", Form::kPlain, "occurrences"},
          {"avg_duration_minutes", Form::kMinutes, "avg duration"},
          {"days_observed", Form::kPlain, "days observed"},
          {"sessions_per_day", Form::kRounded, "sessions/day"},
      };
      for (const Key& k : kKeys) {
        auto it = parsed->find(k.key);
        if (it == parsed->end()) continue;
        if (k.form == Form::kPlain) {
          facts.push_back({value_text(*it), k.label});
          continue;
        }
        auto text = rounded_text(*it);
        if (!text) break;  // the facts so far stay; the rest of the detail is skipped
        facts.push_back({k.form == Form::kMinutes ? *text + "m" : *text, k.label});
      }
    }
  }
  facts.push_back({std::to_string(core::round_to_int(confidence * 100.0)) + "%", "confidence"});
  return facts;
}

std::vector<PatternEntry> load_patterns(store::Connection& conn, double min_confidence, int limit) {
  auto stmt = conn.prepare(
      "SELECT pattern_type, description, confidence, detail FROM patterns "
      "WHERE confidence >= ? ORDER BY confidence DESC, rowid LIMIT ?");
  stmt.bind(1, min_confidence);
  stmt.bind(2, static_cast<std::int64_t>(limit));
  std::vector<PatternEntry> out;
  while (stmt.step()) {
    const PatternStyle style = get_pattern_style(stmt.column_text(0));
    PatternEntry e{style.cls, style.bc, style.badge, stmt.column_text(1), {}};
    e.meta = pattern_facts(stmt.column_text(3), stmt.column_double(2));
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<Recommendation> load_recommendations(store::Connection& conn, int limit) {
  auto stmt = conn.prepare(
      "SELECT pattern_type, tool_suggestion, time_saving_per_day, complexity, recommendation "
      "FROM recommendations ORDER BY priority_score DESC, generated_at DESC LIMIT ?");
  stmt.bind(1, static_cast<std::int64_t>(limit));
  std::vector<Recommendation> out;
  while (stmt.step()) {
    const std::string text = store::value_text(stmt.column_value(4));
    Recommendation r;
    r.title = recommendation_title(text);
    r.ptype = pattern_type_label(store::value_text(stmt.column_value(0)));
    r.cx = complexity_level(store::value_text(stmt.column_value(3)));
    r.tool = or_dash(store::value_text(stmt.column_value(1)));
    r.saving = saving_value(stmt.column_value(2));
    r.desc = or_dash(text);
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<DiscoveryEntry> load_discovery_notes(store::Connection& conn) {
  std::vector<DiscoveryEntry> out;
  try {
    if (!store::table_exists(conn, "discovery_notes")) return out;
    auto stmt = conn.prepare(
        "SELECT question, answer FROM discovery_notes WHERE answer IS NOT NULL AND answer != ''");
    while (stmt.step()) {
      out.push_back(
          {store::value_text(stmt.column_value(0)), store::value_text(stmt.column_value(1))});
    }
  } catch (const store::DbError&) {
    out.clear();
  }
  return out;
}

}  // namespace korvel::dashboard
