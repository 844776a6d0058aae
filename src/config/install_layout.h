// Where the program runs from: a development run (the executable lies inside the source
// tree it was built from) or an installed build (anywhere else). Decides the default data
// home and where assets/ is found. Any thread.
#pragma once

#include <filesystem>

namespace korvel::config {

// The running executable's full path.
std::filesystem::path executable_path();
// True when the executable lies inside the source tree it was built from.
bool is_development_run();
// The source-tree root in a development run, else the executable's folder.
std::filesystem::path application_base_dir();
// %APPDATA%\Korvel; without APPDATA, <user profile>\AppData\Roaming\Korvel.
std::filesystem::path appdata_korvel_dir();

}  // namespace korvel::config
