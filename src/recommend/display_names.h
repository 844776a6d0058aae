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

}  // namespace korvel::recommend
