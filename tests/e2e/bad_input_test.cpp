// Every command against bad input, as a process: a malformed or undecodable config.ini, a bad
// percent sequence, a database file that is not a database, a data home that cannot be
// made, a page without its markers, a replay script that does not parse, and a server that
// answers garbage or nothing. Each row checks the exit status, that the message names the
// file or the address, and that the stored files are byte for byte what they were.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/exit_status.h"
#include "core/text_file.h"
#include "logger_process.h"
#include "store/db.h"
#include "store/schema.h"
#include "temp_dir.h"
#include "test_http_server.h"

namespace korvel::e2e {
namespace {

namespace fs = std::filesystem;
using testing::Reply;
using testing::TestHttpServer;

enum class Input {
  malformed_ini,         // a line before any section
  undecodable_ini,       // a byte that is not UTF-8
  bad_percent,           // [paths] DB_PATH = 50% x
  not_a_database,        // korvel.db holds text
  home_under_file,       // the data home lies below a regular file
  page_without_markers,  // the dashboard page lacks its script blocks
  bad_replay_script,     // KORVEL_REPLAY names a script that does not parse
  server_garbage,        // the services answer 200 with a body that is not JSON
  server_silent,         // the services accept the request and never answer
};

struct Row {
  const char* name;
  const char* bin;
  std::vector<std::string> args;
  Input input;
  int status;
  // Each must appear in the output or the error log; {config}, {db}, {home}, {page},
  // {script} and {server} stand for the row's paths and the server's address.
  std::vector<std::string> says;
};

constexpr const char* kLogger = KORVEL_LOGGER_BIN;
constexpr const char* kDeepdive = KORVEL_DEEPDIVE_BIN;
constexpr const char* kGate = KORVEL_GATE_BIN;
constexpr const char* kPatterns = KORVEL_PATTERNS_BIN;
constexpr const char* kPipeline = KORVEL_PIPELINE_BIN;
constexpr const char* kProbe = KORVEL_PROBE_BIN;
constexpr const char* kSync = KORVEL_SYNC_BIN;
constexpr const char* kVersionCheck = KORVEL_VERSION_CHECK_BIN;
constexpr const char* kDashboard = KORVEL_DASHBOARD_BIN;

// A working configuration whose services are the test server (or a closed port).
std::string good_ini(const std::string& server) {
  return "[client]\nCLIENT_KEY = acme-01\nNAME = Acme\n\n[supabase]\nURL = " + server +
         "\nANON_KEY = anon-key\n\n[vendor]\nBASE_URL = " + server +
         "/\n\n[runtime]\nMACHINE_ID = machine-1\nPIPELINE_ENABLED = true\n";
}

// A data home, APPDATA and working folder of their own, removed afterwards.
class Scratch {
 public:
  Scratch() {
    fs::create_directories(folder_ / "home");
    fs::create_directories(folder_ / "appdata");
    fs::create_directories(folder_ / "work");
    home = folder_ / "home";
  }
  fs::path dir() const { return folder_.path(); }
  fs::path home;

