// Whole-file reads and replace-whole writes (temp file + rename) for files other processes
// read, and UTF-8 <-> path conversion (on Windows a narrow path would be the ANSI page).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::core {

std::filesystem::path path_from_utf8(std::string_view utf8);
std::string path_to_utf8(const std::filesystem::path& path);

// The file's bytes, or nullopt when it does not exist or cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// Who may read a file that a replace-whole write creates. A file that already exists keeps
// its own permissions whatever this says.
enum class NewFileAccess { kDefault, kOwnerOnly };

// Writes to a temp file beside `path`, then renames it over `path`, so readers see the old
// or the new content, never a part. The temp name is unique to this process and call, so two
// processes replacing one file never write into each other's temp file. The replacement
// keeps the permissions of the file it replaces, and a file marked read-only is not replaced
// (as Windows refuses to). Throws std::runtime_error with a readable reason.
void write_file_atomic(const std::filesystem::path& path, std::string_view content,
                       NewFileAccess access = NewFileAccess::kDefault);
// The same through a temp file whose name a file format fixes; the caller keeps writers of
// `path` apart.
void write_file_atomic(const std::filesystem::path& path, std::string_view content,
                       const std::filesystem::path& temporary,
                       NewFileAccess access = NewFileAccess::kDefault);

}  // namespace korvel::core
