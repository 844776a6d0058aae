#include "recommend/recommend_run.h"

#include "core/json_text.h"
#include "core/text_file.h"
#include "core/timestamp.h"
#include "core/utf8.h"
#include "recommend/ai_draft.h"
#include "recommend/engine.h"
#include "recommend/pricing.h"
#include "recommend/recommend_store.h"
#include "recommend/tool_table.h"
#include "store/db.h"

namespace korvel::recommend {
namespace {

// AI drafting with the consultant's own address and key; the data home is the client's, so
// its config.ini never chooses where the consultancy's key is sent.
void draft(std::vector<Recommendation>& recs, const ClientProfile& profile, const RecommendRun& run,
           std::ostream& out) {
  const std::string file = core::path_to_utf8(consultant_settings_path());
  if (!core::trim(run.settings->ini_get("ai", "URL")).empty())
    out << "  ⚠ config.ini [ai] URL of the data home is ignored: the AI service address comes "
           "from KORVEL_AI_URL or [ai] URL in "
        << file << "." << std::endl;
  AiSettings ai;
  try {
    ai = consultant_ai_settings();
  } catch (const std::exception& e) {
    out << "  AI drafting skipped: " << e.what() << std::endl;
    return;
  }
  if (ai.api_key.empty() || ai.api_key.find("REPLACE_ME") != std::string::npos) {
    out << "  AI drafting skipped: ANTHROPIC_API_KEY is not configured. Set env var "
           "ANTHROPIC_API_KEY on the consultant machine (or KEY in [ai] of "
        << file << ")." << std::endl;
    return;
  }
  if (ai.url.empty()) {
    out << "  AI drafting skipped: no service address (KORVEL_AI_URL or [ai] URL in " << file
        << ")." << std::endl;
    return;
  }
  auto http = run.http ? run.http() : platform::make_http_client();
  out << draft_with_ai(recs, profile, ai, *http, *run.clock).line << std::endl;
}

}  // namespace

RunOutcome run_recommend(const RecommendRun& run, std::ostream& out, std::ostream& err) {
  const config::Settings& s = *run.settings;
  try {
    out << "Korvel recommendation step starting..." << std::endl;
    const auto tools_path = run.tool_table.empty() ? default_tool_table_path() : run.tool_table;
    ToolTable tools;
    try {
      tools = load_tool_table(tools_path);
    } catch (const ToolTableError& e) {
      out.flush();
      err << "Recommendation step failed: " << e.what() << std::endl;
      err << "  Looked for the tool table at " << core::path_to_utf8(tools_path)
          << "; give another with --tools FILE." << std::endl;
      return RunOutcome::kFailed;
    }
    out << "  Tool table: " << core::path_to_utf8(tools_path) << " (" << tools.entries.size()
        << " entries)" << std::endl;
    const auto pricing_path = run.pricing.empty() ? default_pricing_path() : run.pricing;
    Pricing pricing;
    try {
      pricing = load_pricing(pricing_path);
    } catch (const PricingError& e) {
      out.flush();
      err << "Recommendation step failed: " << e.what() << std::endl;
      err << "  Looked for the pricing table at " << core::path_to_utf8(pricing_path)
          << "; give another with --pricing FILE." << std::endl;
      return RunOutcome::kFailed;
    }

    const std::string db = s.db_path();
    EngineInputs inputs = read_inputs(db);
    inputs.profile = {s.industry(), s.staff_role(), s.company_size(), s.tools_used()};
    out << "  Read " << inputs.patterns.size() << " patterns." << std::endl;

    const bool deepdive = s.audit_mode() == "deepdive";
    const auto answers = deepdive ? read_answers(db) : decltype(read_answers(db)){};
    if (deepdive) {
      size_t n = 0;
      for (const auto& [key, list] : answers) n += list.size();
      out << "  Deep-dive weeks: folding in " << n << " answered discovery note(s)." << std::endl;
    }

    EngineResult result = build_recommendations(inputs, tools, pricing, answers, deepdive);
    if (result.skipped_patterns > 0)
      out << "  ⚠ " << result.skipped_patterns
          << " pattern(s) skipped: unknown type or missing facts." << std::endl;
    for (const auto& r : result.too_small)
      out << "  - Not raised (saving " << r.time_saving_per_day << "/day is below "
          << core::format_real(pricing.saving.min_saving_minutes) << " min): " << r.title
          << std::endl;
    for (const auto& r : result.dropped)
      out << "  - Dropped after the client's answers: " << r.title << std::endl;
    if (!result.noise.empty())
      out << "  - " << result.noise.size()
          << " finding(s) below the floor, joined to no routine (chance sequences, an "
             "application's usual hours, occasional copies, ordinary work in one document)."
          << std::endl;

    if (!run.use_ai) {
      out << "  AI drafting off (--no-ai)." << std::endl;
    } else {
      draft(result.raised, inputs.profile, run, out);
    }

    // The report and the upload carry the top; the rest stays for the consultant.
    std::vector<Recommendation> reserve;
    if (result.raised.size() > TOP_RECOMMENDATIONS) {
      reserve.assign(std::make_move_iterator(result.raised.begin() + TOP_RECOMMENDATIONS),
                     std::make_move_iterator(result.raised.end()));
      result.raised.resize(TOP_RECOMMENDATIONS);
    }
    const WriteSummary sum = write_recommendations(db, result.raised, result.dropped,
                                                   core::local_timestamp(*run.clock), reserve);
    for (const auto& r : result.raised)
      out << "  ✓ " << r.title << " — " << r.time_saving_per_day << "/day (priority "
          << core::format_real(r.priority_score) << ")" << std::endl;
    out << "Recommendations written: " << sum.inserted << " new, " << sum.updated << " updated, "
        << sum.unchanged << " unchanged, " << sum.removed << " removed; " << sum.kept_hand
        << " written by hand kept; " << sum.questions_added << " discovery question(s) added."
        << std::endl;
    if (!reserve.empty())
      out << "  The report and the upload carry the top " << TOP_RECOMMENDATIONS << "; "
          << reserve.size() << " more kept for the consultant in recommendation_reserve."
          << std::endl;
    return RunOutcome::kDone;
  } catch (const std::exception& e) {
    out.flush();
    err << "Recommendation step failed: " << e.what() << std::endl;
    return RunOutcome::kFailed;
  }
}

}  // namespace korvel::recommend
