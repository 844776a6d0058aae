// How well korvel-recommend finds the real work and prices it honestly: on generated
// fortnights of four personas with five planted routines each, over several seeds, the
// pattern engine and the recommendation rules run as they do for a client, and the ranked
// list is checked against what was planted: how many planted routines reach the top 5 and the
// top 10, how many of the top 10 are about none of them, and how the minutes of work a day
// that each routine's first recommendation claims compare with the minutes it really took.
// Each fortnight with time away runs a second time with that time shown as the lock screen;
// the claims should not move.
//   recommend_bench [--seeds 1,2,3] [--held-out 101,102] [--dir DIR] [--verbose] [--explain]
// The held-out seeds print their summary only: whoever tunes the ranking looks at the tuning
// seeds alone. --explain shows how the findings were joined into routines and which were
// left as noise. Prints one line per tuning fortnight and routine, one summary per persona
// and seed set, then `name|value|unit|note` rows for bench/run-all. Exits 1 when a fortnight
// misses the aim (every routine in the top 10, 4 of 5 in the top 5, at most 3 of the top 10
// about none, every claim within 2x of the truth, no claim moving more than 10% in the twin).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "honest_minutes.h"
#include "patterns/pattern_engine.h"
#include "recommend/engine.h"
#include "recommend/recommend_store.h"
#include "recommend/routines.h"
#include "recommend/tool_table.h"
#include "routine_fortnight.h"

