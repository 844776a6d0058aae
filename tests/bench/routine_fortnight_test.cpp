#include "routine_fortnight.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "store/db.h"
#include "temp_dir.h"

namespace korvel::bench {
namespace {

std::vector<std::string> rows_of(const std::string& db, const std::string& sql) {
  std::vector<std::string> out;
  for (const auto& row : store::query(db, sql)) {
    std::string text;
    for (const auto& v : row) text += store::value_text(v) + "|";
    out.push_back(text);
  }
  return out;
}

constexpr const char* kEvents =
    "SELECT timestamp, event_type, app_name, window_title, detail FROM events";

// Rows of `a` that `b` lacks, counted as a multiset.
std::vector<std::string> only_in(std::vector<std::string> a, std::vector<std::string> b) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  std::vector<std::string> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

TEST(Fortnight, TheAwayTwinShowsTheLockScreenAndChangesNothingElse) {
  for (Persona persona : {Persona::kBookkeeper, Persona::kServiceDeskLead}) {
    korvel::testing::TempDir folder{"korvel-fortnight"};
    const std::string left = folder.file("left.db"), locked = folder.file("locked.db");
    const Fortnight a = generate_fortnight(left, persona, 5, Away::kWindowLeft);
    const Fortnight b = generate_fortnight(locked, persona, 5, Away::kLockScreen);
    ASSERT_EQ(a.away_stretches, 4);
    EXPECT_EQ(b.away_stretches, a.away_stretches);
    ASSERT_EQ(a.routines.size(), b.routines.size());
    for (size_t i = 0; i < a.routines.size(); ++i) {
      EXPECT_GT(a.routines[i].truth_minutes_per_day, 0.0) << a.routines[i].name;
      EXPECT_EQ(a.routines[i].truth_minutes_per_day, b.routines[i].truth_minutes_per_day);
    }
    // Every row of the window-left fortnight is in the twin, which adds per stretch away the
    // lock screen coming to the front and the window left coming back.
    const auto a_rows = rows_of(left, kEvents), b_rows = rows_of(locked, kEvents);
    EXPECT_EQ(b_rows.size(), a_rows.size() + 2 * a.away_stretches);
    EXPECT_TRUE(only_in(a_rows, b_rows).empty());
    const auto added = only_in(b_rows, a_rows);
    ASSERT_EQ(added.size(), 2u * a.away_stretches);
    int locks = 0;
    for (const auto& r : added)
      locks += r.find("|app_focus|LockApp|Windows Default Lock Screen|") != std::string::npos;
    EXPECT_EQ(locks, a.away_stretches);
  }
}

TEST(Fortnight, WithoutTimeAwayTheTwinIsTheSameFortnight) {
  korvel::testing::TempDir folder{"korvel-fortnight"};
  const std::string left = folder.file("left.db"), locked = folder.file("locked.db");
  const Fortnight a = generate_fortnight(left, Persona::kAccountsClerk, 2, Away::kWindowLeft);
  generate_fortnight(locked, Persona::kAccountsClerk, 2, Away::kLockScreen);
  EXPECT_EQ(a.away_stretches, 0);
  EXPECT_EQ(rows_of(left, kEvents), rows_of(locked, kEvents));
}

}  // namespace
}  // namespace korvel::bench
