#include "recommend/ai_draft.h"

#include <stdexcept>

#include "config/ini.h"
#include "core/env.h"
#include "core/text_file.h"
#include "core/utf8.h"

namespace korvel::recommend {
namespace {

using core::Json;

constexpr size_t MAX_PROSE_CHARS = 1500;
constexpr double RETRY_PAUSE_SECONDS = 2.0;

constexpr const char* kInstructions =
    "You edit workflow-audit recommendations for a client report. For each item, rewrite "
    "'draft' as two to four plain sentences for the client: what the task is, what to automate "
    "and how. Use only the facts given; do not invent numbers, tools or names; do not repeat "
    "the title or the estimated saving. Answer with one JSON object and nothing else, mapping "
    "each item's 'id' to its rewritten text.";

// Environment first, then the consultant's file.
std::string setting(const std::optional<config::IniFile>& file, const char* env, const char* key) {
  if (auto v = core::get_env(env); v && !core::trim(*v).empty()) return core::trim(*v);
  if (!file) return "";
  return core::trim(file->get("ai", key).value_or(""));
}

std::optional<config::IniFile> read_consultant_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  const std::string origin = core::path_to_utf8(path);
  const auto text = core::read_file(path);
  if (!text) throw std::invalid_argument("cannot read " + origin);
  try {
    return config::IniFile::parse(*text, origin);
  } catch (const std::exception& e) {
    throw std::invalid_argument(e.what());
  }
}

std::string collapse_space(std::string_view text) {
  std::string out;
  for (char32_t c : core::decode_utf8(text)) {
    if (core::is_space(c) || c < 0x20) {
      if (!out.empty() && out.back() != ' ') out += ' ';
      continue;
    }
    core::append_utf8(out, c);
  }
  return core::trim(out);
}

// The text blocks of a messages answer; nullopt with a reason when it is not one.
std::optional<std::string> answer_text(const std::string& body, std::string& why) {
  const auto doc = core::parse_json(body);
  if (!doc || !doc->is_object()) {
    why = "the answer is not JSON";
    return std::nullopt;
  }
  if (doc->value("stop_reason", Json()).is_string() && doc->at("stop_reason") == "refusal") {
    why = "the service refused";
    return std::nullopt;
  }
  if (!doc->contains("content") || !doc->at("content").is_array()) {
    why = "the answer has no content";
    return std::nullopt;
  }
  std::string text;
  for (const Json& block : doc->at("content"))
    if (block.is_object() && block.value("type", "") == "text" && block.contains("text") &&
        block.at("text").is_string())
      text += block.at("text").get<std::string>();
  text = core::trim(text);
  // A fenced block is accepted as its inside.
  if (text.starts_with("```")) {
    const auto nl = text.find('\n');
    const auto end = text.rfind("```");
    if (nl != std::string::npos && end != std::string::npos && end > nl)
      text = core::trim(text.substr(nl + 1, end - nl - 1));
  }
  return text;
}

std::string item_id(size_t i) { return "r" + std::to_string(i + 1); }

}  // namespace

std::filesystem::path consultant_settings_path() {
  auto env_path = [](const char* name) -> std::optional<std::filesystem::path> {
    auto v = core::get_env(name);
    if (!v || core::trim(*v).empty()) return std::nullopt;
    return core::path_from_utf8(core::trim(*v));
  };
  if (auto p = env_path("KORVEL_CONSULTANT_CONFIG")) return *p;
  const char* kName = "korvel-consultant.ini";
  if (auto p = env_path("APPDATA")) return *p / kName;
  if (auto p = env_path("XDG_CONFIG_HOME")) return *p / kName;
  if (auto p = env_path("HOME")) return *p / ".config" / kName;
  return kName;
}

