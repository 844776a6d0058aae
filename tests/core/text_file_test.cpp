#include "core/text_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace korvel::core {
namespace {

namespace fs = std::filesystem;

TEST(WriteFileAtomic, ReplacesWholeFileAndLeavesNoTempFiles) {
  const fs::path dir = ::korvel::testing::make_unique_temp_dir("korvel_tf");
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path target = dir / path_from_utf8("r\xC3\xA9sum\xC3\xA9.json");
  write_file_atomic(target, "first version, longer");
  write_file_atomic(target, "second");
  EXPECT_EQ(read_file(target), "second");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  EXPECT_THROW(write_file_atomic(dir / "missing" / "x.json", "x"), std::runtime_error);
  EXPECT_FALSE(read_file(dir / "missing.json").has_value());
  fs::remove_all(dir);
}

TEST(WriteFileAtomic, ANamedTempFileThatCannotBeWrittenKeepsTheOldContent) {
  const fs::path dir = ::korvel::testing::make_unique_temp_dir("korvel_tf_named");
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path target = dir / "state.json";
  write_file_atomic(target, "old", dir / "state.json.tmp");
  EXPECT_EQ(read_file(target), "old");
  EXPECT_FALSE(fs::exists(dir / "state.json.tmp"));
  fs::create_directories(dir / "state.json.tmp" / "x");  // the temp name is taken by a folder
  EXPECT_THROW(write_file_atomic(target, "new", dir / "state.json.tmp"), std::runtime_error);
  EXPECT_EQ(read_file(target), "old");
  fs::remove_all(dir);
}

// A rewrite must not widen who may read the file (config.ini may hold an enrolment secret),
// and a file holding a secret is created for its owner alone.
TEST(WriteFileAtomic, TheReplacementKeepsThePermissionsOfTheFileItReplaces) {
  const fs::path dir = ::korvel::testing::make_unique_temp_dir("korvel_tf_mode");
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path kept = dir / "config.ini";
  write_file_atomic(kept, "[client]\n");
  const auto owner_only = fs::perms::owner_read | fs::perms::owner_write;
  fs::permissions(kept, owner_only);
  write_file_atomic(kept, "[client]\nNAME = Ada\n");
  EXPECT_EQ(read_file(kept), "[client]\nNAME = Ada\n");
  const fs::path created = dir / "new.ini";
  write_file_atomic(created, "x", NewFileAccess::kOwnerOnly);
  // A shared file stays shared, even when the caller would create it for its owner alone.
  const fs::path shared = dir / "shared.json";
  write_file_atomic(shared, "x");
  const auto shared_perms = fs::status(shared).permissions();
  write_file_atomic(shared, "y", NewFileAccess::kOwnerOnly);
  EXPECT_EQ(fs::status(shared).permissions(), shared_perms);
#ifndef _WIN32  // Windows maps permissions to the read-only attribute alone
  EXPECT_EQ(fs::status(kept).permissions(), owner_only);
  EXPECT_EQ(fs::status(created).permissions(), owner_only);
#endif
  fs::remove_all(dir);
}

// Windows refuses to replace a read-only file; every platform does the same, so the one who
// marked it keeps what it holds and the caller hears why.
TEST(WriteFileAtomic, AReadOnlyFileIsNotReplaced) {
  const fs::path dir = ::korvel::testing::make_unique_temp_dir("korvel_tf_ro");
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path target = dir / "config.ini";
  write_file_atomic(target, "old");
  fs::permissions(target, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  try {
    write_file_atomic(target, "new");
    ADD_FAILURE() << "a read-only file was replaced";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
  }
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace korvel::core
