// The COM adapter, the Word and PowerPoint modules and the stand-alone korvel-deepdive
// command against our own automation server (com_test_server.exe beside this executable) in
// another process. Needs a wine prefix whose
// HKCR maps Word.Application and PowerPoint.Application to CLSIDs: scripts/ci.d/wine-com.sh
// prepares one and runs this.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/text_file.h"
#include "deepdive/powerpoint_deep_dive.h"
#include "deepdive/word_deep_dive.h"
#include "platform/fake/fake_desktop.h"
#include "platform/win32/win32_adapters.h"
#include "platform/win32/win32_util.h"
#include "store/db.h"

namespace korvel::platform::win32 {
namespace {

std::filesystem::path own_folder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(std::wstring(path, n)).parent_path();
}

std::filesystem::path temp_folder(const wchar_t* stem) {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  auto dir =
      std::filesystem::path(base) / (std::wstring(stem) + std::to_wstring(GetCurrentProcessId()) +
                                     L"-" + std::to_wstring(GetTickCount()));
  std::filesystem::create_directories(dir);
  return dir;
}

// The server's config file; replaced whole so the server never reads half a file.
class ServerConfig {
 public:
  ServerConfig() : dir_(temp_folder(L"korvel-com-")), path_(dir_ / L"server.cfg") { set({}); }
  ~ServerConfig() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void set(const std::vector<std::string>& lines) {
    const auto tmp = dir_ / L"server.cfg.tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      for (const auto& line : lines) out << line << "\n";
    }
    ASSERT_TRUE(MoveFileExW(tmp.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING));
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path path_;
};

// com_test_server.exe running until stop(); start() waits for its READY line.
class ServerProcess {
 public:
  ~ServerProcess() { stop(); }

  // Returns the server's first line ("READY" when every object was registered).
  std::string start(const ServerConfig& config, const std::wstring& registrations) {
    event_ = L"KorvelComTest" + std::to_wstring(GetCurrentProcessId());
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return "no pipe";
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    std::wstring command = L"\"" + (own_folder() / L"com_test_server.exe").wstring() +
                           L"\" --config \"" + config.path().wstring() + L"\" --event " + event_ +
                           L" " + registrations;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    const BOOL created = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process_);
    CloseHandle(write_end);
    if (!created) {
      CloseHandle(read_end);
      return "cannot start " + narrow(command);
    }
    running_ = true;
    output_ = std::make_unique<UniqueHandle>(read_end);
    std::string text;
    char buffer[256];
    DWORD got = 0;
    while (text.find('\n') == std::string::npos &&
           ReadFile(output_->get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
      text.append(buffer, got);
    }
    const size_t end = text.find_first_of("\r\n");
    return end == std::string::npos ? text : text.substr(0, end);
  }

  void stop() {
    if (!running_) return;
    running_ = false;
    if (HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, event_.c_str())) {
      SetEvent(event);
      CloseHandle(event);
    }
    if (WaitForSingleObject(process_.hProcess, 30000) != WAIT_OBJECT_0) {
      TerminateProcess(process_.hProcess, 1);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }

 private:
  std::wstring event_;
  PROCESS_INFORMATION process_{};
  std::unique_ptr<UniqueHandle> output_;
  bool running_ = false;
};

const wchar_t* const kAllObjects =
    L"--active word Word.Application --active ppt PowerPoint.Application --file SAPGUI";

// A fake desktop (window titles, clipboard, clock) whose COM is the real adapter.
class RealComDesktop : public fake::FakeDesktop {
 public:
  explicit RealComDesktop(core::Clock& clock) : FakeDesktop(clock), com_(make_com()) {}
  ComAutomation& com() override { return *com_; }

 private:
  std::unique_ptr<ComAutomation> com_;
};

// Runs one module's thread entry on its own thread (its own COM apartment) with `title`
// in front for `polls` polls; returns the rows as "event_type|context...|detail".
struct ModuleRun {
  std::filesystem::path dir = temp_folder(L"korvel-com-db-");
  core::FakeClock clock{1709539200.0};
  RealComDesktop desktop{clock};
  std::vector<std::string> lines;
  deepdive::ModuleContext ctx{clock, desktop, core::path_to_utf8(dir / L"korvel.db"),
                              [this](std::string_view l) { lines.emplace_back(l); }};

