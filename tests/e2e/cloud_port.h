// The port a korvel-cloud server started with "--port 0" reports on its first lines. Test
// threads that own the child process call it.
#pragma once

#include <optional>
#include <regex>
#include <string>

#include "child_process.h"

namespace korvel::testing {

// Waits for the "(port N)" line; nullopt when the server ended or never said it.
inline std::optional<int> wait_for_cloud_port(ChildProcess& server) {
  const bool said = server.wait_for_output([](const std::string& out) {
    const auto at = out.find("(port ");
    return at != std::string::npos && out.find('\n', at) != std::string::npos;
  });
  std::smatch m;
  const std::string out = server.output();
  if (!said || !std::regex_search(out, m, std::regex(R"(\(port (\d+)\))"))) return std::nullopt;
  return std::stoi(m[1].str());
}

}  // namespace korvel::testing
