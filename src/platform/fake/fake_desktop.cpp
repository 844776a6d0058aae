#include "platform/fake/fake_desktop.h"

#include "platform/platform_error.h"
#include "platform/replay/replay_dialog.h"

namespace korvel::platform::fake {

struct FakeDesktop::Impl : FocusSource, ClipboardSource, InputHooks, ComAutomation, DialogToolkit {
  mutable std::mutex mutex;
  std::optional<ForegroundWindow> focus;
  std::optional<std::vector<std::string>> windows;
  bool focus_fails = false;
  std::uint32_t sequence = 1;
  bool has_text = false;
  std::string text;
  bool busy = false;
  bool fetch_fails = false;
  bool sequence_fails = false;
  int opens = 0;
  bool com_available = true;
  std::optional<std::string> word;
  std::optional<PowerPointView> powerpoint;
  std::optional<SapSessionInfo> sap;
  std::recursive_mutex dispatch;
  std::map<int, MouseCallback> mouse;
  std::map<int, KeyCallback> keys;
  int next_id = 0;
  std::vector<std::string> tray_lines;
  replay::HeadlessTray* tray = nullptr;

  std::optional<ForegroundWindow> foreground() override {
    std::lock_guard lock(mutex);
    if (focus_fails) throw PlatformError("foreground window cannot be read");
    return focus;
  }
  std::string foreground_title() override {
    std::lock_guard lock(mutex);
    if (focus_fails) throw PlatformError("foreground window cannot be read");
    return focus ? focus->title : std::string();
  }
  std::vector<std::string> visible_titles() override {
    std::lock_guard lock(mutex);
    if (windows) return *windows;
    if (focus && !focus->title.empty()) return {focus->title};
    return {};
  }

  class Session : public ClipboardSession {
   public:
    Session(bool has, std::string t, bool fails) : has_(has), text_(std::move(t)), fails_(fails) {}
    bool has_unicode_text() override { return has_; }
    std::optional<std::string> unicode_text() override {
      if (fails_) throw PlatformError("clipboard data cannot be fetched");
      if (!has_) return std::nullopt;
      return text_;
    }
    std::optional<std::string> ansi_text() override { return unicode_text(); }

   private:
    bool has_;
    std::string text_;
    bool fails_;
  };
  std::optional<std::uint32_t> sequence_number() override {
    std::lock_guard lock(mutex);
    if (sequence_fails) return std::nullopt;
    return sequence;
  }
  std::unique_ptr<ClipboardSession> open() override {
    std::lock_guard lock(mutex);
    ++opens;
    if (busy) return nullptr;
    return std::make_unique<Session>(has_text, text, fetch_fails);
  }

  class Handle : public HookHandle {
   public:
    Handle(Impl& impl, bool is_mouse, int id) : impl_(impl), mouse_(is_mouse), id_(id) {}
    ~Handle() override {
      std::lock_guard d(impl_.dispatch);
      std::lock_guard lock(impl_.mutex);
      if (mouse_) {
        impl_.mouse.erase(id_);
      } else {
        impl_.keys.erase(id_);
      }
    }

   private:
    Impl& impl_;
    bool mouse_;
    int id_;
  };
  std::unique_ptr<HookHandle> hook_mouse(MouseCallback cb) override {
    std::lock_guard lock(mutex);
    mouse[next_id] = std::move(cb);
    return std::make_unique<Handle>(*this, true, next_id++);
  }
  std::unique_ptr<HookHandle> hook_keyboard(KeyCallback cb) override {
    std::lock_guard lock(mutex);
    keys[next_id] = std::move(cb);
    return std::make_unique<Handle>(*this, false, next_id++);
  }

  class Apartment : public ComApartment {
   public:
    bool initialised() const override { return true; }
  };
  bool available() override {
    std::lock_guard lock(mutex);
    return com_available;
  }
  std::unique_ptr<ComApartment> enter_apartment() override { return std::make_unique<Apartment>(); }
  std::optional<std::string> word_active_document() override {
    std::lock_guard lock(mutex);
    return word;
  }
  std::optional<PowerPointView> powerpoint_view() override {
    std::lock_guard lock(mutex);
    return powerpoint;
  }
  std::optional<SapSessionInfo> sap_session() override {
    std::lock_guard lock(mutex);
    return sap;
  }
  ComReachability reachability() override {
    std::lock_guard lock(mutex);
    return {word.has_value(), powerpoint.has_value(), sap.has_value()};
  }

