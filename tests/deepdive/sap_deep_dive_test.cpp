#include "deepdive/sap_deep_dive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>

#include "core/text_file.h"
#include "deepdive/event_writer.h"
#include "module_fixture.h"
#include "platform/fake/fake_desktop.h"
#include "store/db.h"

namespace korvel::deepdive::sap {
namespace {

using platform::SapSessionInfo;
using Strings = std::vector<std::string>;

// 2024-03-04T08:00:00 local.
constexpr double kStart = 1709539200.0;

struct Harness : testing::ModuleFixture {
  // Desktop changes made just before the poll of that number (poll n runs at n * 0.5 s).
  std::map<int, std::function<void()>> script;
  int polls_done = 0;

  Harness() : ModuleFixture(kStart, 0) {}

  void at(int poll, std::function<void()> change) { script[poll] = std::move(change); }
  void sap_in_front(const std::string& title = "SAP Easy Access") {
    desktop.set_focus(title, "saplogon.exe");
  }
  void elsewhere() { desktop.set_focus("Inbox - Outlook", "OUTLOOK.EXE"); }
  static SapSessionInfo info(std::optional<std::string> tcode, std::optional<std::string> system,
                             std::optional<long> screen) {
    return SapSessionInfo{std::move(tcode), std::move(system), screen};
  }

  // Runs `polls` polls through the thread entry, then sets the stop flag.
  void run_threaded(int polls) {
    install(polls);
    EXPECT_EQ(module_entry().run_threaded(ctx, stop).reason(), "");
  }
  StandaloneEnd run_standalone(int polls) {
    install(polls);
    return module_entry().run(ctx, stop);
  }
  void install(int polls) {
    apply(0);
    // The clock keeps a copy of the hook, so the count lives here.
    clock.on_sleep([this, polls](double) {
      if (++polls_done >= polls) {
        stop.set();
      } else {
        apply(polls_done);
      }
    });
  }
  void apply(int poll) {
    if (auto it = script.find(poll); it != script.end()) it->second();
  }

