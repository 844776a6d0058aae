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

}  // namespace
}  // namespace korvel::core
