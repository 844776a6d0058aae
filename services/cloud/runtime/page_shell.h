// The one page shell every HTML page of the server uses (the portal, the refresh link's page,
// the release pages): one style sheet, values escaped for any place in the markup. Pure
// functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace korvel::cloud::runtime {

// Text escaped for element content and attribute values alike.
std::string esc(std::string_view text);
// A whole page; `body_html` must already be escaped.
std::string html_page(std::string_view title, std::string_view body_html);
// The same with a bar above the title (the signed-in person and the sign-out control).
std::string html_page(std::string_view title, std::string_view body_html,
                      std::string_view bar_html);
// True for http:// and https:// addresses only (no javascript: or data: links).
bool is_web_link(std::string_view url);

}  // namespace korvel::cloud::runtime