  ~ModuleRun() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  std::vector<std::string> run(const deepdive::ModuleEntry& entry, const std::string& title,
                               const char* table, const char* columns, int polls = 4) {
    desktop.set_focus(title, "OFFICE.EXE");
    core::StopEvent stop;
    int slept = 0;
    clock.on_sleep([&](double) {
      if (++slept == polls) desktop.set_focus("Desktop", "explorer.exe");
      if (slept > polls) stop.set();
    });
    std::string failure;
    std::thread worker([&] { failure = entry.run_threaded(ctx, stop).reason(); });
    worker.join();
    EXPECT_EQ(failure, "");
    std::vector<std::string> out;
    for (const auto& row : store::query(ctx.db_path, std::string("SELECT event_type, ") + columns +
                                                         " FROM " + table + " ORDER BY id")) {
      std::string text;
      for (const auto& v : row) {
        text += (text.empty() ? "" : "|");
        text += std::holds_alternative<std::monostate>(v) ? "NULL" : store::value_text(v);
      }
      out.push_back(text);
    }
    return out;
  }
};

class ComServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    config_ = new ServerConfig;
    server_ = new ServerProcess;
    first_line_ = server_->start(*config_, kAllObjects);
  }
  static void TearDownTestSuite() {
    delete server_;
    delete config_;
  }
  void SetUp() override {
    ASSERT_EQ(first_line_, "READY")
        << "the ProgIDs must map to CLSIDs in HKCR (scripts/ci.d/wine-com.sh)";
    com_ = make_com();
    apartment_ = com_->enter_apartment();
  }

  static ServerConfig* config_;
  static ServerProcess* server_;
  static std::string first_line_;
  std::unique_ptr<ComAutomation> com_;
  std::unique_ptr<ComApartment> apartment_;
};
ServerConfig* ComServerTest::config_ = nullptr;
ServerProcess* ComServerTest::server_ = nullptr;
std::string ComServerTest::first_line_;

TEST_F(ComServerTest, ReadsTheActiveDocumentAndTheSelectedSlide) {
  config_->set({"word.ActiveDocument.Name=Q3 r\xc3\xa9sum\xc3\xa9 \xe2\x80\x94 final.docx",
                "ppt.ActivePresentation.Name=Q3.pptx",
                "ppt.ActiveWindow.Selection.SlideRange.SlideIndex=i:3",
                "ppt.SlideShowWindows(1).View.CurrentShowPosition=i:9",
                "SAPGUI.GetScriptingEngine.Children(0).Children(0).Info.Transaction=VA01"});
  EXPECT_EQ(com_->word_active_document(), "Q3 r\xc3\xa9sum\xc3\xa9 \xe2\x80\x94 final.docx");
  const auto view = com_->powerpoint_view();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->deck, "Q3.pptx");
  EXPECT_EQ(view->slide, 3);
  const auto reach = com_->reachability();
  EXPECT_TRUE(reach.word);
  EXPECT_TRUE(reach.powerpoint);
  EXPECT_TRUE(reach.sap_scripting);
  // The config is read afresh on every call: nothing is cached between lookups.
  config_->set({"word.ActiveDocument.Name=Plan.docx"});
  EXPECT_EQ(com_->word_active_document(), "Plan.docx");
}

TEST_F(ComServerTest, SlideFallsBackToTheRunningShowThenToNone) {
  config_->set({"ppt.ActivePresentation.Name=Q3.pptx",
                "ppt.ActiveWindow.Selection.SlideRange.SlideIndex=!0x80048240:Nothing selected",
                "ppt.SlideShowWindows(1).View.CurrentShowPosition=i:7"});
  auto view = com_->powerpoint_view();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->slide, 7);
  config_->set({"ppt.ActivePresentation.Name=Q3.pptx",
                "ppt.ActiveWindow.Selection.SlideRange.SlideIndex=!0x80048240:Nothing selected",
                "ppt.SlideShowWindows(1)=!0x8002000B:No show running"});
  view = com_->powerpoint_view();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->deck, "Q3.pptx");
  EXPECT_FALSE(view->slide);
}

