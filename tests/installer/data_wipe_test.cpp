// The wipe deletes what this system wrote and nothing else.
#include "installer/data_wipe.h"

#include <gtest/gtest.h>

#include "core/text_file.h"
#include "temp_dir.h"

namespace korvel::installer {
namespace {

namespace fs = std::filesystem;

struct Folders {
  fs::path root;
  Folders() {
    root = ::korvel::testing::make_unique_temp_dir("korvel-wipe");
    fs::create_directories(root);
  }
  ~Folders() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void put(const fs::path& p) {
    fs::create_directories(p.parent_path());
    core::write_file_atomic(p, "x");
  }
};

TEST(DataWipe, EverythingOfOursGoesAndTheFoldersWithIt) {
  Folders f;
  const fs::path home = f.root / "Korvel";  // the usual case: one folder for both
  for (const char* name :
       {"config.ini", "korvel.db", "korvel.db-journal", "last_run.json", "version_cache.json",
        "auth_state.json", "auth_state.json.tmp-1", "korvel_errors.log", "korvel_nightly.log",
        "korvel-logger.lock", "supabase_config.env", "machine_key.dat"}) {
    f.put(home / name);
  }
  const auto report = wipe_data(home, home);
  EXPECT_FALSE(fs::exists(home));
  EXPECT_TRUE(report.kept.empty());
  EXPECT_TRUE(report.failed.empty());
  EXPECT_EQ(report.removed.size(), 13u);  // twelve files and the folder
}

TEST(DataWipe, AChosenHomeKeepsForeignFilesAndAConfiguredDatabaseGoes) {
  Folders f;
  const fs::path home = f.root / "Documents";  // KORVEL_HOME pointing at a folder in use
  const fs::path appdata = f.root / "AppData" / "Korvel";
  f.put(home / "thesis.docx");
  f.put(home / "config.ini.bak");
  f.put(home / "last_run.json");
  f.put(home / "data" / "audit.db");
  f.put(home / "data" / "audit.db-journal");
  core::write_file_atomic(home / "config.ini", "[paths]\nDB_PATH = data/audit.db\n");
  f.put(appdata / "korvel_errors.log");
  f.put(appdata / "auth_state.json");

  const auto report = wipe_data(home, appdata);
  EXPECT_TRUE(fs::exists(home / "thesis.docx"));
  EXPECT_TRUE(fs::exists(home / "config.ini.bak"));
  EXPECT_FALSE(fs::exists(home / "config.ini"));
  EXPECT_FALSE(fs::exists(home / "last_run.json"));
  EXPECT_FALSE(fs::exists(home / "data"));
  EXPECT_FALSE(fs::exists(appdata));
  EXPECT_EQ(report.kept.size(), 2u);
}

TEST(DataWipe, NothingThereIsNothingToDo) {
  Folders f;
  const auto report = wipe_data(f.root / "none", f.root / "none2");
  EXPECT_TRUE(report.removed.empty());
  EXPECT_TRUE(report.kept.empty());
}

}  // namespace
}  // namespace korvel::installer
