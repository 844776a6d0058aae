// The end-of-engagement clean-up: the database, config.ini, the logs and the run records go,
// then the folders if nothing else is left in them. Only files this system writes are
// deleted: the data home may be a folder the user chose (KORVEL_HOME), where other files
// must survive.
#pragma once

#include <filesystem>
#include <vector>

namespace korvel::installer {

struct WipeReport {
  std::vector<std::filesystem::path> removed;  // files and folders
  std::vector<std::filesystem::path> kept;     // what was left in place, and why it stays
  std::vector<std::filesystem::path> failed;   // ours, but could not be deleted
};

// `home` is the data home, `appdata_korvel` the folder of the error log and auth_state.json
// (often the same folder). A database elsewhere ([paths] DB_PATH) goes too.
WipeReport wipe_data(const std::filesystem::path& home,
                     const std::filesystem::path& appdata_korvel);

}  // namespace korvel::installer
