// Ordering of software version identifiers (epoch, release, pre/post/dev releases, local
// labels; "v" prefix and alternative spellings accepted), used to tell whether a published
// release is newer than the installed one. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::update {

struct Version {
  std::uint64_t epoch = 0;
  std::vector<std::uint64_t> release;
  // Pre-release: 0 = a, 1 = b, 2 = rc.
  std::optional<std::pair<int, std::uint64_t>> pre;
  std::optional<std::uint64_t> post;
  std::optional<std::uint64_t> dev;
  // Local label parts, lower-case; numeric parts rank above alphanumeric ones.
  std::vector<std::string> local;
};

// nullopt when the text is not a version identifier.
std::optional<Version> parse_version(std::string_view text);
// <0, 0 or >0.
int compare_versions(const Version& a, const Version& b);
// True only when both parse (after trimming) and `candidate` ranks above `installed`.
bool is_newer_version(std::string_view installed, std::string_view candidate);

}  // namespace korvel::update