TEST_F(ComServerTest, ARaisingPropertyGivesNoResult) {
  config_->set(
      {"word.ActiveDocument=!0x800A1066:This command is not available because no "
       "document is open.",
       "ppt.ActivePresentation.Name=!0x80048240:No presentation",
       "ppt.ActiveWindow.Selection.SlideRange.SlideIndex=i:3"});
  EXPECT_FALSE(com_->word_active_document());
  EXPECT_FALSE(com_->powerpoint_view());
  config_->set({"word.ActiveDocument.Name=!0x80020009:Name unavailable"});
  EXPECT_FALSE(com_->word_active_document());
}

TEST_F(ComServerTest, ReadsTheSapSessionInfoFieldByField) {
  const std::string info = "SAPGUI.GetScriptingEngine.Children(0).Children(0).Info.";
  struct Case {
    std::vector<std::string> config;
    bool session;
    std::optional<std::string> transaction;
    std::optional<std::string> system;
    std::optional<long> screen;
  } cases[] = {
      {{info + "Transaction=VA01", info + "SystemName=PRD", info + "ScreenNumber=i:100"},
       true,
       "VA01",
       "PRD",
       100},
      // A missing property gives nothing for its field only.
      {{info + "Transaction=ME21N", info + "ScreenNumber=i:4000"},
       true,
       "ME21N",
       std::nullopt,
       4000},
      {{info + "Transaction=FB60", info + "SystemName=QAS", info + "ScreenNumber=!0x80004005:busy"},
       true,
       "FB60",
       "QAS",
       std::nullopt},
      // An engine without connections has no session.
      {{"SAPGUI.GetScriptingEngine.Version=i:760"}, false, {}, {}, {}},
  };
  for (const auto& c : cases) {
    config_->set(c.config);
    const auto session = com_->sap_session();
    ASSERT_EQ(session.has_value(), c.session) << c.config.front();
    if (!session) continue;
    EXPECT_EQ(session->transaction, c.transaction);
    EXPECT_EQ(session->system_name, c.system);
    EXPECT_EQ(session->screen_number, c.screen);
  }
}

TEST_F(ComServerTest, ModulesTakeComNamesAndFallBackToTitles) {
  const char* word_columns = "document_name, detail";
  {
    config_->set({"word.ActiveDocument.Name=Real.docx"});
    ModuleRun run;
    const auto rows =
        run.run(deepdive::word::module_entry(), "Title.docx - Word", "word_events", word_columns);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[1], "doc_open|Real.docx|{\"mode\": \"editing\", \"visit_count\": 1}");
  }
  {
    config_->set({"word.ActiveDocument.Name=!0x80020009:Name unavailable"});
    ModuleRun run;
    const auto rows =
        run.run(deepdive::word::module_entry(), "Title.docx - Word", "word_events", word_columns);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[1], "doc_open|Title.docx|{\"mode\": \"editing\", \"visit_count\": 1}");
  }
  {
    config_->set({"ppt.ActivePresentation.Name=Q3.pptx",
                  "ppt.ActiveWindow.Selection.SlideRange.SlideIndex=i:2"});
    ModuleRun run;
    const auto rows = run.run(deepdive::powerpoint::module_entry(), "Q3 - PowerPoint",
                              "powerpoint_events", "presentation, slide_number, detail", 5);
    EXPECT_EQ(rows,
              (std::vector<std::string>{
                  "session_start|NULL|NULL|NULL", "deck_open|Q3.pptx|NULL|{\"visit_count\": 1}",
                  "slide_dwell|Q3.pptx|2|{\"dwell_seconds\": 2.5, \"visit_number\": 1, "
                  "\"session_end\": true}",
                  "deck_close|Q3.pptx|NULL|{\"duration_seconds\": 2.5, \"session_end\": true}",
                  "session_summary|NULL|NULL|{\"duration_seconds\": 2.5, "
                  "\"slideshow_seconds\": 0.0, \"edit_seconds\": 2.5, \"decks_seen_count\": 1}"}));
  }
}

