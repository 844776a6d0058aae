#include "services/cloud/portal/list_views.h"

#include <cmath>
#include <functional>
#include <map>

#include "dashboard/pattern_style.h"
#include "services/cloud/portal/html.h"
#include "services/cloud/portal/labels.h"
#include "services/cloud/portal/text.h"

namespace korvel::cloud::portal {

namespace {

using Row = core::Json;

std::string text_of(const Row& row, const char* key) {
  if (!row.is_object()) return "";
  auto it = row.find(key);
  return it == row.end() ? "" : plain_text(*it);
}

std::optional<double> number_of(const Row& row, const char* key) {
  if (!row.is_object()) return std::nullopt;
  auto it = row.find(key);
  if (it == row.end()) return std::nullopt;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) {
    try {
      std::size_t used = 0;
      const double v = std::stod(it->get<std::string>(), &used);
      if (used == it->get<std::string>().size()) return v;
    } catch (const std::exception&) {
    }
  }
  return std::nullopt;
}

std::string machine_cell(const Row& row) {
  const std::string id = text_of(row, "machine_id");
  return id.empty() ? "<span class=\"muted\">–</span>" : esc(id);
}

std::string badge(const std::string& type) {
  if (type.empty()) return "<span class=\"muted\">(no type)</span>";
  return "<span class=\"badge " + esc(dashboard::get_pattern_style(type).bc) + "\">" +
         esc(pattern_label(type)) + "</span>";
}

std::string items_list(const Row& value) {
  std::string out;
  if (value.is_array()) {
    for (const auto& item : value) {
      const std::string text = plain_text(item);
      if (!text.empty()) out += "<li>" + esc(text) + "</li>";
    }
  } else if (!plain_text(value).empty()) {
    out = "<li>" + esc(plain_text(value)) + "</li>";
  }
  return out.empty() ? "" : "<ul>" + out + "</ul>";
}

// The table of `rows` under `heads`, each row's cells from `cells`.
std::string table(const std::string& cls, const std::vector<std::string>& heads,
                  const RowPage& rows, const std::function<std::string(const Row&)>& cells) {
  std::string out = "<table class=\"" + cls + "\"><tr>";
  for (const auto& h : heads) out += "<th>" + h + "</th>";
  out += "</tr>\n";
  for (const auto& row : rows.rows) out += "<tr>" + cells(row) + "</tr>\n";
  return out + "</table>\n";
}

std::vector<std::string> heads(std::vector<std::string> shown, bool machine) {
  if (machine) shown.insert(shown.begin() + 1, "Machine");
  return shown;
}

std::string td(const std::string& html) { return "<td>" + html + "</td>"; }

std::string sync_log(const core::Clock& clock, const RowPage& rows, bool machine) {
  return table("sync-log", heads({"Sent", "Result", "Datasets", "Duration", "Error"}, machine),
               rows, [&](const Row& row) {
                 std::string out = td(esc(stored_time_text(clock, text_of(row, "synced_at"))));
                 if (machine) out += td(machine_cell(row));
                 const auto ok = row.is_object() ? row.find("success") : row.end();
                 if (ok == row.end() || !ok->is_boolean()) {
                   out += td("<span class=\"muted\">not reported</span>");
                 } else {
                   out += ok->get<bool>() ? td("<span class=\"ok\">completed</span>")
                                          : td("<span class=\"bad\">errors</span>");
                 }
                 std::string sets;
                 const auto tables = row.is_object() ? row.find("tables") : row.end();
                 if (tables != row.end() && tables->is_array()) {
                   sets = std::to_string(tables->size()) + " sent";
                 }
                 std::string failed;
                 const auto counts = row.is_object() ? row.find("row_counts") : row.end();
                 if (counts != row.end() && counts->is_object()) {
                   for (const auto& [name, result] : counts->items()) {
                     if (result.is_string() && result.get<std::string>() == "ok") continue;
                     failed += (failed.empty() ? "" : ", ") + dataset_label(name);
                   }
                 }
                 if (!failed.empty()) {
                   sets += (sets.empty() ? "" : "; ") +
                           std::string("<span class=\"bad\">failed: ") + esc(failed) + "</span>";
                 }
                 out += td(sets);
                 const auto ms = number_of(row, "duration_ms");
                 out += td(ms ? number_text(std::round(*ms / 100.0) / 10.0) + " s" : "");
                 return out + td(esc(text_of(row, "error")));
               });
}

std::string fact(const char* label, const std::string& value) {
  if (value.empty()) return "";
  return "<div><dt>" + std::string(label) + "</dt><dd>" + value + "</dd></div>";
}

std::string recommendation(const Row& row, bool machine, bool open) {
  std::string title = text_of(row, "title");
  if (title.empty()) title = "Recommendation";
  std::string out =
      "<article class=\"card rec\"><h3>" + esc(title) + "</h3>\n<p class=\"rec-tags\">";
  const std::string type = text_of(row, "pattern_type");
  if (!type.empty()) out += badge(type);
  if (machine) out += " <span class=\"muted\">on " + machine_cell(row) + "</span>";
  out += "</p>\n";
  if (const auto text = text_of(row, "recommendation"); !text.empty()) {
    out += "<p>" + esc(text) + "</p>\n";
  }
  std::string saving = text_of(row, "time_saving_per_day");
  if (saving == "0") saving.clear();
  if (!saving.empty()) saving = esc(saving) + " a day";
  const auto priority = number_of(row, "priority_score");
  const std::string facts = fact("Time saved", saving) +
                            fact("Suggested tool", esc(text_of(row, "tool_suggestion"))) +
                            fact("Complexity", esc(text_of(row, "complexity"))) +
                            fact("Priority", priority ? number_text(*priority) : "");
  if (!facts.empty()) out += "<dl class=\"rec-facts\">" + facts + "</dl>\n";
  std::string evidence;
  if (const auto seen = text_of(row, "pattern_description"); !seen.empty()) {
    evidence += "<p><strong>What was seen:</strong> " + esc(seen) + "</p>";
  }
  const std::pair<const char*, const char*> lists[] = {
      {"likely_processes", "Likely processes"},
      {"confirmation_questions", "Questions to confirm"},
      {"automation_scenarios", "How it could be automated"}};
  for (const auto& [key, label] : lists) {
    auto it = row.is_object() ? row.find(key) : row.end();
    const std::string items = it == row.end() ? "" : items_list(*it);
    if (!items.empty()) evidence += "<p><strong>" + std::string(label) + "</strong></p>" + items;
  }
  if (!evidence.empty()) {
    out += std::string("<details class=\"evidence\"") + (open ? " open" : "") +
           "><summary>Evidence</summary>" + evidence + "</details>\n";
  }
  return out + "</article>\n";
}

std::string recommendations(const RowPage& rows, bool machine, bool open) {
  std::string out = "<div class=\"rec-list\">\n";
  for (const auto& row : rows.rows) out += recommendation(row, machine, open);
  return out + "</div>\n";
}

std::string notes(const core::Clock& clock, const RowPage& rows, bool machine) {
  std::string out = "<div class=\"qa-list\">\n";
  for (const auto& row : rows.rows) {
    out += "<div class=\"card qa\"><p class=\"q\">" + esc(text_of(row, "question")) + "</p><p>" +
           esc(text_of(row, "answer")) + "</p>";
    std::string when = text_of(row, "client_updated_at");
    if (when.empty()) when = text_of(row, "synced_at");
    std::string meta = when.empty() ? "" : "Answered " + esc(stored_time_text(clock, when));
    if (machine) meta += (meta.empty() ? "On " : " on ") + machine_cell(row);
    if (!meta.empty()) out += "<p class=\"muted\">" + meta + "</p>";
    out += "</div>\n";
  }
  return out + "</div>\n";
}

std::string patterns(const core::Clock& clock, const RowPage& rows, bool machine) {
  return table("pattern-rows",
               heads({"Pattern", "What was seen", "Confidence", "Detected"}, machine), rows,
               [&](const Row& row) {
                 std::string out = td(badge(text_of(row, "pattern_type")));
                 if (machine) out += td(machine_cell(row));
                 const auto confidence = number_of(row, "confidence");
                 return out + td(esc(text_of(row, "description"))) +
                        td(confidence ? confidence_text(*confidence) : "") +
                        td(esc(stored_time_text(clock, text_of(row, "detected_at"))));
               });
}

std::string app_usage(const RowPage& rows, bool machine) {
  return table("usage", heads({"Application", "Time in front"}, machine), rows,
               [&](const Row& row) {
                 std::string out = td(esc(app_label(text_of(row, "app_name"))));
                 if (machine) out += td(machine_cell(row));
                 const auto minutes = number_of(row, "minutes");
                 return out + td(minutes ? minutes_text(*minutes) : "");
               });
}

std::string aggregates(const RowPage& rows, bool machine) {
  return table("aggregates",
               heads({"Date", "Focus time", "Top application", "Application switches", "Copies",
                      "Typing bursts", "Busiest hour"},
                     machine),
               rows, [&](const Row& row) {
                 std::string out = td(esc(text_of(row, "date")));
                 if (machine) out += td(machine_cell(row));
                 double focus = 0;
                 std::string top;
                 double top_minutes = -1;
                 const auto apps = row.is_object() ? row.find("app_minutes") : row.end();
                 if (apps != row.end() && apps->is_object()) {
                   for (const auto& [app, minutes] : apps->items()) {
                     if (!minutes.is_number()) continue;
                     focus += minutes.get<double>();
                     if (minutes.get<double>() > top_minutes) {
                       top_minutes = minutes.get<double>();
                       top = app;
                     }
                   }
                 }
                 const auto count = [&](const char* key) {
                   const auto n = number_of(row, key);
                   return td(n ? number_text(*n) : "");
                 };
                 const auto peak = number_of(row, "peak_hour");
                 return out + td(minutes_text(focus)) +
                        td(top.empty() ? ""
                                       : esc(app_label(top)) + " <span class=\"muted\">" +
                                             minutes_text(top_minutes) + "</span>") +
                        count("total_switches") + count("clipboard_events") +
                        count("keyboard_bursts") +
                        td(peak ? std::to_string(std::lround(*peak)) + ":00" : "");
               });
}

}  // namespace

std::string list_html(const core::Clock& clock, const std::string& list, const RowPage& rows,
                      bool several_machines, bool open) {
  if (rows.rows.empty()) return "<p class=\"muted\">None received.</p>\n";
  if (list == "sync_log") return sync_log(clock, rows, several_machines);
  if (list == "recommendations") return recommendations(rows, several_machines, open);
  if (list == "discovery_notes") return notes(clock, rows, several_machines);
  if (list == "patterns") return patterns(clock, rows, several_machines);
  if (list == "app_usage") return app_usage(rows, several_machines);
  return aggregates(rows, several_machines);
}

}  // namespace korvel::cloud::portal
