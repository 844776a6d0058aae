// Console encoding: the program writes UTF-8 (✓, dashes, arrows); a Windows console must be
// told so or it shows the bytes in its ANSI page. Call once from main before printing.
#pragma once

namespace korvel::core {

// Switches the console's output to UTF-8 where the platform has a console encoding; a
// console that refuses, or output redirected to a file, is left as it is.
void use_utf8_console();

}  // namespace korvel::core
