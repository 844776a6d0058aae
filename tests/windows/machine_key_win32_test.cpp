// The machine key at rest on Windows: what the store writes is DPAPI-protected for this user
// and reads back through DPAPI itself, not only through the store.
#include <windows.h>
// After windows.h.
#include <dpapi.h>
#include <gtest/gtest.h>

#include <string>

#include "core/text_file.h"
#include "platform/machine_key_store.h"
#include "temp_dir.h"

namespace korvel::platform {
namespace {

const std::string kKey = "mk_Zq8vR2xw0tY5pL7nB3cD9fG1hJ4kM6sA-_Q0eWrT2yU";

std::optional<std::string> unprotect(const std::string& bytes) {
  DATA_BLOB in{static_cast<DWORD>(bytes.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
  DATA_BLOB out{0, nullptr};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
    return std::nullopt;
  }
  std::string text(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return text;
}

TEST(MachineKeyWin32, TheStoredBytesAreDpapiProtectedForThisUser) {
  ::korvel::testing::TempDir home("korvel-mkey-dpapi");
  write_machine_key(home.path(), kKey);
  const auto bytes = core::read_file(home / "machine_key.dat");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->find(kKey), std::string::npos);
  EXPECT_EQ(bytes->find("mk_Zq8"), std::string::npos);
  EXPECT_EQ(unprotect(*bytes), kKey);
  EXPECT_EQ(read_machine_key(home.path()).key, kKey);
}

TEST(MachineKeyWin32, APlainOrAlteredFileIsNoKey) {
  ::korvel::testing::TempDir home("korvel-mkey-dpapi-bad");
  // The plain key, as a build off Windows keeps it.
  core::write_file_atomic(home / "machine_key.dat", kKey);
  MachineKeyRead read = read_machine_key(home.path());
  EXPECT_FALSE(read.key);
  EXPECT_NE(read.problem.find("DPAPI"), std::string::npos) << read.problem;

  write_machine_key(home.path(), kKey);
  std::string bytes = *core::read_file(home / "machine_key.dat");
  bytes[bytes.size() - 1] ^= 0x5a;
  core::write_file_atomic(home / "machine_key.dat", bytes);
  read = read_machine_key(home.path());
  EXPECT_FALSE(read.key);
  EXPECT_NE(read.problem.find("machine_key.dat is damaged"), std::string::npos) << read.problem;
}

}  // namespace
}  // namespace korvel::platform
