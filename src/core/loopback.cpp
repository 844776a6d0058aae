#include "core/loopback.h"

#include <charconv>
#include <string>

namespace korvel::core {
namespace {

bool is_ipv4_loopback(std::string_view host) {
  int parts = 0;
  size_t pos = 0;
  int first = -1;
  while (pos <= host.size()) {
    size_t end = host.find('.', pos);
    if (end == std::string_view::npos) end = host.size();
    std::string_view part = host.substr(pos, end - pos);
    int value = 0;
    if (part.empty() || part.size() > 3) return false;
    auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || ptr != part.data() + part.size() || value > 255) return false;
    if (parts == 0) first = value;
    ++parts;
    pos = end + 1;
    if (end == host.size()) break;
  }
  return parts == 4 && first == 127;
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  std::string h(host);
  for (char& c : h) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return h == "localhost" || h == "::1" || is_ipv4_loopback(h);
}

}  // namespace korvel::core
