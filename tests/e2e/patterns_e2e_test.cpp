#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/text_file.h"
#include "store/db.h"
#include "store/schema.h"
#include "temp_dir.h"

namespace {

struct CommandResult {
  int status;
  std::string out;
  std::string err;
};

class PatternsCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ::korvel::testing::make_unique_temp_dir("korvel-patterns-e2e");
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    db_ = (dir_ / "activity.db").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  CommandResult run() {
    const std::string cmd = "KORVEL_HOME='" + dir_.string() + "' KORVEL_DB_PATH='" + db_ + "' '" +
                            KORVEL_PATTERNS_EXE + "' >'" + (dir_ / "out").string() + "' 2>'" +
                            (dir_ / "err").string() + "'";
    const int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, *korvel::core::read_file(dir_ / "out"),
            *korvel::core::read_file(dir_ / "err")};
  }

  std::filesystem::path dir_;
  std::string db_;
};

TEST_F(PatternsCommand, FindsACopyFlowAndExitsZero) {
  korvel::store::create_table(db_, korvel::store::kEventsTable);
  for (int i = 0; i < 4; ++i) {
    const std::string minute = "2024-03-04T09:1" + std::to_string(i);
    korvel::store::execute(db_,
                           "INSERT INTO events (timestamp, event_type, app_name, window_title, "
                           "detail) VALUES (?, 'clipboard_copy', 'EXCEL.EXE', 'Book1', ''), "
                           "(?, 'app_focus', 'chrome', 'Portal', '')",
                           {minute + ":00", minute + ":07.5"});
  }
  const CommandResult r = run();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Loaded 8 events from database.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  ✓ Data copied from Microsoft Excel to Google Chrome about 4.0x/day"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(r.out.ends_with(
      "Pattern engine complete.\n"
      "Open korvel.db in DB Browser and check the 'patterns' table to see results.\n"));
  const auto rows = korvel::store::query(db_, "SELECT confidence, detail FROM patterns");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(std::get<double>(rows[0][0]), 0.66);
}

TEST_F(PatternsCommand, MissingEventsTableExitsOne) {
  const CommandResult r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Pattern engine failed: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("events"), std::string::npos) << r.err;
}

}  // namespace
