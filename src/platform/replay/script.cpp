#include "platform/replay/script.h"

#include <cmath>

#include "core/json_text.h"
#include "core/text_file.h"

namespace korvel::platform::replay {
namespace {

using core::Json;

struct LineContext {
  const std::string& source;
  int line;
  [[noreturn]] void fail(const std::string& problem) const {
    throw ScriptError(source + " line " + std::to_string(line) + ": " + problem);
  }
};

void only_keys(const LineContext& ctx, const Json& object, const std::string& where,
               std::initializer_list<std::string_view> allowed) {
  for (const auto& [key, value] : object.items()) {
    bool known = false;
    for (auto a : allowed) known = known || key == a;
    if (!known) ctx.fail("unknown key \"" + key + "\" in " + where);
  }
}

std::string need_string(const LineContext& ctx, const Json& v, const std::string& what) {
  if (!v.is_string()) ctx.fail(what + " must be a string");
  return v.get<std::string>();
}

std::optional<std::string> optional_string(const LineContext& ctx, const Json& object,
                                           const char* key, const std::string& what) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  return need_string(ctx, *it, what);
}

long long need_integer(const LineContext& ctx, const Json& v, const std::string& what) {
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) {
      return static_cast<long long>(d);
    }
  }
  ctx.fail(what + " must be a whole number");
}

std::optional<ForegroundWindow> parse_focus(const LineContext& ctx, const Json& v) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_object()) ctx.fail("\"focus\" must be an object or null");
  only_keys(ctx, v, "\"focus\"", {"title", "process"});
  ForegroundWindow w;
  auto title = v.find("title");
  if (title == v.end()) ctx.fail("\"focus\" needs a \"title\"");
  w.title = need_string(ctx, *title, "\"focus\".\"title\"");
  w.process = optional_string(ctx, v, "process", "\"focus\".\"process\"");
  return w;
}

ClipboardWrite parse_clipboard(const LineContext& ctx, const Json& v) {
  if (!v.is_object()) ctx.fail("\"clipboard\" must be an object");
  only_keys(ctx, v, "\"clipboard\"", {"text", "image", "busy"});
  if (v.size() != 1) ctx.fail("\"clipboard\" needs exactly one of \"text\", \"image\", \"busy\"");
  ClipboardWrite c;
  if (v.contains("text")) {
    c.kind = ClipboardWrite::Kind::text;
    c.text = need_string(ctx, v["text"], "\"clipboard\".\"text\"");
  } else {
    const char* key = v.contains("image") ? "image" : "busy";
    if (v[key] != true) ctx.fail(std::string("\"clipboard\".\"") + key + "\" must be true");
    c.kind = v.contains("image") ? ClipboardWrite::Kind::image : ClipboardWrite::Kind::busy;
  }
  return c;
}

ComState parse_com(const LineContext& ctx, const Json& v) {
  if (!v.is_object()) ctx.fail("\"com\" must be an object");
  only_keys(ctx, v, "\"com\"", {"word", "powerpoint", "sap"});
  ComState com;
  com.word = optional_string(ctx, v, "word", "\"com\".\"word\"");
  if (auto it = v.find("powerpoint"); it != v.end() && !it->is_null()) {
    if (!it->is_object()) ctx.fail("\"com\".\"powerpoint\" must be an object or null");
    only_keys(ctx, *it, "\"com\".\"powerpoint\"", {"deck", "slide"});
    if (auto deck = optional_string(ctx, *it, "deck", "\"powerpoint\".\"deck\"")) {
      PowerPointView view;
      view.deck = *deck;
      if (auto s = it->find("slide"); s != it->end() && !s->is_null()) {
        view.slide = static_cast<int>(need_integer(ctx, *s, "\"powerpoint\".\"slide\""));
      }
      com.powerpoint = view;
    }
  }
  if (auto it = v.find("sap"); it != v.end() && !it->is_null()) {
    if (!it->is_object()) ctx.fail("\"com\".\"sap\" must be an object or null");
    only_keys(ctx, *it, "\"com\".\"sap\"", {"transaction", "system", "screen"});
    SapSessionInfo sap;
    sap.transaction = optional_string(ctx, *it, "transaction", "\"sap\".\"transaction\"");
    sap.system_name = optional_string(ctx, *it, "system", "\"sap\".\"system\"");
    if (auto s = it->find("screen"); s != it->end() && !s->is_null()) {
      sap.screen_number = static_cast<long>(need_integer(ctx, *s, "\"sap\".\"screen\""));
    }
    com.sap = sap;
  }
  return com;
}

