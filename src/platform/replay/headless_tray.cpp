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
    : output_(std::move(output)), layout_(std::move(layout)) {}

void HeadlessTray::say(const std::string& line) const {
  if (output_) {
    output_(line);
  } else {
    console_line(line);
  }
}

void HeadlessTray::set_image(const TrayImage& image) {
  {
    core::MutexLock lock(mutex_);
    layout_.image = image;
  }
  say("tray: image → " + describe(image));
}

void HeadlessTray::set_title(const std::string& title) {
  {
    core::MutexLock lock(mutex_);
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
    core::MutexLock lock(mutex_);
    menu = layout_.menu;
  }
  std::vector<std::string> labels;
  for (const auto& item : menu) {
    if (!item.visible || item.visible()) labels.push_back(item.label());
  }
  return labels;
}

std::string HeadlessTray::title() const {
  core::MutexLock lock(mutex_);
  return layout_.title;
}

TrayImage HeadlessTray::image() const {
  core::MutexLock lock(mutex_);
  return layout_.image;
}

void HeadlessTray::print_menu_if_changed() {
  const std::string menu = join(visible_labels());
  {
    core::MutexLock lock(mutex_);
    if (menu == last_menu_) return;
    last_menu_ = menu;
  }
  say("tray: menu → " + menu);
}

void HeadlessTray::command(const std::string& word) {
  {
    core::MutexLock lock(mutex_);
    commands_.push_back(word);
  }
  cv_.notify_all();
}

void HeadlessTray::choose(const std::string& word) {
  std::vector<TrayMenuItem> menu;
  {
    core::MutexLock lock(mutex_);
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
  std::string name;
  {
    core::MutexLock lock(mutex_);
    name = layout_.name;
  }
  say("tray: icon \"" + name + "\" shown — image " + describe(image()) + ", title " + title());
  print_menu_if_changed();
  InterruptWatcher interrupts([this] { command("quit"); });
  while (true) {
    std::string word;
    {
      core::MutexLock lock(mutex_);
      while (!stopped_ && commands_.empty()) lock.wait(cv_);
      if (stopped_) break;
      word = std::move(commands_.front());
      commands_.pop_front();
    }
    choose(word);
  }
  say("tray: icon removed");
}

void HeadlessTray::stop() {
  {
    core::MutexLock lock(mutex_);
    stopped_ = true;
  }
  cv_.notify_all();
}

}  // namespace korvel::platform::replay
