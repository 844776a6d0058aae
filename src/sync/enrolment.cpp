#include "sync/enrolment.h"

#include <regex>
#include <stdexcept>

#include "config/narrow_text.h"
#include "core/json_text.h"
#include "core/text_file.h"
#include "platform/enrolment_lock.h"
#include "platform/machine_key_store.h"

namespace korvel::sync {
namespace {

constexpr const char* kGoesOn = "; requests go without a machine key.";

// The service's error code when it is a plain short token; the rest of an answer is not
// repeated (it is the service's text, not ours).
std::string error_code_of(const std::string& body) {
  const auto parsed = core::parse_json(body);
  if (!parsed || !parsed->is_object()) return {};
  const auto it = parsed->find("error");
  if (it == parsed->end() || !it->is_string()) return {};
  const std::string code = it->get<std::string>();
  static const std::regex token("[a-z_]{1,40}");
  return std::regex_match(code, token) ? code : std::string();
}

std::optional<std::string> key_of(const std::string& body) {
  const auto parsed = core::parse_json(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto ok = parsed->find("ok");
  const auto key = parsed->find("machine_key");
  if (ok == parsed->end() || !ok->is_boolean() || !ok->get<bool>()) return std::nullopt;
  if (key == parsed->end() || !key->is_string()) return std::nullopt;
  std::string text = key->get<std::string>();
  if (!platform::is_valid_machine_key(text)) return std::nullopt;
  return text;
}

// `goes_on` ends a line that says the enrolment did not happen: what the run does instead.
std::optional<std::string> enrol(platform::HttpClient& http, const EnrolmentInput& in,
                                 const EnrolmentNote& note, const std::string& goes_on) {
  std::string missing;
  if (in.vendor_base_url.empty())
    missing = "the vendor URL";
  else if (in.client_key.empty())
    missing = "CLIENT_KEY";
  else if (in.machine_id.empty())
    missing = "MACHINE_ID";
  if (!missing.empty()) {
    note(NoteLevel::warning,
         "Machine enrolment skipped: " + missing + " is not configured" + goes_on);
    return std::nullopt;
  }
  core::Json body;
  body["client_key"] = in.client_key;
  body["machine_id"] = in.machine_id;
  body["enrolment_secret"] = in.secret;
  platform::HttpRequest request;
  request.method = "POST";
  request.url = in.vendor_base_url + ENROL_PATH;
  request.headers = {{"Content-Type", "application/json"}};
  request.body = core::dumps(body);
  request.timeout(ENROL_TIMEOUT);
  const platform::HttpResult result = http.send(request);
  if (const auto* failure = std::get_if<platform::TransportError>(&result)) {
    note(NoteLevel::warning, "Machine enrolment failed (" + failure->description + ")" + goes_on);
    return std::nullopt;
  }
  const auto& response = std::get<platform::HttpResponse>(result);
  if (response.status != 200 && response.status != 201) {
    const std::string code = error_code_of(response.body);
    note(NoteLevel::warning, "Machine enrolment refused (HTTP " + std::to_string(response.status) +
                                 (code.empty() ? "" : ", " + code) + ")" + goes_on);
    return std::nullopt;
  }
  auto key = key_of(response.body);
  if (!key) {
    note(NoteLevel::warning,
         std::string("Machine enrolment failed (the answer held no usable machine key)") + goes_on);
  }
  return key;
}

void drop_secret_from_config(const EnrolmentInput& in, const EnrolmentNote& note) {
  const auto path = in.home / "config.ini";
  try {
    if (remove_enrolment_secret(path)) {
      note(NoteLevel::info, "ENROLMENT_SECRET removed from config.ini.");
    }
  } catch (const std::exception& e) {
    note(NoteLevel::warning,
         std::string("Could not remove ENROLMENT_SECRET from config.ini: ") + e.what());
  }
}

}  // namespace

EnrolmentInput enrolment_input(const config::Settings& settings) {
  EnrolmentInput in;
  in.home = settings.home();
  in.vendor_base_url = settings.vendor_base_url();
  in.client_key = settings.client_key();
  try {
    in.machine_id = settings.ini_get("runtime", "MACHINE_ID");
  } catch (const std::exception&) {
    in.machine_id.clear();
  }
  try {
    in.secret = settings.enrolment_secret();
  } catch (const std::exception&) {
    // A bad percent sequence: the error would quote the value.
    in.secret.clear();
  }
  return in;
}

std::optional<std::string> held_machine_key(const std::filesystem::path& home) {
  return platform::read_machine_key(home).key;
}

namespace {

// Trades the secret for a key, stores it (replacing any held one) and drops the secret.
std::optional<std::string> enrol_and_keep(platform::HttpClient& http, const EnrolmentInput& input,
                                          const EnrolmentNote& note, const std::string& goes_on) {
  auto key = enrol(http, input, note, goes_on);
  if (!key) return std::nullopt;
  try {
    platform::write_machine_key(input.home, *key);
  } catch (const std::exception& e) {
    // The key still serves this run; the secret stays for the next start to try again.
    note(NoteLevel::warning,
         std::string("Machine enrolled, but its key could not be stored (") + e.what() + ").");
    return key;
  }
  note(NoteLevel::info, "Machine enrolled; its machine key is stored in " +
                            std::string(platform::MACHINE_KEY_FILE) + ".");
  drop_secret_from_config(input, note);
  return key;
}

// Whether this enrolment may go ahead: with this user's enrolment lock, or without it when the
// lock cannot be set up at all (as before there was one).
struct Turn {
  std::unique_ptr<platform::EnrolmentLock> lock;
  bool ours = false;  // false: another enrolment kept the lock past the wait
};

Turn wait_for_turn(const EnrolmentInput& in, const EnrolmentNote& note) {
  try {
    if (auto lock = platform::acquire_enrolment_lock(in.home, std::chrono::milliseconds(0))) {
      return {std::move(lock), true};
    }
    note(NoteLevel::info, "Another enrolment of this machine is under way; waiting for it to end.");
    auto lock = platform::acquire_enrolment_lock(in.home, in.lock_wait);
    const bool ours = lock != nullptr;
    return {std::move(lock), ours};
  } catch (const std::exception& e) {
    note(NoteLevel::warning,
         std::string("Machine enrolment goes on without its lock (") + e.what() + ").");
    return {nullptr, true};
  }
}

void note_turn_missed(const EnrolmentNote& note, const std::string& goes_on) {
  note(
      NoteLevel::warning,
      "Machine enrolment skipped: another enrolment of this machine did not end in time" + goes_on);
}

struct Obtained {
  std::optional<std::string> key;
  bool held = false;  // from an earlier run, not enrolled now
};

Obtained obtain(platform::HttpClient& http, const EnrolmentInput& input,
                const EnrolmentNote& note) {
  const platform::MachineKeyRead held = platform::read_machine_key(input.home);
  // A secret beside a held key stays until the service has taken that key or a new enrolment
  // has replaced it: an install run again for a machine revoked and admitted anew brings the
  // secret back, and the old key is refused.
  if (held.key) return {held.key, true};
  if (!held.problem.empty()) {
    note(NoteLevel::warning,
         held.problem + (input.secret.empty() ? kGoesOn : "; enrolling this machine again."));
  }
  if (input.secret.empty()) return {};
  const Turn turn = wait_for_turn(input, note);
  if (!turn.ours) {
    note_turn_missed(note, kGoesOn);
    return {};
  }
  // The service keeps only the last key it issued: one stored by the enrolment waited for is
  // the one to use.
  if (auto stored = platform::read_machine_key(input.home).key) return {std::move(stored), false};
  return {enrol_and_keep(http, input, note, kGoesOn), false};
}

// The refused key replaced: by the key another enrolment stored meanwhile, else by trading the
// secret.
std::optional<std::string> renew_key(platform::HttpClient& http, const EnrolmentInput& input,
                                     const EnrolmentNote& note, const std::string& refused) {
  const std::string goes_on = "; the request stays refused.";
  const Turn turn = wait_for_turn(input, note);
  if (!turn.ours) {
    note_turn_missed(note, goes_on);
    return std::nullopt;
  }
  auto stored = platform::read_machine_key(input.home).key;
  if (stored && *stored != refused) {
    note(NoteLevel::info,
         "The service refused this machine's key; another enrolment of this machine has stored "
         "a new one, which is used.");
    return stored;
  }
  note(NoteLevel::warning,
       "The service refused this machine's key; enrolling it again with ENROLMENT_SECRET.");
  return enrol_and_keep(http, input, note, goes_on);
}

}  // namespace

std::optional<std::string> obtain_machine_key(platform::HttpClient& http,
                                              const EnrolmentInput& input,
                                              const EnrolmentNote& note) {
  return obtain(http, input, note).key;
}

MachineKeyHttpClient keyed_client(platform::HttpClient& http, const EnrolmentInput& input,
                                  std::vector<std::string> prefixes, const EnrolmentNote& note) {
  Obtained obtained = obtain(http, input, note);
  KeyRenewal renewal;
  if (obtained.held && !input.secret.empty()) {
    renewal.renew = [&http, input, note, refused = *obtained.key] {
      return renew_key(http, input, note, refused);
    };
    renewal.accepted = [input, note] { drop_secret_from_config(input, note); };
    if (!input.vendor_base_url.empty()) {
      renewal.public_prefixes.push_back(input.vendor_base_url + "downloads/");
    }
  }
  return MachineKeyHttpClient(http, std::move(obtained.key), std::move(prefixes),
                              std::move(renewal));
}

bool remove_enrolment_secret(const std::filesystem::path& config_ini) {
  const auto bytes = core::read_file(config_ini);
  if (!bytes) return false;
  const auto text = config::narrow_to_utf8(*bytes);
  if (!text) throw std::runtime_error("config.ini is not in the system's text encoding");
  config::IniFile ini;
  try {
    ini = config::IniFile::parse(*text, "config.ini");
  } catch (const config::IniParseError&) {
    // The parser's message may quote a line, and a line may hold the secret.
    throw std::runtime_error("config.ini does not parse; it was left unchanged");
  }
  bool removed = ini.erase("client", "ENROLMENT_SECRET");
  removed = ini.erase("DEFAULT", "ENROLMENT_SECRET") || removed;
  if (!removed) return false;
  core::write_file_atomic(config_ini, config::utf8_to_narrow(ini.serialise()),
                          core::NewFileAccess::kOwnerOnly);
  return true;
}

MachineKeyHttpClient with_machine_key(platform::HttpClient& http, const config::Settings& settings,
                                      const EnrolmentNote& note) {
  return keyed_client(http, enrolment_input(settings), keyed_prefixes(settings), note);
}

EnrolmentNote console_note(std::function<void(const std::string&)> line) {
  return [line = std::move(line)](NoteLevel level, const std::string& text) {
    line(std::string(level == NoteLevel::info ? "  \u2713 " : "  \u26a0 ") + text);
  };
}

}  // namespace korvel::sync
