#include "platform/replay/replay_desktop.h"

#include "platform/console.h"
#include "platform/replay/headless_tray.h"
#include "platform/replay/replay_dialog.h"

namespace korvel::platform::replay {

struct ReplayDesktop::Hooks {
  // Held while callbacks run, so that removing a hook waits for a running callback.
  std::recursive_mutex dispatch;
  std::mutex mutex;
  std::map<int, MouseCallback> mouse;
  std::map<int, KeyCallback> keys;
  int next_id = 0;
};

namespace {

class ReplayHookHandle : public HookHandle {
 public:
  ReplayHookHandle(ReplayDesktop::Hooks& hooks, bool mouse, int id)
      : hooks_(hooks), mouse_(mouse), id_(id) {}
  ~ReplayHookHandle() override {
    std::lock_guard dispatch(hooks_.dispatch);
    std::lock_guard lock(hooks_.mutex);
    if (mouse_) {
      hooks_.mouse.erase(id_);
    } else {
      hooks_.keys.erase(id_);
    }
  }

 private:
  ReplayDesktop::Hooks& hooks_;
  bool mouse_;
  int id_;
};

class ReplaySession : public ClipboardSession {
 public:
  ReplaySession(bool has_text, std::string text) : has_text_(has_text), text_(std::move(text)) {}
  bool has_unicode_text() override { return has_text_; }
  std::optional<std::string> unicode_text() override {
    if (!has_text_) return std::nullopt;
    return text_;
  }
  std::optional<std::string> ansi_text() override { return unicode_text(); }

 private:
  bool has_text_;
  std::string text_;
};

class ReplayApartment : public ComApartment {
 public:
  bool initialised() const override { return true; }
};

class ReplayTray : public HeadlessTray {
 public:
  ReplayTray(const TrayLayout& layout, ReplayDesktop& desktop) : HeadlessTray(layout), desktop_(desktop) {
    desktop_.register_tray(this);
  }
  ~ReplayTray() override { desktop_.unregister_tray(this); }

 private:
  ReplayDesktop& desktop_;
};

}  // namespace

class ReplayDesktop::Focus : public FocusSource {
 public:
  explicit Focus(ReplayDesktop& d) : d_(d) {}
  std::optional<ForegroundWindow> foreground() override { return d_.snapshot().focus; }
  std::string foreground_title() override {
    auto f = d_.snapshot().focus;
    return f ? f->title : std::string();
  }
  std::vector<std::string> visible_titles() override {
    auto s = d_.snapshot();
    if (s.windows) return *s.windows;
    if (s.focus && !s.focus->title.empty()) return {s.focus->title};
    return {};
  }

 private:
  ReplayDesktop& d_;
};

class ReplayDesktop::Clipboard : public ClipboardSource {
 public:
  explicit Clipboard(ReplayDesktop& d) : d_(d) {}
  std::optional<std::uint32_t> sequence_number() override {
    return d_.snapshot().clipboard_sequence;
  }
  std::unique_ptr<ClipboardSession> open() override {
    auto s = d_.snapshot();
    if (s.clipboard_busy) return nullptr;
    return std::make_unique<ReplaySession>(s.clipboard_has_text, s.clipboard_text);
  }

 private:
  ReplayDesktop& d_;
};

class ReplayDesktop::HookSource : public InputHooks {
 public:
  explicit HookSource(ReplayDesktop& d) : d_(d) {}
  std::unique_ptr<HookHandle> hook_mouse(MouseCallback callback) override {
    auto& h = d_.hook_registry();
    std::lock_guard lock(h.mutex);
    const int id = h.next_id++;
    h.mouse[id] = std::move(callback);
    return std::make_unique<ReplayHookHandle>(h, true, id);
  }
  std::unique_ptr<HookHandle> hook_keyboard(KeyCallback callback) override {
    auto& h = d_.hook_registry();
    std::lock_guard lock(h.mutex);
    const int id = h.next_id++;
    h.keys[id] = std::move(callback);
    return std::make_unique<ReplayHookHandle>(h, false, id);
  }

