// Makes the process's console show the engine's UTF-8 lines (✓, dashes, arrows) as text.
// Call once from main before printing.
#pragma once

namespace korvel::patterns {

void use_utf8_console();

}  // namespace korvel::patterns
