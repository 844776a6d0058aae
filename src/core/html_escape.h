// Escaping of outside text for the HTML the product writes, one rule per place in a page.
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace korvel::core {

enum class HtmlContext {
  // Element content: &, < and > as character references, and the second @ of "@@" as &#64;
  // so that no value can forge a page's "@@" marker.
  kText,
  // A quoted attribute value (also safe as element content): &, <, >, " and '.
  kAttribute,
  // JSON text placed inside a script element: <, > and & as \u003c, \u003e and \u0026, and
  // the second @ of "@@" as \u0040, so that no string can close the element or forge a marker.
  // JSON has "@" only inside strings, so the value a script reads is unchanged.
  kScriptJson,
};

std::string html_escape(std::string_view text, HtmlContext context);

}  // namespace korvel::core
