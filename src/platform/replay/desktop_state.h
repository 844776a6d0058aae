// What a scripted or faked desktop reports: the window in front, the visible windows, the
// clipboard, the COM answers and the installed input hooks. The replay desktop changes it
// from script lines and the test fake from test calls, so both follow the same rules. Safe
// from any thread; input is delivered on the calling thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/thread_annotations.h"
#include "platform/clipboard_source.h"
#include "platform/com_automation.h"
#include "platform/focus_source.h"
#include "platform/input_hooks.h"
#include "platform/replay/script.h"

namespace korvel::platform::replay {

class DesktopState : public FocusSource,
                     public ClipboardSource,
                     public InputHooks,
                     public ComAutomation {
 public:
  // Input is stamped with `clock` as it is delivered.
  explicit DesktopState(const core::Clock& clock) : clock_(clock) {}
  DesktopState(const DesktopState&) = delete;
  DesktopState& operator=(const DesktopState&) = delete;

  // The state parts of a script line, all at once.
  void apply(const ScriptLine& line);

  // nullopt: no window in front.
  void set_focus(std::optional<ForegroundWindow> window);
  // nullopt: back to the default, the focused title alone.
  void set_windows(std::optional<std::vector<std::string>> titles);

  // Every write is new content: the change counter moves even for the same text. A write
  // leaves a holder's lock as it is, since a program may write while it holds the
  // clipboard open (a script's clipboard line is a write that also closes it).
  void write_clipboard_text(std::string text);
  void write_clipboard_image();
  // Another program holds the clipboard: opening fails; the counter and content stay.
  void set_clipboard_busy(bool busy);

  // Absent answers mean that application object cannot be reached.
  void set_com(ComState com);
  void set_word(std::optional<std::string> document);
  void set_powerpoint(std::optional<PowerPointView> view);
  void set_sap(std::optional<SapSessionInfo> info);
  // Whether the COM layer itself can be used (a script always has it).
  void set_com_available(bool available);

  // Faults a test can inject: every focus read throws PlatformError; fetching announced
  // text throws; the change counter cannot be read.
  void fail_focus(bool fail);
  void fail_clipboard_fetch(bool fail);
  void fail_clipboard_sequence(bool fail);
  // How often the clipboard was opened (successfully or not).
  int clipboard_opens() const;

  // Input for every installed hook, delivered and stamped now on the calling thread, in order.
  void deliver_mouse(const MouseEvent& event);
  // One press and release.
  void deliver_click(int x, int y, MouseButton button = MouseButton::left);
  void deliver_keys(int count);
  int mouse_hooks() const;
  int keyboard_hooks() const;

  // FocusSource
  std::optional<ForegroundWindow> foreground() override;
  std::string foreground_title() override;
  std::vector<std::string> visible_titles() override;

  // ClipboardSource
  std::optional<std::uint32_t> sequence_number() override;
  std::unique_ptr<ClipboardSession> open() override;

  // InputHooks
  std::unique_ptr<HookHandle> hook_mouse(MouseCallback callback) override;
  std::unique_ptr<HookHandle> hook_keyboard(KeyCallback callback) override;

  // ComAutomation
  bool available() override;
  std::unique_ptr<ComApartment> enter_apartment() override;
  std::optional<std::string> word_active_document() override;
  std::optional<PowerPointView> powerpoint_view() override;
  std::optional<SapSessionInfo> sap_session() override;
  ComReachability reachability() override;

 private:
  class Handle;
  void write_clipboard(bool has_text, std::string text);
  void check_focus_readable() const REQUIRES(mutex_);
  InputStamp stamp() const;

  const core::Clock& clock_;
  mutable core::Mutex mutex_;
  std::optional<ForegroundWindow> focus_ GUARDED_BY(mutex_);
  std::optional<std::vector<std::string>> windows_ GUARDED_BY(mutex_);
  bool focus_fails_ GUARDED_BY(mutex_) = false;

  std::uint32_t clipboard_sequence_ GUARDED_BY(mutex_) = 1;
  bool clipboard_has_text_ GUARDED_BY(mutex_) = false;
  std::string clipboard_text_ GUARDED_BY(mutex_);
  bool clipboard_busy_ GUARDED_BY(mutex_) = false;
  bool fetch_fails_ GUARDED_BY(mutex_) = false;
  bool sequence_fails_ GUARDED_BY(mutex_) = false;
  int opens_ GUARDED_BY(mutex_) = 0;

  bool com_available_ GUARDED_BY(mutex_) = true;
  ComState com_ GUARDED_BY(mutex_);

  // Held while callbacks run, so that removing a hook waits for a running callback; a
  // callback may remove its own hook.
  core::RecursiveMutex dispatch_;
  std::map<int, MouseCallback> mouse_ GUARDED_BY(mutex_);
  std::map<int, KeyCallback> keys_ GUARDED_BY(mutex_);
  int next_hook_ GUARDED_BY(mutex_) = 0;
};

}  // namespace korvel::platform::replay
