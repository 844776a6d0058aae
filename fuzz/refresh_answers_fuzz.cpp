// The refresh flow's inputs: the service's start and check answers, the auth-state file the
// push and the tray share, and the time stamps inside it.
#include "core/clock.h"
#include "core/text_file.h"
#include "fuzz/fuzz_support.h"
#include "refresh/reauth.h"
#include "refresh/reauth_dialog.h"

namespace refresh = korvel::refresh;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = korvel::fuzz::as_text(data, size);

  std::string error;
  if (auto answer =
          refresh::object_body(korvel::platform::HttpResponse{200, std::string(text)}, error)) {
    // The members the dialog reads, with the type checks it makes.
    for (const char* key : {"ok", "message", "error", "claim_token", "status"}) {
      auto it = answer->find(key);
      if (it != answer->end() && it->is_string()) (void)it->get<std::string>();
    }
  }

  (void)refresh::parse_utc_z(text);

  korvel::core::FakeClock clock(1'750'000'000.0);
  const auto path = korvel::fuzz::scratch_dir() / "auth_state.json";
  korvel::core::write_file_atomic(path, text);
  refresh::AuthStateFile file(path, clock, [](refresh::LogLevel, const std::string&) {});
  (void)file.check_state();
  (void)file.needs_reauth_prompt();
  file.snooze();
  (void)file.needs_reauth_prompt();
  return 0;
}
