// Hands one message from the outbox to the consultancy's SMTP relay. The connection must be
// encrypted (STARTTLS on smtp://, TLS from the start on smtps://) unless the relay is on this
// machine. Any thread may call; each call opens its own connection.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::cloud::runtime {

struct MailRelaySettings {
  std::string url;                // smtp://host[:port] or smtps://host[:port]; empty: no delivery
  std::string user;               // empty: no authentication
  std::string password;           // never logged
  std::string from;               // sender address, envelope and header
  std::filesystem::path ca_file;  // empty: the system's certificate authorities
  // Only for a relay on a loopback address (a local mail transfer agent).
  bool plain_to_loopback = false;
  int timeout_seconds = 30;

  bool configured() const { return !url.empty(); }
};

// Why the settings cannot work (a URL that is not smtp:// or smtps://, no sender, plain text
// to a relay elsewhere, a build without SMTP); nullopt when they can.
std::optional<std::string> mail_relay_problem(const MailRelaySettings& settings);

// Sends `message` (headers, a blank line, the body; CRLF line ends) to `recipient`.
// Returns nullopt when the relay took it, else why not, without the password.
std::optional<std::string> send_to_relay(const MailRelaySettings& settings,
                                         std::string_view recipient, std::string_view message);

}  // namespace korvel::cloud::runtime
