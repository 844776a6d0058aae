#include "recommend/engine.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>
#include <stdexcept>

#include "core/rounding.h"
#include "core/utf8.h"
#include "sync/title.h"

namespace korvel::recommend {
namespace {

using core::Json;

std::string r1(double v) { return core::format_real(core::round_half_even(v, 1)); }

std::optional<double> num(const Json& d, const char* key) {
  if (!d.is_object() || !d.contains(key)) return std::nullopt;
  const Json& v = d.at(key);
  if (!v.is_number() || v.is_boolean()) return std::nullopt;
  return v.get<double>();
}

std::optional<std::string> str(const Json& d, const char* key) {
  if (!d.is_object() || !d.contains(key) || !d.at(key).is_string()) return std::nullopt;
  std::string s = d.at(key).get<std::string>();
  if (s.empty()) return std::nullopt;
  return s;
}

// One usable pattern row, reduced to what its group needs.
struct Member {
  std::string key;
  std::string type;
  std::vector<std::string> apps;
  std::string object;  // document, presentation, workbook, T-code, accounting app
  std::string part;    // sheet, slide or hour label inside the object
  std::string from, to;
  double per_day = 0.0;
  PatternFact fact;
};

std::optional<Member> member_of(const PatternFact& p, const EngineInputs& in) {
  const Json& d = p.detail;
  Member m;
  m.type = p.type;
  m.fact = p;
  auto pair_of = [&](const std::string& a, const std::string& b) {
    m.apps = {std::min(a, b), std::max(a, b)};
    m.key = "pair|" + m.apps[0] + "|" + m.apps[1];
  };
  if (p.type == "copy_paste_flow") {
    auto from = str(d, "from_app"), to = str(d, "to_app");
    auto per = num(d, "avg_times_per_day");
    if (!from || !to || !per || *from == *to) return std::nullopt;
    pair_of(*from, *to);
    m.from = *from;
    m.to = *to;
    m.per_day = *per;
  } else if (p.type == "context_switching") {
    auto a = str(d, "app_a"), b = str(d, "app_b");
    auto per = num(d, "avg_switches_per_day");
    if (!a || !b || !per || *a == *b) return std::nullopt;
    pair_of(*a, *b);
    m.per_day = *per;
  } else if (p.type == "daily_sequence") {
    if (!d.is_object() || !d.contains("sequence") || !d.at("sequence").is_array() ||
        d.at("sequence").size() != 3)
      return std::nullopt;
    auto days = num(d, "days_observed");
    if (!days || *days <= 0) return std::nullopt;
    m.key = "sequence";
    for (const Json& a : d.at("sequence")) {
      if (!a.is_string() || a.get<std::string>().empty()) return std::nullopt;
      m.key += "|" + a.get<std::string>();
      if (std::find(m.apps.begin(), m.apps.end(), a.get<std::string>()) == m.apps.end())
        m.apps.push_back(a.get<std::string>());
    }
    m.object = d.at("sequence")[0].get<std::string>() + " → " +
               d.at("sequence")[1].get<std::string>() + " → " +
               d.at("sequence")[2].get<std::string>();
    // Runs per working day: the days it ran out of the days recorded.
    m.per_day = in.audit_days > 0 ? std::min(1.0, *days / in.audit_days) : 1.0;
    m.part = std::to_string(static_cast<long long>(*days));
  } else if (p.type == "time_of_day_habit") {
    auto app = str(d, "app_name"), label = str(d, "hour_label");
    auto mins = num(d, "avg_total_min");
    if (!app || !label || !mins) return std::nullopt;
    m.key = "habit|" + *app;
    m.apps = {*app};
    m.object = *app;
    m.part = *label;
    m.per_day = *mins;
  } else if (p.type == "short_frequent_task") {
    auto app = str(d, "app_name");
    auto per = num(d, "avg_short_sessions_per_day");
    if (!app || !per) return std::nullopt;
    m.key = "short|" + *app;
    m.apps = {*app};
    m.object = *app;
    m.per_day = *per;
  } else if (p.type == "meeting_overload") {
    auto per = num(d, "avg_meetings_per_day");
    if (!per) return std::nullopt;
    m.key = "meetings";
    if (num(d, "teams_meetings").value_or(0) > 0) m.apps.push_back("Microsoft Teams");
    if (num(d, "zoom_meetings").value_or(0) > 0) m.apps.push_back("Zoom");
    m.per_day = *per;
  } else if (p.type == "word_doc_revisit") {
    auto doc = str(d, "document_name");
    auto per = num(d, "opens_per_day");
    if (!doc || !per) return std::nullopt;
    m.key = "word|" + *doc;
    m.apps = {"Microsoft Word"};
    m.object = *doc;
    m.per_day = *per;
  } else if (p.type == "powerpoint_slide_rework") {
    auto deck = str(d, "presentation");
    auto slide = num(d, "slide_number"), visits = num(d, "visit_count");
    if (!deck || !slide || !visits) return std::nullopt;
    const auto it = in.slide_days.find({*deck, static_cast<std::int64_t>(*slide)});
    const int days = it == in.slide_days.end() ? 1 : std::max(1, it->second);
    m.key = "slides|" + *deck;
    m.apps = {"Microsoft PowerPoint"};
    m.object = *deck;
    m.part = "slide " + std::to_string(static_cast<long long>(*slide));
    m.per_day = *visits / days;
  } else if (p.type == "sap_tcode_loop") {
    auto tcode = str(d, "tcode");
    auto per = num(d, "avg_runs_per_day");
    if (!tcode || !per) return std::nullopt;
    m.key = "sap|" + *tcode;
    m.apps = {"SAP"};
    m.object = *tcode;
    m.per_day = *per;
  } else if (p.type == "accounting_module_thrash") {
    auto app = str(d, "app");
    auto per = num(d, "avg_switches_per_day");
    if (!app || !per) return std::nullopt;
    m.key = "accounting|" + *app;
    m.apps = {*app};
    m.object = *app;
    m.per_day = *per;
  } else if (p.type == "excel_sheet_rework") {
    auto book = str(d, "workbook_name"), sheet = str(d, "sheet_name");
    auto visits = num(d, "visit_count");
    if (!book || !sheet || !visits) return std::nullopt;
    const auto it = in.sheet_days.find({*book, *sheet});
    const int days = it == in.sheet_days.end() ? 1 : std::max(1, it->second);
    m.key = "sheets|" + *book;
    m.apps = {"Microsoft Excel"};
    m.object = *book;
    m.part = *sheet;
    m.per_day = *visits / days;
  } else {
    return std::nullopt;
  }
  if (m.per_day < 0) return std::nullopt;
  return m;
}

// What a group of members has in common, for the texts.
struct Group {
  std::string a, b;    // the applications of a pair, smaller first
  std::string object;  // the primary members' object, as stored
  std::string shown;   // the object as it may stand in a title
  std::vector<const Member*> primary;
  std::vector<const Member*> support;
  double per_day = 0.0;
  double support_per_day = 0.0;
};

struct TypeRule {
  std::string_view type;
  std::string unit;
  std::optional<double> minutes_each;
  double share;
  std::function<std::string(const Group&)> description;
  std::function<std::string(const Group&)> title;
  std::function<std::string(const Group&)> prose;
  std::function<std::vector<std::string>(const Group&)> processes;
  std::function<std::vector<Question>(const Group&)> questions;
  std::function<std::vector<std::string>(const Group&)> scenarios;
};

std::string parts_list(const Group& g, const std::string& unit) {
  std::string out;
  for (const Member* m : g.primary) {
    if (!out.empty()) out += ", ";
    out += m->part + " " + r1(m->per_day);
  }
  return out + " " + unit;
}

Question q(std::string text, QuestionRole role) { return {std::move(text), role}; }

const std::vector<TypeRule>& rules() {
  using R = QuestionRole;
  static const std::vector<TypeRule> kRules = {
      {"copy_paste_flow", "transfers/day", 1.0, 0.8,
       [](const Group& g) { return "Data copied by hand between " + g.a + " and " + g.b; },
       [](const Group& g) { return "Stop re-keying data between " + g.a + " and " + g.b; },
       [](const Group& g) {
         std::string flows;
         for (const Member* m : g.primary) {
           if (!flows.empty()) flows += " and ";
           flows +=
               "from " + m->from + " to " + m->to + " about " + r1(m->per_day) + " times a day";
         }
         std::string s = "Data is carried through the clipboard " + flows + ".";
         if (!g.support.empty())
           s += " The two applications are also switched between about " + r1(g.support_per_day) +
                " times a day, most likely for the same work.";
         return s +
                " An integration, an import or a scheduled export can move the data without "
                "re-keying it.";
       },
       [](const Group& g) {
         return std::vector<std::string>{"Re-keying records from " + g.a + " into " + g.b,
                                         "Updating " + g.b + " with figures kept in " + g.a};
       },
       [](const Group& g) {
         return std::vector<Question>{
             q("How many times a day is data moved by hand between " + g.a + " and " + g.b + "?",
               R::kTimesPerDay),
             q("How many minutes does one transfer take?", R::kMinutesEach),
             q("Is this transfer repetitive, done the same way each time?", R::kRepetitive)};
       },
       [](const Group& g) {
         return std::vector<std::string>{
             "Scheduled export from " + g.a + " imported into " + g.b,
             "A flow that carries each new record across as it appears"};
       }},
      {"context_switching", "switches/day", 0.25, 0.5,
       [](const Group& g) { return "Frequent switching between " + g.a + " and " + g.b; },
       [](const Group& g) { return "Cut the back-and-forth between " + g.a + " and " + g.b; },
       [](const Group& g) {
         return "The work moves between " + g.a + " and " + g.b + " about " + r1(g.per_day) +
                " times a day, and every switch costs time to pick the thread up again. Bringing "
                "the "
                "information of one into the other, or linking the two, removes most switches.";
       },
       [](const Group& g) {
         return std::vector<std::string>{"Looking up in " + g.a + " what is needed in " + g.b,
                                         "Checking figures between " + g.a + " and " + g.b};
       },
       [](const Group& g) {
         return std::vector<Question>{
             q("How many times a day do you switch between " + g.a + " and " + g.b + "?",
               R::kTimesPerDay),
             q("How many minutes does it take to pick up the work again after a switch?",
               R::kMinutesEach),
             q("Is this switching part of a repetitive task?", R::kRepetitive)};
       },
       [](const Group& g) {
         return std::vector<std::string>{
             "A combined view showing what is looked up in " + g.a,
             "A link or lookup that brings the data of " + g.a + " into " + g.b};
       }},
      {"daily_sequence", "runs/day", 5.0, 0.6,
       [](const Group& g) { return "Daily routine " + g.shown; },
       [](const Group& g) { return "Script the routine " + g.shown; },
       [](const Group& g) {
         return "The same three steps, " + g.object + ", ran on " + g.primary[0]->part +
                " day(s), about " + r1(g.per_day) +
                " times per working day. A scheduled workflow can run the routine before the day "
                "starts.";
       },
       [](const Group& g) {
         return std::vector<std::string>{"Morning start-up routine across " + g.object,
                                         "Collecting the day's inputs from several applications"};
       },
       [](const Group& g) {
         return std::vector<Question>{
             q("How many times a day do you run the routine " + g.object + "?", R::kTimesPerDay),
             q("How many minutes does the routine take?", R::kMinutesEach),
             q("Is this routine repetitive, done the same way each time?", R::kRepetitive)};
       },
       [](const Group& g) {
         return std::vector<std::string>{
             "A scheduled workflow that prepares the routine's output",
             "One start-up script that opens and fills what the routine needs"};
       }},
      {"time_of_day_habit", "min/day at these hours", std::nullopt, 0.3,
       [](const Group& g) { return g.shown + " used at the same hours every day"; },
       [](const Group& g) { return "Schedule the regular " + g.shown + " work"; },
       [](const Group& g) {
         return g.object + " is used at the same hours on several days (" +
                parts_list(g, "min/day") +
                "). Work tied to a fixed hour is often a report or a check that can run on a "
                "schedule.";
       },
       [](const Group& g) {
         return std::vector<std::string>{"A daily report or check done in " + g.object,
                                         "Routine updates at a fixed time of day"};
       },
       [](const Group& g) {
         return std::vector<Question>{
             q("About how many minutes a day do you spend on this " + g.object + " work?",
               R::kMinutesPerDay),
             q("Is this work repetitive, done the same way each time?", R::kRepetitive),
             q("What makes this work happen at this hour?", R::kOpen)};
       },
       [](const Group& g) {
         return std::vector<std::string>{"A scheduled job that produces the result before the hour",
                                         "An automated report delivered at the usual time"};
       }},
      {"short_frequent_task", "short tasks/day", 1.0, 0.6,
       [](const Group& g) { return "Short repeated tasks in " + g.shown; },
       [](const Group& g) { return "Automate the short repeated tasks in " + g.shown; },
       [](const Group& g) {
         return g.object + " is opened for less than two minutes about " + r1(g.per_day) +
                " times a day. Short visits that repeat usually follow the same few steps, which a "
                "macro, a rule or a template can take over.";
       },
       [](const Group& g) {
         return std::vector<std::string>{"Quick look-ups or status checks in " + g.object,
                                         "Small repeated entries in " + g.object};
       },
       [](const Group& g) {
         return std::vector<Question>{
             q("How many times a day do you do these short tasks in " + g.object + "?",
               R::kTimesPerDay),
             q("How many minutes does one take?", R::kMinutesEach),
             q("Are these short tasks repetitive, done the same way each time?", R::kRepetitive)};
       },
       [](const Group& g) {
         return std::vector<std::string>{"A rule, template or macro for the repeated step",
                                         "A notification that replaces the repeated status check"};
       }},
      {"meeting_overload", "meetings/day", 5.0, 0.3,
       [](const Group&) { return std::string("Heavy meeting load"); },
       [](const Group&) { return std::string("Cut meeting load with focus blocks and templates"); },
       [](const Group& g) {
         return "About " + r1(g.per_day) +
                " meetings a day leave little time for focused work. Focus-time blocks, updates "
                "shared in writing and a prepared agenda template shorten preparation and "
                "follow-up.";
       },
       [](const Group&) {
         return std::vector<std::string>{"Status meetings that could be written updates",
                                         "Meeting preparation and minutes"};
       },
       [](const Group&) {
         return std::vector<Question>{
             q("How many meetings a day do you attend?", R::kTimesPerDay),
             q("How many minutes of preparation and follow-up does one meeting need?",
               R::kMinutesEach),
             q("Is the preparation repetitive, done the same way each time?", R::kRepetitive)};
       },
       [](const Group&) {
         return std::vector<std::string>{"Agenda and minutes templates filled automatically",
                                         "Protected focus-time blocks in the calendar"};
       }},
      {"word_doc_revisit", "opens/day", 4.0, 0.5,
       [](const Group& g) { return "Document " + g.shown + " reopened day after day"; },
       [](const Group& g) { return "Generate the document " + g.shown + " from a template"; },
       [](const Group& g) {
         return "The document " + g.object + " is opened about " + r1(g.per_day) +
                " times a day on several days, which points to a recurring report or letter. "
                "Generating it from a template and its data source saves the manual edits.";
       },
       [](const Group& g) {
         return std::vector<std::string>{"A recurring report or letter built in " + g.object,
                                         "Filling the same sections with new figures"};
       },
       [](const Group& g) {
         return std::vector<Question>{
             q("How many times a day do you open " + g.object + "?", R::kTimesPerDay),
             q("How many minutes do you spend in it each time?", R::kMinutesEach),
             q("Is the editing repetitive, the same sections filled in each time?",
               R::kRepetitive)};
       },
       [](const Group&) {
         return std::vector<std::string>{"The document generated from a template and a data source",
                                         "A mail merge that produces each version"};
       }},
      {"powerpoint_slide_rework", "slide visits/day", 2.0, 0.5,
       [](const Group& g) { return "Slides of " + g.shown + " reworked again and again"; },
       [](const Group& g) { return "Bind the slides of " + g.shown + " to their data"; },
       [](const Group& g) {
         return "In " + g.object + " the same slides are revisited again and again (" +
                parts_list(g, "visits/day") +
                "). Slides bound to their data source update themselves instead.";
       },
       [](const Group& g) {
         return std::vector<std::string>{"Refreshing figures and charts in " + g.object,
                                         "Rebuilding a recurring deck"};
       },
       [](const Group& g) {
         return std::vector<Question>{
             q("How many times a day do you update the slides of " + g.object + "?",
               R::kTimesPerDay),
             q("How many minutes does one update take?", R::kMinutesEach),
             q("Is the update repetitive, the same figures refreshed each time?", R::kRepetitive)};
       },
       [](const Group&) {
         return std::vector<std::string>{"Charts and tables linked to the Excel source",
                                         "The deck generated from a template"};
       }},
      {"sap_tcode_loop", "runs/day", 2.0, 0.7,
       [](const Group& g) { return "SAP transaction " + g.shown + " run in loops"; },
       [](const Group& g) { return "Automate the SAP transaction " + g.shown; },
       [](const Group& g) {
         return "The transaction " + g.object + " is run about " + r1(g.per_day) +
                " times a day, a data-entry loop that batch input or a recorded script can carry "
                "out.";
       },
       [](const Group& g) {
         return std::vector<std::string>{"Repeated data entry in " + g.object,
                                         "Working through a list of documents in " + g.object};
       },
       [](const Group& g) {
         return std::vector<Question>{
             q("How many times a day do you run " + g.object + "?", R::kTimesPerDay),
             q("How many minutes does one run take?", R::kMinutesEach),
             q("Is each run repetitive, entering the same kind of data?", R::kRepetitive)};
       },
       [](const Group& g) {
         return std::vector<std::string>{
             "Batch input of " + g.object + " from a prepared list",
             "A recorded script that runs " + g.object + " for each line"};
       }},
      {"accounting_module_thrash", "module switches/day", 0.25, 0.5,
       [](const Group& g) { return "Module hopping in " + g.shown; },
       [](const Group& g) { return "Bring the figures of " + g.shown + " into one view"; },
       [](const Group& g) {
         return "Work in " + g.object + " hops between modules about " + r1(g.per_day) +
                " times a day. A consolidated view on the accounting data removes most of the "
                "hopping.";
       },
       [](const Group& g) {
         return std::vector<std::string>{"Reconciling figures across modules of " + g.object,
                                         "Month-end checks in " + g.object};
       },
       [](const Group& g) {
         return std::vector<Question>{
             q("How many times a day do you switch modules in " + g.object + "?", R::kTimesPerDay),
             q("How many minutes does it take to pick up the work again after a switch?",
               R::kMinutesEach),
             q("Is the module hopping part of a repetitive task?", R::kRepetitive)};
       },
       [](const Group& g) {
         return std::vector<std::string>{"A reporting dashboard on the " + g.object + " data",
                                         "Scheduled exports of the figures that are looked up"};
       }},
      {"excel_sheet_rework", "sheet visits/day", 2.0, 0.5,
       [](const Group& g) { return "Sheets of " + g.shown + " reworked again and again"; },
       [](const Group& g) { return "Build the sheets of " + g.shown + " automatically"; },
       [](const Group& g) {
         return "In " + g.object + " the same sheets are revisited again and again (" +
                parts_list(g, "visits/day") +
                "). A query or macro that rebuilds them from their sources takes the manual "
                "shaping over.";
       },
       [](const Group& g) {
         return std::vector<std::string>{"Manual data shaping in " + g.object,
                                         "Copying source data into the sheets by hand"};
       },
       [](const Group& g) {
         return std::vector<Question>{
             q("How many times a day do you rework the sheets of " + g.object + "?",
               R::kTimesPerDay),
             q("How many minutes does one rework take?", R::kMinutesEach),
             q("Is the rework repetitive, the same steps each time?", R::kRepetitive)};
       },
       [](const Group&) {
         return std::vector<std::string>{"Power Query loading the sources into the sheets",
                                         "A macro that rebuilds the sheets on demand"};
       }},
  };
  return kRules;
}

const TypeRule& rule_for(std::string_view type) {
  for (const TypeRule& r : rules())
    if (r.type == type) return r;
  throw std::logic_error("no rule for " + std::string(type));
}

size_t type_rank(std::string_view type) {
  return static_cast<size_t>(std::find(PATTERN_TYPES.begin(), PATTERN_TYPES.end(), type) -
                             PATTERN_TYPES.begin());
}

double level_factor(const std::string& level) {
  if (level == "Low") return LOW_FACTOR;
  if (level == "High") return HIGH_FACTOR;
  return MEDIUM_FACTOR;
}

std::string percent(double share) {
  return std::to_string(static_cast<long long>(core::round_to_int(share * 100))) + "%";
}

std::string arithmetic_of(const Estimate& e, double saving) {
  std::string s = "Estimated saving: " + r1(e.per_day) + " " + e.unit;
  if (e.minutes_each)
    s += " × " + core::format_real(core::round_half_even(*e.minutes_each, 2)) + " min each";
  return s + " × " + percent(e.share) + " automatable ≈ " + r1(saving) + " min/day.";
}

double saving_of(const Estimate& e) {
  return core::round_half_even(e.per_day * e.minutes_each.value_or(1.0) * e.share, 1);
}

// Folds the answers to this recommendation's own questions in; says what changed.
void fold(Recommendation& rec, const std::vector<Answer>& answers) {
  std::vector<std::string> changes;
  bool confirmed = false;
  for (const Question& question : rec.questions) {
    for (const Answer& a : answers) {
      if (a.question != question.text || core::trim(a.answer).empty()) continue;
      switch (question.role) {
        case QuestionRole::kRepetitive:
          if (says_not_repetitive(a.answer))
            rec.dropped = true;
          else
            confirmed = true;
          break;
        case QuestionRole::kTimesPerDay:
        case QuestionRole::kMinutesPerDay:
          if (auto n = number_in_answer(a.answer, question.role);
              n && r1(*n) != r1(rec.estimate.per_day)) {
            changes.push_back(r1(*n) + " " + rec.estimate.unit + " (was " +
                              r1(rec.estimate.per_day) + ")");
            rec.estimate.per_day = *n;
          }
          break;
        case QuestionRole::kMinutesEach:
          if (auto n = number_in_answer(a.answer, question.role);
              n && rec.estimate.minutes_each && r1(*n) != r1(*rec.estimate.minutes_each)) {
            changes.push_back(
                r1(*n) + " min each (was " +
                core::format_real(core::round_half_even(*rec.estimate.minutes_each, 2)) + ")");
            rec.estimate.minutes_each = *n;
          }
          break;
        case QuestionRole::kOpen:
          break;
      }
    }
  }
  if (!changes.empty()) {
    std::string joined;
    for (const auto& c : changes) joined += (joined.empty() ? "" : ", ") + c;
    rec.week2_note = "Week 2: the client's answers replaced the estimates: " + joined + ".";
  } else if (confirmed) {
    rec.week2_note = "Week 2: the client confirmed that the task is repetitive.";
  }
}

}  // namespace

std::string Recommendation::recommendation_text() const {
  std::string s = title + ". " + prose + " " + arithmetic;
  if (!week2_note.empty()) s += " " + week2_note;
  return s;
}

std::string name_for_title(std::string_view name) {
  std::string s(core::trim(name));
  // A short alphanumeric suffix after the last dot is a file extension.
  if (const auto dot = s.rfind('.'); dot != std::string::npos && dot > 0) {
    const std::string ext = s.substr(dot + 1);
    if (!ext.empty() && ext.size() <= 5 &&
        std::all_of(ext.begin(), ext.end(), [](unsigned char c) { return std::isalnum(c); }))
      s.erase(dot);
  }
  // The dashboard ends a title at the first full stop, the upload at " (", ". " or " — ";
  // brackets go altogether so none is left unpaired.
  for (auto& c : s)
    if (c == '.') c = ' ';
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '(' || s[i] == ')') continue;
    if (s.compare(i, 3, "\u2014") == 0) {
      out += "-";
      i += 2;
      continue;
    }
    out += s[i];
  }
  std::string collapsed;
  for (char c : out) {
    if (c == ' ' && (collapsed.empty() || collapsed.back() == ' ')) continue;
    collapsed += c;
  }
  collapsed = core::trim(collapsed);
  return collapsed.empty() ? "(unnamed)" : collapsed;
}

