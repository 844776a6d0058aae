#include "services/cloud/runtime/mail_message.h"

#include <algorithm>
#include <cctype>

namespace korvel::cloud::runtime {
namespace {

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    unsigned v = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      out += k <= n ? kDigits[(v >> (18 - 6 * k)) & 0x3f] : '=';
    }
  }
  return out;
}

// Line ends as CRLF whatever the stored text used.
std::string crlf_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') continue;
    if (text[i] == '\n') out += '\r';
    out += text[i];
  }
  return out;
}

bool starts_with_name(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  return std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

std::string encoded_header_value(std::string_view value) {
  const bool plain = std::all_of(value.begin(), value.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x7f;
  });
  if (plain) return std::string(value);
  // Words of at most 45 bytes (60 encoded) keep each header line under 78 characters; a word
  // never splits a character.
  std::string out;
  std::size_t i = 0;
  while (i < value.size()) {
    std::size_t end = std::min(value.size(), i + 45);
    while (end < value.size() && end > i &&
           (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) {
      --end;
    }
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + base64(value.substr(i, end - i)) + "?=";
    i = end;
  }
  return out;
}

std::optional<RelayMessage> relay_message(std::string_view stored, std::string_view from,
                                          std::string_view id) {
  const std::string text = crlf_lines(stored);
  const auto split = text.find("\r\n\r\n");
  const std::string_view headers =
      std::string_view(text).substr(0, split == std::string::npos ? text.size() : split);
  const std::string_view body =
      split == std::string::npos ? std::string_view() : std::string_view(text).substr(split + 4);
  RelayMessage out;
  const auto at = from.find('@');
  out.text = "From: " + std::string(from) + "\r\nMessage-ID: <" + std::string(id) + "@" +
             std::string(at == std::string_view::npos ? "korvel-cloud" : from.substr(at + 1)) +
             ">\r\nMIME-Version: 1.0\r\n";
  std::size_t pos = 0;
  while (pos < headers.size()) {
    auto eol = headers.find("\r\n", pos);
    if (eol == std::string_view::npos) eol = headers.size();
    const std::string_view line = headers.substr(pos, eol - pos);
    pos = eol + 2;
    if (starts_with_name(line, "To")) {
      out.recipient = std::string(trimmed(line.substr(3)));
      out.text += "To: " + out.recipient + "\r\n";
    } else if (starts_with_name(line, "Subject")) {
      out.text += "Subject: " + encoded_header_value(trimmed(line.substr(8))) + "\r\n";
    } else if (!line.empty()) {
      out.text += std::string(line) + "\r\n";
    }
  }
  if (out.recipient.empty()) return std::nullopt;
  out.text += "Content-Transfer-Encoding: 8bit\r\n\r\n" + std::string(body);
  if (out.text.size() < 2 || out.text.compare(out.text.size() - 2, 2, "\r\n") != 0) {
    out.text += "\r\n";
  }
  return out;
}

}  // namespace korvel::cloud::runtime
