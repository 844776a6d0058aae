// How well korvel-recommend finds the real work: on generated fortnights of two personas with
// five planted routines each, over several seeds, the pattern engine and the recommendation
// rules run as they do for a client, and the ranked list is checked against what was planted:
// how many planted routines reach the top 5 and the top 10, and how many of the top 10 are
// about none of them.
//   recommend_bench [--seeds 1,2,3] [--dir DIR] [--verbose] [--explain]
// --explain shows how the findings were joined into routines and which were left as noise.
// Prints one line per fortnight, then `name|value|unit|note` rows for bench/run-all. Exits 1
// when a fortnight misses the aim (every routine in the top 10, 4 of 5 in the top 5, at most
// 3 of the top 10 about none).
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "patterns/pattern_engine.h"
#include "recommend/engine.h"
#include "recommend/recommend_store.h"
#include "recommend/routines.h"
#include "recommend/tool_table.h"
#include "routine_fortnight.h"

namespace {

namespace fs = std::filesystem;
using korvel::bench::Persona;

struct Score {
  int planted = 0;
  int in_top5 = 0;
  int in_top10 = 0;
  int none_in_top10 = 0;
  int raised = 0;
};

Score measure(const std::string& db, Persona persona, std::uint32_t seed,
              const korvel::recommend::ToolTable& tools, bool verbose, bool explain) {
  fs::remove(db);
  const korvel::bench::Fortnight f = korvel::bench::generate_fortnight(db, persona, seed);
  korvel::core::SystemClock clock;
  std::ostringstream console;
  korvel::patterns::EngineContext ctx{db, clock, console};
  korvel::patterns::run_pattern_engine(ctx);
  korvel::recommend::EngineInputs in = korvel::recommend::read_inputs(db);
  const auto result = korvel::recommend::build_recommendations(in, tools, {}, false);
  if (explain) {
    std::vector<korvel::recommend::Member> members;
    for (const auto& p : in.patterns)
      if (auto m = korvel::recommend::read_member(p, in)) members.push_back(*m);
    auto units = korvel::recommend::units_of(members, in);
    for (const auto& r : korvel::recommend::join_routines(units, in.measures, in.audit_days)) {
      std::printf("  routine:\n");
      for (size_t u : r)
        std::printf("    %-24s %-50.50s h%-3d %6.2f/d %s%s %s\n", units[u].type.c_str(),
                    units[u].key.c_str(), units[u].hour, units[u].per_day,
                    units[u].noise ? "NOISE " : "", units[u].support ? "SUPPORT " : "",
                    units[u].why.c_str());
    }
  }

  Score s;
  s.planted = static_cast<int>(f.routines.size());
  s.raised = static_cast<int>(result.raised.size());
  std::vector<int> best(f.routines.size(), 0);  // best rank, 0 = not raised
  for (size_t i = 0; i < result.raised.size(); ++i) {
    const auto& rec = result.raised[i];
    const auto about = korvel::bench::routines_named(f, rec.apps, rec.objects);
    for (size_t r : about)
      if (best[r] == 0) best[r] = static_cast<int>(i + 1);
    if (i < 10 && about.empty()) ++s.none_in_top10;
    if (verbose && i < 15) {
      std::string which;
      for (size_t r : about) which += (which.empty() ? "" : ", ") + f.routines[r].name;
      std::string marks;
      for (const auto& a : rec.apps) marks += a + "; ";
      for (const auto& o : rec.objects) marks += o + "; ";
      std::printf("    %2zu. %-70.70s %7.2f  %s\n        %s| %s\n", i + 1, rec.title.c_str(),
                  rec.priority_score, which.empty() ? "-" : which.c_str(), marks.c_str(),
                  rec.arithmetic.c_str());
    }
  }
  std::string ranks;
  for (size_t r = 0; r < best.size(); ++r) {
    if (best[r] >= 1 && best[r] <= 5) ++s.in_top5;
    if (best[r] >= 1 && best[r] <= 10) ++s.in_top10;
    ranks += (ranks.empty() ? "" : " ") + (best[r] ? std::to_string(best[r]) : std::string("-"));
  }
  std::printf(
      "%-22s seed %-3u %7lld events  %3zu patterns  %3d raised  top5 %d/%d  top10 %d/%d  "
      "top10 about none %d  ranks %s\n",
      f.persona.c_str(), seed, static_cast<long long>(f.events), in.patterns.size(), s.raised,
      s.in_top5, s.planted, s.in_top10, s.planted, s.none_in_top10, ranks.c_str());
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint32_t> seeds = {1, 2, 3};
  fs::path dir = fs::temp_directory_path() / "korvel-bench-recommend";
  bool verbose = false, explain = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seeds" && i + 1 < argc) {
      seeds.clear();
      std::stringstream list(argv[++i]);
      for (std::string one; std::getline(list, one, ',');)
        seeds.push_back(static_cast<std::uint32_t>(std::stoul(one)));
    } else if (arg == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (arg == "--verbose") {
      verbose = true;
    } else if (arg == "--explain") {
      explain = true;
    } else {
      std::cerr << "usage: recommend_bench [--seeds 1,2,3] [--dir DIR] [--verbose] [--explain]\n";
      return 2;
    }
  }
  fs::create_directories(dir);
  const auto tools = korvel::recommend::load_tool_table(KORVEL_TOOL_TABLE);

  int runs = 0, worst_top5 = 99, worst_top10 = 99, worst_none = 0, planted = 0;
  int sum_top5 = 0, sum_top10 = 0, sum_none = 0;
  bool aim_met = true;
  for (Persona persona : {Persona::kAccountsClerk, Persona::kLogisticsCoordinator}) {
    for (std::uint32_t seed : seeds) {
      const Score s =
          measure((dir / "fortnight.db").string(), persona, seed, tools, verbose, explain);
      ++runs;
      planted = s.planted;
      sum_top5 += s.in_top5;
      sum_top10 += s.in_top10;
      sum_none += s.none_in_top10;
      worst_top5 = std::min(worst_top5, s.in_top5);
      worst_top10 = std::min(worst_top10, s.in_top10);
      worst_none = std::max(worst_none, s.none_in_top10);
      if (s.in_top10 < s.planted || s.in_top5 < s.planted - 1 || s.none_in_top10 > 3)
        aim_met = false;
    }
  }
  const std::string over = std::to_string(runs) + " planted fortnights (2 personas x " +
                           std::to_string(seeds.size()) + " seeds)";
  std::printf("recommendations: planted routines in top 5|%.1f|of %d|mean over %s; worst %d\n",
              static_cast<double>(sum_top5) / runs, planted, over.c_str(), worst_top5);
  std::printf("recommendations: planted routines in top 10|%.1f|of %d|mean over %s; worst %d\n",
              static_cast<double>(sum_top10) / runs, planted, over.c_str(), worst_top10);
  std::printf("recommendations: top 10 about no routine|%.1f|of 10|mean over %s; worst %d\n",
              static_cast<double>(sum_none) / runs, over.c_str(), worst_none);
  return aim_met ? 0 : 1;
}
