#include "recommend/recommend_run.h"

#include "core/json_text.h"
#include "core/text_file.h"
#include "core/timestamp.h"
#include "recommend/ai_draft.h"
#include "recommend/engine.h"
#include "recommend/recommend_store.h"
#include "recommend/tool_table.h"
#include "store/db.h"

namespace korvel::recommend {

RunOutcome run_recommend(const RecommendRun& run, std::ostream& out, std::ostream& err) {
  const config::Settings& s = *run.settings;
  try {
    out << "Korvel recommendation step starting..." << std::endl;
    const auto tools_path = run.tool_table.empty() ? default_tool_table_path() : run.tool_table;
    const ToolTable tools = load_tool_table(tools_path);
    out << "  Tool table: " << core::path_to_utf8(tools_path) << " (" << tools.entries.size()
        << " entries)" << std::endl;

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

    EngineResult result = build_recommendations(inputs, tools, answers, deepdive);
    if (result.skipped_patterns > 0)
      out << "  ⚠ " << result.skipped_patterns
          << " pattern(s) skipped: unknown type or missing facts." << std::endl;
    for (const auto& r : result.too_small)
      out << "  - Not raised (saving " << r.time_saving_per_day << "/day is below "
          << core::format_real(MIN_SAVING_MINUTES) << " min): " << r.title << std::endl;
    for (const auto& r : result.dropped)
      out << "  - Dropped after the client's answers: " << r.title << std::endl;

    if (!run.use_ai) {
      out << "  AI drafting off (--no-ai)." << std::endl;
    } else {
      bool key_ok = true;
      try {
        s.validate_anthropic();
      } catch (const std::exception& e) {
        key_ok = false;
        out << "  AI drafting skipped: " << e.what() << std::endl;
      }
      if (key_ok) {
        const AiSettings ai = ai_settings_from(s);
        if (ai.url.empty()) {
          out << "  AI drafting skipped: no service address (KORVEL_AI_URL or config.ini [ai] URL)."
              << std::endl;
        } else {
          auto http = run.http ? run.http() : platform::make_http_client();
          out << draft_with_ai(result.raised, inputs.profile, ai, *http, *run.clock).line
              << std::endl;
        }
      }
    }

    const WriteSummary sum =
        write_recommendations(db, result.raised, result.dropped, core::local_timestamp(*run.clock));
    for (const auto& r : result.raised)
      out << "  ✓ " << r.title << " — " << r.time_saving_per_day << "/day (priority "
          << core::format_real(r.priority_score) << ")" << std::endl;
    out << "Recommendations written: " << sum.inserted << " new, " << sum.updated << " updated, "
        << sum.unchanged << " unchanged, " << sum.removed << " removed; " << sum.kept_hand
        << " written by hand kept; " << sum.questions_added << " discovery question(s) added."
        << std::endl;
    return RunOutcome::kDone;
  } catch (const std::exception& e) {
    out.flush();
    err << "Recommendation step failed: " << e.what() << std::endl;
    return RunOutcome::kFailed;
  }
}

}  // namespace korvel::recommend
