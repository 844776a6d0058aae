// Realistic working fortnights with planted routines, to measure whether korvel-recommend
// puts the real work at the top. One person's ten working days (breaks, meetings, mail,
// browsing and random work in about a dozen applications) into which a persona's known
// routines are planted; the focus changes, clicks, typing bursts and copies go to `events`,
// the deep-dive rows of the same moments to their tables. Deterministic for a persona and
// seed. Single-threaded; writes straight into the database file.
//
//   auto f = korvel::bench::generate_fortnight("/tmp/f.db", korvel::bench::Persona::kAccountsClerk,
//   7);
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace korvel::bench {

enum class Persona { kAccountsClerk, kLogisticsCoordinator };

struct PlantedRoutine {
  std::string name;
  // The applications the routine uses, as korvel-recommend names them.
  std::set<std::string> apps;
  // A recommendation is about this routine when it names every mark of one of these sets
  // (applications, T-codes, workbooks, decks) and no application outside `apps`.
  std::vector<std::set<std::string>> marks;
};

struct Fortnight {
  std::string persona;
  std::vector<PlantedRoutine> routines;
  std::int64_t events = 0;
};

Fortnight generate_fortnight(const std::string& db_path, Persona persona, std::uint32_t seed);

// Which planted routines a recommendation with these applications and objects is about.
std::vector<size_t> routines_named(const Fortnight& f, const std::set<std::string>& apps,
                                   const std::set<std::string>& objects);

}  // namespace korvel::bench