std::optional<double> number_in_answer(std::string_view answer, QuestionRole role) {
  size_t i = 0;
  while (i < answer.size() && !std::isdigit(static_cast<unsigned char>(answer[i]))) ++i;
  if (i == answer.size()) return std::nullopt;
  size_t j = i;
  while (j < answer.size() && std::isdigit(static_cast<unsigned char>(answer[j]))) ++j;
  if (j + 1 < answer.size() && (answer[j] == '.' || answer[j] == ',') &&
      std::isdigit(static_cast<unsigned char>(answer[j + 1]))) {
    ++j;
    while (j < answer.size() && std::isdigit(static_cast<unsigned char>(answer[j]))) ++j;
  }
  std::string digits(answer.substr(i, j - i));
  std::replace(digits.begin(), digits.end(), ',', '.');
  double value = std::stod(digits);
  if (role == QuestionRole::kMinutesEach || role == QuestionRole::kMinutesPerDay) {
    size_t k = j;
    while (k < answer.size() && answer[k] == ' ') ++k;
    const std::string unit = core::to_lower(answer.substr(k, 4));
    if (unit.starts_with("h"))
      value *= 60;
    else if (unit.starts_with("sec") || unit == "s" || unit.starts_with("s ") ||
             unit.starts_with("s,") || unit.starts_with("s."))
      value /= 60;
  }
  return value;
}