 private:
  ReplayDesktop& d_;
};

class ReplayDesktop::Com : public ComAutomation {
 public:
  explicit Com(ReplayDesktop& d) : d_(d) {}
  bool available() override { return true; }
  std::unique_ptr<ComApartment> enter_apartment() override {
    return std::make_unique<ReplayApartment>();
  }
  std::optional<std::string> word_active_document() override { return d_.snapshot().com.word; }
  std::optional<PowerPointView> powerpoint_view() override {
    return d_.snapshot().com.powerpoint;
  }
  std::optional<SapSessionInfo> sap_session() override { return d_.snapshot().com.sap; }
  ComReachability reachability() override {
    const auto com = d_.snapshot().com;
    return {com.word.has_value(), com.powerpoint.has_value(), com.sap.has_value()};
  }

 private:
  ReplayDesktop& d_;
};

class ReplayDesktop::Dialogs : public DialogToolkit {
 public:
  explicit Dialogs(ReplayDesktop& d) : d_(d) {}
  std::shared_ptr<DialogWindow> create(const DialogLayout& layout) override {
    return std::make_shared<ReplayDialog>(layout, &d_);
  }

 private:
  ReplayDesktop& d_;
};

ReplayDesktop::ReplayDesktop(std::vector<ScriptLine> script, core::Clock& clock, double origin)
    : clock_(clock),
      origin_(origin),
      script_(std::move(script)),
      hooks_registry_(std::make_unique<Hooks>()),
      focus_(std::make_unique<Focus>(*this)),
      clipboard_(std::make_unique<Clipboard>(*this)),
      hook_source_(std::make_unique<HookSource>(*this)),
      com_(std::make_unique<Com>(*this)),
      dialogs_(std::make_unique<Dialogs>(*this)) {
  // The opening state is in place before anything reads the desktop.
  while (next_ < script_.size() && script_[next_].t <= 0 && !script_[next_].is_input()) {
    apply_state(script_[next_++]);
  }
  player_ = std::thread([this] { play(); });
}

ReplayDesktop::~ReplayDesktop() {
  {
    std::lock_guard lock(mutex_);
    stop_.set();
  }
  cv_.notify_all();
  player_.join();
}

FocusSource& ReplayDesktop::focus() { return *focus_; }
ClipboardSource& ReplayDesktop::clipboard() { return *clipboard_; }
InputHooks& ReplayDesktop::hooks() { return *hook_source_; }
ComAutomation& ReplayDesktop::com() { return *com_; }
DialogToolkit& ReplayDesktop::dialogs() { return *dialogs_; }

std::unique_ptr<TrayIcon> ReplayDesktop::create_tray(const TrayLayout& layout) {
  return std::make_unique<ReplayTray>(layout, *this);
}

void ReplayDesktop::ready() {
  {
    std::lock_guard lock(mutex_);
    ready_ = true;
  }
  cv_.notify_all();
}

void ReplayDesktop::wait_until_played() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return played_ || stop_.is_set(); });
}

ReplayDesktop::State ReplayDesktop::snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void ReplayDesktop::register_tray(HeadlessTray* tray) {
  std::deque<std::string> pending;
  {
    std::lock_guard lock(mutex_);
    tray_ = tray;
    pending.swap(pending_tray_);
  }
  for (const auto& word : pending) tray->command(word);
}

void ReplayDesktop::unregister_tray(HeadlessTray* tray) {
  std::lock_guard lock(mutex_);
  if (tray_ == tray) tray_ = nullptr;
}

void ReplayDesktop::register_dialog(ReplayDialog* dialog) {
  std::deque<std::string> pending;
  {
    std::lock_guard lock(mutex_);
    dialogs_open_.push_back(dialog);
    pending.swap(pending_dialog_);
  }
  for (const auto& button : pending) dialog->press(button);
}

void ReplayDesktop::unregister_dialog(ReplayDialog* dialog) {
  std::lock_guard lock(mutex_);
  std::erase(dialogs_open_, dialog);
}