AiSettings consultant_ai_settings() {
  const auto file = read_consultant_file(consultant_settings_path());
  AiSettings ai;
  ai.url = setting(file, "KORVEL_AI_URL", "URL");
  ai.model = setting(file, "KORVEL_AI_MODEL", "MODEL");
  ai.api_key = setting(file, "ANTHROPIC_API_KEY", "KEY");
  // The key goes wherever the address points: only over TLS, or to this machine in tests.
  if (!ai.url.empty()) {
    if (platform::check_url_policy(ai.url))
      throw std::invalid_argument(
          "the AI service address must be an https URL (plain http only to this machine)");
  }
  if (auto t = setting(file, "KORVEL_AI_TIMEOUT", "TIMEOUT"); !t.empty()) {
    size_t used = 0;
    double v = 0;
    try {
      v = std::stod(t, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used != t.size() || !(v > 0) || v > 600)
      throw std::invalid_argument("AI TIMEOUT must be a number of seconds above 0, up to 600");
    ai.timeout_seconds = v;
  }
  if (auto r = setting(file, "KORVEL_AI_RETRIES", "RETRIES"); !r.empty()) {
    if (r.size() != 1 || r[0] < '0' || r[0] > '5')
      throw std::invalid_argument("AI RETRIES must be a whole number from 0 to 5");
    ai.retries = r[0] - '0';
  }
  return ai;
}

Json draft_request(const std::vector<Recommendation>& recs, const ClientProfile& profile,
                   const std::string& model) {
  Json items = Json::array();
  for (size_t i = 0; i < recs.size(); ++i) {
    const Recommendation& r = recs[i];
    Json facts = Json::array();
    for (const PatternFact& f : r.sources) {
      Json one = Json::object();
      one["pattern_type"] = f.type;
      one["description"] = f.description;
      one["confidence"] = f.confidence;
      one["detail"] = f.detail;
      facts.push_back(std::move(one));
    }
    Json item = Json::object();
    item["id"] = item_id(i);
    item["title"] = r.title;
    item["draft"] = r.prose;
    item["tool"] = r.tool_suggestion;
    item["complexity"] = r.level;
    item["facts"] = std::move(facts);
    items.push_back(std::move(item));
  }
  Json client = Json::object();
  client["industry"] = profile.industry;
  client["staff_role"] = profile.staff_role;
  client["company_size"] = profile.company_size;
  Json payload = Json::object();
  payload["client"] = std::move(client);
  payload["items"] = std::move(items);

  Json body = Json::object();
  if (!model.empty()) body["model"] = model;
  body["max_tokens"] = 4000;
  body["system"] = kInstructions;
  Json message = Json::object();
  message["role"] = "user";
  message["content"] = core::dumps(payload);
  body["messages"] = Json::array({message});
  return body;
}

DraftOutcome draft_with_ai(std::vector<Recommendation>& recs, const ClientProfile& profile,
                           const AiSettings& ai, platform::HttpClient& http, core::Clock& clock) {
  auto fallback = [](const std::string& why) {
    return DraftOutcome{false, "  ⚠ AI drafting failed (" + why + ") — deterministic text kept."};
  };
  if (recs.empty()) return {false, "  AI drafting: nothing to draft."};

  platform::HttpRequest req;
  req.method = "POST";
  req.url = ai.url;
  req.headers = {{"content-type", "application/json"},
                 {"x-api-key", ai.api_key},
                 {"anthropic-version", "2023-06-01"}};
  req.body = core::dumps(draft_request(recs, profile, ai.model));
  req.timeout(ai.timeout_seconds);

  std::string body;
  for (int attempt = 0;; ++attempt) {
    const platform::HttpResult result = http.send(req);
    bool retry = false;
    std::string why;
    if (const auto* err = std::get_if<platform::TransportError>(&result)) {
      // A read time-out may mean the service is still working: do not ask twice.
      retry = platform::is_connection_level(err->kind);
      why = err->description;
    } else {
      const auto& resp = std::get<platform::HttpResponse>(result);
      if (resp.status == 200) {
        body = resp.body;
        break;
      }
      retry = resp.status == 429 || resp.status >= 500;
      why = "HTTP " + std::to_string(resp.status);
    }
    if (!retry || attempt >= ai.retries) return fallback(why);
    clock.sleep_for(RETRY_PAUSE_SECONDS * (attempt + 1));
  }

  std::string why;
  const auto text = answer_text(body, why);
  if (!text) return fallback(why);
  const auto drafts = core::parse_json(*text);
  if (!drafts || !drafts->is_object()) return fallback("the text is not a JSON object");
  std::vector<std::string> prose(recs.size());
  for (size_t i = 0; i < recs.size(); ++i) {
    const auto it = drafts->find(item_id(i));
    if (it == drafts->end() || !it->is_string()) return fallback("no text for " + item_id(i));
    std::string p = collapse_space(it->get<std::string>());
    if (p.empty() || core::code_point_length(p) > MAX_PROSE_CHARS)
      return fallback("unusable text for " + item_id(i));
    prose[i] = std::move(p);
  }
  for (size_t i = 0; i < recs.size(); ++i) recs[i].prose = std::move(prose[i]);
  return {true, "  ✓ AI drafting: " + std::to_string(recs.size()) + " text(s) drafted."};
}

}  // namespace korvel::recommend
