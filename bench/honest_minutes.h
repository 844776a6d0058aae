// How one ranked list scores against a planted fortnight: where each planted routine first
// appears, the minutes of work a day its first recommendation claims against the truth the
// generator kept, and, over many fortnights of a persona, the figures the ranking is judged
// by. Pure; single-threaded.
#pragma once

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "recommend/engine.h"
#include "routine_fortnight.h"

namespace korvel::bench {

// Aims: the claim within this factor of the truth, and at most this move in the away twin.
inline constexpr double kClaimAim = 2.0;
inline constexpr double kClaimHope = 1.5;
inline constexpr double kTwinMoveAim = 10.0;  // per cent

struct RoutineScore {
  int rank = 0;                 // of its first recommendation, 0 when none is about it
  std::optional<double> claim;  // minutes of work a day that recommendation claims
  std::string written;          // its time-saving figure as written
  double truth = 0.0;
  std::optional<double> twin_claim;  // the same in the away twin
  double twin_move = 0.0;            // per cent
};

struct FortnightScore {
  int raised = 0;
  int in_top5 = 0;
  int in_top10 = 0;
  int none_in_top10 = 0;
  std::vector<RoutineScore> routines;
};

// Minutes of work a day a recommendation claims: its time-saving figure undone of the
// automatable share it states, so that a perfect measure reads exactly the truth.
double claimed_work_minutes(const recommend::Recommendation& rec);

// The ranked list against the fortnight: ranks, the list's noise and every routine's claim.
FortnightScore score_list(const Fortnight& f, const std::vector<recommend::Recommendation>& raised);

// The claims of the same fortnight with every stretch away shown as the lock screen.
void add_twin(FortnightScore& s, const Fortnight& twin,
              const std::vector<recommend::Recommendation>& raised);

// max(claim/truth, truth/claim); infinite when nothing claims the routine.
double off_by(const RoutineScore& r);

// One persona's fortnights over a set of seeds.
struct PersonaTally {
  int fortnights = 0, planted = 0;
  int sum_top5 = 0, sum_top10 = 0, sum_none = 0;
  int worst_top5 = std::numeric_limits<int>::max(), worst_top10 = std::numeric_limits<int>::max();
  int worst_none = 0;
  double worst_off = 1.0;  // over the routines some recommendation claims
  int routines = 0, within_aim = 0, within_hope = 0, unclaimed = 0;
  double largest_move = 0.0;
  bool aim_met = true;

  void add(const FortnightScore& s);
  // "top5 4.7 (worst 4) | top10 ..." for the console.
  std::string line() const;
};

}  // namespace korvel::bench
