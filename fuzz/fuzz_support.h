// Shared pieces of the fuzz targets: a scratch folder per process, a splitter that cuts one
// input into several fields, and an HTTP client that answers every request with the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_client.h"

namespace korvel::fuzz {

// A folder under the system temp folder, made on first use and removed at exit.
inline const std::filesystem::path& scratch_dir() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvel-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratch_dir(), ignored);
    });
    return std::filesystem::path(pattern);
  }();
  return dir;
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Cuts the input at each separator byte; always at least one field.
inline std::vector<std::string_view> split_fields(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// Answers every request with one status and body, or with a transport failure.
class ScriptedHttp : public platform::HttpClient {
 public:
  platform::HttpResult send(const platform::HttpRequest& request) override {
    ++requests;
    if (fail) return platform::TransportError{platform::TransportErrorKind::refused, "refused"};
    return platform::HttpResponse{status, body};
  }

  int status = 200;
  std::string body;
  bool fail = false;
  int requests = 0;
};

}  // namespace korvel::fuzz
