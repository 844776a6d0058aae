#include "services/cloud/runtime/outbox.h"

#include <cstdio>

#include "core/text_file.h"
#include "core/timestamp.h"
#include "services/cloud/runtime/random_token.h"

namespace korvel::cloud::runtime {

std::string one_line(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return out;
}

std::string Outbox::send(const std::string& to, const std::string& subject,
                         const std::string& body) {
  const core::CivilTime utc = clock_.utc_now();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02dT%02d%02d%02dZ", utc.year, utc.month, utc.day,
                utc.hour, utc.minute, utc.second);
  // The random part keeps two servers sharing a folder from overwriting each other.
  const std::string name =
      std::string(stamp) + "-" + std::to_string(sequence_++) + "-" + random_token(4) + ".eml";
  std::error_code ec;
  // Mails hold links that re-admit machines: the folder is the server's user's alone.
  if (std::filesystem::create_directories(dir_, ec)) {
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
  }
  const std::string text = "Date: " + core::format_utc_timestamp(utc) + "\r\nTo: " + one_line(to) +
                           "\r\nSubject: " + one_line(subject) +
                           "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body;
  core::write_file_atomic(dir_ / name, text);
  std::filesystem::permissions(
      dir_ / name, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
      std::filesystem::perm_options::replace, ec);
  if (on_send_) on_send_();
  return name;
}

}  // namespace korvel::cloud::runtime
