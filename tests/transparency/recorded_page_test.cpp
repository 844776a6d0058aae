#include "transparency/recorded_page.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <sstream>

#include "core/html_escape.h"
#include "core/text_file.h"
#include "refresh/reauth.h"
#include "store/db.h"
#include "store/schema.h"
#include "sync/sync_agent.h"
#include "temp_dir.h"
#include "vocabulary/capture_tables.h"

namespace korvel::transparency {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// 2025-03-04T10:00:00 in a zone one hour ahead of UTC.
constexpr double kNow = 1741078800.0;

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class RecordedPageTest : public ::testing::Test {
 protected:
  RecordedPageTest()
      : home_(::korvel::testing::make_unique_temp_dir("korvel-page")), clock_(kNow, 3600) {
    fs::create_directories(home_);
    sources_.home = home_;
    sources_.db_path = core::path_to_utf8(home_ / "korvel.db");
    sources_.auth_state = home_ / "appdata" / "auth_state.json";
    sources_.sync.home = home_;
    sources_.sync.db_path = sources_.db_path;
    sources_.sync.client_key = "acme";
    sources_.sync.machine_id = "PC-01";
    sources_.sync.vendor_base_url = "https://vendor.example/";
    sources_.sync.supabase_url = "https://db.example";
    sources_.sync.app_version = "3.0.0";
    store::create_table(sources_.db_path, store::kEventsTable);
  }
  ~RecordedPageTest() override {
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  void event(const std::string& ts, const std::string& type, const std::string& app,
             const std::string& title = "") {
    store::execute(sources_.db_path,
                   "INSERT INTO events (timestamp, event_type, app_name, window_title) "
                   "VALUES (?, ?, ?, ?)",
                   {ts, type, app, title});
  }
  std::string page() { return render_page(gather_page_data(sources_, clock_)); }

  fs::path home_;
  core::FakeClock clock_;
  PageSources sources_;
};

TEST_F(RecordedPageTest, CountsRowsPerKindForTodayAndTheWholeAudit) {
  event("2025-03-03T23:59:59.999999", "app_focus", "EXCEL.EXE");  // the last instant of yesterday
  event("2025-03-04T00:00:00", "app_focus", "EXCEL.EXE");         // the first instant of today
  event("2025-03-04T09:30:00", "keyboard_burst", "EXCEL.EXE");
  store::create_table(sources_.db_path, store::kExcelEventsTable);
  store::execute(sources_.db_path,
                 "INSERT INTO excel_events (timestamp, event_type) VALUES "
                 "('2025-03-02T09:00:00', 'sheet_dwell'), ('2025-03-04T09:00:00', 'sheet_dwell')");
  const std::string html = page();
  struct Case {
    const char* table;
    const char* label;
    const char* kind;
    int today;
    int total;
  } cases[] = {{"events", "Activity log", "app_focus", 1, 2},
               {"events", "Activity log", "keyboard_burst", 1, 1},
               {"excel_events", "Excel structure", "sheet_dwell", 1, 2}};
  for (const auto& c : cases) {
    EXPECT_THAT(html, HasSubstr(std::string("<tr data-table=\"") + c.table + "\" data-kind=\"" +
                                c.kind + "\"><td>" + c.label + "</td><td><code>" + c.kind +
                                "</code></td><td class=\"n today\">" + std::to_string(c.today) +
                                "</td><td class=\"n total\">" + std::to_string(c.total) + "</td>"))
        << c.kind;
  }
  EXPECT_THAT(html, HasSubstr("<tr id=\"count-totals\"><td colspan=\"2\">All rows</td><td "
                              "class=\"n today\">3</td><td class=\"n total\">5</td>"));
  EXPECT_EQ(occurrences(html, "<tr data-table="), 3u);
  EXPECT_THAT(html, HasSubstr("Today is 2025-03-04; the audit's records run from "
                              "2025-03-03T23:59:59.999999 to 2025-03-04T09:30:00."));
}

// A new capture table is one record: added to the list, the page counts it under its label.
constexpr vocabulary::CaptureTable kFaxTable{
    {"fax_events",
     "CREATE TABLE IF NOT EXISTS fax_events (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp "
     "TEXT NOT NULL, event_type TEXT NOT NULL, detail TEXT)",
     "Fax deep-dive table ready."},
    "Faxes sent",
    "fax_deep_dive",
    "Fax"};
constexpr auto kTablesWithFax = [] {
  std::array<vocabulary::CaptureTable, vocabulary::kCaptureTables.size() + 1> out{};
  std::copy(vocabulary::kCaptureTables.begin(), vocabulary::kCaptureTables.end(), out.begin());
  out.back() = kFaxTable;
  return out;
}();
static_assert(vocabulary::well_formed(kTablesWithFax));

TEST_F(RecordedPageTest, ACaptureTableAddedInOneRecordIsCountedUnderItsLabel) {
  store::create_table(sources_.db_path, kFaxTable.schema);
  store::execute(sources_.db_path,
                 "INSERT INTO fax_events (timestamp, event_type) VALUES (?, 'fax_sent'), (?, "
                 "'fax_sent')",
                 {std::string("2025-03-04T09:00:00"), std::string("2025-03-01T09:00:00")});
  sources_.capture_tables = kTablesWithFax;
  const std::string html = page();
  EXPECT_THAT(html, HasSubstr("<tr data-table=\"fax_events\" data-kind=\"fax_sent\"><td>Faxes "
                              "sent</td><td><code>fax_sent</code></td><td class=\"n today\">1</td>"
                              "<td class=\"n total\">2</td></tr>"));

  sources_.capture_tables = vocabulary::kCaptureTables;
  EXPECT_THAT(page(), Not(HasSubstr("fax_events")));
}

TEST_F(RecordedPageTest, StoredMarkupIsTextAndNothingLoadsFromElsewhere) {
  const std::string title = "<img src=x onerror=alert(1)> Q3 & \"plans\" @@ - Excel";
  event("2025-03-04T09:00:00", "app_focus", "EXCEL.EXE", title);
  event("2025-03-04T09:05:00", "app_focus", "<b>odd</b>.exe", "</td></tr><script>x()</script>");
  const std::string html = page();
  EXPECT_THAT(html, HasSubstr("<td class=\"title\">" +
                              core::html_escape(title, core::HtmlContext::kText) + "</td>"));
  EXPECT_THAT(html, HasSubstr("&lt;/td&gt;&lt;/tr&gt;&lt;script&gt;x()&lt;/script&gt;"));
  EXPECT_THAT(html, HasSubstr("<span class=\"app\">&lt;b&gt;odd&lt;/b&gt;.exe</span>"));
  EXPECT_THAT(html, HasSubstr("<span class=\"app\">Microsoft Excel</span>"));
  for (const char* absent : {"<script", "<img", "src=\"", "href=\"", "url(", "@import", "<link",
                             "<iframe", "http://", "<b>"}) {
    EXPECT_THAT(html, Not(HasSubstr(absent))) << absent;
  }
  EXPECT_THAT(html,
              HasSubstr("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                        "&#39;none&#39;; style-src &#39;unsafe-inline&#39;; img-src "
                        "&#39;none&#39;; base-uri &#39;none&#39;; form-action &#39;none&#39;"));
}

TEST_F(RecordedPageTest, ShowsUploadSwitchLastUploadAndARefusedSession) {
  struct Case {
    bool uploads_on;
    std::optional<std::string> last_run;
    std::string want;
  } cases[] = {
      {true, std::nullopt, "Last upload: none yet</p>"},
      {true, R"({"ran_at": "2025-03-04T02:00:01+00:00", "exit_code": 0, "status": "ok"})",
       "<span class=\"when\">2025-03-04T02:00:01+00:00</span> (UTC) — <span class=\"status "
       "on\">ok</span>"},
      {false,
       R"({"ran_at": "2025-03-04T02:00:01+00:00", "exit_code": 1, "status": "sync_paused",
          "reason": "paused <by> consultant"})",
       "<span class=\"status warn\">sync_paused</span> — paused &lt;by&gt; consultant"},
      {true, "[1, 2", "the record could not be read (not a JSON object)"},
  };
  for (const auto& c : cases) {
    sources_.uploads_on = c.uploads_on;
    fs::remove(home_ / "last_run.json");
    if (c.last_run) core::write_file_atomic(home_ / "last_run.json", *c.last_run);
    const std::string html = page();
    EXPECT_THAT(html, HasSubstr(c.want));
    EXPECT_THAT(html,
                HasSubstr(c.uploads_on ? "<span id=\"uploads-state\" class=\"status on\">on</span>"
                                       : "class=\"status off\">paused by the consultant</span>"));
    EXPECT_THAT(html, Not(HasSubstr("id=\"auth-state\"")));
  }
  refresh::AuthStateFile(sources_.auth_state, clock_, nullptr).record_auth_failure("acme", "PC-01");
  EXPECT_THAT(page(), HasSubstr("refused this PC's uploads since 2025-03-04T09:00:00Z"));
}

