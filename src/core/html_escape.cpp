#include "core/html_escape.h"

namespace korvel::core {
namespace {

struct Replacements {
  const char* amp;
  const char* lt;
  const char* gt;
  const char* quote;       // nullptr: kept
  const char* apostrophe;  // nullptr: kept
  const char* second_at;   // nullptr: kept
};

const Replacements& replacements(HtmlContext context) {
  static constexpr Replacements kText{"&amp;", "&lt;", "&gt;", nullptr, nullptr, "&#64;"};
  static constexpr Replacements kAttribute{"&amp;", "&lt;", "&gt;", "&quot;", "&#39;", nullptr};
  static constexpr Replacements kScriptJson{"\\u0026", "\\u003c", "\\u003e",
                                            nullptr,   nullptr,   "\\u0040"};
  switch (context) {
    case HtmlContext::kAttribute:
      return kAttribute;
    case HtmlContext::kScriptJson:
      return kScriptJson;
    case HtmlContext::kText:
      break;
  }
  return kText;
}

}  // namespace

std::string html_escape(std::string_view text, HtmlContext context) {
  const Replacements& r = replacements(context);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const char* with = nullptr;
    switch (c) {
      case '&':
        with = r.amp;
        break;
      case '<':
        with = r.lt;
        break;
      case '>':
        with = r.gt;
        break;
      case '"':
        with = r.quote;
        break;
      case '\'':
        with = r.apostrophe;
        break;
      case '@':
        if (!out.empty() && out.back() == '@') with = r.second_at;
        break;
      default:
        break;
    }
    if (with) {
      out += with;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace korvel::core
