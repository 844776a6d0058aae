#include "temp_dir.h"

#include <atomic>
#include <random>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#define KORVEL_GETPID _getpid
#else
#include <unistd.h>
#define KORVEL_GETPID getpid
#endif

namespace korvel::testing {

std::filesystem::path make_unique_temp_dir(std::string_view prefix) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = std::string(prefix) + "-" + std::to_string(KORVEL_GETPID()) + "-" +
                             std::to_string(random()) + "-" + std::to_string(counter++);
    std::error_code ec;
    // create_directory reports false for a folder that already exists: never share one.
    if (std::filesystem::create_directory(base / name, ec)) return base / name;
  }
  throw std::runtime_error("cannot create a temporary folder under " + base.string());
}

TempDir::TempDir(std::string_view prefix) : path_(make_unique_temp_dir(prefix)) {}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::filesystem::path& child) const {
  const auto text = (path_ / child).u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace korvel::testing
