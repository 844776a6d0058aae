// Optional drafting of the recommendations' prose by the AI service. Sends the deterministic
// drafts with the pattern facts the upload already sends (no window titles, content or names
// of people) and takes back prose only; titles, numbers, scores and lists stay as the rules
// made them. Any failure leaves every text deterministic. Run's thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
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

// KORVEL_AI_URL / [ai] URL, KORVEL_AI_MODEL / [ai] MODEL, KORVEL_AI_TIMEOUT / [ai] TIMEOUT,
// KORVEL_AI_RETRIES / [ai] RETRIES, and the key from the settings. Throws
// std::invalid_argument for a time-out or retry count that is not a number in range.
AiSettings ai_settings_from(const config::Settings& settings);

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