  std::shared_ptr<DialogWindow> create(const DialogLayout& layout) override {
    return std::make_shared<replay::ReplayDialog>(layout, nullptr);
  }
};

FakeDesktop::FakeDesktop(core::Clock& clock) : clock_(clock), impl_(std::make_unique<Impl>()) {}
FakeDesktop::~FakeDesktop() = default;

FocusSource& FakeDesktop::focus() { return *impl_; }
ClipboardSource& FakeDesktop::clipboard() { return *impl_; }
InputHooks& FakeDesktop::hooks() { return *impl_; }
ComAutomation& FakeDesktop::com() { return *impl_; }
DialogToolkit& FakeDesktop::dialogs() { return *impl_; }

namespace {

class FakeTray : public replay::HeadlessTray {
 public:
  FakeTray(const TrayLayout& layout, FakeDesktop::Impl& impl)
      : HeadlessTray(layout,
                     [&impl](const std::string& line) {
                       std::lock_guard lock(impl.mutex);
                       impl.tray_lines.push_back(line);
                     }),
        impl_(impl) {
    std::lock_guard lock(impl_.mutex);
    impl_.tray = this;
  }
  ~FakeTray() override {
    std::lock_guard lock(impl_.mutex);
    if (impl_.tray == this) impl_.tray = nullptr;
  }

 private:
  FakeDesktop::Impl& impl_;
};

}  // namespace

std::unique_ptr<TrayIcon> FakeDesktop::create_tray(const TrayLayout& layout) {
  return std::make_unique<FakeTray>(layout, *impl_);
}

void FakeDesktop::set_focus(const std::string& title, std::optional<std::string> process) {
  std::lock_guard lock(impl_->mutex);
  impl_->focus = ForegroundWindow{title, std::move(process)};
}
void FakeDesktop::clear_focus() {
  std::lock_guard lock(impl_->mutex);
  impl_->focus.reset();
}
void FakeDesktop::set_windows(std::vector<std::string> titles) {
  std::lock_guard lock(impl_->mutex);
  impl_->windows = std::move(titles);
}
void FakeDesktop::fail_focus(bool fail) {
  std::lock_guard lock(impl_->mutex);
  impl_->focus_fails = fail;
}
void FakeDesktop::copy_text(const std::string& text) {
  std::lock_guard lock(impl_->mutex);
  ++impl_->sequence;
  impl_->has_text = true;
  impl_->text = text;
}
void FakeDesktop::copy_image() {
  std::lock_guard lock(impl_->mutex);
  ++impl_->sequence;
  impl_->has_text = false;
  impl_->text.clear();
}
void FakeDesktop::set_clipboard_busy(bool busy) {
  std::lock_guard lock(impl_->mutex);
  impl_->busy = busy;
}
void FakeDesktop::fail_clipboard_fetch(bool fail) {
  std::lock_guard lock(impl_->mutex);
  impl_->fetch_fails = fail;
}
void FakeDesktop::fail_clipboard_sequence(bool fail) {
  std::lock_guard lock(impl_->mutex);
  impl_->sequence_fails = fail;
}
int FakeDesktop::clipboard_opens() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->opens;
}
void FakeDesktop::set_word(std::optional<std::string> document) {
  std::lock_guard lock(impl_->mutex);
  impl_->word = std::move(document);
}
void FakeDesktop::set_powerpoint(std::optional<PowerPointView> view) {
  std::lock_guard lock(impl_->mutex);
  impl_->powerpoint = std::move(view);
}
void FakeDesktop::set_sap(std::optional<SapSessionInfo> info) {
  std::lock_guard lock(impl_->mutex);
  impl_->sap = std::move(info);
}
void FakeDesktop::set_com_available(bool available) {
  std::lock_guard lock(impl_->mutex);
  impl_->com_available = available;
}

void FakeDesktop::mouse(const MouseEvent& event) {
  std::lock_guard d(impl_->dispatch);
  std::map<int, MouseCallback> callbacks;
  {
    std::lock_guard lock(impl_->mutex);
    callbacks = impl_->mouse;
  }
  for (auto& [id, cb] : callbacks) cb(event);
}
void FakeDesktop::click(int x, int y) {
  mouse({x, y, true, MouseButton::left});
  mouse({x, y, false, MouseButton::left});
}
void FakeDesktop::press_keys(int count) {
  std::lock_guard d(impl_->dispatch);
  std::map<int, KeyCallback> callbacks;
  {
    std::lock_guard lock(impl_->mutex);
    callbacks = impl_->keys;
  }
  for (int i = 0; i < count; ++i) {
    for (auto& [id, cb] : callbacks) cb();
  }
}
int FakeDesktop::mouse_hooks() const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<int>(impl_->mouse.size());
}
int FakeDesktop::keyboard_hooks() const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<int>(impl_->keys.size());
}
replay::HeadlessTray* FakeDesktop::tray() {
  std::lock_guard lock(impl_->mutex);
  return impl_->tray;
}
std::vector<std::string> FakeDesktop::tray_lines() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->tray_lines;
}

}  // namespace korvel::platform::fake
