#include "services/cloud/api/request_body.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace korvel::cloud::api {

int json_nesting_depth(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > deepest) deepest = depth;
        break;
      case ']':
      case '}':
        --depth;
        break;
      default:
        break;
    }
  }
  return deepest;
}

namespace {

// A strict JSON scanner that builds nothing: it counts values, bounds nesting and notes where
// the top-level members of a root object are. Its memory does not grow with the text (a
// library parser keeps the text of a run of brackets and commas, as much as the body holds).
class Scanner {
 public:
  struct Member {
    std::string_view key;    // the key token, quotes included
    std::string_view value;  // the value token (quotes included for a string)
    bool is_string = false;
  };

  Scanner(std::string_view text, std::size_t max_values) : text_(text), max_values_(max_values) {}

  // Whether the whole text is one JSON value within the limits; `on_member` sees each member of
  // a root object.
  template <typename OnMember>
  bool scan(OnMember&& on_member) {
    skip_space();
    if (!value(0, on_member)) return false;
    skip_space();
    return at_ == text_.size();
  }
  bool root_is_object() const { return root_object_; }

 private:
  template <typename OnMember>
  bool value(int depth, OnMember& on_member) {
    if (++values_ > max_values_ || at_ >= text_.size()) return false;
    switch (text_[at_]) {
      case '{':
        if (depth == 0) root_object_ = true;
        return object(depth + 1, on_member);
      case '[':
        return array(depth + 1, on_member);
      case '"':
        return string();
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  template <typename OnMember>
  bool object(int depth, OnMember& on_member) {
    if (depth > kMaxJsonDepth) return false;
    ++at_;
    skip_space();
    if (take('}')) return true;
    for (;;) {
      const std::size_t key_at = at_;
      if (at_ >= text_.size() || text_[at_] != '"' || !string()) return false;
      const std::string_view key = text_.substr(key_at, at_ - key_at);
      skip_space();
      if (!take(':')) return false;
      skip_space();
      const std::size_t value_at = at_;
      const bool is_string = value_at < text_.size() && text_[value_at] == '"';
      if (!value(depth, on_member)) return false;
      if (depth == 1) on_member(Member{key, text_.substr(value_at, at_ - value_at), is_string});
      skip_space();
      if (take('}')) return true;
      if (!take(',')) return false;
      skip_space();
    }
  }

  template <typename OnMember>
  bool array(int depth, OnMember& on_member) {
    if (depth > kMaxJsonDepth) return false;
    ++at_;
    skip_space();
    if (take(']')) return true;
    for (;;) {
      if (!value(depth, on_member)) return false;
      skip_space();
      if (take(']')) return true;
      if (!take(',')) return false;
      skip_space();
    }
  }

  // Escapes are checked for form only; a string that is read is decoded (and its UTF-8
  // checked) by the full parser.
  bool string() {
    ++at_;
    while (at_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') continue;
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      if (e == 'u') {
        for (int i = 0; i < 4; ++i, ++at_) {
          if (at_ >= text_.size() || !std::isxdigit(static_cast<unsigned char>(text_[at_]))) {
            return false;
          }
        }
      } else if (std::string_view(R"("\/bfnrt)").find(e) == std::string_view::npos) {
        return false;
      }
    }
    return false;
  }

  bool number() {
    take('-');
    if (take('0')) {
    } else if (!digits()) {
      return false;
    }
    if (take('.') && !digits()) return false;
    if (take('e') || take('E')) {
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    return true;
  }
  bool digits() {
    const std::size_t from = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ > from;
  }
  bool literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  bool take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  void skip_space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  std::string_view text_;
  std::size_t max_values_;
  std::size_t values_ = 0;
  std::size_t at_ = 0;
  bool root_object_ = false;
};

// A string token's text, decoded; nullopt when it is not a valid JSON string.
std::optional<std::string> decode_string(std::string_view token) {
  const std::string_view inner = token.substr(1, token.size() - 2);
  if (std::all_of(inner.begin(), inner.end(),
                  [](char c) { return c != '\\' && static_cast<unsigned char>(c) < 0x80; })) {
    return std::string(inner);
  }
  const auto value = core::parse_json(token);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace

std::optional<std::map<std::string, std::string>> peek_top_level_strings(
    std::string_view text, std::initializer_list<std::string_view> names) {
  // Reading builds nothing, so the count of values does not matter here.
  Scanner scanner(text, SIZE_MAX);
  std::map<std::string, std::string> strings;
  bool valid = true;
  const bool scanned = scanner.scan([&](const Scanner::Member& m) {
    const auto key = decode_string(m.key);
    if (!key) {
      valid = false;
      return;
    }
    if (!m.is_string || std::find(names.begin(), names.end(), *key) == names.end()) return;
    if (auto value = decode_string(m.value)) {
      strings[*key] = std::move(*value);
    } else {
      valid = false;
    }
  });
  if (!scanned || !valid || !scanner.root_is_object()) return std::nullopt;
  return strings;
}

std::optional<core::Json> parse_body(std::string_view text) {
  Scanner count(text, kMaxJsonValues);
  if (!count.scan([](const Scanner::Member&) {})) return std::nullopt;
  return core::parse_json(text);
}

std::string text_field(const core::Json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace korvel::cloud::api
