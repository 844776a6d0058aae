#include "platform/replay/desktop_state.h"

#include "platform/platform_error.h"

namespace korvel::platform::replay {
namespace {

class Session : public ClipboardSession {
 public:
  Session(bool has_text, std::string text, bool fetch_fails)
      : has_text_(has_text), text_(std::move(text)), fetch_fails_(fetch_fails) {}
  bool has_unicode_text() override { return has_text_; }
  std::optional<std::string> unicode_text() override {
    if (fetch_fails_) throw PlatformError("clipboard data cannot be fetched");
    if (!has_text_) return std::nullopt;
    return text_;
  }
  std::optional<std::string> ansi_text() override { return unicode_text(); }

 private:
  bool has_text_;
  std::string text_;
  bool fetch_fails_;
};

class Apartment : public ComApartment {
 public:
  bool initialised() const override { return true; }
};

}  // namespace

class DesktopState::Handle : public HookHandle {
 public:
  Handle(DesktopState& state, bool mouse, int id) : state_(state), mouse_(mouse), id_(id) {}
  ~Handle() override {
    core::RecursiveMutexLock dispatch(state_.dispatch_);
    core::MutexLock lock(state_.mutex_);
    if (mouse_) {
      state_.mouse_.erase(id_);
    } else {
      state_.keys_.erase(id_);
    }
  }

