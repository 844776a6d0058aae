// The real korvel-logger with its eight deep-dive threads, and each module stand-alone
// through korvel-deepdive, on a scripted desktop at a sped-up clock. Rows are checked with
// their times: a poll sees a change up to half a second (one for Zoom) of clock time late.
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "core/text_file.h"
#include "logger_process.h"
#include "store/db.h"

namespace korvel {
namespace {

using e2e::finish;
using e2e::Sandbox;
using e2e::start;

// One office stretch through all eight applications, in clock seconds from its start. The
// clipboard is filled before Excel comes to the front, so Excel's first check (which always
// counts) is its only copy row.
const char* kEightApps = R"({"t": 0, "clipboard": {"text": "a\tb\tc\r\nd\te\tf\r\n"}}
{"t": 0, "focus": {"title": "Summary - Budget.xlsx - Excel", "process": "EXCEL.EXE"}}
{"t": 5, "focus": {"title": "Data - Budget.xlsx - Excel", "process": "EXCEL.EXE"}}
{"t": 6, "click": {"x": 10, "y": 10}}
{"t": 6.4, "click": {"x": 10, "y": 30}}
{"t": 6.8, "click": {"x": 10, "y": 50}}
{"t": 7.2, "click": {"x": 10, "y": 70}}
{"t": 7.6, "click": {"x": 10, "y": 90}}
{"t": 10, "focus": {"title": "Inbox - Outlook", "process": "OUTLOOK.EXE"}}
{"t": 16, "focus": {"title": "Sent Items - Outlook", "process": "OUTLOOK.EXE"}}
{"t": 20, "focus": {"title": "RE: Q3 numbers - jane@example.test - Outlook", "process": "OUTLOOK.EXE"}}
{"t": 26, "com": {"word": "Report.docx", "powerpoint": {"deck": "Q3.pptx", "slide": 3}, "sap": {"transaction": "VA01", "system": "PRD", "screen": 100}}}
{"t": 26, "focus": {"title": "Report.docx - Word", "process": "WINWORD.EXE"}}
{"t": 32, "focus": {"title": "Report.docx - Word [Read-Only]", "process": "WINWORD.EXE"}}
{"t": 36, "focus": {"title": "Q3.pptx - PowerPoint", "process": "POWERPNT.EXE"}}
{"t": 41, "com": {"word": "Report.docx", "powerpoint": {"deck": "Q3.pptx", "slide": 4}, "sap": {"transaction": "VA01", "system": "PRD", "screen": 100}}}
{"t": 45, "focus": {"title": "PowerPoint Slide Show - [Q3.pptx]", "process": "POWERPNT.EXE"}}
{"t": 50, "focus": {"title": "General | Marketing | Microsoft Teams", "process": "ms-teams.exe"}}
{"t": 55, "focus": {"title": "Weekly sync Meeting | Microsoft Teams", "process": "ms-teams.exe"}}
{"t": 63, "focus": {"title": "Zoom Meeting", "process": "Zoom.exe"}}
{"t": 95, "focus": {"title": "SAP Easy Access", "process": "saplogon.exe"}}
{"t": 101, "com": {"word": "Report.docx", "powerpoint": {"deck": "Q3.pptx", "slide": 4}, "sap": {"transaction": "VA02", "system": "PRD", "screen": 200}}}
{"t": 106, "focus": {"title": "Acme Pte Ltd - QuickBooks Desktop Pro - Invoices", "process": "QBW32.EXE"}}
{"t": 110, "focus": {"title": "Acme Pte Ltd - QuickBooks Desktop Pro - Banking", "process": "QBW32.EXE"}}
{"t": 114, "focus": {"title": "Sales overview | Acme Pte Ltd | Xero - Google Chrome", "process": "chrome.exe"}}
{"t": 118, "focus": {"title": "notes.txt - Notepad", "process": "notepad.exe"}}
{"t": 120, "tray": "quit"}
)";

// The stretch starts this many clock seconds after the logger, so a logger slow to start its
// threads on a loaded machine still meets Excel's first moment. Row times are counted from
// the stretch's start.
constexpr double kLeadIn = 4.0;

std::string after_lead_in(const std::string& script) {
  const std::string head = "{\"t\": ";
  std::string out;
  size_t begin = 0;
  while (begin < script.size()) {
    size_t end = script.find('\n', begin);
    if (end == std::string::npos) end = script.size();
    std::string line = script.substr(begin, end - begin);
    if (line.rfind(head, 0) == 0) {
      size_t used = 0;
      const double t = std::stod(line.substr(head.size()), &used);
      std::string shifted = std::to_string(t + kLeadIn);
      line = head + shifted + line.substr(head.size() + used);
    }
    out += line + "\n";
    begin = end + 1;
  }
  return out;
}

// A stored row: seconds after the stretch's start (09:00:00 plus the lead-in),
// "event_type|context...", and its detail (null when the column is NULL).
struct Row {
  double at = 0;
  std::string what;
  core::Json detail;
};

std::vector<Row> table_rows(const Sandbox& box, const std::string& table,
                            const std::string& context) {
  std::vector<Row> out;
  const std::string sql = "SELECT timestamp, event_type" + (context.empty() ? "" : ", " + context) +
                          ", detail FROM " + table + " ORDER BY id";
  for (const auto& r : store::query(box.db(), sql)) {
    Row row;
    const std::string stamp = store::value_text(r[0]);  // 2024-03-04T09:MM:SS[.ffffff]
    row.at = std::stoi(stamp.substr(14, 2)) * 60 + std::stod(stamp.substr(17)) - kLeadIn;
    row.what = store::value_text(r[1]);
    for (size_t i = 2; i + 1 < r.size(); ++i) row.what += "|" + store::value_text(r[i]);
    const std::string detail = store::value_text(r.back());
    if (!detail.empty()) row.detail = core::Json::parse(detail);
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<std::string> kinds(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.what);
  return out;
}

// Slack for writing time and for a machine loaded by other tests (the sanitizer build runs
// this beside them), in desktop seconds.
constexpr double kSlack = 1.5;

// The row happened within one poll (plus the slack) after the scripted moment.
void expect_at(const Row& row, double scripted, double poll = 0.5) {
  EXPECT_GE(row.at, scripted) << row.what;
  EXPECT_LE(row.at, scripted + poll + kSlack) << row.what;
}

void expect_seconds(const Row& row, const char* key, double scripted, double poll = 0.5) {
  ASSERT_TRUE(row.detail.contains(key)) << row.what;
  EXPECT_NEAR(row.detail[key].get<double>(), scripted, poll + kSlack) << row.what << " " << key;
}

TEST(DeepDiveEndToEnd, LoggerRecordsAStretchThroughAllEightApplications) {
  Sandbox box;
  core::write_file_atomic(box.home() / "config.ini", "[client]\nNAME = Test\n");
  ASSERT_EQ(finish(start(box, KORVEL_LOGGER_BIN, {}, after_lead_in(kEightApps), 10)), 0)
      << box.stdout_text();
  EXPECT_NE(box.log_text().find("[INFO] Deep-dive spawn complete: 8/8 threads started.\n"),
            std::string::npos);

  const auto excel = table_rows(box, "excel_events", "sheet_name, workbook_name");
  EXPECT_EQ(kinds(excel), (std::vector<std::string>{
                              "excel_session_start||", "sheet_enter|Summary|Budget.xlsx",
                              "excel_copy|Summary|Budget.xlsx", "sheet_dwell|Summary|Budget.xlsx",
                              "sheet_switch|Data|Budget.xlsx", "sheet_enter|Data|Budget.xlsx",
                              "rapid_click_burst|Data|Budget.xlsx", "sheet_dwell|Data|Budget.xlsx",
                              "excel_session_end||"}));
  if (excel.size() == 9) {
    expect_at(excel[0], 0);
    EXPECT_EQ(
        excel[2].detail.dump(),
        R"({"rows_estimate":2,"cols_estimate":3,"content_hash":"ea1caab7b137","note":"Cell content never captured — shape and hash only"})");
    expect_at(excel[3], 5);
    expect_seconds(excel[3], "dwell_seconds", 5);
    expect_at(excel[6], 7.6, 0.1);  // written by the hook at the fifth press
    expect_at(excel[7], 10);
    EXPECT_EQ(excel[7].detail["session_end"], true);
    EXPECT_EQ(excel[8].detail["clipboard_events"], 1);
    EXPECT_EQ(excel[8].detail["sheet_switches"], 1);
  }

  const auto outlook = table_rows(box, "outlook_events", "folder_name");
  EXPECT_EQ(kinds(outlook),
            (std::vector<std::string>{"outlook_session_start|", "folder_enter|Inbox",
                                      "folder_dwell|Inbox", "folder_switch|Sent Items",
                                      "folder_enter|Sent Items", "compose_start|", "compose_end|",
                                      "folder_dwell|Sent Items", "outlook_session_end|"}));
  if (outlook.size() == 9) {
    expect_at(outlook[2], 16);
    expect_seconds(outlook[2], "dwell_seconds", 6);
    expect_at(outlook[5], 20);
    expect_seconds(outlook[6], "duration_seconds", 6);
    EXPECT_EQ(outlook[8].detail["compose_sessions"], 1);
  }
  // The compose window's subject and address never reach a row.
  for (const auto& r : outlook) {
    EXPECT_EQ(r.what.find("Q3"), std::string::npos);
    EXPECT_EQ(r.detail.dump().find("jane"), std::string::npos);
  }

  const auto word = table_rows(box, "word_events", "document_name");
  EXPECT_EQ(kinds(word), (std::vector<std::string>{"session_start|", "doc_open|Report.docx",
                                                   "doc_dwell|Report.docx", "doc_dwell|Report.docx",
                                                   "session_summary|"}));
  if (word.size() == 5) {
    EXPECT_EQ(word[2].detail["mode"], "editing");
    expect_at(word[2], 32);
    EXPECT_EQ(word[3].detail["mode"], "read_only");
    EXPECT_EQ(word[3].detail["visit_number"], 2);
    expect_at(word[4], 36);
  }

  const auto ppt = table_rows(box, "powerpoint_events", "presentation, slide_number");
  EXPECT_EQ(kinds(ppt), (std::vector<std::string>{
                            "session_start||", "deck_open|Q3.pptx|", "slide_dwell|Q3.pptx|3",
                            "slide_switch|Q3.pptx|4", "presentation_mode_enter|Q3.pptx|",
                            "presentation_mode_exit|Q3.pptx|", "slide_dwell|Q3.pptx|4",
                            "deck_close|Q3.pptx|", "session_summary||"}));
  if (ppt.size() == 9) {
    expect_at(ppt[2], 41);
    expect_at(ppt[4], 45);
    expect_seconds(ppt[5], "duration_seconds", 5);
    expect_seconds(ppt[8], "slideshow_seconds", 5);
  }

  const auto teams = table_rows(box, "teams_events", "channel_name");
  EXPECT_EQ(kinds(teams),
            (std::vector<std::string>{"session_start|", "meeting_enter|", "meeting_exit|",
                                      "channel_dwell|Marketing / General", "session_summary|"}));
  if (teams.size() == 5) {
    expect_at(teams[1], 55);
    expect_seconds(teams[2], "duration_seconds", 8);
    expect_at(teams[3], 63);
  }

  const auto zoom = table_rows(box, "zoom_events", "");
  EXPECT_EQ(kinds(zoom), (std::vector<std::string>{"session_start", "meeting_enter", "meeting_exit",
                                                   "session_summary"}));
  if (zoom.size() == 4) {
    expect_at(zoom[1], 63, 1.0);
    expect_at(zoom[2], 95, 1.0);
    expect_seconds(zoom[2], "duration_seconds", 32, 1.0);
    EXPECT_EQ(zoom[3].detail["meeting_count"], 1);
  }

  auto sap = table_rows(box, "sap_events", "tcode, system_id, screen_no");
  // A screen row at every unchanged poll: about two a second while a transaction stays.
  int va01_screens = 0;
  int va02_screens = 0;
  std::vector<Row> others;
  for (const auto& r : sap) {
    if (r.what == "screen_change|VA01|PRD|100") {
      ++va01_screens;
    } else if (r.what == "screen_change|VA02|PRD|200") {
      ++va02_screens;
    } else {
      others.push_back(r);
    }
  }
  EXPECT_GE(va01_screens, 8);
  EXPECT_LE(va01_screens, 12);
  EXPECT_GE(va02_screens, 6);
  EXPECT_LE(va02_screens, 10);
  EXPECT_EQ(kinds(others),
            (std::vector<std::string>{"session_start|||", "tcode_dwell|VA01|PRD|",
                                      "tcode_switch|VA02|PRD|", "tcode_dwell|VA02|PRD|",
                                      "session_summary|||"}));
  if (others.size() == 5) {
    expect_at(others[1], 101);
    EXPECT_EQ(others[1].detail["data_entry_tcode"], true);
    EXPECT_EQ(others[4].detail["unique_tcode_count"], 2);
  }

  const auto acct = table_rows(box, "accounting_events", "app, module, org_name");
  EXPECT_EQ(kinds(acct),
            (std::vector<std::string>{
                "session_start|quickbooks||", "module_dwell|quickbooks|Invoices|Acme Pte Ltd",
                "module_switch|quickbooks|Banking|Acme Pte Ltd",
                "module_dwell|quickbooks|Banking|Acme Pte Ltd", "session_summary|quickbooks||",
                "session_start|xero||", "module_dwell|xero|Sales overview|Acme Pte Ltd",
                "session_summary|xero||"}));
  if (acct.size() == 8) {
    expect_at(acct[1], 110);
    expect_at(acct[4], 114);
    expect_at(acct[5], 114);
    expect_at(acct[7], 118);
  }
}

TEST(DeepDiveEndToEnd, EachModuleRunsStandAloneUntilInterrupted) {
  struct Case {
    const char* module;
    const char* focus;
    const char* banner;
    const char* stop;
    const char* table;
  } cases[] = {
      {"excel", "Summary - Budget.xlsx - Excel", "Korvel Excel Deep-Dive starting...",
       "Excel deep-dive stopped.", "excel_events"},
      {"outlook", "Inbox - Outlook", "Korvel Outlook Deep-Dive starting...",
       "Outlook deep-dive stopped.", "outlook_events"},
      {"word", "Report.docx - Word", "Korvel Word Deep-Dive starting...",
       "Word deep-dive stopped by user.", "word_events"},
      {"powerpoint", "Q3.pptx - PowerPoint", "Korvel PowerPoint Deep-Dive starting...",
       "PowerPoint deep-dive stopped by user.", "powerpoint_events"},
      {"teams", "General | Marketing | Microsoft Teams", "Korvel Teams Deep-Dive starting...",
       "Teams deep-dive stopped by user.", "teams_events"},
      {"zoom_deep_dive", "Zoom Meeting", "Korvel Zoom Deep-Dive starting...",
       "Zoom deep-dive stopped by user.", "zoom_events"},
      {"sap", "SAP Easy Access", "Korvel SAP Deep-Dive starting...",
       "SAP deep-dive stopped by user.", "sap_events"},
      {"quickbooks_xero", "Acme Pte Ltd - QuickBooks - Sales",
       "Korvel Accounting (QB/Xero) Deep-Dive starting...", "Accounting deep-dive stopped by user.",
       "accounting_events"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    Sandbox box;
    const std::string script = std::string(R"({"t": 0, "focus": {"title": ")") + c.focus +
                               R"(", "process": "app.exe"}})" + "\n";
    const pid_t pid = start(box, KORVEL_DEEPDIVE_BIN, {c.module}, script, 10);
    // The session has begun once the module wrote its first row.
    ASSERT_TRUE(e2e::wait_for_output(box, "session_start")) << box.stdout_text();
    kill(pid, SIGINT);
    EXPECT_EQ(finish(pid), 0);
    const std::string out = box.stdout_text();
    const auto banner = out.find(c.banner);
    const auto ready = out.find("Press Ctrl+C to stop.");
    const auto stop = out.find(c.stop);
    ASSERT_NE(banner, std::string::npos) << out;
    ASSERT_NE(ready, std::string::npos) << out;
    ASSERT_NE(stop, std::string::npos) << out;
    EXPECT_LT(banner, ready);
    EXPECT_LT(ready, stop);
    // The closing steps ran after the stop line: the stay's summary is the last row.
    const auto last = store::query(
        box.db(), std::string("SELECT event_type FROM ") + c.table + " ORDER BY id DESC LIMIT 1");
    ASSERT_EQ(last.size(), 1u);
    const std::string kind = store::value_text(last[0][0]);
    EXPECT_TRUE(kind == "session_summary" || kind.find("session_end") != std::string::npos) << kind;
  }
}

}  // namespace
}  // namespace korvel
