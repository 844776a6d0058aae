#include "platform/replay/headless_tray.h"

#include <cctype>

#include "platform/console.h"
#include "platform/interrupt.h"

namespace korvel::platform::replay {
namespace {

std::string lower_ascii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string describe(const TrayImage& image) {
  return image.label + " (" + std::to_string(image.width) + "x" + std::to_string(image.height) +
         ")";
}

std::string join(const std::vector<std::string>& labels) {
  std::string out;
  for (const auto& l : labels) out += (out.empty() ? "" : " | ") + l;
  return out;
}

}  // namespace

HeadlessTray::HeadlessTray(TrayLayout layout, Output output)
    : layout_(std::move(layout)), output_(std::move(output)) {}

void HeadlessTray::say(const std::string& line) const {
  if (output_) {
    output_(line);
  } else {
    console_line(line);
  }
}

void HeadlessTray::set_image(const TrayImage& image) {
  {
    std::lock_guard lock(mutex_);
    layout_.image = image;
  }
  say("tray: image → " + describe(image));
}

void HeadlessTray::set_title(const std::string& title) {
  {
    std::lock_guard lock(mutex_);
    layout_.title = title;
  }
  say("tray: title → " + title);
}

void HeadlessTray::update_menu() { print_menu_if_changed(); }

void HeadlessTray::notify(const std::string& title, const std::string& message) {
  say("tray: notification → " + title + ": " + message);
}

std::vector<std::string> HeadlessTray::visible_labels() const {
  std::vector<TrayMenuItem> menu;
  {
    std::lock_guard lock(mutex_);
    menu = layout_.menu;
  }
  std::vector<std::string> labels;
  for (const auto& item : menu) {
    if (!item.visible || item.visible()) labels.push_back(item.label());
  }
  return labels;
}

std::string HeadlessTray::title() const {
  std::lock_guard lock(mutex_);
  return layout_.title;
}

TrayImage HeadlessTray::image() const {
  std::lock_guard lock(mutex_);
  return layout_.image;
}

void HeadlessTray::print_menu_if_changed() {
  const std::string menu = join(visible_labels());
  {
    std::lock_guard lock(mutex_);
    if (menu == last_menu_) return;
    last_menu_ = menu;
  }
  say("tray: menu → " + menu);
}

void HeadlessTray::command(const std::string& word) {
  {
    std::lock_guard lock(mutex_);
    commands_.push_back(word);
  }
  cv_.notify_all();
}

void HeadlessTray::choose(const std::string& word) {
  std::vector<TrayMenuItem> menu;
  {
    std::lock_guard lock(mutex_);
    menu = layout_.menu;
  }
  for (const auto& item : menu) {
    if (item.visible && !item.visible()) continue;
    const std::string label = item.label();
    if (lower_ascii(label).rfind(word, 0) == 0) {
      say("tray: menu choice → " + label);
      if (item.action) item.action();
      print_menu_if_changed();
      return;
    }
  }
  if (word == "quit") {
    stop();
    return;
  }
  say("tray: no menu item for \"" + word + "\"; ignored");
}

void HeadlessTray::run() {
  say("tray: icon \"" + layout_.name + "\" shown — image " + describe(image()) + ", title " +
      title());
  print_menu_if_changed();
  InterruptWatcher interrupts([this] { command("quit"); });
  std::unique_lock lock(mutex_);
  while (!stopped_) {
    cv_.wait(lock, [this] { return stopped_ || !commands_.empty(); });
    while (!stopped_ && !commands_.empty()) {
      const std::string word = commands_.front();
      commands_.pop_front();
      lock.unlock();
      choose(word);
      lock.lock();
    }
  }
  lock.unlock();
  say("tray: icon removed");
}

void HeadlessTray::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  cv_.notify_all();
}

}  // namespace korvel::platform::replay
