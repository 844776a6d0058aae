// Machine enrolment: a machine that holds an enrolment secret but no machine key trades the
// secret once, before its first request, for a key of its own (POST api/enroll.php), keeps
// the key in the data home and removes the secret from config.ini. A refused or failed
// enrolment is one line and the run goes on without a key. Neither the secret nor the key
// is ever written into a line or an error text.
//
// The tray logger, sync runs and the pipeline may enrol at once with the same secret, and the
// service keeps one key per machine: every enrolment (and every renewal of a refused key)
// runs under this user's enrolment lock (platform/enrolment_lock.h) and first reads
// machine_key.dat again, using a key another enrolment stored meanwhile instead of trading
// the secret a second time. A lock still held after `lock_wait` is a skipped enrolment.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "platform/http_client.h"
#include "sync/machine_key_client.h"

namespace korvel::sync {

inline constexpr double ENROL_TIMEOUT = 15.0;
inline constexpr const char* ENROL_PATH = "api/enroll.php";
inline constexpr std::chrono::seconds ENROL_LOCK_WAIT{60};

struct EnrolmentInput {
  std::filesystem::path home;  // machine_key.dat and config.ini
  std::string vendor_base_url;
  std::string client_key;
  std::string machine_id;                                 // [runtime] MACHINE_ID
  std::string secret;                                     // empty: none configured
  std::chrono::milliseconds lock_wait = ENROL_LOCK_WAIT;  // for another enrolment to end
};

EnrolmentInput enrolment_input(const config::Settings& settings);

enum class NoteLevel { info, warning };
// Where the few enrolment lines go: the console of a run or the logger's log.
using EnrolmentNote = std::function<void(NoteLevel, const std::string&)>;

// The key this process's requests carry: the stored one, else (with a secret) one obtained
// now and stored, else none. Sends nothing when a key is held or no secret is configured; a
// secret beside a held key is left in place (see keyed_client).
std::optional<std::string> obtain_machine_key(platform::HttpClient& http,
                                              const EnrolmentInput& input,
                                              const EnrolmentNote& note);

// The stored key alone, for commands that never enrol; none when the file is missing or
// damaged.
std::optional<std::string> held_machine_key(const std::filesystem::path& home);

// Removes [client] ENROLMENT_SECRET from config.ini (a whole-file rewrite through a temp file,
// every other value kept); false when it was not there. Throws std::runtime_error whose text
// never holds the file's content.
bool remove_enrolment_secret(const std::filesystem::path& config_ini);

// Enrols when needed (lines to `note`) and wraps `http` so that requests to `prefixes` carry
// the key. A key held from an earlier run beside a secret: the first refusal of that key
// ("auth_failed") trades the secret for a new key (unless another enrolment has already
// replaced the refused one on disk), which replaces the file and serves the refused request
// once more; the first answer that takes the held key drops the secret.
MachineKeyHttpClient keyed_client(platform::HttpClient& http, const EnrolmentInput& input,
                                  std::vector<std::string> prefixes, const EnrolmentNote& note);
// keyed_client with the settings' identity, secret and services.
MachineKeyHttpClient with_machine_key(platform::HttpClient& http, const config::Settings& settings,
                                      const EnrolmentNote& note);

// The console form of the lines: two-space indent, "✓" or "⚠".
EnrolmentNote console_note(std::function<void(const std::string&)> line);

}  // namespace korvel::sync