// A window of our own in front, titled as the application's window would be.
class FrontWindow {
 public:
  explicit FrontWindow(const std::wstring& title) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KorvelComTestFront";
    RegisterClassW(&wc);  // fails harmlessly for the second window
    hwnd_ = CreateWindowExW(0, wc.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                            60, 60, 400, 300, nullptr, nullptr, wc.hInstance, nullptr);
    SetForegroundWindow(hwnd_);
    pump();
  }
  ~FrontWindow() { DestroyWindow(hwnd_); }
  bool in_front() const { return hwnd_ && GetForegroundWindow() == hwnd_; }

  static void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

 private:
  HWND hwnd_ = nullptr;
};

// Polls `done` for up to `seconds`, keeping this thread's window answering meanwhile.
bool wait_for(const std::function<bool()>& done, int seconds) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
  while (!done()) {
    if (GetTickCount64() > deadline) return false;
    FrontWindow::pump();
    Sleep(100);
  }
  return true;
}

// korvel-deepdive.exe <module> of the same build, run on its own as a person would from a
// console, with its data home in a folder of its own and its output in a file.
class StandaloneCommand {
 public:
  explicit StandaloneCommand(const std::string& module) {
    const std::filesystem::path exe = own_folder() / KORVEL_DEEPDIVE_EXE;
    SetEnvironmentVariableW(L"KORVEL_HOME", dir_.c_str());
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    output_ = CreateFileW((dir_ / L"output.txt").c_str(), GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    std::wstring command = L"\"" + exe.wstring() + L"\" " + widen(module);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output_;
    startup.hStdError = output_;
    started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                              nullptr, nullptr, &startup, &process_);
    SetEnvironmentVariableW(L"KORVEL_HOME", nullptr);
  }
  ~StandaloneCommand() {
    stop();
    if (output_ != INVALID_HANDLE_VALUE) CloseHandle(output_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  bool started() const { return started_; }
  bool running() const {
    return started_ && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
  }
  // Its rows as "event_type|context...|detail"; none while its table does not exist yet.
  std::vector<std::string> rows(const std::string& sql) const {
    std::vector<std::string> out;
    try {
      for (const auto& row : store::query(core::path_to_utf8(dir_ / L"korvel.db"), sql)) {
        std::string text;
        for (const auto& v : row) {
          text += (text.empty() ? "" : "|");
          text += std::holds_alternative<std::monostate>(v) ? "NULL" : store::value_text(v);
        }
        out.push_back(text);
      }
    } catch (const std::exception&) {
      out.clear();
    }
    return out;
  }
  bool has_row(const std::string& sql, const std::string& row) const {
    const auto all = rows(sql);
    return std::find(all.begin(), all.end(), row) != all.end();
  }
  std::string output() const { return core::read_file(dir_ / L"output.txt").value_or(""); }
  // Every row it writes is committed at once, so ending it changes none of them.
  void stop() {
    if (!started_) return;
    started_ = false;
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.hProcess, 1);
      WaitForSingleObject(process_.hProcess, 30000);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }

 private:
  std::filesystem::path dir_ = temp_folder(L"korvel-com-home-");
  HANDLE output_ = INVALID_HANDLE_VALUE;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

TEST_F(ComServerTest, StandalonePowerPointWritesSlideRowsFromCom) {
  config_->set({"ppt.ActivePresentation.Name=Q3.pptx",
                "ppt.ActiveWindow.Selection.SlideRange.SlideIndex=i:2"});
  FrontWindow front(L"Q3.pptx - PowerPoint");
  ASSERT_TRUE(front.in_front());
  StandaloneCommand command("powerpoint");
  ASSERT_TRUE(command.started());
  const std::string sql =
      "SELECT event_type, presentation, slide_number, detail FROM powerpoint_events ORDER BY id";
  ASSERT_TRUE(wait_for(
      [&] { return command.has_row(sql, "deck_open|Q3.pptx|NULL|{\"visit_count\": 1}"); }, 60))
      << command.output();
  config_->set({"ppt.ActivePresentation.Name=Q3.pptx",
                "ppt.ActiveWindow.Selection.SlideRange.SlideIndex=i:3"});
  EXPECT_TRUE(wait_for(
      [&] {
        return command.has_row(sql, "slide_switch|Q3.pptx|3|{\"from_slide\": 2, \"to_slide\": 3}");
      },
      60))
      << command.output();
  EXPECT_TRUE(command.running()) << command.output();
  command.stop();
  EXPECT_NE(command.output().find("COM enrichment: available"), std::string::npos)
      << command.output();
}

TEST_F(ComServerTest, StandaloneSapWritesTransactionRowsFromScripting) {
  const std::string info = "SAPGUI.GetScriptingEngine.Children(0).Children(0).Info.";
  config_->set({info + "Transaction=VA01", info + "SystemName=QAS", info + "ScreenNumber=i:100"});
  // The title names another system: rows with QAS can only come from scripting.
  FrontWindow front(L"SAP Easy Access [PRD/100]");
  ASSERT_TRUE(front.in_front());
  StandaloneCommand command("sap");
  ASSERT_TRUE(command.started());
  const std::string sql =
      "SELECT event_type, tcode, system_id, screen_no, detail FROM sap_events ORDER BY id";
  ASSERT_TRUE(wait_for([&] { return command.has_row(sql, "screen_change|VA01|QAS|100|NULL"); }, 60))
      << command.output();
  config_->set({info + "Transaction=ME21N", info + "SystemName=QAS", info + "ScreenNumber=i:4000"});
  EXPECT_TRUE(wait_for(
      [&] {
        return command.has_row(
            sql, "tcode_switch|ME21N|QAS|NULL|{\"from_tcode\": \"VA01\", \"to_tcode\": \"ME21N\"}");
      },
      60))
      << command.output();
  EXPECT_TRUE(command.running()) << command.output();
  command.stop();
  EXPECT_NE(command.output().find("Scripting API: reachable"), std::string::npos)
      << command.output();
}

TEST(ComWithoutObjects, NothingRegisteredGivesNothingQuietly) {
  auto com = make_com();
  auto apartment = com->enter_apartment();
  EXPECT_TRUE(com->available());
  for (int i = 0; i < 20; ++i) {
    EXPECT_FALSE(com->word_active_document());
    EXPECT_FALSE(com->powerpoint_view());
    EXPECT_FALSE(com->sap_session());
  }
  const auto reach = com->reachability();
  EXPECT_FALSE(reach.word || reach.powerpoint || reach.sap_scripting);

  // The modules poll on from the titles without a line about COM.
  ModuleRun word;
  const auto rows = word.run(deepdive::word::module_entry(), "Title.docx - Word", "word_events",
                             "document_name", 10);
  EXPECT_EQ(rows, (std::vector<std::string>{"session_start|NULL", "doc_open|Title.docx",
                                            "doc_dwell|Title.docx", "session_summary|NULL"}));
  EXPECT_EQ(word.lines.size(), 5u);  // the table line and one per row
  ModuleRun ppt;
  ppt.run(deepdive::powerpoint::module_entry(), "Q3.pptx - PowerPoint", "powerpoint_events",
          "presentation", 10);
  for (const auto& line : ppt.lines) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
  EXPECT_EQ(ppt.lines.size(), 5u);
}

TEST(ComWithoutObjects, NoSapObjectGivesNothingWhileWordAnswers) {
  ServerConfig config;
  config.set({"word.ActiveDocument.Name=Report.docx"});
  ServerProcess server;
  ASSERT_EQ(server.start(config, L"--active word Word.Application"), "READY");
  auto com = make_com();
  auto apartment = com->enter_apartment();
  EXPECT_EQ(com->word_active_document(), "Report.docx");
  EXPECT_FALSE(com->powerpoint_view());
  EXPECT_FALSE(com->sap_session());
  EXPECT_FALSE(com->reachability().sap_scripting);
}

}  // namespace
}  // namespace korvel::platform::win32
