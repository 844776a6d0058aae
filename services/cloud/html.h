// HTML text helpers for the server's pages. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace korvel::cloud {

// A whole page with the server's small style sheet; `body_html` must already be escaped
// (core::html_escape with HtmlContext::kAttribute, which the server uses for every value).
std::string html_page(std::string_view title, std::string_view body_html);
// True for http:// and https:// addresses only (no javascript: or data: links).
bool is_web_link(std::string_view url);

}  // namespace korvel::cloud
