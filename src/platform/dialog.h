// A small dialog window: three text lines, a primary and a secondary button, and an event
// loop onto which other threads post calls. The window and run() belong to the thread that
// created it; post() may be called from any thread, also after the window has closed.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvel::platform {

struct DialogContent {
  std::string eyebrow;
  std::string headline;
  std::string body;
  std::optional<std::string> primary;  // nullopt hides the primary button
  std::string secondary;
};

struct DialogLayout {
  std::string title;
  int width = 460;
  int height = 320;
  DialogContent content;
  std::function<void()> on_primary;
  // The secondary button and the window's close box.
  std::function<void()> on_secondary;
};

class DialogWindow {
 public:
  virtual ~DialogWindow() = default;
  // Replaces texts and buttons; dialog thread only.
  virtual void show(const DialogContent& content) = 0;
  // Runs `call` on the dialog thread soon; dropped once the window is closed.
  virtual void post(std::function<void()> call) = 0;
  // Closes the window, which ends run(); dialog thread only.
  virtual void close() = 0;
  // Serves the window until it is closed.
  virtual void run() = 0;
};

class DialogToolkit {
 public:
  virtual ~DialogToolkit() = default;
  // Throws PlatformError when the window cannot be made.
  virtual std::shared_ptr<DialogWindow> create(const DialogLayout& layout) = 0;
};

}  // namespace korvel::platform
