// HTML text helpers for the server's pages. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace korvel::cloud {

// Escapes & < > " ' so any stored text is shown as text, in element content and attributes.
std::string html_escape(std::string_view text);
// A whole page with the server's small style sheet; `body_html` must already be escaped.
std::string html_page(std::string_view title, std::string_view body_html);
// True for http:// and https:// addresses only (no javascript: or data: links).
bool is_web_link(std::string_view url);

}  // namespace korvel::cloud