 private:
  DesktopState& state_;
  bool mouse_;
  int id_;
};

void DesktopState::apply(const ScriptLine& line) {
  core::MutexLock lock(mutex_);
  if (line.has_focus) focus_ = line.focus;
  if (line.has_windows) windows_ = line.windows;
  if (line.clipboard) {
    switch (line.clipboard->kind) {
      case ClipboardWrite::Kind::text:
        ++clipboard_sequence_;
        clipboard_has_text_ = true;
        clipboard_text_ = line.clipboard->text;
        clipboard_busy_ = false;
        break;
      case ClipboardWrite::Kind::image:
        ++clipboard_sequence_;
        clipboard_has_text_ = false;
        clipboard_text_.clear();
        clipboard_busy_ = false;
        break;
      case ClipboardWrite::Kind::busy:
        clipboard_busy_ = true;
        break;
    }
  }
  if (line.com) com_ = *line.com;
}

void DesktopState::set_focus(std::optional<ForegroundWindow> window) {
  core::MutexLock lock(mutex_);
  focus_ = std::move(window);
}

void DesktopState::set_windows(std::optional<std::vector<std::string>> titles) {
  core::MutexLock lock(mutex_);
  windows_ = std::move(titles);
}

void DesktopState::write_clipboard(bool has_text, std::string text) {
  core::MutexLock lock(mutex_);
  ++clipboard_sequence_;
  clipboard_has_text_ = has_text;
  clipboard_text_ = std::move(text);
}

void DesktopState::write_clipboard_text(std::string text) {
  write_clipboard(true, std::move(text));
}
void DesktopState::write_clipboard_image() { write_clipboard(false, {}); }

void DesktopState::set_clipboard_busy(bool busy) {
  core::MutexLock lock(mutex_);
  clipboard_busy_ = busy;
}

void DesktopState::set_com(ComState com) {
  core::MutexLock lock(mutex_);
  com_ = std::move(com);
}
void DesktopState::set_word(std::optional<std::string> document) {
  core::MutexLock lock(mutex_);
  com_.word = std::move(document);
}
void DesktopState::set_powerpoint(std::optional<PowerPointView> view) {
  core::MutexLock lock(mutex_);
  com_.powerpoint = std::move(view);
}
void DesktopState::set_sap(std::optional<SapSessionInfo> info) {
  core::MutexLock lock(mutex_);
  com_.sap = std::move(info);
}
void DesktopState::set_com_available(bool available) {
  core::MutexLock lock(mutex_);
  com_available_ = available;
}

void DesktopState::fail_focus(bool fail) {
  core::MutexLock lock(mutex_);
  focus_fails_ = fail;
}
void DesktopState::fail_clipboard_fetch(bool fail) {
  core::MutexLock lock(mutex_);
  fetch_fails_ = fail;
}
void DesktopState::fail_clipboard_sequence(bool fail) {
  core::MutexLock lock(mutex_);
  sequence_fails_ = fail;
}
int DesktopState::clipboard_opens() const {
  core::MutexLock lock(mutex_);
  return opens_;
}

InputStamp DesktopState::stamp() const { return {clock_.wall_time(), clock_.monotonic_time(), 0}; }

void DesktopState::deliver_mouse(const MouseEvent& event) {
  core::RecursiveMutexLock dispatch(dispatch_);
  std::map<int, MouseCallback> callbacks;
  {
    core::MutexLock lock(mutex_);
    callbacks = mouse_;
  }
  MouseEvent stamped = event;
  stamped.at = stamp();
  for (auto& [id, callback] : callbacks) callback(stamped);
}

void DesktopState::deliver_click(int x, int y, MouseButton button) {
  core::RecursiveMutexLock dispatch(dispatch_);
  deliver_mouse({x, y, true, button, {}});
  deliver_mouse({x, y, false, button, {}});
}

void DesktopState::deliver_keys(int count) {
  core::RecursiveMutexLock dispatch(dispatch_);
  std::map<int, KeyCallback> callbacks;
  {
    core::MutexLock lock(mutex_);
    callbacks = keys_;
  }
  for (int i = 0; i < count; ++i) {
    const InputStamp at = stamp();
    for (auto& [id, callback] : callbacks) callback(at);
  }
}

int DesktopState::mouse_hooks() const {
  core::MutexLock lock(mutex_);
  return static_cast<int>(mouse_.size());
}
int DesktopState::keyboard_hooks() const {
  core::MutexLock lock(mutex_);
  return static_cast<int>(keys_.size());
}

void DesktopState::check_focus_readable() const {
  if (focus_fails_) throw PlatformError("foreground window cannot be read");
}

std::optional<ForegroundWindow> DesktopState::foreground() {
  core::MutexLock lock(mutex_);
  check_focus_readable();
  return focus_;
}

std::string DesktopState::foreground_title() {
  core::MutexLock lock(mutex_);
  check_focus_readable();
  return focus_ ? focus_->title : std::string();
}

std::vector<std::string> DesktopState::visible_titles() {
  core::MutexLock lock(mutex_);
  if (windows_) return *windows_;
  if (focus_ && !focus_->title.empty()) return {focus_->title};
  return {};
}

std::optional<std::uint32_t> DesktopState::sequence_number() {
  core::MutexLock lock(mutex_);
  if (sequence_fails_) return std::nullopt;
  return clipboard_sequence_;
}

std::unique_ptr<ClipboardSession> DesktopState::open() {
  core::MutexLock lock(mutex_);
  ++opens_;
  if (clipboard_busy_) return nullptr;
  return std::make_unique<Session>(clipboard_has_text_, clipboard_text_, fetch_fails_);
}

std::unique_ptr<HookHandle> DesktopState::hook_mouse(MouseCallback callback) {
  core::MutexLock lock(mutex_);
  const int id = next_hook_++;
  mouse_[id] = std::move(callback);
  return std::make_unique<Handle>(*this, true, id);
}

std::unique_ptr<HookHandle> DesktopState::hook_keyboard(KeyCallback callback) {
  core::MutexLock lock(mutex_);
  const int id = next_hook_++;
  keys_[id] = std::move(callback);
  return std::make_unique<Handle>(*this, false, id);
}

bool DesktopState::available() {
  core::MutexLock lock(mutex_);
  return com_available_;
}

std::unique_ptr<ComApartment> DesktopState::enter_apartment() {
  return std::make_unique<Apartment>();
}

std::optional<std::string> DesktopState::word_active_document() {
  core::MutexLock lock(mutex_);
  return com_.word;
}

std::optional<PowerPointView> DesktopState::powerpoint_view() {
  core::MutexLock lock(mutex_);
  return com_.powerpoint;
}

std::optional<SapSessionInfo> DesktopState::sap_session() {
  core::MutexLock lock(mutex_);
  return com_.sap;
}

ComReachability DesktopState::reachability() {
  core::MutexLock lock(mutex_);
  return {com_.word.has_value(), com_.powerpoint.has_value(), com_.sap.has_value()};
}

}  // namespace korvel::platform::replay
