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

// Writes to a temp file beside `path`, then renames it over `path`, so readers see the old
// or the new content, never a part. The temp name is unique to this process and call, so two
// processes replacing one file never write into each other's temp file. Throws
// std::runtime_error with a readable reason.
void write_file_atomic(const std::filesystem::path& path, std::string_view content);
// The same through a temp file whose name a file format fixes; the caller keeps writers of
// `path` apart.
void write_file_atomic(const std::filesystem::path& path, std::string_view content,
                       const std::filesystem::path& temporary);

}  // namespace korvel::core
