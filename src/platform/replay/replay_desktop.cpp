#include "platform/replay/replay_desktop.h"

#include "core/text_file.h"
#include "platform/console.h"
#include "platform/replay/headless_tray.h"
#include "platform/replay/replay_dialog.h"

namespace korvel::platform::replay {

namespace {

class ReplayTray : public HeadlessTray {
 public:
  ReplayTray(const TrayLayout& layout, ReplayDesktop& desktop)
      : HeadlessTray(layout), desktop_(desktop) {
    desktop_.register_tray(this);
  }
  ~ReplayTray() override { desktop_.unregister_tray(this); }

 private:
  ReplayDesktop& desktop_;
};

}  // namespace

class ReplayDesktop::Dialogs : public DialogToolkit {
 public:
  explicit Dialogs(ReplayDesktop& d) : d_(d) {}
  std::shared_ptr<DialogWindow> create(const DialogLayout& layout) override {
    return std::make_shared<ReplayDialog>(layout, &d_);
  }

 private:
  ReplayDesktop& d_;
};

ReplayDesktop::ReplayDesktop(std::vector<ScriptLine> script, core::Clock& clock)
    : clock_(clock),
      origin_(clock.monotonic_time()),
      script_(std::move(script)),
      state_(clock),
      dialogs_(std::make_unique<Dialogs>(*this)) {
  // The opening state is in place before anything reads the desktop.
  while (next_ < script_.size() && script_[next_].t <= 0 && !script_[next_].is_input()) {
    state_.apply(script_[next_++]);
  }
  player_ = std::thread([this] { play(); });
}

ReplayDesktop::~ReplayDesktop() {
  {
    core::MutexLock lock(mutex_);
    stop_.set();
  }
  cv_.notify_all();
  player_.join();
}

FocusSource& ReplayDesktop::focus() { return state_; }
ClipboardSource& ReplayDesktop::clipboard() { return state_; }
InputHooks& ReplayDesktop::hooks() { return state_; }
ComAutomation& ReplayDesktop::com() { return state_; }
DialogToolkit& ReplayDesktop::dialogs() { return *dialogs_; }

std::unique_ptr<TrayIcon> ReplayDesktop::create_tray(const TrayLayout& layout) {
  return std::make_unique<ReplayTray>(layout, *this);
}

void ReplayDesktop::open_page(const std::filesystem::path& page) {
  console_line("desktop: page opened → " + core::path_to_utf8(page));
}

void ReplayDesktop::ready() {
  {
    core::MutexLock lock(mutex_);
    ready_ = true;
  }
  cv_.notify_all();
}

void ReplayDesktop::wait_until_played() {
  core::MutexLock lock(mutex_);
  while (!played_ && !stop_.is_set()) lock.wait(cv_);
}

void ReplayDesktop::register_tray(HeadlessTray* tray) {
  std::deque<std::string> pending;
  {
    core::MutexLock lock(mutex_);
    tray_ = tray;
    pending.swap(pending_tray_);
  }
  for (const auto& word : pending) tray->command(word);
}

void ReplayDesktop::unregister_tray(HeadlessTray* tray) {
  core::MutexLock lock(mutex_);
  if (tray_ == tray) tray_ = nullptr;
}

void ReplayDesktop::register_dialog(ReplayDialog* dialog) {
  std::deque<std::string> pending;
  {
    core::MutexLock lock(mutex_);
    dialogs_open_.push_back(dialog);
    pending.swap(pending_dialog_);
  }
  for (const auto& button : pending) dialog->press(button);
}

void ReplayDesktop::unregister_dialog(ReplayDialog* dialog) {
  core::MutexLock lock(mutex_);
  std::erase(dialogs_open_, dialog);
}

void ReplayDesktop::deliver_input(const ScriptLine& line) {
  if (line.click) state_.deliver_click(line.click->x, line.click->y, line.click->button);
  if (line.keys > 0) state_.deliver_keys(line.keys);
  if (line.tray) {
    HeadlessTray* tray = nullptr;
    {
      core::MutexLock lock(mutex_);
      tray = tray_;
      if (!tray) pending_tray_.push_back(*line.tray);
    }
    if (tray) tray->command(*line.tray);
  }
  if (line.dialog) {
    ReplayDialog* dialog = nullptr;
    {
      core::MutexLock lock(mutex_);
      if (dialogs_open_.empty()) {
        pending_dialog_.push_back(*line.dialog);
      } else {
        dialog = dialogs_open_.back();
        dialog->press(*line.dialog);
      }
    }
  }
}

void ReplayDesktop::play() {
  for (; next_ < script_.size(); ++next_) {
    const ScriptLine& line = script_[next_];
    const core::MonotonicTime target = origin_ + line.t;
    for (;;) {
      const double remaining = target - clock_.monotonic_time();
      if (remaining <= 0) break;
      if (clock_.wait(stop_, remaining)) return;
    }
    if (line.is_input()) {
      core::MutexLock lock(mutex_);
      while (!ready_ && !stop_.is_set()) lock.wait(cv_);
      if (stop_.is_set()) return;
    }
    state_.apply(line);
    deliver_input(line);
  }
  {
    core::MutexLock lock(mutex_);
    played_ = true;
  }
  cv_.notify_all();
}

ReplayDialog::ReplayDialog(DialogLayout layout, ReplayDesktop* desktop)
    : layout_(std::move(layout)), desktop_(desktop), content_(layout_.content) {}

void ReplayDialog::print(const DialogContent& c) const {
  std::string buttons = c.primary ? "[" + *c.primary + "] " : "";
  buttons += "[" + c.secondary + "]";
  console_line("dialog: " + c.eyebrow + " — " + c.headline + " — " + c.body + " — " + buttons);
}

void ReplayDialog::show(const DialogContent& content) {
  {
    core::MutexLock lock(mutex_);
    content_ = content;
  }
  print(content);
}

DialogContent ReplayDialog::content() const {
  core::MutexLock lock(mutex_);
  return content_;
}

void ReplayDialog::post(std::function<void()> call) {
  {
    core::MutexLock lock(mutex_);
    if (closed_) return;
    calls_.push_back(std::move(call));
  }
  cv_.notify_all();
}

void ReplayDialog::close() {
  {
    core::MutexLock lock(mutex_);
    closed_ = true;
    calls_.clear();
  }
  cv_.notify_all();
}

void ReplayDialog::press(const std::string& button) {
  post([this, button] {
    if (button == "primary") {
      if (!content().primary) {
        console_line("dialog: the primary button is hidden; press ignored");
        return;
      }
      if (layout_.on_primary) layout_.on_primary();
    } else if (layout_.on_secondary) {
      layout_.on_secondary();
    }
  });
}

void ReplayDialog::run() {
  console_line("dialog: window \"" + layout_.title + "\" opened");
  print(content());
  if (desktop_) desktop_->register_dialog(this);
  while (true) {
    std::function<void()> call;
    {
      core::MutexLock lock(mutex_);
      while (!closed_ && calls_.empty()) lock.wait(cv_);
      if (closed_) break;
      call = std::move(calls_.front());
      calls_.pop_front();
    }
    try {
      call();
    } catch (const std::exception& e) {
      console_line(std::string("dialog: a posted call failed: ") + e.what());
    }
  }
  if (desktop_) desktop_->unregister_dialog(this);
  console_line("dialog: window closed");
}

}  // namespace korvel::platform::replay
