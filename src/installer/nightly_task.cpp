#include "installer/nightly_task.h"

#include <cctype>

namespace korvel::installer {
namespace {

std::string xml_text(const std::string& s) {
  std::string out;
  for (char ch : s) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

std::optional<int> number(const std::string& s, size_t min_digits, int max) {
  if (s.size() < min_digits || s.size() > 2) return std::nullopt;
  int v = 0;
  for (char ch : s) {
    if (!std::isdigit(static_cast<unsigned char>(ch))) return std::nullopt;
    v = v * 10 + (ch - '0');
  }
  if (v > max) return std::nullopt;
  return v;
}

std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

}  // namespace

std::optional<std::string> parse_time_of_day(const std::string& text) {
  std::string t;
  for (char ch : text) {
    if (ch != ' ' && ch != '\t') t += ch;
  }
  const size_t c1 = t.find(':');
  if (c1 == std::string::npos) return std::nullopt;
  const size_t c2 = t.find(':', c1 + 1);
  const auto h = number(t.substr(0, c1), 1, 23);
  const auto m =
      number(t.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1), 2, 59);
  const auto s = c2 == std::string::npos ? std::optional<int>(0) : number(t.substr(c2 + 1), 2, 59);
  if (!h || !m || !s) return std::nullopt;
  return two(*h) + ":" + two(*m) + ":" + two(*s);
}

std::string nightly_task_name(const std::string& user_name) {
  return user_name.empty() ? "Korvel Nightly" : "Korvel Nightly (" + user_name + ")";
}

std::string nightly_task_xml(const std::string& command, const std::string& working_dir,
                             const std::string& date, const std::string& time,
                             const std::string& user_id) {
  const std::string user = user_id.empty() ? "" : "<UserId>" + xml_text(user_id) + "</UserId>";
  return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
         "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
         "  <RegistrationInfo>\n"
         "    <Description>Korvel nightly pipeline: update check, pattern engine and "
         "upload.</Description>\n"
         "  </RegistrationInfo>\n"
         "  <Triggers>\n"
         "    <CalendarTrigger>\n"
         "      <StartBoundary>" +
         date + "T" + time +
         "</StartBoundary>\n"
         "      <Enabled>true</Enabled>\n"
         "      <ScheduleByDay><DaysInterval>1</DaysInterval></ScheduleByDay>\n"
         "    </CalendarTrigger>\n"
         "  </Triggers>\n"
         "  <Principals>\n"
         "    <Principal id=\"Author\">" +
         user +
         "<LogonType>InteractiveToken</LogonType><RunLevel>LeastPrivilege</RunLevel></Principal>\n"
         "  </Principals>\n"
         "  <Settings>\n"
         "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n"
         "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
         "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"
         "    <StartWhenAvailable>true</StartWhenAvailable>\n"
         "    <RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>\n"
         "    <Hidden>true</Hidden>\n"
         "    <ExecutionTimeLimit>PT2H</ExecutionTimeLimit>\n"
         "    <Enabled>true</Enabled>\n"
         "  </Settings>\n"
         "  <Actions Context=\"Author\">\n"
         "    <Exec>\n"
         "      <Command>" +
         xml_text(command) +
         "</Command>\n"
         "      <WorkingDirectory>" +
         xml_text(working_dir) +
         "</WorkingDirectory>\n"
         "    </Exec>\n"
         "  </Actions>\n"
         "</Task>\n";
}

}  // namespace korvel::installer
