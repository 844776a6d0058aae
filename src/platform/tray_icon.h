// The notification-area icon: image, tooltip title, a context menu whose labels and
// visibility are computed each time it is built, and notifications. run() belongs to the
// thread that created the icon; every other operation may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvel::platform {

struct TrayImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
  std::string label;               // what the image is, for console logs
};

struct TrayMenuItem {
  std::function<std::string()> label;
  std::function<bool()> visible;  // empty: always shown
  // Runs on the tray thread and must return quickly; empty: the item only informs and is
  // shown greyed where the platform can.
  std::function<void()> action;
};

struct TrayLayout {
  std::string name;
  TrayImage image;
  std::string title;
  std::vector<TrayMenuItem> menu;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual void set_image(const TrayImage& image) = 0;
  virtual void set_title(const std::string& title) = 0;
  // Re-evaluates labels and visibility now (they are also evaluated at every opening).
  virtual void update_menu() = 0;
  virtual void notify(const std::string& title, const std::string& message) = 0;
  // Serves the icon until stop(); returns on the creating thread.
  virtual void run() = 0;
  virtual void stop() = 0;
};

}  // namespace korvel::platform
