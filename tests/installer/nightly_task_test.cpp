// The nightly task's time property and XML.
#include "installer/nightly_task.h"

#include <gtest/gtest.h>

namespace korvel::installer {
namespace {

TEST(NightlyTask, TimesOfDay) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: refused
  };
  for (const Case& c : std::initializer_list<Case>{
           {"02:00", "02:00:00"},
           {"2:00", "02:00:00"},
           {" 23:59 ", "23:59:00"},
           {"00:00", "00:00:00"},
           {"23:59:59", "23:59:59"},
           {"24:00", nullptr},
           {"23:60", nullptr},
           {"2:5", nullptr},
           {"02", nullptr},
           {"", nullptr},
           {"2am", nullptr},
           {"02:00:60", nullptr},
           {"-1:00", nullptr},
       }) {
    const auto got = parse_time_of_day(c.in);
    if (c.out) {
      EXPECT_EQ(got.value_or("<refused>"), c.out) << c.in;
    } else {
      EXPECT_FALSE(got.has_value()) << c.in;
    }
  }
}

TEST(NightlyTask, XmlRunsDailyWhenAvailableHiddenAndEscapesThePath) {
  const std::string xml =
      nightly_task_xml("C:\\Users\\A&B\\Programs\\Korvel\\korvel-nightly.exe",
                       "C:\\Users\\A&B\\Programs\\Korvel", "2026-12-15", "02:00:00", "PC\\a&b");
  for (const char* part : {
           "<StartBoundary>2026-12-15T02:00:00</StartBoundary>",
           "<ScheduleByDay><DaysInterval>1</DaysInterval></ScheduleByDay>",
           "<StartWhenAvailable>true</StartWhenAvailable>",
           "<Hidden>true</Hidden>",
           "<RunLevel>LeastPrivilege</RunLevel>",
           "<UserId>PC\\a&amp;b</UserId>",
           "<Command>C:\\Users\\A&amp;B\\Programs\\Korvel\\korvel-nightly.exe</Command>",
           "<WorkingDirectory>C:\\Users\\A&amp;B\\Programs\\Korvel</WorkingDirectory>",
       }) {
    EXPECT_NE(xml.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(xml.find("A&B"), std::string::npos);
  EXPECT_EQ(nightly_task_name("dana"), "Korvel Nightly (dana)");
}

}  // namespace
}  // namespace korvel::installer
