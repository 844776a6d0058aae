// The machine key at rest: machine_key.dat in the data home, protected for the signed-in user
// (DPAPI on Windows, a file only its owner can read elsewhere) and replaced whole. The key
// never appears in an error text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::platform {

inline constexpr const char* MACHINE_KEY_FILE = "machine_key.dat";
// The service's keys are opaque visible ASCII of at least this length; they go into a header.
inline constexpr size_t MACHINE_KEY_MIN = 43;
inline constexpr size_t MACHINE_KEY_MAX = 1024;

struct MachineKeyRead {
  std::optional<std::string> key;
  // Why a file that exists gave no key; empty when there is no file or the key was read.
  std::string problem;
};

std::filesystem::path machine_key_path(const std::filesystem::path& home);
bool is_valid_machine_key(std::string_view key);
// Never throws: a missing file is no key, a damaged or foreign one is no key with a problem.
MachineKeyRead read_machine_key(const std::filesystem::path& home);
// Throws std::runtime_error (without the key) when the key is not valid or cannot be stored.
void write_machine_key(const std::filesystem::path& home, std::string_view key);

// The platform's part. The bytes kept on disk for `key`; throws std::runtime_error.
std::string seal_machine_key(std::string_view key);
// The key from the stored bytes, or nullopt with `problem` set.
std::optional<std::string> unseal_machine_key(std::string_view stored, std::string& problem);
// Replaces `path` whole with `bytes` in a file readable by the current user only.
void write_private_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace korvel::platform