TEST_F(RecordedPageTest, PreviewHasOneSectionPerDatasetWithThePushBodies) {
  event("2025-03-04T09:00:00", "app_focus", "EXCEL.EXE");
  event("2025-03-04T09:20:00", "app_focus", "chrome.exe");
  const std::string html = page();

  std::ostringstream discarded;
  auto refusing = sync::make_refusing_http_client();
  sync::SyncAgent agent(sources_.sync, *refusing, clock_, discarded, {});
  const sync::UploadPreview preview = sync::build_upload_preview(agent);

  size_t at = 0;
  for (const auto& e : preview.datasets) {
    const std::string open = "<details class=\"dataset\" data-dataset=\"" + e.dataset + "\">";
    const size_t found = html.find(open, at);
    ASSERT_NE(found, std::string::npos) << e.dataset;
    at = found;
    if (e.request) {
      const std::string shown = core::html_escape(
          core::dumps_indented(*core::parse_json(e.request->body), 2), core::HtmlContext::kText);
      EXPECT_NE(html.find("<pre>" + shown + "</pre>", at), std::string::npos) << e.dataset;
    } else {
      EXPECT_NE(html.find("nothing is sent</summary>", at), std::string::npos) << e.dataset;
    }
  }
  EXPECT_EQ(occurrences(html, "<details class=\"dataset\""), preview.datasets.size() + 1);
  EXPECT_THAT(html, HasSubstr("data-dataset=\"sync_log\""));
  EXPECT_THAT(html, HasSubstr("<summary>app_usage — 1 row(s)</summary>"));
  EXPECT_THAT(html, HasSubstr("<summary>patterns — nothing is sent</summary>"));
}

