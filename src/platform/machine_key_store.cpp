#include "platform/machine_key_store.h"

#include <stdexcept>

#include "core/text_file.h"

namespace korvel::platform {

std::filesystem::path machine_key_path(const std::filesystem::path& home) {
  return home / MACHINE_KEY_FILE;
}

bool is_valid_machine_key(std::string_view key) {
  if (key.size() < MACHINE_KEY_MIN || key.size() > MACHINE_KEY_MAX) return false;
  for (char c : key) {
    if (c < 0x21 || c > 0x7e) return false;
  }
  return true;
}

MachineKeyRead read_machine_key(const std::filesystem::path& home) {
  const auto path = machine_key_path(home);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return {};
  const auto bytes = core::read_file(path);
  if (!bytes) return {std::nullopt, std::string(MACHINE_KEY_FILE) + " cannot be read"};
  std::string problem;
  auto key = unseal_machine_key(*bytes, problem);
  if (!key) return {std::nullopt, std::string(MACHINE_KEY_FILE) + " is damaged: " + problem};
  if (!is_valid_machine_key(*key)) {
    return {std::nullopt, std::string(MACHINE_KEY_FILE) + " is damaged: it holds no valid key"};
  }
  return {std::move(key), {}};
}

void write_machine_key(const std::filesystem::path& home, std::string_view key) {
  if (!is_valid_machine_key(key)) throw std::runtime_error("the machine key is not valid");
  write_private_file(machine_key_path(home), seal_machine_key(key));
}

}  // namespace korvel::platform
