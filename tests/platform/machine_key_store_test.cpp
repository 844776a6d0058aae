#include "platform/machine_key_store.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/text_file.h"
#include "temp_dir.h"

namespace korvel::platform {
namespace {

const std::string kKey = "mk_Zq8vR2xw0tY5pL7nB3cD9fG1hJ4kM6sA-_Q0eWrT2yU";

TEST(MachineKeyStore, KeyReadsBackAsWrittenAndIsReplacedWhole) {
  ::korvel::testing::TempDir home("korvel-mkey");
  EXPECT_FALSE(read_machine_key(home.path()).key);
  EXPECT_EQ(read_machine_key(home.path()).problem, "");

  write_machine_key(home.path(), kKey);
  MachineKeyRead read = read_machine_key(home.path());
  ASSERT_TRUE(read.key);
  EXPECT_EQ(*read.key, kKey);
  EXPECT_EQ(read.problem, "");
  EXPECT_TRUE(std::filesystem::exists(home / "machine_key.dat"));

  const std::string second(MACHINE_KEY_MIN, 'k');
  write_machine_key(home.path(), second);
  EXPECT_EQ(read_machine_key(home.path()).key, second);
  // No temp file is left beside it.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(home.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

TEST(MachineKeyStore, KeysThatCannotGoIntoAHeaderAreNotStored) {
  ::korvel::testing::TempDir home("korvel-mkey-bad");
  const std::string cases[] = {
      std::string(MACHINE_KEY_MIN - 1, 'k'),        // one short of the length
      std::string(MACHINE_KEY_MAX + 1, 'k'),        // too long
      std::string(MACHINE_KEY_MIN, 'k') + "\r\nX",  // a header line of its own
      std::string(MACHINE_KEY_MIN, 'k') + " x",     // a blank
      "",
  };
  for (const auto& key : cases) {
    try {
      write_machine_key(home.path(), key);
      ADD_FAILURE() << "stored: " << key.size();
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).find("kkkk"), std::string::npos) << e.what();
    }
  }
  EXPECT_FALSE(std::filesystem::exists(home / "machine_key.dat"));
  EXPECT_TRUE(is_valid_machine_key(std::string(MACHINE_KEY_MIN, 'k')));
  EXPECT_TRUE(is_valid_machine_key(std::string(MACHINE_KEY_MAX, '~')));
}

TEST(MachineKeyStore, ADamagedFileIsNoKeyWithAClearProblem) {
  ::korvel::testing::TempDir home("korvel-mkey-damaged");
  const std::string damaged[] = {
      "",                                      // emptied
      std::string("\x01\x02\xff\xfe\x00", 5),  // garbage
      "short",                                 // cut off
      std::string(MACHINE_KEY_MIN, 'k') + "\x7f",
  };
  for (const auto& bytes : damaged) {
    core::write_file_atomic(home / "machine_key.dat", bytes);
    const MachineKeyRead read = read_machine_key(home.path());
    EXPECT_FALSE(read.key);
    EXPECT_EQ(read.problem.rfind("machine_key.dat is damaged: ", 0), 0u) << read.problem;
  }
}

TEST(MachineKeyStore, AFolderInPlaceOfTheFileIsNoKeyWithAProblem) {
  ::korvel::testing::TempDir home("korvel-mkey-dir");
  std::filesystem::create_directories(home / "machine_key.dat");
  const MachineKeyRead read = read_machine_key(home.path());
  EXPECT_FALSE(read.key);
  EXPECT_FALSE(read.problem.empty());
  EXPECT_THROW(write_machine_key(home.path(), kKey), std::runtime_error);
}

}  // namespace
}  // namespace korvel::platform
