// korvel-recommend's own names for applications, as the client reads them in a
// recommendation: the pattern rows carry the engine's names, which leave some process names
// as they are ("saplogon", "QBW32.EXE"). The tool table is written in these names too. Pure;
// any thread.
#pragma once

#include <string>
#include <string_view>

namespace korvel::recommend {

// The reader's name of an application as a pattern row names it; names it does not know
// pass through the engine's table, else stay as given.
std::string display_name(std::string_view app);

// Whether the application (display name) is a chat or meeting application.
bool is_chat_app(std::string_view display);

// Whether the application (display name) is a web browser, where one window holds many
// pages.
bool is_browser(std::string_view display);

// The web applications a recommendation may name in place of the browser they run in.
inline constexpr std::string_view WEB_PRODUCTS[] = {"Xero", "QuickBooks"};

// The known web application a browser page title belongs to, as one of WEB_PRODUCTS; empty
// for any other page. Never the title's own text.
std::string_view web_product_of(std::string_view title);

// One of WEB_PRODUCTS as a deep-dive row names its application ("xero"); empty for others.
std::string_view web_product_named(std::string_view app);

}  // namespace korvel::recommend
