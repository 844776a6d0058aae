#include "honest_minutes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace korvel::bench {
namespace {

std::string fixed(double v, int decimals) {
  char out[32];
  std::snprintf(out, sizeof out, "%.*f", decimals, v);
  return out;
}

// The first recommendation about each routine, as (rank, claim, written figure).
void first_claims(
    const Fortnight& f, const std::vector<recommend::Recommendation>& raised,
    const std::function<void(size_t routine, int rank, const recommend::Recommendation&)>& first) {
  std::vector<bool> seen(f.routines.size(), false);
  for (size_t i = 0; i < raised.size(); ++i) {
    for (size_t r : routines_named(f, raised[i].apps, raised[i].objects)) {
      if (seen[r]) continue;
      seen[r] = true;
      first(r, static_cast<int>(i + 1), raised[i]);
    }
  }
}

}  // namespace

double claimed_work_minutes(const recommend::Recommendation& rec) {
  return rec.estimate.share > 0 ? rec.saving / rec.estimate.share : rec.saving;
}

FortnightScore score_list(const Fortnight& f,
                          const std::vector<recommend::Recommendation>& raised) {
  FortnightScore s;
  s.raised = static_cast<int>(raised.size());
  for (const PlantedRoutine& r : f.routines) {
    s.routines.emplace_back();
    s.routines.back().truth = r.truth_minutes_per_day;
  }
  first_claims(f, raised, [&](size_t r, int rank, const recommend::Recommendation& rec) {
    s.routines[r].rank = rank;
    s.routines[r].claim = claimed_work_minutes(rec);
    s.routines[r].written = rec.time_saving_per_day;
  });
  for (size_t i = 0; i < raised.size() && i < 10; ++i)
    if (routines_named(f, raised[i].apps, raised[i].objects).empty()) ++s.none_in_top10;
  for (const RoutineScore& r : s.routines) {
    if (r.rank >= 1 && r.rank <= 5) ++s.in_top5;
    if (r.rank >= 1 && r.rank <= 10) ++s.in_top10;
  }
  return s;
}

void add_twin(FortnightScore& s, const Fortnight& twin,
              const std::vector<recommend::Recommendation>& raised) {
  for (RoutineScore& r : s.routines) r.twin_claim.reset();
  first_claims(twin, raised, [&](size_t r, int, const recommend::Recommendation& rec) {
    s.routines[r].twin_claim = claimed_work_minutes(rec);
  });
  for (RoutineScore& r : s.routines) {
    if (!r.claim && !r.twin_claim) {
      r.twin_move = 0.0;
    } else if (!r.claim || !r.twin_claim || *r.claim == 0.0) {
      r.twin_move = 100.0;  // a claim appeared or vanished
    } else {
      r.twin_move = std::fabs(*r.twin_claim / *r.claim - 1.0) * 100.0;
    }
  }
}

double off_by(const RoutineScore& r) {
  if (!r.claim || *r.claim <= 0.0 || r.truth <= 0.0) return std::numeric_limits<double>::infinity();
  return std::max(*r.claim / r.truth, r.truth / *r.claim);
}

void PersonaTally::add(const FortnightScore& s) {
  ++fortnights;
  planted = static_cast<int>(s.routines.size());
  sum_top5 += s.in_top5;
  sum_top10 += s.in_top10;
  sum_none += s.none_in_top10;
  worst_top5 = std::min(worst_top5, s.in_top5);
  worst_top10 = std::min(worst_top10, s.in_top10);
  worst_none = std::max(worst_none, s.none_in_top10);
  if (s.in_top10 < planted || s.in_top5 < planted - 1 || s.none_in_top10 > 3) aim_met = false;
  for (const RoutineScore& r : s.routines) {
    const double off = off_by(r);
    ++routines;
    if (std::isinf(off))
      ++unclaimed;
    else
      worst_off = std::max(worst_off, off);
    if (off <= kClaimAim) ++within_aim;
    if (off <= kClaimHope) ++within_hope;
    if (off > kClaimAim) aim_met = false;
    largest_move = std::max(largest_move, r.twin_move);
    if (r.twin_move > kTwinMoveAim) aim_met = false;
  }
}

std::string PersonaTally::line() const {
  const double n = std::max(1, fortnights);
  return "top5 " + fixed(sum_top5 / n, 1) + " (worst " + std::to_string(worst_top5) + ")  top10 " +
         fixed(sum_top10 / n, 1) + " (worst " + std::to_string(worst_top10) +
         ")  top10 about none " + fixed(sum_none / n, 1) + " (worst " + std::to_string(worst_none) +
         ")  worst ratio " + fixed(worst_off, 2) + "x" +
         (unclaimed ? " (+" + std::to_string(unclaimed) + " unclaimed)" : std::string()) +
         "  within 2x " + std::to_string(within_aim) + "/" + std::to_string(routines) +
         "  within 1.5x " + std::to_string(within_hope) + "/" + std::to_string(routines) +
         "  largest away move " + fixed(largest_move, 1) + "%";
}

}  // namespace korvel::bench