namespace {

namespace fs = std::filesystem;
using korvel::bench::Away;
using korvel::bench::FortnightScore;
using korvel::bench::Persona;
using korvel::bench::PersonaTally;

std::string short_name(const std::string& persona) { return persona.substr(0, persona.find(" (")); }

struct Listed {
  korvel::bench::Fortnight fortnight;
  korvel::recommend::EngineResult result;
  size_t patterns = 0;
};

// Generates the fortnight, runs the pattern engine and ranks its recommendations.
const korvel::recommend::Pricing& pricing() {
  static const auto shipped = korvel::recommend::load_pricing(KORVEL_PRICING);
  return shipped;
}

Listed list_of(const std::string& db, Persona persona, std::uint32_t seed, Away away,
               const korvel::recommend::ToolTable& tools, bool explain) {
  fs::remove(db);
  Listed l;
  l.fortnight = korvel::bench::generate_fortnight(db, persona, seed, away);
  korvel::core::SystemClock clock;
  std::ostringstream console;
  korvel::patterns::EngineContext ctx{db, clock, console};
  korvel::patterns::run_pattern_engine(ctx);
  korvel::recommend::EngineInputs in = korvel::recommend::read_inputs(db);
  l.patterns = in.patterns.size();
  l.result = korvel::recommend::build_recommendations(in, tools, pricing(), {}, false);
  if (explain) {
    std::vector<korvel::recommend::Member> members;
    for (const auto& p : in.patterns)
      if (auto m = korvel::recommend::read_member(p, in)) members.push_back(*m);
    members =
        korvel::recommend::split_by_object(std::move(members), in.measures, pricing().joining);
    auto units = korvel::recommend::units_of(members, in);
    for (const auto& r :
         korvel::recommend::join_routines(units, in.measures, in.audit_days, pricing().joining)) {
      std::printf("  routine:\n");
      for (size_t u : r)
        std::printf("    %-24s %-50.50s h%-3d %6.2f/d %s%s %s\n", units[u].type.c_str(),
                    units[u].key.c_str(), units[u].hour, units[u].per_day,
                    units[u].noise ? "NOISE " : "", units[u].support ? "SUPPORT " : "",
                    units[u].why.c_str());
    }
  }
  return l;
}

void print_list(const Listed& l) {
  const auto& raised = l.result.raised;
  for (size_t i = 0; i < raised.size() && i < 15; ++i) {
    const auto& rec = raised[i];
    std::string which;
    for (size_t r : korvel::bench::routines_named(l.fortnight, rec.apps, rec.objects))
      which += (which.empty() ? "" : ", ") + l.fortnight.routines[r].name;
    std::string marks;
    for (const auto& a : rec.apps) marks += a + "; ";
    for (const auto& o : rec.objects) marks += o + "; ";
    std::printf("    %2zu. %-70.70s %7.2f  %s\n        %s| %s\n", i + 1, rec.title.c_str(),
                rec.priority_score, which.empty() ? "-" : which.c_str(), marks.c_str(),
                rec.arithmetic.c_str());
  }
}

std::string figure(const std::optional<double>& claim) {
  char out[32];
  if (!claim) return "none";
  std::snprintf(out, sizeof out, "%.2f", *claim);
  return out;
}

// The last fortnight of each persona stays in `dir` to be looked at: <persona>.db, and
// <persona>-lock.db for its away twin.
FortnightScore measure(const fs::path& dir, Persona persona, std::uint32_t seed,
                       const korvel::recommend::ToolTable& tools, bool held_out, bool verbose,
                       bool explain) {
  std::string slug = short_name(korvel::bench::persona_name(persona));
  std::replace(slug.begin(), slug.end(), ' ', '-');
  const Listed l = list_of((dir / (slug + ".db")).string(), persona, seed, Away::kWindowLeft, tools,
                           explain && !held_out);
  const auto& f = l.fortnight;
  FortnightScore s = korvel::bench::score_list(f, l.result.raised);
  // Without time away the twin is the same fortnight, row for row.
  if (f.away_stretches > 0) {
    const Listed twin = list_of((dir / (slug + "-lock.db")).string(), persona, seed,
                                Away::kLockScreen, tools, false);
    // The twin is the same work; only how the time away shows may differ.
    for (size_t i = 0; i < f.routines.size(); ++i) {
      if (twin.fortnight.routines[i].truth_minutes_per_day != f.routines[i].truth_minutes_per_day) {
        std::fprintf(stderr, "%s seed %u: the away twin's truth differs for %s\n",
                     f.persona.c_str(), seed, f.routines[i].name.c_str());
        std::exit(3);
      }
    }
    korvel::bench::add_twin(s, twin.fortnight, twin.result.raised);
  }
  if (held_out) return s;
  if (verbose) print_list(l);
  std::string ranks;
  for (const auto& r : s.routines) {
    if (!ranks.empty()) ranks += ' ';
    ranks += r.rank ? std::to_string(r.rank) : "-";
  }
  const int planted = static_cast<int>(f.routines.size());
  double worst = 1.0;
  for (const auto& r : s.routines) worst = std::max(worst, korvel::bench::off_by(r));
  std::printf(
      "%-24s seed %-3u %7lld events  %3zu patterns  %3d raised  top5 %d/%d  top10 %d/%d  "
      "top10 about none %d  ranks %s  worst off %s  away %d\n",
      f.persona.c_str(), seed, static_cast<long long>(f.events), l.patterns, s.raised, s.in_top5,
      planted, s.in_top10, planted, s.none_in_top10, ranks.c_str(),
      std::isinf(worst) ? "unclaimed" : (figure(worst) + "x").c_str(), f.away_stretches);
  for (size_t i = 0; i < s.routines.size(); ++i) {
    const auto& r = s.routines[i];
    const double off = korvel::bench::off_by(r);
    const std::string rank = r.rank ? std::to_string(r.rank) : "-";
    const std::string ratio = std::isinf(off) ? "-" : figure(*r.claim / r.truth);
    const std::string twin = f.away_stretches
                                 ? figure(r.twin_claim) + " (" + figure(r.twin_move) + "% moved)"
                                 : "same rows";
    std::printf(
        "      %-62.62s %-17s rank %-3s claim %6s (written %-9s) truth %5.1f min/day  "
        "ratio %-5s twin %s\n",
        f.routines[i].name.c_str(), f.routines[i].days.c_str(), rank.c_str(),
        figure(r.claim).c_str(), r.written.empty() ? "-" : r.written.c_str(), r.truth,
        ratio.c_str(), twin.c_str());
  }
  return s;
}

std::vector<std::uint32_t> seed_list(const std::string& text) {
  std::vector<std::uint32_t> out;
  std::stringstream list(text);
  for (std::string one; std::getline(list, one, ',');)
    if (!one.empty()) out.push_back(static_cast<std::uint32_t>(std::stoul(one)));
  return out;
}

std::string seeds_text(const std::vector<std::uint32_t>& seeds) {
  std::string out;
  for (std::uint32_t s : seeds) {
    if (!out.empty()) out += ',';
    out += std::to_string(s);
  }
  return out;
}

// The bench/run-all rows of one persona's tally over the tuning seeds.
void print_rows(const std::string& persona, const std::string& seeds, const PersonaTally& t) {
  const double n = std::max(1, t.fortnights);
  const std::string who = short_name(persona);
  const std::string unclaimed =
      t.unclaimed ? "; " + std::to_string(t.unclaimed) + " with no recommendation" : "";
  std::printf(
      "recommendations, %s: planted routines in top 5|%.1f|of %d|mean over seeds %s; worst %d; "
      "top 10 mean %.1f, worst %d; top 10 about no routine mean %.1f, worst %d\n",
      who.c_str(), t.sum_top5 / n, t.planted, seeds.c_str(), t.worst_top5, t.sum_top10 / n,
      t.worst_top10, t.sum_none / n, t.worst_none);
  std::printf(
      "minutes claimed, %s: worst off the truth|%.2f|x|first recommendation's minutes of work a "
      "day against the planted active minutes, max(r,1/r) over seeds %s; within 2x %d/%d, within "
      "1.5x %d/%d%s\n",
      who.c_str(), t.worst_off, seeds.c_str(), t.within_aim, t.routines, t.within_hope, t.routines,
      unclaimed.c_str());
  std::printf(
      "minutes claimed, %s: largest away-twin move|%.1f|%%|time away shown as the lock screen "
      "instead of a window left in front; aim at most 10%%\n",
      who.c_str(), t.largest_move);
}

// The one bench/run-all row of a persona's held-out seeds.
void print_held_out_row(const std::string& persona, const std::string& seeds,
                        const PersonaTally& t) {
  std::printf(
      "held out, %s: worst off the truth|%.2f|x|seeds %s; within 2x %d/%d, within 1.5x %d/%d, "
      "%d with no recommendation; worst top 5 %d, top 10 %d, top 10 about none %d; largest "
      "away-twin move %.1f%%\n",
      short_name(persona).c_str(), t.worst_off, seeds.c_str(), t.within_aim, t.routines,
      t.within_hope, t.routines, t.unclaimed, t.worst_top5, t.worst_top10, t.worst_none,
      t.largest_move);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint32_t> seeds = {1, 2, 3, 4, 5, 6};
  std::vector<std::uint32_t> held_out = {101, 102, 103, 104, 105, 106, 107, 108};
  fs::path dir = fs::temp_directory_path() / "korvel-bench-recommend";
  bool verbose = false, explain = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seeds" && i + 1 < argc) {
      seeds = seed_list(argv[++i]);
    } else if (arg == "--held-out" && i + 1 < argc) {
      held_out = seed_list(argv[++i]);
    } else if (arg == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (arg == "--verbose") {
      verbose = true;
    } else if (arg == "--explain") {
      explain = true;
    } else {
      std::cerr << "usage: recommend_bench [--seeds 1,2,3] [--held-out 101,102] [--dir DIR] "
                   "[--verbose] [--explain]\n";
      return 2;
    }
  }
  fs::create_directories(dir);
  const auto tools = korvel::recommend::load_tool_table(KORVEL_TOOL_TABLE);

