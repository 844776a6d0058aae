// The update check: the release manifest as the server answers it, the same text read back
// as the cached copy, and the version ordering over its fields. The check promises never to
// throw, so an escaping exception is a finding.
#include "core/clock.h"
#include "core/text_file.h"
#include "fuzz/fuzz_support.h"
#include "update/version_check.h"
#include "update/version_order.h"

using korvel::update::UpdateCheckContext;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = korvel::fuzz::as_text(data, size);
  korvel::core::FakeClock clock(1'750'000'000.0);
  korvel::fuzz::ScriptedHttp http;
  const auto home = korvel::fuzz::scratch_dir() / "update";
  std::filesystem::create_directories(home);
  const UpdateCheckContext ctx{http, clock, "https://vendor.example/", home, "3.0.0"};

  // Fresh answer: parsed and, when usable, cached.
  std::filesystem::remove(home / "version_cache.json");
  http.body = std::string(text);
  (void)korvel::update::check_for_updates(ctx, true).to_json();

  // The same bytes as a cache file, with the server unreachable.
  korvel::core::write_file_atomic(home / "version_cache.json", std::string(text));
  http.fail = true;
  (void)korvel::update::check_for_updates(ctx).to_json();

  // Two version texts, as installed and as announced.
  const auto fields = korvel::fuzz::split_fields(text, '\n');
  const std::string_view other = fields.size() > 1 ? fields[1] : std::string_view("3.0.0");
  (void)korvel::update::parse_version(fields[0]);
  (void)korvel::update::is_newer_version(fields[0], other);
  return 0;
}