void ReplayDesktop::apply_state(const ScriptLine& line) {
  std::lock_guard lock(mutex_);
  if (line.has_focus) state_.focus = line.focus;
  if (line.has_windows) state_.windows = line.windows;
  if (line.clipboard) {
    switch (line.clipboard->kind) {
      case ClipboardWrite::Kind::text:
        ++state_.clipboard_sequence;
        state_.clipboard_has_text = true;
        state_.clipboard_text = line.clipboard->text;
        state_.clipboard_busy = false;
        break;
      case ClipboardWrite::Kind::image:
        ++state_.clipboard_sequence;
        state_.clipboard_has_text = false;
        state_.clipboard_text.clear();
        state_.clipboard_busy = false;
        break;
      case ClipboardWrite::Kind::busy:
        // Another program holds the clipboard open; its content is unchanged.
        state_.clipboard_busy = true;
        break;
    }
  }
  if (line.com) state_.com = *line.com;
}

void ReplayDesktop::deliver_input(const ScriptLine& line) {
  if (line.click || line.keys > 0) {
    auto& h = *hooks_registry_;
    std::lock_guard dispatch(h.dispatch);
    std::map<int, MouseCallback> mouse;
    std::map<int, KeyCallback> keys;
    {
      std::lock_guard lock(h.mutex);
      mouse = h.mouse;
      keys = h.keys;
    }
    if (line.click) {
      MouseEvent e{line.click->x, line.click->y, true, line.click->button};
      for (auto& [id, cb] : mouse) cb(e);
      e.pressed = false;
      for (auto& [id, cb] : mouse) cb(e);
    }
    for (int i = 0; i < line.keys; ++i) {
      for (auto& [id, cb] : keys) cb();
    }
  }
  if (line.tray) {
    HeadlessTray* tray = nullptr;
    {
      std::lock_guard lock(mutex_);
      tray = tray_;
      if (!tray) pending_tray_.push_back(*line.tray);
    }
    if (tray) tray->command(*line.tray);
  }
  if (line.dialog) {
    ReplayDialog* dialog = nullptr;
    {
      std::lock_guard lock(mutex_);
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
    const double target = origin_ + line.t;
    for (;;) {
      const double remaining = target - clock_.now();
      if (remaining <= 0) break;
      if (clock_.wait(stop_, remaining)) return;
    }
    if (line.is_input()) {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return ready_ || stop_.is_set(); });
      if (stop_.is_set()) return;
    }
    apply_state(line);
    deliver_input(line);
  }
  {
    std::lock_guard lock(mutex_);
    played_ = true;
  }
  cv_.notify_all();
}

ReplayDialog::ReplayDialog(DialogLayout layout, ReplayDesktop* desktop)
    : layout_(std::move(layout)), desktop_(desktop) {}

void ReplayDialog::print(const DialogContent& c) const {
  std::string buttons = c.primary ? "[" + *c.primary + "] " : "";
  buttons += "[" + c.secondary + "]";
  console_line("dialog: " + c.eyebrow + " — " + c.headline + " — " + c.body + " — " + buttons);
}

void ReplayDialog::show(const DialogContent& content) {
  {
    std::lock_guard lock(mutex_);
    layout_.content = content;
  }
  print(content);
}

DialogContent ReplayDialog::content() const {
  std::lock_guard lock(mutex_);
  return layout_.content;
}

void ReplayDialog::post(std::function<void()> call) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    calls_.push_back(std::move(call));
  }
  cv_.notify_all();
}

void ReplayDialog::close() {
  {
    std::lock_guard lock(mutex_);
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
  std::unique_lock lock(mutex_);
  while (!closed_) {
    cv_.wait(lock, [this] { return closed_ || !calls_.empty(); });
    while (!closed_ && !calls_.empty()) {
      auto call = std::move(calls_.front());
      calls_.pop_front();
      lock.unlock();
      try {
        call();
      } catch (const std::exception& e) {
        console_line(std::string("dialog: a posted call failed: ") + e.what());
      }
      lock.lock();
    }
  }
  lock.unlock();
  if (desktop_) desktop_->unregister_dialog(this);
  console_line("dialog: window closed");
}

}  // namespace korvel::platform::replay
