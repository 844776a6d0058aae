#include "services/cloud/runtime/server_log.h"

#include <cstdio>

#include "core/timestamp.h"

namespace korvel::cloud::runtime {

std::string escape_log_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

void ServerLog::write(std::string_view level, std::string_view message) {
  const std::string stamp = core::format_date_time(clock_.local_now());
  const std::string text = escape_log_text(message);
  core::MutexLock lock(mutex_);
  out_ << stamp << " [" << level << "] " << text << std::endl;
}

}  // namespace korvel::cloud::runtime
