#include "services/cloud/request_body.h"

#include <cstdint>

namespace korvel::cloud {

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

// Walks the text without building it: counts values and keeps the wanted top-level strings.
class Peek : public nlohmann::json_sax<core::Json> {
 public:
  Peek(std::initializer_list<std::string_view> names, std::size_t max_values)
      : names_(names), max_values_(max_values) {}

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t& s) override {
    if (depth_ == 1 && in_object_root_ && wanted_) strings[key_] = s;
    return value();
  }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override {
    if (depth_ == 0) in_object_root_ = true;
    return open();
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    wanted_ = false;
    if (depth_ == 1) {
      for (auto name : names_) wanted_ = wanted_ || name == k;
      if (wanted_) key_ = k;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  bool in_object_root_ = false;
  std::map<std::string, std::string> strings;

 private:
  bool value() {
    wanted_ = false;
    return ++values_ <= max_values_;
  }
  bool open() {
    wanted_ = false;
    return ++values_ <= max_values_ && ++depth_ <= kMaxJsonDepth;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::initializer_list<std::string_view> names_;
  std::size_t max_values_;
  std::size_t values_ = 0;
  int depth_ = 0;
  bool wanted_ = false;
  std::string key_;
};

bool walk(std::string_view text, Peek& peek) {
  try {
    return core::Json::sax_parse(text.begin(), text.end(), &peek);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::optional<std::map<std::string, std::string>> peek_top_level_strings(
    std::string_view text, std::initializer_list<std::string_view> names) {
  // Walking builds nothing, so the count of values does not matter here.
  Peek peek(names, SIZE_MAX);
  if (!walk(text, peek) || !peek.in_object_root_) return std::nullopt;
  return std::move(peek.strings);
}

std::optional<core::Json> parse_body(std::string_view text) {
  if (json_nesting_depth(text) > kMaxJsonDepth) return std::nullopt;
  Peek count({}, kMaxJsonValues);
  if (!walk(text, count)) return std::nullopt;
  return core::parse_json(text);
}

std::string text_field(const core::Json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace korvel::cloud
