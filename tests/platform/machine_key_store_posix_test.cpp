// The owner-only file of builds off Windows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "core/text_file.h"
#include "platform/machine_key_store.h"
#include "temp_dir.h"

namespace korvel::platform {
namespace {

mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 0777;
}

TEST(MachineKeyStorePosix, TheFileIsReadableByItsOwnerOnlyWhateverTheUmask) {
  ::korvel::testing::TempDir home("korvel-mkey-mode");
  const std::string key(MACHINE_KEY_MIN, 'q');
  const mode_t old = ::umask(0);
  write_machine_key(home.path(), key);
  ::umask(old);
  EXPECT_EQ(mode_of(home / "machine_key.dat"), 0600u);
  // The plain key, nothing else: another tool of the same user can read it.
  EXPECT_EQ(core::read_file(home / "machine_key.dat"), key);

  // A file left readable by others is replaced by an owner-only one.
  core::write_file_atomic(home / "machine_key.dat", key);
  ::chmod((home / "machine_key.dat").c_str(), 0644);
  write_machine_key(home.path(), key);
  EXPECT_EQ(mode_of(home / "machine_key.dat"), 0600u);
}

TEST(MachineKeyStorePosix, AKeyWrittenByHandWithALineBreakReads) {
  ::korvel::testing::TempDir home("korvel-mkey-hand");
  const std::string key(MACHINE_KEY_MIN, 'h');
  core::write_file_atomic(home / "machine_key.dat", key + "\n");
  EXPECT_EQ(read_machine_key(home.path()).key, key);
}

}  // namespace
}  // namespace korvel::platform
