#include "sync/enrolment.h"

#include <regex>
#include <stdexcept>

#include "config/narrow_text.h"
#include "core/json_text.h"
#include "core/text_file.h"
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

std::optional<std::string> enrol(platform::HttpClient& http, const EnrolmentInput& in,
                                 const EnrolmentNote& note) {
  std::string missing;
  if (in.vendor_base_url.empty())
    missing = "the vendor URL";
  else if (in.client_key.empty())
    missing = "CLIENT_KEY";
  else if (in.machine_id.empty())
    missing = "MACHINE_ID";
  if (!missing.empty()) {
    note(NoteLevel::warning,
         "Machine enrolment skipped: " + missing + " is not configured" + kGoesOn);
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
    note(NoteLevel::warning, "Machine enrolment failed (" + failure->description + ")" + kGoesOn);
    return std::nullopt;
  }
  const auto& response = std::get<platform::HttpResponse>(result);
  if (response.status != 200 && response.status != 201) {
    const std::string code = error_code_of(response.body);
    note(NoteLevel::warning, "Machine enrolment refused (HTTP " + std::to_string(response.status) +
                                 (code.empty() ? "" : ", " + code) + ")" + kGoesOn);
    return std::nullopt;
  }
  auto key = key_of(response.body);
  if (!key) {
    note(NoteLevel::warning,
         std::string("Machine enrolment failed (the answer held no usable machine key)") + kGoesOn);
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

std::optional<std::string> obtain_machine_key(platform::HttpClient& http,
                                              const EnrolmentInput& input,
                                              const EnrolmentNote& note) {
  const platform::MachineKeyRead held = platform::read_machine_key(input.home);
  if (held.key) {
    // An install run again with the secret puts it back; the key already stands for it.
    if (!input.secret.empty()) drop_secret_from_config(input, note);
    return held.key;
  }
  if (!held.problem.empty()) {
    note(NoteLevel::warning,
         held.problem + (input.secret.empty() ? kGoesOn : "; enrolling this machine again."));
  }
  if (input.secret.empty()) return std::nullopt;
  auto key = enrol(http, input, note);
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
  core::write_file_atomic(config_ini, config::utf8_to_narrow(ini.serialise()));
  return true;
}

MachineKeyHttpClient with_machine_key(platform::HttpClient& http, const config::Settings& settings,
                                      const EnrolmentNote& note) {
  auto key = obtain_machine_key(http, enrolment_input(settings), note);
  return MachineKeyHttpClient(http, std::move(key), keyed_prefixes(settings));
}

EnrolmentNote console_note(std::function<void(const std::string&)> line) {
  return [line = std::move(line)](NoteLevel level, const std::string& text) {
    line(std::string(level == NoteLevel::info ? "  \u2713 " : "  \u26a0 ") + text);
  };
}

}  // namespace korvel::sync
