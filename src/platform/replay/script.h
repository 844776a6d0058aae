// The scripted-desktop format (JSON Lines, one state change or input per line, in
// non-decreasing clock seconds "t" since start). Parsing is pure and thread-agnostic.
//
//   {"t": 0,   "focus": {"title": "Budget.xlsx - Excel", "process": "EXCEL.EXE"}}
//   {"t": 0,   "windows": ["Zoom Meeting", "Inbox - Outlook"]}
//   {"t": 4.2, "clipboard": {"text": "a\tb"}}     or {"image": true} or {"busy": true}
//   {"t": 5,   "click": {"x": 812, "y": 433}}     one press and release ("button" optional)
//   {"t": 6,   "keys": 3}
//   {"t": 7,   "com": {"word": "Report.docx", "powerpoint": {"deck": "Q3.pptx", "slide": 3},
//                      "sap": {"transaction": "VA01", "system": "PRD", "screen": 100}}}
//   {"t": 60,  "tray": "pause"}                   also "resume", "quit", "refresh", "what"
//   {"t": 75,  "dialog": "primary"}               also "secondary", "close"
//
// "focus": null means no window in front; "process": null an owner that cannot be queried.
// "windows": null returns to the default (the focused title alone). Blank lines are skipped.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com_automation.h"
#include "platform/focus_source.h"
#include "platform/input_hooks.h"

namespace korvel::platform::replay {

class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ClipboardWrite {
  enum class Kind { text, image, busy };
  Kind kind = Kind::text;
  std::string text;
};

struct ComState {
  std::optional<std::string> word;
  std::optional<PowerPointView> powerpoint;
  std::optional<SapSessionInfo> sap;
};

struct ScriptClick {
  int x = 0;
  int y = 0;
  MouseButton button = MouseButton::left;
};

struct ScriptLine {
  int line_number = 0;
  double t = 0;
  bool has_focus = false;
  std::optional<ForegroundWindow> focus;  // with has_focus: nullopt = no window in front
  bool has_windows = false;
  std::optional<std::vector<std::string>> windows;  // with has_windows: nullopt = default
  std::optional<ClipboardWrite> clipboard;
  std::optional<ComState> com;
  std::optional<ScriptClick> click;
  int keys = 0;
  std::optional<std::string> tray;
  std::optional<std::string> dialog;

  // True when the line carries input for the program (held until it is ready).
  bool is_input() const { return click || keys > 0 || tray || dialog; }
};

// Throws ScriptError "<source> line N: <problem>" for the first malformed line.
std::vector<ScriptLine> parse_script(std::string_view text, const std::string& source);

// Reads and parses a script file; a missing file is a ScriptError too.
std::vector<ScriptLine> load_script(const std::string& path_utf8);

}  // namespace korvel::platform::replay
