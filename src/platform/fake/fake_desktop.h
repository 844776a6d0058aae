// A desktop for unit tests: tests set the window in front, the clipboard and COM answers,
// and fire clicks and key presses synchronously on the calling thread. It keeps its state in
// the replay desktop's model, so a unit test and a replay see the same rules. Time comes
// from the test's FakeClock. Safe from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "platform/desktop.h"
#include "platform/replay/headless_tray.h"

namespace korvel::platform::fake {

class FakeDesktop : public Desktop {
 public:
  explicit FakeDesktop(core::Clock& clock);
  ~FakeDesktop() override;

  core::Clock& clock() override { return clock_; }
  FocusSource& focus() override;
  ClipboardSource& clipboard() override;
  InputHooks& hooks() override;
  ComAutomation& com() override;
  DialogToolkit& dialogs() override;
  std::unique_ptr<TrayIcon> create_tray(const TrayLayout& layout) override;
  std::string kind() const override { return "fake"; }

  // Window in front; nullopt process = an owner that cannot be queried.
  void set_focus(const std::string& title, std::optional<std::string> process);
  void clear_focus();
  void set_windows(std::vector<std::string> titles);
  // While set, every focus read throws PlatformError.
  void fail_focus(bool fail);

  void copy_text(const std::string& text);
  void copy_image();
  void set_clipboard_busy(bool busy);
  // While set, fetching the text fails although text is announced.
  void fail_clipboard_fetch(bool fail);
  // While set, the clipboard's change counter cannot be read.
  void fail_clipboard_sequence(bool fail);
  int clipboard_opens() const;

  void set_word(std::optional<std::string> document);
  void set_powerpoint(std::optional<PowerPointView> view);
  void set_sap(std::optional<SapSessionInfo> info);
  void set_com_available(bool available);

  void mouse(const MouseEvent& event);
  void click(int x, int y);
  void press_keys(int count);
  int mouse_hooks() const;
  int keyboard_hooks() const;

  // Records the page instead of opening it.
  void open_page(const std::filesystem::path& page) override;
  std::vector<std::filesystem::path> opened_pages() const;

  // The most recently created tray (nullptr before), and the lines it printed.
  replay::HeadlessTray* tray();
  std::vector<std::string> tray_lines() const;

  struct Impl;

 private:
  core::Clock& clock_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvel::platform::fake
