// Optional drafting of the recommendations' prose by the AI service. Sends the deterministic
// drafts with the pattern facts the upload already sends (no window titles, content or names
// of people) and takes back prose only; titles, numbers, scores and lists stay as the rules
// made them. Any failure leaves every text deterministic. Run's thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/json_text.h"
#include "platform/http_client.h"
#include "recommend/engine.h"

namespace korvel::recommend {

struct AiSettings {
  std::string url;    // the service's messages address; empty: drafting off
  std::string model;  // sent as given; empty: left out
  std::string api_key;
  double timeout_seconds = 60.0;
  int retries = 2;  // further attempts after a connection failure, 429 or 5xx
};

// The consultant's own settings file: KORVEL_CONSULTANT_CONFIG when set, else
// korvel-consultant.ini in the user's configuration folder (%APPDATA%, $XDG_CONFIG_HOME or
// ~/.config). Never the data home: that is a copy of the client's.
std::filesystem::path consultant_settings_path();

// The AI service settings from the consultant's own side only: the environment
// (KORVEL_AI_URL, KORVEL_AI_MODEL, KORVEL_AI_TIMEOUT, KORVEL_AI_RETRIES, ANTHROPIC_API_KEY)
// first, else [ai] URL, MODEL, TIMEOUT, RETRIES and KEY of the consultant's file. Throws
// std::invalid_argument for a time-out or retry count that is not a number in range, for an
// address that is not https (plain http only to this machine), and for an unreadable file.
AiSettings consultant_ai_settings();

// The request body sent for these recommendations (for tests and the console's dry view).
core::Json draft_request(const std::vector<Recommendation>& recs, const ClientProfile& profile,
                         const std::string& model);

struct DraftOutcome {
  bool used = false;
  std::string line;  // the one console line that says what happened
};

// Replaces `prose` of each recommendation when the service answers well for all of them;
// otherwise leaves them untouched. Never throws for service trouble; never shows the key.
DraftOutcome draft_with_ai(std::vector<Recommendation>& recs, const ClientProfile& profile,
                           const AiSettings& ai, platform::HttpClient& http, core::Clock& clock);

}  // namespace korvel::recommend