TEST_F(RecordedPageTest, WritePageReplacesTheFileInTheDataHome) {
  event("2025-03-04T09:00:00", "app_focus", "EXCEL.EXE", "first");
  const fs::path path = write_page(sources_, clock_);
  EXPECT_EQ(path, home_ / PAGE_FILE);
  EXPECT_THAT(core::read_file(path).value_or(""), HasSubstr(">first</td>"));
  event("2025-03-04T09:01:00", "app_focus", "EXCEL.EXE", "second");
  write_page(sources_, clock_);
  EXPECT_THAT(core::read_file(path).value_or(""), HasSubstr(">second</td>"));
  EXPECT_FALSE(fs::exists(home_ / "last_run.json"));
}

TEST_F(RecordedPageTest, SaysWhichCapturesAreStoppedAndWhenTheyRestart) {
  EXPECT_THAT(page(), Not(HasSubstr("Stopped after a failure")));
  sources_.stopped_captures = {{"excel_deep_dive", "Excel", "10:00:10"},
                               {"odd\"module", "<b>Odd</b>", "10:05:00"}};
  const std::string html = page();
  EXPECT_THAT(html, HasSubstr("<section id=\"stopped-captures\"><h2>Stopped after a "
                              "failure</h2>"));
  EXPECT_THAT(html, HasSubstr("<li data-module=\"excel_deep_dive\"><span class=\"status "
                              "warn\">Excel</span> stopped — restarts at <span "
                              "class=\"when\">10:00:10</span></li>"));
  EXPECT_THAT(html, HasSubstr("&lt;b&gt;Odd&lt;/b&gt;"));
  EXPECT_THAT(html, Not(HasSubstr("odd\"module")));
  // Before what is stored, so that it is seen first.
  EXPECT_LT(html.find("stopped-captures"), html.find("id=\"counts\""));
}

TEST_F(RecordedPageTest, AnUnreadableDatabaseIsSaidOnThePage) {
  sources_.db_path = core::path_to_utf8(home_ / "no-such-dir" / "korvel.db");
  sources_.sync.db_path = sources_.db_path;
  const std::string html = page();
  EXPECT_THAT(html, HasSubstr("The activity database could not be read: "));
  EXPECT_THAT(html, HasSubstr("Nothing has been recorded yet."));
}

TEST_F(RecordedPageTest, ShowsNeitherTheEnrolmentSecretNorTheMachineKey) {
  const std::string secret = "es_PageQ7w2Lk9Zp4Tx1Vb6Nc3Md8";
  const std::string key = "mk_PageA1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8S9t0";
  core::write_file_atomic(home_ / "config.ini",
                          "[client]\nCLIENT_KEY = acme\nENROLMENT_SECRET = " + secret +
                              "\n[vendor]\nBASE_URL = https://vendor.example/\n"
                              "[runtime]\nMACHINE_ID = PC-01\n");
  core::write_file_atomic(home_ / "machine_key.dat", key);
  event("2025-03-04T09:00:00", "app_focus", "EXCEL.EXE", "Budget");
  sources_ = sources_from_settings(config::Settings::load_from(home_));
  const std::string html = render_page(gather_page_data(sources_, clock_));
  EXPECT_THAT(html, HasSubstr("sync_push.php"));
  EXPECT_THAT(html, Not(HasSubstr(secret)));
  EXPECT_THAT(html, Not(HasSubstr(key)));
  const auto written = core::read_file(write_page(sources_, clock_));
  ASSERT_TRUE(written);
  EXPECT_THAT(*written, Not(HasSubstr(secret)));
  EXPECT_THAT(*written, Not(HasSubstr(key)));
}

}  // namespace
}  // namespace korvel::transparency