 private:
  testing::TempDir folder_{"korvel-bad-input"};
};

struct Outcome {
  int status = -1;
  std::string output;
};

// Runs `bin` with only the given Korvel variables, in `cwd`, output and errors together.
Outcome run(const std::string& bin, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& vars, const fs::path& cwd,
            const fs::path& output_file, double limit = 60) {
  std::vector<std::string> env;
  for (const auto& [name, value] : vars) env.push_back(name + "=" + value);
  Outcome out;
  const pid_t pid =
      e2e::spawn(bin, args, {"KORVEL_", "SUPABASE_", "APPDATA="}, env, output_file, cwd);
  if (pid < 0) return out;
  out.status = e2e::finish(pid, limit);
  out.output = core::read_file(output_file).value_or("");
  return out;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

const std::vector<Row>& rows() {
  using apps::EXIT_FAILED;
  using apps::EXIT_GATE_UNDECIDED;
  using apps::EXIT_OK;
  using apps::EXIT_USAGE;
  static const std::vector<Row> table = {
      // config.ini with a line before any section.
      {"logger_malformed_ini",
       kLogger,
       {},
       Input::malformed_ini,
       EXIT_FAILED,
       {"Failed to load settings", "{config}", "line: 1"}},
      {"deepdive_malformed_ini",
       kDeepdive,
       {"excel"},
       Input::malformed_ini,
       EXIT_FAILED,
       {"{config}", "line: 1"}},
      {"gate_malformed_ini",
       kGate,
       {},
       Input::malformed_ini,
       EXIT_GATE_UNDECIDED,
       {"{config}", "line: 1"}},
      {"patterns_malformed_ini",
       kPatterns,
       {},
       Input::malformed_ini,
       EXIT_FAILED,
       {"{config}", "line: 1"}},
      {"pipeline_malformed_ini",
       kPipeline,
       {},
       Input::malformed_ini,
       EXIT_FAILED,
       {"{config}", "line: 1"}},
      {"sync_malformed_ini", kSync, {}, Input::malformed_ini, EXIT_FAILED, {"{config}", "line: 1"}},
      {"version_check_malformed_ini",
       kVersionCheck,
       {},
       Input::malformed_ini,
       EXIT_FAILED,
       {"{config}", "line: 1"}},
      {"dashboard_malformed_ini",
       kDashboard,
       {},
       Input::malformed_ini,
       EXIT_FAILED,
       {"{config}", "line: 1"}},
      // config.ini that is not text in the system's encoding.
      {"logger_undecodable_ini",
       kLogger,
       {},
       Input::undecodable_ini,
       EXIT_FAILED,
       {"Failed to load settings", "{config}", "encoding"}},
      {"sync_undecodable_ini",
       kSync,
       {},
       Input::undecodable_ini,
       EXIT_FAILED,
       {"{config}", "encoding"}},
      {"gate_undecodable_ini",
       kGate,
       {},
       Input::undecodable_ini,
       EXIT_GATE_UNDECIDED,
       {"{config}", "encoding"}},
      // A bad percent sequence in a path value.
      {"logger_bad_percent",
       kLogger,
       {},
       Input::bad_percent,
       EXIT_FAILED,
       {"Failed to load settings", "{config}", "DB_PATH", "'%' must be followed by"}},
      {"deepdive_bad_percent",
       kDeepdive,
       {"excel"},
       Input::bad_percent,
       EXIT_FAILED,
       {"{config}", "DB_PATH"}},
      {"patterns_bad_percent",
       kPatterns,
       {},
       Input::bad_percent,
       EXIT_FAILED,
       {"{config}", "DB_PATH"}},
      {"pipeline_bad_percent",
       kPipeline,
       {},
       Input::bad_percent,
       EXIT_FAILED,
       {"{config}", "DB_PATH"}},
      {"sync_bad_percent", kSync, {}, Input::bad_percent, EXIT_FAILED, {"{config}", "DB_PATH"}},
      {"dashboard_bad_percent",
       kDashboard,
       {},
       Input::bad_percent,
       EXIT_FAILED,
       {"{config}", "DB_PATH"}},
      // A database file that is not a database.
      {"logger_not_a_database",
       kLogger,
       {},
       Input::not_a_database,
       EXIT_FAILED,
       {"{db}", "not a database"}},
      {"deepdive_not_a_database",
       kDeepdive,
       {"excel"},
       Input::not_a_database,
       EXIT_FAILED,
       {"{db}", "not a database"}},
      {"patterns_not_a_database",
       kPatterns,
       {},
       Input::not_a_database,
       EXIT_FAILED,
       {"{db}", "not a database"}},
      {"pipeline_not_a_database",
       kPipeline,
       {},
       Input::not_a_database,
       EXIT_FAILED,
       {"{db}", "not a database"}},
      {"sync_not_a_database",
       kSync,
       {"--push"},
       Input::not_a_database,
       EXIT_OK,
       {"{db}", "not a database"}},
      {"dashboard_not_a_database",
       kDashboard,
       {},
       Input::not_a_database,
       EXIT_FAILED,
       {"{db}", "not a database"}},
      // A data home that cannot be created (tests run as root, which ignores permissions;
      // a folder below a regular file fails for everyone).
      {"logger_home_under_file", kLogger, {}, Input::home_under_file, EXIT_FAILED, {"{home}"}},
      {"deepdive_home_under_file",
       kDeepdive,
       {"excel"},
       Input::home_under_file,
       EXIT_FAILED,
       {"{home}"}},
      {"patterns_home_under_file", kPatterns, {}, Input::home_under_file, EXIT_FAILED, {"{home}"}},
      {"pipeline_home_under_file", kPipeline, {}, Input::home_under_file, EXIT_FAILED, {"{home}"}},
      // The sync records failed datasets instead of failing (last_run.json, here unwritable).
      {"sync_home_under_file",
       kSync,
       {"--push"},
       Input::home_under_file,
       EXIT_OK,
       {"{home}/korvel.db", "could not write last_run.json", "SYNC COMPLETED WITH ERRORS"}},
      {"dashboard_home_under_file",
       kDashboard,
       {},
       Input::home_under_file,
       EXIT_FAILED,
       {"{home}"}},
      // The dashboard page without the blocks it fills.
      // Both blocks are reported and the page keeps its text; the run itself succeeds.
      {"dashboard_page_without_markers",
       kDashboard,
       {},
       Input::page_without_markers,
       EXIT_OK,
       {"Block 1", "Block 2", "markers not found in HTML", "Korvel_Client_Dashboard.html"}},
      // A replayed desktop whose script does not parse.
      {"probe_bad_replay_script",
       kProbe,
       {},
       Input::bad_replay_script,
       EXIT_USAGE,
       {"{script}", "line 2"}},
      {"logger_bad_replay_script",
       kLogger,
       {},
       Input::bad_replay_script,
       EXIT_USAGE,
       {"{script}", "line 2"}},
      {"deepdive_bad_replay_script",
       kDeepdive,
       {"excel"},
       Input::bad_replay_script,
       EXIT_FAILED,
       {"{script}", "line 2"}},
      // Services that answer garbage, or nothing within the time-out.
      // A failed dataset is recorded in last_run.json, not in the sync's exit status.
      {"sync_server_garbage",
       kSync,
       {},
       Input::server_garbage,
       EXIT_OK,
       {"{server}", "push answer is not a JSON object", "SYNC COMPLETED WITH ERRORS"}},
      {"version_check_server_garbage",
       kVersionCheck,
       {},
       Input::server_garbage,
       EXIT_OK,
       {"json_parse_error", "{server}/downloads/latest.json"}},
      {"sync_server_silent",
       kSync,
       {},
       Input::server_silent,
       EXIT_OK,
       {"{server}", "timed out", "SYNC COMPLETED WITH ERRORS"}},
      {"version_check_server_silent",
       kVersionCheck,
       {},
       Input::server_silent,
       EXIT_OK,
       {"{server}", "timed out"}},
  };
  return table;
}

// Test names and failure notes show the row's name rather than its bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class BadInput : public ::testing::TestWithParam<Row> {};

TEST_P(BadInput, ClearMessageDefinedStatusNothingLost) {
  const Row& row = GetParam();
  Scratch box;
  fs::path home = box.home;
  const fs::path script = box.dir() / "day.jsonl";
  const fs::path page = box.dir() / "work" / "Korvel_Client_Dashboard.html";
  // The desktop quits at once; a module runs until it is told to stop.
  core::write_file_atomic(script, "{\"t\": 0, \"focus\": null}\n{\"t\": 1, \"tray\": \"quit\"}\n");

  std::unique_ptr<TestHttpServer> server;
  if (row.input == Input::server_garbage) {
    server = std::make_unique<TestHttpServer>([](const testing::ReceivedRequest&) {
      Reply r = Reply::json(200, "<html>Service temporarily unavailable</html>");
      r.content_type = "text/html";
      return r;
    });
  } else if (row.input == Input::server_silent) {
    server = std::make_unique<TestHttpServer>(
        [](const testing::ReceivedRequest&) { return Reply::stall(); });
  }
  // A closed loopback port when the row needs no server: nothing ever leaves the machine.
  const std::string address = server ? server->url("") : "http://127.0.0.1:9";

  std::string ini = good_ini(address);
  switch (row.input) {
    case Input::malformed_ini:
      ini = "CLIENT_KEY = acme-01\n" + ini;
      break;
    case Input::undecodable_ini:
      ini += "[paths]\nDB_PATH = J\xF6rg.db\n";
      break;
    case Input::bad_percent:
      ini += "[paths]\nDB_PATH = 50% x\n";
      break;
    case Input::home_under_file:
      core::write_file_atomic(box.dir() / "file", "a regular file\n");
      home = box.dir() / "file" / "sub";
      break;
    default:
      break;
  }
  if (row.input != Input::home_under_file) core::write_file_atomic(home / "config.ini", ini);
  const std::string not_a_db(4096, 'x');
  if (row.input == Input::not_a_database) {
    core::write_file_atomic(home / "korvel.db", "This is not a database.\n" + not_a_db);
  }
  if (std::string(row.bin) == kDashboard) {
    if (row.input == Input::page_without_markers) {
      core::write_file_atomic(page, "<html><body>No script blocks here.</body></html>\n");
      // The tables the page is filled from, empty.
      const std::string db = (home / "korvel.db").string();
      store::create_table(db, store::kEventsTable);
      store::create_table(db, store::kPatternsTable);
      store::Connection(db).exec(
          "CREATE TABLE recommendations (pattern_type TEXT, tool_suggestion TEXT, "
          "time_saving_per_day TEXT, complexity TEXT, recommendation TEXT, priority_score REAL, "
          "generated_at TEXT)");
    } else {
      fs::copy_file(KORVEL_DASHBOARD_PAGE, page);
    }
  }
  if (row.input == Input::bad_replay_script) {
    core::write_file_atomic(script, "{\"t\": 0, \"focus\": null}\n{\"t\": \"soon\"}\n");
  }

  // What must survive the run untouched. The pull step rewrites a readable config.ini's
  // runtime section by design, so config.ini is checked where it is the bad input.
  std::map<fs::path, std::optional<std::string>> stored;
  for (const fs::path& p : {home / "korvel.db", page}) stored[p] = core::read_file(p);
  if (row.input == Input::malformed_ini || row.input == Input::undecodable_ini ||
      row.input == Input::bad_percent) {
    stored[home / "config.ini"] = core::read_file(home / "config.ini");
  }

  std::map<std::string, std::string> vars = {
      {"KORVEL_HOME", home.string()}, {"APPDATA", (box.dir() / "appdata").string()},
      {"KORVEL_PLATFORM", "replay"},  {"KORVEL_REPLAY", script.string()},
      {"KORVEL_CLOCK_SPEED", "60"},   {"KORVEL_CLOCK_START", "2024-03-04T09:00:00"},
      {"KORVEL_HTTP_TIMEOUT", "1"},
  };
  if (row.input == Input::home_under_file) {
    // No config.ini can exist there; the services come from the environment instead.
    vars["SUPABASE_URL"] = address;
    vars["SUPABASE_ANON_KEY"] = "anon-key";
    vars["KORVEL_CLIENT_KEY"] = "acme-01";
    vars["KORVEL_VENDOR_URL"] = address;
  }
  const Outcome out = run(row.bin, row.args, vars, box.dir() / "work", box.dir() / "output.txt");
  const std::string said =
      out.output + "\n" +
      core::read_file(box.dir() / "appdata" / "Korvel" / "korvel_errors.log").value_or("");

  EXPECT_EQ(out.status, row.status) << said;
  for (std::string text : row.says) {
    text = replace_all(text, "{config}", (home / "config.ini").string());
    text = replace_all(text, "{db}", (home / "korvel.db").string());
    text = replace_all(text, "{home}", home.string());
    text = replace_all(text, "{page}", page.string());
    text = replace_all(text, "{script}", script.string());
    text = replace_all(text, "{server}", address.substr(7));  // host:port
    EXPECT_NE(said.find(text), std::string::npos) << "missing \"" << text << "\" in:\n" << said;
  }
  for (const auto& [path, before] : stored) {
    if (before) {
      EXPECT_EQ(core::read_file(path), before) << path << " changed";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, BadInput, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvel::e2e