bool says_not_repetitive(std::string_view answer) {
  const std::string a = core::to_lower(core::trim(answer));
  static const char* kPhrases[] = {"not repetitive",
                                   "not a repetitive",
                                   "isn't repetitive",
                                   "not really repetitive",
                                   "one-off",
                                   "one off",
                                   "not recurring",
                                   "no longer",
                                   "ad hoc",
                                   "ad-hoc",
                                   "never the same",
                                   "different every time",
                                   "different each time"};
  for (const char* p : kPhrases)
    if (a.find(p) != std::string::npos) return true;
  // A plain "no" to the yes/no question.
  return a == "no" || a.starts_with("no,") || a.starts_with("no.") || a.starts_with("no ") ||
         a.starts_with("no;") || a.starts_with("no!") || a.starts_with("no -");
}

EngineResult build_recommendations(const EngineInputs& in, const ToolTable& tools,
                                   const std::map<std::string, std::vector<Answer>>& answers,
                                   bool fold_answers) {
  EngineResult result;
  std::map<std::string, std::vector<Member>> groups;
  for (const PatternFact& p : in.patterns) {
    auto m = member_of(p, in);
    if (!m) {
      ++result.skipped_patterns;
      continue;
    }
    groups[m->key].push_back(std::move(*m));
  }

  std::vector<Recommendation> built;
  for (const auto& [key, members] : groups) {
    std::string primary_type = members.front().type;
    for (const Member& m : members)
      if (type_rank(m.type) < type_rank(primary_type)) primary_type = m.type;
    const TypeRule& rule = rule_for(primary_type);

    Group g;
    std::vector<std::string> apps;
    Recommendation rec;
    rec.key = key;
    rec.pattern_type = primary_type;
    for (const Member& m : members) {
      (m.type == primary_type ? g.primary : g.support).push_back(&m);
      (m.type == primary_type ? g.per_day : g.support_per_day) += m.per_day;
      for (const auto& a : m.apps)
        if (std::find(apps.begin(), apps.end(), a) == apps.end()) apps.push_back(a);
      rec.confidence = std::max(rec.confidence, m.fact.confidence);
      rec.sources.push_back(m.fact);
    }
    // Members of one key agree on their object; a pair's apps come sorted.
    if (members.front().key.starts_with("pair|")) {
      g.a = name_for_title(members.front().apps[0]);
      g.b = name_for_title(members.front().apps[1]);
    }
    g.object = members.front().object;
    g.shown = name_for_title(g.object);

    rec.estimate = {g.per_day, rule.unit, rule.minutes_each, rule.share};
    rec.title = rule.title(g);
    rec.pattern_description = rule.description(g);
    rec.prose = rule.prose(g);
    rec.questions = rule.questions(g);
    for (const auto& p : rule.processes(g)) rec.likely_processes.push_back(p);
    for (const auto& qn : rec.questions) rec.confirmation_questions.push_back(qn.text);
    for (const auto& s : rule.scenarios(g)) rec.automation_scenarios.push_back(s);

    const ToolEntry& tool = tools.pick(primary_type, apps, in.profile.tools_used);
    rec.tool_suggestion = tool.tool;
    rec.level = tool.level;
    rec.complexity = tool.why.empty() ? tool.level : tool.level + " — " + tool.why;

    if (fold_answers) {
      if (auto it = answers.find(key); it != answers.end()) fold(rec, it->second);
    }
    rec.saving = saving_of(rec.estimate);
    rec.arithmetic = arithmetic_of(rec.estimate, rec.saving);
    rec.time_saving_per_day = rec.saving == 0.0 ? "0" : r1(rec.saving) + " min";
    rec.priority_score =
        core::round_half_even(rec.saving * rec.confidence * level_factor(rec.level), 2);
    built.push_back(std::move(rec));
  }

  // The upload keeps recommendations apart by the title it derives from the description.
  std::set<std::string> titles;
  for (Recommendation& rec : built) {
    const std::string base = rec.pattern_description;
    for (int n = 2; !titles.insert(sync::derive_title(rec.pattern_description, "", 0)).second; ++n)
      rec.pattern_description = base + " #" + std::to_string(n);
  }

  for (Recommendation& rec : built) {
    if (rec.dropped)
      result.dropped.push_back(std::move(rec));
    else if (rec.saving < MIN_SAVING_MINUTES)
      result.too_small.push_back(std::move(rec));
    else
      result.raised.push_back(std::move(rec));
  }
  std::stable_sort(result.raised.begin(), result.raised.end(),
                   [](const Recommendation& x, const Recommendation& y) {
                     if (x.priority_score != y.priority_score)
                       return x.priority_score > y.priority_score;
                     return x.key < y.key;
                   });
  return result;
}

}  // namespace korvel::recommend