ScriptClick parse_click(const LineContext& ctx, const Json& v) {
  if (!v.is_object()) ctx.fail("\"click\" must be an object");
  only_keys(ctx, v, "\"click\"", {"x", "y", "button"});
  if (!v.contains("x") || !v.contains("y")) ctx.fail("\"click\" needs \"x\" and \"y\"");
  ScriptClick c;
  c.x = static_cast<int>(need_integer(ctx, v["x"], "\"click\".\"x\""));
  c.y = static_cast<int>(need_integer(ctx, v["y"], "\"click\".\"y\""));
  if (auto b = optional_string(ctx, v, "button", "\"click\".\"button\"")) {
    if (*b == "left")
      c.button = MouseButton::left;
    else if (*b == "right")
      c.button = MouseButton::right;
    else if (*b == "middle")
      c.button = MouseButton::middle;
    else
      ctx.fail("\"click\".\"button\" must be \"left\", \"right\" or \"middle\"");
  }
  return c;
}

std::string one_of(const LineContext& ctx, const Json& v, const std::string& key,
                   std::initializer_list<std::string_view> allowed) {
  const std::string word = need_string(ctx, v, "\"" + key + "\"");
  for (auto a : allowed) {
    if (word == a) return word;
  }
  std::string list;
  for (auto a : allowed) list += (list.empty() ? "\"" : ", \"") + std::string(a) + "\"";
  ctx.fail("\"" + key + "\" must be one of " + list);
}

}  // namespace

std::vector<ScriptLine> parse_script(std::string_view text, const std::string& source) {
  std::vector<ScriptLine> lines;
  double previous_t = 0;
  int number = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    ++number;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    if (raw.find_first_not_of(" \t") == std::string_view::npos) {
      if (end == text.size()) break;
      continue;
    }
    const LineContext ctx{source, number};
    auto parsed = core::parse_json(raw);
    if (!parsed) ctx.fail("not valid JSON");
    const Json& v = *parsed;
    if (!v.is_object()) ctx.fail("each line must be a JSON object");
    only_keys(ctx, v, "the line",
              {"t", "focus", "windows", "clipboard", "click", "keys", "com", "tray", "dialog"});
    ScriptLine line;
    line.line_number = number;
    auto t = v.find("t");
    if (t == v.end() || !t->is_number()) ctx.fail("\"t\" (seconds since start) must be a number");
    line.t = t->get<double>();
    if (!std::isfinite(line.t) || line.t < 0) ctx.fail("\"t\" must be zero or more");
    if (line.t < previous_t) ctx.fail("\"t\" goes back in time");
    previous_t = line.t;
    if (v.size() == 1) ctx.fail("the line changes nothing");
    if (auto it = v.find("focus"); it != v.end()) {
      line.has_focus = true;
      line.focus = parse_focus(ctx, *it);
    }
    if (auto it = v.find("windows"); it != v.end()) {
      line.has_windows = true;
      if (!it->is_null()) {
        if (!it->is_array()) ctx.fail("\"windows\" must be a list of titles or null");
        std::vector<std::string> titles;
        for (const auto& w : *it) titles.push_back(need_string(ctx, w, "each window title"));
        line.windows = std::move(titles);
      }
    }
    if (auto it = v.find("clipboard"); it != v.end()) line.clipboard = parse_clipboard(ctx, *it);
    if (auto it = v.find("com"); it != v.end()) line.com = parse_com(ctx, *it);
    if (auto it = v.find("click"); it != v.end()) line.click = parse_click(ctx, *it);
    if (auto it = v.find("keys"); it != v.end()) {
      const long long n = need_integer(ctx, *it, "\"keys\"");
      if (n < 1 || n > 100000) ctx.fail("\"keys\" must be between 1 and 100000");
      line.keys = static_cast<int>(n);
    }
    if (auto it = v.find("tray"); it != v.end()) {
      line.tray = one_of(ctx, *it, "tray", {"pause", "resume", "quit", "refresh", "what"});
    }
    if (auto it = v.find("dialog"); it != v.end()) {
      line.dialog = one_of(ctx, *it, "dialog", {"primary", "secondary", "close"});
    }
    lines.push_back(std::move(line));
    if (end == text.size()) break;
  }
  return lines;
}

std::vector<ScriptLine> load_script(const std::string& path_utf8) {
  auto text = core::read_file(core::path_from_utf8(path_utf8));
  if (!text) throw ScriptError("replay script " + path_utf8 + " cannot be read");
  return parse_script(*text, path_utf8);
}

}  // namespace korvel::platform::replay
