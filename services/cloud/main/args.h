// korvel-cloud's one argument parser: positional words and `--name VALUE` / `--name=VALUE`
// options, each command naming the options it takes. Pure; the main thread calls.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvel::cloud::main {

// A command line that cannot be run; answered with the usage text and kExitUsage.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;

  std::optional<std::string> option(const std::string& name) const;
};

// The words of `args` from `from` on; throws UsageError for an option not in `value_options`
// or one without its value.
Args parse_args(const std::vector<std::string>& args, std::size_t from,
                const std::set<std::string>& value_options);

// A whole number from `low` to `high`; throws UsageError("bad <what> <text>") otherwise.
long long whole_number(const std::string& text, long long low, long long high,
                       const std::string& what);

// Usage text shared by --help and usage errors.
std::string usage_text();

// Runs `command` and turns what it throws into the exit status and message: a UsageError into
// kExitUsage with the usage text, any other error into kExitFailed.
int run_reporting(std::ostream& err, const std::function<int()>& command);

}  // namespace korvel::cloud::main
