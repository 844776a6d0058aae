// A folder of the test's own under the system's temporary folder, removed with the object.
// Unique across processes and threads, so tests of one binary or of several may run at once.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace korvel::testing {

// A new, empty folder "<prefix>-<process>-<random>-<count>" under the temporary folder.
std::filesystem::path make_unique_temp_dir(std::string_view prefix = "korvel-test");

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "korvel-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& child) const {
    return path_ / child;
  }
  // The path as UTF-8 text, as the database helpers and settings take it.
  std::string file(const std::filesystem::path& child) const;

 private:
  std::filesystem::path path_;
};

}  // namespace korvel::testing
