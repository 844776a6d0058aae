// Turns a message as the outbox stores it (Date, To, Subject, Content-Type, a blank line, the
// body) into what an SMTP relay takes: the sender and an id added, a subject outside ASCII
// encoded, every line ended by CRLF. Pure; any thread may call.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvel::cloud::runtime {

struct RelayMessage {
  std::string recipient;
  std::string text;
};

// nullopt when the stored text has no recipient. `id` names the message (its file name).
std::optional<RelayMessage> relay_message(std::string_view stored, std::string_view from,
                                          std::string_view id);

// An RFC 2047 encoded-word form of a header value outside printable ASCII; other values as they
// are.
std::string encoded_header_value(std::string_view value);

}  // namespace korvel::cloud::runtime
