// One run of korvel-recommend: tool table, inputs, rules, the client's answers in the
// deep-dive weeks, optional AI drafting, one transaction of writes, console lines. Run's
// thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>

#include "config/settings.h"
#include "core/clock.h"
#include "platform/http_client.h"

namespace korvel::recommend {

struct RecommendRun {
  const config::Settings* settings = nullptr;
  core::Clock* clock = nullptr;
  std::filesystem::path tool_table;  // empty: the installed one
  std::filesystem::path pricing;     // empty: the installed one
  bool use_ai = true;
  // Makes the HTTP client for the AI service; the platform's client when empty.
  std::function<std::unique_ptr<platform::HttpClient>()> http;
};

enum class RunOutcome { kDone, kFailed };

RunOutcome run_recommend(const RecommendRun& run, std::ostream& out, std::ostream& err);

}  // namespace korvel::recommend
