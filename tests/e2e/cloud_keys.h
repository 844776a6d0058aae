// The keys korvel-cloud's add-client prints once: the client's publishable key and enrolment
// secret, read from its output as the consultant copies them into the silent install.
#pragma once

#include <string>

namespace korvel::testing {

struct PrintedKeys {
  std::string publishable;
  std::string secret;
};

// The word after `label` in `output` ("" when missing).
inline std::string printed_value(const std::string& output, const std::string& label) {
  const auto at = output.find(label);
  if (at == std::string::npos) return "";
  const auto start = output.find_first_not_of(' ', at + label.size());
  if (start == std::string::npos) return "";
  const auto end = output.find_first_of(" \r\n", start);
  return output.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

inline PrintedKeys printed_keys(const std::string& add_client_output) {
  return {printed_value(add_client_output, "Publishable key:"),
          printed_value(add_client_output, "Enrolment secret:")};
}

}  // namespace korvel::testing
