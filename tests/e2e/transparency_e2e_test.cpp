// The real logger on the replay desktop: the first-run notice once per data home, and the
// "What is recorded…" item writing the page and naming its path.
#include <gtest/gtest.h>

#include "core/text_file.h"
#include "logger_process.h"

namespace korvel {
namespace {

using e2e::finish;
using e2e::Sandbox;
using e2e::start;

const char* kNotice = "tray: notification → Korvel records how you work: ";

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(TransparencyEndToEnd, NoticeOnTheFirstStartOnlyAndTheMenuItemWritesThePage) {
  Sandbox box;
  core::write_file_atomic(box.home() / "config.ini",
                          "[client]\nNAME = Test\nCLIENT_KEY = acme\n\n[runtime]\nMACHINE_ID = "
                          "PC-01\n\n[vendor]\nBASE_URL = https://vendor.example/\n");
  const std::string day =
      "{\"t\": 0, \"focus\": {\"title\": \"<b>Budget</b> <script>x()</script> - Excel\", "
      "\"process\": \"EXCEL.EXE\"}}\n"
      "{\"t\": 2, \"focus\": {\"title\": \"Inbox - Mail\", \"process\": \"chrome.exe\"}}\n"
      "{\"t\": 4, \"tray\": \"what\"}\n"
      "{\"t\": 8, \"tray\": \"quit\"}\n";
  ASSERT_EQ(finish(start(box, KORVEL_LOGGER_BIN, {}, day, 4)), 0) << box.stdout_text();
  const std::string first = box.stdout_text();
  EXPECT_EQ(count(first, kNotice), 1u) << first;
  EXPECT_TRUE(std::filesystem::exists(box.home() / "first_run_notice.json"));
  const auto page = box.home() / "what_is_recorded.html";
  EXPECT_NE(first.find("tray: menu → Pause logging | What is recorded… | Quit Korvel"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("desktop: page opened → " + core::path_to_utf8(page)), std::string::npos)
      << first;
  const std::string html = core::read_file(page).value_or("");
  EXPECT_NE(html.find("&lt;b&gt;Budget&lt;/b&gt; &lt;script&gt;x()&lt;/script&gt; - Excel"),
            std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_NE(html.find("data-dataset=\"client_profile\""), std::string::npos);

  const std::string second_day = "{\"t\": 0, \"tray\": \"quit\"}\n";
  ASSERT_EQ(finish(start(box, KORVEL_LOGGER_BIN, {}, second_day, 4)), 0) << box.stdout_text();
  EXPECT_EQ(count(box.stdout_text(), kNotice), 0u) << box.stdout_text();
  const std::string log = box.log_text();
  EXPECT_EQ(count(log, "[INFO] First-run notice shown: \"Korvel records how you work\".\n"), 1u)
      << log;
  EXPECT_EQ(count(log, "[INFO] What is recorded page written: " + core::path_to_utf8(page)), 1u)
      << log;
}

}  // namespace
}  // namespace korvel
