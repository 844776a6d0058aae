#include "core/text_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace korvel::core {

namespace fs = std::filesystem;

fs::path path_from_utf8(std::string_view utf8) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string path_to_utf8(const fs::path& path) {
  const std::u8string s = path.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return buf.str();
}

void write_file_atomic(const fs::path& path, std::string_view content, const fs::path& tmp,
                       NewFileAccess access) {
  std::error_code status_error;
  const fs::file_status existing = fs::status(path, status_error);
  const bool replaces = !status_error && fs::exists(existing);
  if (replaces && (existing.permissions() & fs::perms::owner_write) == fs::perms::none) {
    throw std::runtime_error("cannot replace " + path_to_utf8(path) + ": the file is read-only");
  }
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) {
      throw std::runtime_error("cannot write " + path_to_utf8(tmp) + ": " + std::strerror(errno));
    }
    // Narrowed before a byte is written, so a secret is never readable by others.
    std::error_code perms_error;
    if (replaces) {
      fs::permissions(tmp, existing.permissions(), perms_error);
    } else if (access == NewFileAccess::kOwnerOnly) {
      fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write, perms_error);
    }
    if (perms_error) {
      out.close();
      std::error_code ignored;
      fs::remove(tmp, ignored);
      throw std::runtime_error("cannot set the permissions of " + path_to_utf8(tmp) + ": " +
                               perms_error.message());
    }
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.flush();
    if (!out) {
      std::error_code ignored;
      fs::remove(tmp, ignored);
      throw std::runtime_error("cannot write " + path_to_utf8(tmp));
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    throw std::runtime_error("cannot replace " + path_to_utf8(path) + ": " + ec.message());
  }
}

void write_file_atomic(const fs::path& path, std::string_view content, NewFileAccess access) {
  // A per-process tag: the counter alone repeats in every process that writes the file.
  static const std::string tag = [] {
    std::random_device rd;
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", rd(), rd());
    return std::string(text);
  }();
  static std::atomic<unsigned> counter{0};
  fs::path tmp = path;
  tmp += ".tmp" + tag + "-" + std::to_string(counter++);
  write_file_atomic(path, content, tmp, access);
}

}  // namespace korvel::core