  Strings rows(const std::string& columns = "event_type, tcode, system_id, screen_no, detail") {
    return testing::rows_as_text(ctx.db_path, "SELECT " + columns + " FROM sap_events");
  }
};

Strings repeated(const std::string& row, int times) { return Strings(times, row); }

Strings concat(std::initializer_list<Strings> parts) {
  Strings out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(SapTitle, RecognisesSapWindowsAndReadsTheSystemBracket) {
  struct Case {
    const char* title;
    bool sap;
    std::optional<std::string> system;
    std::optional<std::string> client;
  } cases[] = {
      {"SAP Easy Access", true, {}, {}},
      {"Change Material [PRD/100]", false, "PRD", "100"},
      {"SAP - Change Material [PRD/100]", true, "PRD", "100"},
      {"Display Document - SAP", true, {}, {}},
      {"SAP", true, {}, {}},
      {"  SAP \t", true, {}, {}},
      {"MySAP portal", false, {}, {}},
      {"SAP GUI for Windows", true, {}, {}},
      {"SAPGUI settings", false, {}, {}},
      {"SAP \t GUI 7.70", true, {}, {}},
      {"-SAP GUI-", true, {}, {}},
      {"XSAP GUI", false, {}, {}},
      {"SAP GUIDE", false, {}, {}},
      {"SAP GUI_x", false, {}, {}},
      {"\xc3\x89SAP GUI", false, {}, {}},  // a letter right before the word
      {"SAP Logon 770", true, {}, {}},
      {"sap easy access", false, {}, {}},
      {"Easy Access", false, {}, {}},
      {"SAP Material [PRD/10]", false, {}, {}},
      {"SAP Material [PRD/1000]", false, {}, {}},
      {"SAP x [DEV/200] y [QAS/300]", true, "DEV", "200"},
      {"SAP [[PRD/100]", true, "PRD", "100"},
      {"SAP [P_R1/100]", true, "P_R1", "100"},
      {"SAP [/100]", false, {}, {}},
      {"SAP [PRD/100", false, {}, {}},
      {"SAP [\xc3\x84"
       "B/100]",
       true,
       "\xc3\x84"
       "B",
       "100"},
      {"SAP [PRD/\xef\xbc\x91\xef\xbc\x90\xef\xbc\x90]", true, "PRD",
       "\xef\xbc\x91\xef\xbc\x90\xef\xbc\x90"},  // full-width digits
      {"", false, {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_sap_title(c.title), c.sap) << c.title;
    EXPECT_EQ(parse_sap_title(c.title), (SapTitle{c.system, c.client})) << c.title;
  }
}

TEST(SapScripting, TrimsValuesAndFallsBackWhenScriptingDoesNotAnswer) {
  EXPECT_EQ(state_from_session(Harness::info(" VA01 ", "PRD\t", 0)), (SapState{"VA01", "PRD", 0}));
  EXPECT_EQ(state_from_session(Harness::info("   ", std::nullopt, std::nullopt)), SapState{});
  EXPECT_EQ(state_from_session(std::nullopt), std::nullopt);

  core::FakeClock clock;
  platform::fake::FakeDesktop desktop(clock);
  desktop.set_sap(Harness::info("VA01", "PRD", 100));
  EXPECT_EQ(get_sap_state_via_scripting(desktop.com(), true), (SapState{"VA01", "PRD", 100}));
  EXPECT_EQ(get_sap_state_via_scripting(desktop.com(), false), std::nullopt);

  // A COM layer that fails on the way counts as no answer.
  struct Failing : platform::ComAutomation {
    bool available() override { return true; }
    std::unique_ptr<platform::ComApartment> enter_apartment() override { return nullptr; }
    std::optional<std::string> word_active_document() override { return std::nullopt; }
    std::optional<platform::PowerPointView> powerpoint_view() override { return std::nullopt; }
    std::optional<SapSessionInfo> sap_session() override {
      throw std::runtime_error("RPC server unavailable");
    }
    platform::ComReachability reachability() override { return {}; }
  } failing;
  EXPECT_EQ(get_sap_state_via_scripting(failing, true), std::nullopt);

  EXPECT_TRUE(is_data_entry_tcode("ME21N"));
  EXPECT_TRUE(is_data_entry_tcode("F-53"));
  EXPECT_FALSE(is_data_entry_tcode("va01"));
  EXPECT_FALSE(is_data_entry_tcode("SE38"));
  EXPECT_EQ(sap_console_suffix("VA01", "PRD", 0), " | tcode=VA01 | sys=PRD | screen=0");
  EXPECT_EQ(sap_console_suffix(std::nullopt, "PRD", std::nullopt), " | sys=PRD");
  EXPECT_EQ(sap_console_suffix(std::nullopt, std::nullopt, std::nullopt), "");
}

TEST(SapCapture, ScreenRowAtEveryPollThenDataEntryDwellAndSwitch) {
  Harness h;
  h.at(0, [&] {
    h.sap_in_front();
    h.desktop.set_sap(Harness::info("VA01", "PRD", 100));
  });
  h.at(20, [&] { h.desktop.set_sap(Harness::info("FB60", "PRD", 200)); });
  h.at(21, [&] { h.elsewhere(); });
  h.run_threaded(23);
  EXPECT_EQ(
      h.rows(),
      concat({{"session_start|NULL|NULL|NULL|NULL"},
              repeated("screen_change|VA01|PRD|100|NULL", 19),
              {"tcode_dwell|VA01|PRD|NULL|{\"dwell_seconds\": 10.0, \"visit_number\": 1, "
               "\"data_entry_tcode\": true}",
               "tcode_switch|FB60|PRD|NULL|{\"from_tcode\": \"VA01\", \"to_tcode\": \"FB60\"}",
               "session_summary|NULL|NULL|NULL|{\"duration_seconds\": 10.5, "
               "\"unique_tcode_count\": 2}"}}));
  const Strings stamps = h.rows("timestamp");
  EXPECT_EQ(stamps.front(), "2024-03-04T08:00:00");
  EXPECT_EQ(stamps[1], "2024-03-04T08:00:00.500000");
  EXPECT_EQ(stamps[20], "2024-03-04T08:00:10");
  EXPECT_EQ(stamps.back(), "2024-03-04T08:00:10.500000");
  EXPECT_EQ(h.lines.front(), "SAP deep-dive table ready.");
  EXPECT_EQ(h.lines[1], "[08:00:00] SAP | session_start");
  EXPECT_EQ(h.lines[2], "[08:00:00] SAP | screen_change | tcode=VA01 | sys=PRD | screen=100");
  EXPECT_EQ(h.lines[21], "[08:00:10] SAP | tcode_dwell | tcode=VA01 | sys=PRD");
  EXPECT_EQ(h.lines[22], "[08:00:10] SAP | tcode_switch | tcode=FB60 | sys=PRD");
}

TEST(SapCapture, DwellIsWrittenFromExactlyTheMinimum) {
  struct Case {
    double held;
    Strings rows;
  } cases[] = {
      {2.9, {"tcode_switch|MIRO|PRD|NULL|{\"from_tcode\": \"FB60\", \"to_tcode\": \"MIRO\"}"}},
      {3.0,
       {"tcode_dwell|FB60|PRD|NULL|{\"dwell_seconds\": 3.0, \"visit_number\": 1, "
        "\"data_entry_tcode\": true}",
        "tcode_switch|MIRO|PRD|NULL|{\"from_tcode\": \"FB60\", \"to_tcode\": \"MIRO\"}"}},
      // 3.05 lies just below its decimal, so it rounds down.
      {3.05,
       {"tcode_dwell|FB60|PRD|NULL|{\"dwell_seconds\": 3.0, \"visit_number\": 1, "
        "\"data_entry_tcode\": true}",
        "tcode_switch|MIRO|PRD|NULL|{\"from_tcode\": \"FB60\", \"to_tcode\": \"MIRO\"}"}},
  };
  for (const auto& c : cases) {
    Harness h;
    init_sap_table(h.ctx);
    TcodeTracker tracker(h.ctx);
    tracker.update("FB60", "PRD", std::nullopt);
    h.clock.advance(c.held);
    tracker.update("MIRO", "PRD", std::nullopt);
    EXPECT_EQ(h.rows(), c.rows) << c.held;
  }
  // The final dwell on leaving: session_end instead of the data-entry member.
  for (double held : {2.9, 3.0, 8.0}) {
    Harness h;
    init_sap_table(h.ctx);
    TcodeTracker tracker(h.ctx);
    tracker.update("MIRO", "PRD", 1000);
    h.clock.advance(held);
    tracker.sap_closed();
    tracker.sap_closed();
    Strings want;
    if (held >= 3.0) {
      want.push_back("tcode_dwell|MIRO|PRD|NULL|{\"dwell_seconds\": " +
                     std::string(held == 3.0 ? "3.0" : "8.0") +
                     ", \"visit_number\": 1, \"session_end\": true}");
    }
    EXPECT_EQ(h.rows(), want) << held;
  }
}

TEST(SapCapture, ScriptingPreferredOverTheTitleValueByValue) {
  Harness h;
  h.at(0, [&] {
    h.sap_in_front("SAP Easy Access [DEV/200]");
    h.desktop.set_sap(Harness::info("VA01", "PRD", 100));
  });
  // An unreadable system name stays unknown; the title does not fill it in.
  h.at(1, [&] { h.desktop.set_sap(Harness::info("VA01", std::nullopt, 5)); });
  // An empty T-code with a system name ends the T-code without a switch.
  h.at(2, [&] { h.desktop.set_sap(Harness::info("  ", "PRD", std::nullopt)); });
  // Scripting gone: the title tier, which only follows the system.
  h.at(3, [&] { h.desktop.set_sap(std::nullopt); });
  h.at(4, [&] { h.desktop.set_sap(Harness::info("FB60", "PRD", 0)); });
  h.at(6, [&] { h.elsewhere(); });
  h.run_threaded(7);
  EXPECT_EQ(h.rows(), (Strings{"session_start|NULL|NULL|NULL|NULL",
                               "screen_change|VA01|NULL|5|NULL", "screen_change|FB60|PRD|0|NULL",
                               "session_summary|NULL|NULL|NULL|{\"duration_seconds\": 3.0, "
                               "\"unique_tcode_count\": 2}"}));
  EXPECT_EQ(h.lines[3], "[08:00:02] SAP | screen_change | tcode=FB60 | sys=PRD | screen=0");
  for (const auto& line : h.lines) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
}

TEST(SapCapture, ScriptingThatStopsAnsweringEndsTheTcodeWhenTheTitleNamesASystem) {
  Harness h;
  h.at(0, [&] {
    h.sap_in_front("SAP Easy Access [DEV/200]");
    h.desktop.set_sap(Harness::info("VA01", "PRD", std::nullopt));
  });
  h.at(8, [&] { h.desktop.set_sap(std::nullopt); });
  // Neither tier gives anything: the tracker is not fed and nothing is current to end.
  h.at(9, [&] { h.sap_in_front("SAP Easy Access"); });
  h.at(12, [&] { h.elsewhere(); });
  h.run_threaded(13);
  EXPECT_EQ(h.rows(), (Strings{"session_start|NULL|NULL|NULL|NULL",
                               "tcode_dwell|VA01|PRD|NULL|{\"dwell_seconds\": 4.0, "
                               "\"visit_number\": 1, \"data_entry_tcode\": true}",
                               "session_summary|NULL|NULL|NULL|{\"duration_seconds\": 6.0, "
                               "\"unique_tcode_count\": 1}"}));
}

TEST(SapCapture, TitleTierAloneWritesOnlyTheSession) {
  for (bool com_usable : {true, false}) {
    Harness h;
    // Without a usable COM layer even an answering SAP GUI is not asked.
    h.desktop.set_com_available(com_usable);
    if (!com_usable) h.desktop.set_sap(Harness::info("VA01", "PRD", 100));
    h.at(0, [&] { h.sap_in_front("SAP Easy Access [DEV/200]"); });
    h.at(10, [&] { h.elsewhere(); });
    h.run_threaded(12);
    EXPECT_EQ(h.rows(), (Strings{"session_start|NULL|NULL|NULL|NULL",
                                 "session_summary|NULL|NULL|NULL|{\"duration_seconds\": 5.0, "
                                 "\"unique_tcode_count\": 0}"}));
  }
}

TEST(SapCapture, VisitsCountPerTcodeAcrossSessionsAndQuitClosesTheStay) {
  Harness h;
  h.at(0, [&] {
    h.sap_in_front();
    h.desktop.set_sap(Harness::info("VA01", "PRD", std::nullopt));
  });
  h.at(2, [&] { h.elsewhere(); });
  h.at(3, [&] { h.sap_in_front(); });
  // Quit while SAP is in front after 8 s in MIRO.
  h.at(4, [&] { h.desktop.set_sap(Harness::info("MIRO", "QAS", std::nullopt)); });
  h.at(5, [&] { h.desktop.set_sap(Harness::info("VA01", "PRD", std::nullopt)); });
  h.at(6, [&] { h.desktop.set_sap(Harness::info("MIRO", "QAS", std::nullopt)); });
  h.run_threaded(22);
  EXPECT_EQ(
      h.rows(),
      (Strings{
          "session_start|NULL|NULL|NULL|NULL",
          "session_summary|NULL|NULL|NULL|{\"duration_seconds\": 1.0, \"unique_tcode_count\": 1}",
          "session_start|NULL|NULL|NULL|NULL",
          "tcode_switch|MIRO|QAS|NULL|{\"from_tcode\": \"VA01\", \"to_tcode\": \"MIRO\"}",
          "tcode_switch|VA01|PRD|NULL|{\"from_tcode\": \"MIRO\", \"to_tcode\": \"VA01\"}",
          "tcode_switch|MIRO|QAS|NULL|{\"from_tcode\": \"VA01\", \"to_tcode\": \"MIRO\"}",
          "tcode_dwell|MIRO|QAS|NULL|{\"dwell_seconds\": 8.0, \"visit_number\": 2, "
          "\"session_end\": true}",
          "session_summary|NULL|NULL|NULL|{\"duration_seconds\": 9.5, \"unique_tcode_count\": "
          "2}"}));
}

TEST(SapCapture, StandaloneBannerStopLinesAndErrorLine) {
  {
    Harness h;
    h.at(0, [&] { h.elsewhere(); });
    EXPECT_EQ(h.run_standalone(2), StandaloneEnd::kInterrupted);
    EXPECT_EQ(h.lines,
              (Strings{"", "Korvel SAP Deep-Dive starting...",
                       "Monitoring SAP activity \u2014 no business data captured.",
                       "Scripting API: reachable",
                       "If your sysadmin has not enabled scripting, this module falls back to "
                       "title parsing.",
                       "Press Ctrl+C to stop.", "", "SAP deep-dive table ready.", "",
                       "SAP deep-dive stopped by user."}));
  }
  {
    Harness h;
    h.desktop.set_com_available(false);
    h.at(0, [&] {
      h.sap_in_front();
      h.desktop.set_sap(Harness::info("MIRO", "PRD", 1));
    });
    // The desktop stops answering after 4 s in SAP: the error line, then the closing rows.
    h.at(8, [&] { h.desktop.fail_focus(true); });
    EXPECT_EQ(h.run_standalone(20), StandaloneEnd::kFailureReported);
    EXPECT_EQ(h.lines[3], "Scripting API: unavailable");
    EXPECT_EQ(h.lines[9], "SAP deep-dive error: foreground window cannot be read");
    EXPECT_EQ(h.lines.back(), "[08:00:04] SAP | session_summary");
    EXPECT_EQ(h.rows(), (Strings{"session_start|NULL|NULL|NULL|NULL",
                                 "session_summary|NULL|NULL|NULL|{\"duration_seconds\": 4.0, "
                                 "\"unique_tcode_count\": 0}"}));
  }
}

}  // namespace
}  // namespace korvel::deepdive::sap