  // The first two personas' ranking, as it has been reported all along.
  int runs = 0, worst_top5 = 99, worst_top10 = 99, worst_none = 0, planted = 0;
  int sum_top5 = 0, sum_top10 = 0, sum_none = 0;
  bool aim_met = true;
  std::vector<std::pair<std::string, PersonaTally>> tuned, kept_apart;
  for (Persona persona : korvel::bench::kPersonas) {
    PersonaTally tally;
    for (std::uint32_t seed : seeds) {
      const FortnightScore s = measure(dir, persona, seed, tools, false, verbose, explain);
      tally.add(s);
      if (persona != Persona::kAccountsClerk && persona != Persona::kLogisticsCoordinator) continue;
      ++runs;
      planted = static_cast<int>(s.routines.size());
      sum_top5 += s.in_top5;
      sum_top10 += s.in_top10;
      sum_none += s.none_in_top10;
      worst_top5 = std::min(worst_top5, s.in_top5);
      worst_top10 = std::min(worst_top10, s.in_top10);
      worst_none = std::max(worst_none, s.none_in_top10);
    }
    PersonaTally apart;
    for (std::uint32_t seed : held_out)
      apart.add(measure(dir, persona, seed, tools, true, false, false));
    const std::string name = korvel::bench::persona_name(persona);
    if (!tally.aim_met || (!held_out.empty() && !apart.aim_met)) aim_met = false;
    tuned.push_back({name, tally});
    kept_apart.push_back({name, apart});
  }

  std::printf("\nsummary, seeds %s:\n", seeds_text(seeds).c_str());
  for (const auto& [name, t] : tuned) std::printf("  %-24s %s\n", name.c_str(), t.line().c_str());
  if (!held_out.empty()) {
    std::printf("summary, HELD OUT seeds %s (summary only; not for tuning):\n",
                seeds_text(held_out).c_str());
    for (const auto& [name, t] : kept_apart)
      std::printf("  %-24s %s\n", name.c_str(), t.line().c_str());
  }
  std::printf("\n");
  const std::string over = std::to_string(runs) + " planted fortnights (2 personas x " +
                           std::to_string(seeds.size()) + " seeds)";
  std::printf("recommendations: planted routines in top 5|%.1f|of %d|mean over %s; worst %d\n",
              static_cast<double>(sum_top5) / runs, planted, over.c_str(), worst_top5);
  std::printf("recommendations: planted routines in top 10|%.1f|of %d|mean over %s; worst %d\n",
              static_cast<double>(sum_top10) / runs, planted, over.c_str(), worst_top10);
  std::printf("recommendations: top 10 about no routine|%.1f|of 10|mean over %s; worst %d\n",
              static_cast<double>(sum_none) / runs, over.c_str(), worst_none);
  for (const auto& [name, t] : tuned) print_rows(name, seeds_text(seeds), t);
  if (!held_out.empty())
    for (const auto& [name, t] : kept_apart) print_held_out_row(name, seeds_text(held_out), t);
  return aim_met ? 0 : 1;
}
