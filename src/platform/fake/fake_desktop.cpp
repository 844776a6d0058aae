#include "platform/fake/fake_desktop.h"

#include "core/thread_annotations.h"
#include "platform/replay/desktop_state.h"
#include "platform/replay/replay_dialog.h"

namespace korvel::platform::fake {

struct FakeDesktop::Impl : DialogToolkit {
  explicit Impl(const core::Clock& clock) : state(clock) {}
  replay::DesktopState state;
  mutable core::Mutex mutex;
  std::vector<std::string> tray_lines GUARDED_BY(mutex);
  std::vector<std::filesystem::path> opened_pages GUARDED_BY(mutex);
  replay::HeadlessTray* tray GUARDED_BY(mutex) = nullptr;

  std::shared_ptr<DialogWindow> create(const DialogLayout& layout) override {
    return std::make_shared<replay::ReplayDialog>(layout, nullptr);
  }
};

FakeDesktop::FakeDesktop(core::Clock& clock)
    : clock_(clock), impl_(std::make_unique<Impl>(clock)) {}
FakeDesktop::~FakeDesktop() = default;

FocusSource& FakeDesktop::focus() { return impl_->state; }
ClipboardSource& FakeDesktop::clipboard() { return impl_->state; }
InputHooks& FakeDesktop::hooks() { return impl_->state; }
ComAutomation& FakeDesktop::com() { return impl_->state; }
DialogToolkit& FakeDesktop::dialogs() { return *impl_; }

namespace {

class FakeTray : public replay::HeadlessTray {
 public:
  FakeTray(const TrayLayout& layout, FakeDesktop::Impl& impl)
      : HeadlessTray(layout,
                     [&impl](const std::string& line) {
                       core::MutexLock lock(impl.mutex);
                       impl.tray_lines.push_back(line);
                     }),
        impl_(impl) {
    core::MutexLock lock(impl_.mutex);
    impl_.tray = this;
  }
  ~FakeTray() override {
    core::MutexLock lock(impl_.mutex);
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
  impl_->state.set_focus(ForegroundWindow{title, std::move(process)});
}
void FakeDesktop::clear_focus() { impl_->state.set_focus(std::nullopt); }
void FakeDesktop::set_windows(std::vector<std::string> titles) {
  impl_->state.set_windows(std::move(titles));
}
void FakeDesktop::fail_focus(bool fail) { impl_->state.fail_focus(fail); }
void FakeDesktop::copy_text(const std::string& text) { impl_->state.write_clipboard_text(text); }
void FakeDesktop::copy_image() { impl_->state.write_clipboard_image(); }
void FakeDesktop::set_clipboard_busy(bool busy) { impl_->state.set_clipboard_busy(busy); }
void FakeDesktop::fail_clipboard_fetch(bool fail) { impl_->state.fail_clipboard_fetch(fail); }
void FakeDesktop::fail_clipboard_sequence(bool fail) { impl_->state.fail_clipboard_sequence(fail); }
int FakeDesktop::clipboard_opens() const { return impl_->state.clipboard_opens(); }
void FakeDesktop::set_word(std::optional<std::string> document) {
  impl_->state.set_word(std::move(document));
}
void FakeDesktop::set_powerpoint(std::optional<PowerPointView> view) {
  impl_->state.set_powerpoint(std::move(view));
}
void FakeDesktop::set_sap(std::optional<SapSessionInfo> info) {
  impl_->state.set_sap(std::move(info));
}
void FakeDesktop::set_com_available(bool available) { impl_->state.set_com_available(available); }

void FakeDesktop::mouse(const MouseEvent& event) { impl_->state.deliver_mouse(event); }
void FakeDesktop::click(int x, int y) { impl_->state.deliver_click(x, y); }
void FakeDesktop::press_keys(int count) { impl_->state.deliver_keys(count); }
int FakeDesktop::mouse_hooks() const { return impl_->state.mouse_hooks(); }
int FakeDesktop::keyboard_hooks() const { return impl_->state.keyboard_hooks(); }
replay::HeadlessTray* FakeDesktop::tray() {
  core::MutexLock lock(impl_->mutex);
  return impl_->tray;
}
void FakeDesktop::open_page(const std::filesystem::path& page) {
  core::MutexLock lock(impl_->mutex);
  impl_->opened_pages.push_back(page);
}

std::vector<std::filesystem::path> FakeDesktop::opened_pages() const {
  core::MutexLock lock(impl_->mutex);
  return impl_->opened_pages;
}

std::vector<std::string> FakeDesktop::tray_lines() const {
  core::MutexLock lock(impl_->mutex);
  return impl_->tray_lines;
}

}  // namespace korvel::platform::fake
