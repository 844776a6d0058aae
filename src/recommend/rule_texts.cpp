#include "recommend/rule_texts.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

#include "core/utf8.h"
#include "vocabulary/pattern_types.h"

namespace korvel::recommend {
namespace {

namespace pt = vocabulary;
using R = QuestionRole;

constexpr std::pair<std::string_view, RuleTexts> kTexts[] = {
    {pt::COPY_PASTE_FLOW,
     {"Data copied by hand between {a} and {b}",
      "Stop re-keying data between {a} and {b}",
      "Data is carried through the clipboard {flows}.{support} An integration, an import or a "
      "scheduled export can move the data without re-keying it.",
      " The two applications are also switched between about {support_per_day} times a day, "
      "most likely for the same work.",
      {"Re-keying records from {a} into {b}", "Updating {b} with figures kept in {a}"},
      {{{"How many times a day is data moved by hand between {a} and {b}?", R::kTimesPerDay},
        {"How many minutes does one transfer take?", R::kMinutesEach},
        {"Is this transfer repetitive, done the same way each time?", R::kRepetitive}}},
      {"Scheduled export from {a} imported into {b}",
       "A flow that carries each new record across as it appears"},
      "copies {flows}"}},
    {pt::CONTEXT_SWITCHING,
     {"Frequent switching between {a} and {b}",
      "Cut the back-and-forth between {a} and {b}",
      "The work moves between {a} and {b} about {per_day} times a day, and every switch costs "
      "time to pick the thread up again. Bringing the information of one into the other, or "
      "linking the two, removes most switches.",
      "",
      {"Looking up in {a} what is needed in {b}", "Checking figures between {a} and {b}"},
      {{{"How many times a day do you switch between {a} and {b}?", R::kTimesPerDay},
        {"How many minutes does it take to pick up the work again after a switch?",
         R::kMinutesEach},
        {"Is this switching part of a repetitive task?", R::kRepetitive}}},
      {"A combined view showing what is looked up in {a}",
       "A link or lookup that brings the data of {a} into {b}"},
      "switching between {a} and {b} about {per_day} times a day"}},
    {pt::DAILY_SEQUENCE,
     {"Daily routine {shown}",
      "Script the routine {shown}",
      "The same three steps, {object}, ran on {days} day(s), about {per_day} times per working "
      "day{hour}. A scheduled workflow can run the routine before the day starts.",
      "",
      {"Morning start-up routine across {object}",
       "Collecting the day's inputs from several applications"},
      {{{"How many times a day do you run the routine {object}?", R::kTimesPerDay},
        {"How many minutes does the routine take?", R::kMinutesEach},
        {"Is this routine repetitive, done the same way each time?", R::kRepetitive}}},
      {"A scheduled workflow that prepares the routine's output",
       "One start-up script that opens and fills what the routine needs"},
      "the sequence {object}{hour}"}},
    {pt::TIME_OF_DAY_HABIT,
     {"{shown} used at the same hours every day",
      "Schedule the regular {shown} work",
      "{object} is used at the same hours on several days ({parts} min/day). Work tied to a "
      "fixed hour is often a report or a check that can run on a schedule.",
      "",
      {"A daily report or check done in {object}", "Routine updates at a fixed time of day"},
      {{{"About how many minutes a day do you spend on this {object} work?", R::kMinutesPerDay},
        {"Is this work repetitive, done the same way each time?", R::kRepetitive},
        {"What makes this work happen at this hour?", R::kOpen}}},
      {"A scheduled job that produces the result before the hour",
       "An automated report delivered at the usual time"},
      "{object} concentrated at {parts} min/day"}},
    {pt::SHORT_FREQUENT_TASK,
     {"Short repeated tasks in {shown}",
      "Automate the short repeated tasks in {shown}",
      "{object} is opened for less than two minutes about {per_day} times a day. Short visits "
      "that repeat usually follow the same few steps, which a macro, a rule or a template can "
      "take over.",
      "",
      {"Quick look-ups or status checks in {object}", "Small repeated entries in {object}"},
      {{{"How many times a day do you do these short tasks in {object}?", R::kTimesPerDay},
        {"How many minutes does one take?", R::kMinutesEach},
        {"Are these short tasks repetitive, done the same way each time?", R::kRepetitive}}},
      {"A rule, template or macro for the repeated step",
       "A notification that replaces the repeated status check"},
      "about {per_day} short visits a day to {object}"}},
    {pt::MEETING_OVERLOAD,
     {"Heavy meeting load",
      "Cut meeting load with focus blocks and templates",
      "About {per_day} meetings a day leave little time for focused work. Focus-time blocks, "
      "updates shared in writing and a prepared agenda template shorten preparation and "
      "follow-up.",
      "",
      {"Status meetings that could be written updates", "Meeting preparation and minutes"},
      {{{"How many meetings a day do you attend?", R::kTimesPerDay},
        {"How many minutes of preparation and follow-up does one meeting need?", R::kMinutesEach},
        {"Is the preparation repetitive, done the same way each time?", R::kRepetitive}}},
      {"Agenda and minutes templates filled automatically",
       "Protected focus-time blocks in the calendar"},
      "about {per_day} meetings a day"}},
    {pt::WORD_DOC_REVISIT,
     {"Document {shown} reopened day after day",
      "Generate the document {shown} from a template",
      "The document {object} is opened about {per_day} times a day on several days, which "
      "points to a recurring report or letter. Generating it from a template and its data "
      "source saves the manual edits.",
      "",
      {"A recurring report or letter built in {object}",
       "Filling the same sections with new figures"},
      {{{"How many times a day do you open {object}?", R::kTimesPerDay},
        {"How many minutes do you spend in it each time?", R::kMinutesEach},
        {"Is the editing repetitive, the same sections filled in each time?", R::kRepetitive}}},
      {"The document generated from a template and a data source",
       "A mail merge that produces each version"},
      "the document {object} opened about {per_day} times a day"}},
    {pt::POWERPOINT_SLIDE_REWORK,
     {"Slides of {shown} reworked again and again",
      "Bind the slides of {shown} to their data",
      "In {object} the same slides are revisited again and again ({parts} visits/day). Slides "
      "bound to their data source update themselves instead.",
      "",
      {"Refreshing figures and charts in {object}", "Rebuilding a recurring deck"},
      {{{"How many times a day do you update the slides of {object}?", R::kTimesPerDay},
        {"How many minutes does one update take?", R::kMinutesEach},
        {"Is the update repetitive, the same figures refreshed each time?", R::kRepetitive}}},
      {"Charts and tables linked to the Excel source", "The deck generated from a template"},
      "slides of {object} ({parts} visits/day)"}},
    {pt::SAP_TCODE_LOOP,
     {"SAP transaction {shown} run in loops",
      "Automate the SAP transaction {shown}",
      "The transaction {object} is run about {per_day} times a day, a data-entry loop that "
      "batch input or a recorded script can carry out.",
      "",
      {"Repeated data entry in {object}", "Working through a list of documents in {object}"},
      {{{"How many times a day do you run {object}?", R::kTimesPerDay},
        {"How many minutes does one run take?", R::kMinutesEach},
        {"Is each run repetitive, entering the same kind of data?", R::kRepetitive}}},
      {"Batch input of {object} from a prepared list",
       "A recorded script that runs {object} for each line"},
      "the transaction {object} run about {per_day} times a day"}},
    {pt::ACCOUNTING_MODULE_THRASH,
     {"Module hopping in {shown}",
      "Bring the figures of {shown} into one view",
      "Work in {object} hops between modules about {per_day} times a day. A consolidated view "
      "on the accounting data removes most of the hopping.",
      "",
      {"Reconciling figures across modules of {object}", "Month-end checks in {object}"},
      {{{"How many times a day do you switch modules in {object}?", R::kTimesPerDay},
        {"How many minutes does it take to pick up the work again after a switch?",
         R::kMinutesEach},
        {"Is the module hopping part of a repetitive task?", R::kRepetitive}}},
      {"A reporting dashboard on the {object} data",
       "Scheduled exports of the figures that are looked up"},
      "module switches in {object} about {per_day} times a day"}},
    {pt::EXCEL_SHEET_REWORK,
     {"Sheets of {shown} reworked again and again",
      "Build the sheets of {shown} automatically",
      "In {object} the same sheets are revisited again and again ({parts} visits/day). A query "
      "or macro that rebuilds them from their sources takes the manual shaping over.",
      "",
      {"Manual data shaping in {object}", "Copying source data into the sheets by hand"},
      {{{"How many times a day do you rework the sheets of {object}?", R::kTimesPerDay},
        {"How many minutes does one rework take?", R::kMinutesEach},
        {"Is the rework repetitive, the same steps each time?", R::kRepetitive}}},
      {"Power Query loading the sources into the sheets",
       "A macro that rebuilds the sheets on demand"},
      "sheets of {object} ({parts} visits/day)"}},
};

constexpr bool texts_follow_types() {
  if (std::size(kTexts) != pt::PATTERN_TYPES.size()) return false;
  for (size_t i = 0; i < pt::PATTERN_TYPES.size(); ++i)
    if (kTexts[i].first != pt::PATTERN_TYPES[i]) return false;
  return true;
}
static_assert(texts_follow_types(), "one set of texts per pattern type, in the types' order");

const std::string* field(const TextFields& f, std::string_view name) {
  static const std::pair<std::string_view, std::string TextFields::*> kFields[] = {
      {"a", &TextFields::a},
      {"b", &TextFields::b},
      {"object", &TextFields::object},
      {"shown", &TextFields::shown},
      {"per_day", &TextFields::per_day},
      {"parts", &TextFields::parts},
      {"flows", &TextFields::flows},
      {"days", &TextFields::days},
      {"support", &TextFields::support},
      {"support_per_day", &TextFields::support_per_day},
      {"hour", &TextFields::hour}};
  for (const auto& [n, member] : kFields)
    if (n == name) return &(f.*member);
  return nullptr;
}

}  // namespace

const RuleTexts& texts_for(std::string_view type) {
  for (const auto& [t, texts] : kTexts)
    if (t == type) return texts;
  throw std::logic_error("no texts for " + std::string(type));
}

std::string fill(std::string_view tmpl, const TextFields& fields) {
  // One pass, so a name inside a filled-in value is never filled again.
  std::string out;
  size_t i = 0;
  while (i < tmpl.size()) {
    const size_t open = tmpl.find('{', i);
    if (open == std::string_view::npos) break;
    const size_t close = tmpl.find('}', open);
    if (close == std::string_view::npos) break;
    out.append(tmpl.substr(i, open - i));
    if (const std::string* v = field(fields, tmpl.substr(open + 1, close - open - 1)))
      out += *v;
    else
      out.append(tmpl.substr(open, close - open + 1));
    i = close + 1;
  }
  out.append(tmpl.substr(i));
  return out;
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

}  // namespace korvel::recommend
