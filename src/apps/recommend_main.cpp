// korvel-recommend: the consultant's recommendation step over the configured database.
#include <iostream>
#include <string>

#include "apps/exit_status.h"
#include "config/settings.h"
#include "core/clock.h"
#include "core/console_encoding.h"
#include "core/text_file.h"
#include "recommend/recommend_run.h"

namespace {

constexpr const char* kUsage =
    "usage: korvel-recommend [--no-ai] [--tools FILE] [--pricing FILE]\n"
    "AI drafting takes its address and key from the consultant's own settings only:\n"
    "ANTHROPIC_API_KEY and KORVEL_AI_URL (https; plain http only to loopback), or [ai] KEY and\n"
    "URL in KORVEL_CONSULTANT_CONFIG (default korvel-consultant.ini in the user's configuration\n"
    "folder); the data home's config.ini is never used for it.\n";

}  // namespace

int main(int argc, char** argv) {
  korvel::core::use_utf8_console();
  korvel::recommend::RecommendRun run;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-ai") {
      run.use_ai = false;
    } else if (arg == "--tools" && i + 1 < argc) {
      run.tool_table = korvel::core::path_from_utf8(argv[++i]);
    } else if (arg == "--pricing" && i + 1 < argc) {
      run.pricing = korvel::core::path_from_utf8(argv[++i]);
    } else if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return korvel::apps::EXIT_OK;
    } else {
      std::cerr << kUsage << "korvel-recommend: error: unrecognized arguments: " << arg << "\n";
      return korvel::apps::EXIT_USAGE;
    }
  }
  try {
    run.settings = &korvel::config::settings();
    run.clock = &korvel::core::process_clock();
  } catch (const std::exception& e) {
    std::cerr << "Recommendation step failed: " << e.what() << std::endl;
    return korvel::apps::EXIT_FAILED;
  }
  return korvel::recommend::run_recommend(run, std::cout, std::cerr) ==
                 korvel::recommend::RunOutcome::kDone
             ? korvel::apps::EXIT_OK
             : korvel::apps::EXIT_FAILED;
}
