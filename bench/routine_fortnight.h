// Realistic working fortnights with planted routines, to measure whether korvel-recommend
// puts the real work at the top and prices it at the minutes it really takes. One person's
// ten working days (breaks, meetings, mail, browsing and random work in about a dozen
// applications) into which a persona's known routines are planted; the focus changes,
// clicks, typing bursts and copies go to `events`, the deep-dive rows of the same moments to
// their tables. Deterministic for a persona, seed and way of showing time away.
// Single-threaded; writes straight into the database file.
//
//   auto f = korvel::bench::generate_fortnight("/tmp/f.db", korvel::bench::Persona::kBookkeeper,
//   7);
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace korvel::bench {

enum class Persona { kAccountsClerk, kLogisticsCoordinator, kBookkeeper, kServiceDeskLead };
inline constexpr Persona kPersonas[] = {Persona::kAccountsClerk, Persona::kLogisticsCoordinator,
                                        Persona::kBookkeeper, Persona::kServiceDeskLead};

struct PlantedRoutine {
  std::string name;
  // The applications the routine uses, as korvel-recommend names them.
  std::set<std::string> apps;
  // A recommendation is about this routine when it names every mark of one of these sets
  // (applications, T-codes, workbooks, decks) and no application outside `apps`.
  std::vector<std::set<std::string>> marks;
  // The truth: minutes a working day of the routine's own stays with the person there (away
  // stretches left out), averaged over the fortnight's working days; and when it happens.
  double truth_minutes_per_day = 0.0;
  std::string days = "";  // "daily", or the weekday of weekly work
};

// How a stretch away from the desk shows in the rows: the window left in front with no input,
// or (the twin) the lock screen in front until the person is back.
enum class Away { kWindowLeft, kLockScreen };

struct Fortnight {
  std::string persona;
  std::vector<PlantedRoutine> routines;
  std::int64_t events = 0;
  int away_stretches = 0;  // how many times the person left the desk with a window in front
};

Fortnight generate_fortnight(const std::string& db_path, Persona persona, std::uint32_t seed,
                             Away away = Away::kWindowLeft);

std::string persona_name(Persona persona);

// Which planted routines a recommendation with these applications and objects is about.
std::vector<size_t> routines_named(const Fortnight& f, const std::set<std::string>& apps,
                                   const std::set<std::string>& objects);

}  // namespace korvel::bench
