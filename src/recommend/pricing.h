// The consultancy's pricing of recommendations: an editable data file (assets/recommend/
// pricing.json, beside tools.json) with each pattern type's unit, minutes per unit,
// automatable share and where its minutes are measured, the thresholds of the saving and the
// score, and the thresholds by which findings join into routines. Checked on load; pure
// after loading; any thread.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "vocabulary/pattern_types.h"

namespace korvel::recommend {

class PricingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the minutes of one occurrence are measured, when they are.
enum class Measure { kNone, kTransfer, kSequence, kShortStay, kDocument, kSlide, kTcode, kSheet };

struct PriceRow {
  std::string unit;
  std::optional<double> minutes_each;  // the stated default; none: per_day is already minutes
  double share = 0.0;                  // automatable part
  Measure measure = Measure::kNone;
  std::string measured_as;  // how the measured minutes are described
};

struct SavingRules {
  double min_saving_minutes = 0.0;  // below it a recommendation is not raised
  double days_per_week = 0.0;       // working days, for pricing weekly work per day
  double weekly_share = 0.0;        // seen on at most this share of the days: weekly work
  std::map<std::string, double, std::less<>> complexity_factor;  // Low, Medium, High
};

// What joins findings into routines (routines.h).
struct JoiningRules {
  // A sequence is anchored at an hour when it runs in that hour on at least this share of the
  // days recorded, and at least this share of its runs start in that hour ...
  double anchor_day_share = 0.0;
  double anchor_run_share = 0.0;
  // ... and runs there at most this often a day: a routine that runs all day is not one at a
  // fixed hour.
  double anchor_max_runs_per_day = 0.0;
  // It takes copies at that hour only when they are this few a day; more belong to work that
  // runs all day.
  double anchor_max_copies_per_day = 0.0;
  // An object (workbook, deck, document, T-code) belongs to the hour in which this share of
  // its days have rows (and at least this share of its rows fall).
  double object_hour_share = 0.0;
  double object_hour_row_share = 0.0;
  // Copies are an object's work when this share of them were made in its visits or went into
  // them; copies of one direction split by object when several objects hold at least the
  // second share each.
  double copy_object_share = 0.0;
  double copy_split_share = 0.0;
  // An hour of an application is concentrated when its minutes are at least this multiple of
  // the application's mean over a working day's hours, and this many minutes above it.
  double concentration_factor = 0.0;
  double concentration_min_minutes = 0.0;
  double working_hours = 0.0;
  // Short visits to an application are explained when the routines that use it account for
  // at least this share of them, each occurrence explaining this many visits (there and back).
  double explained_share = 0.0;
  double visits_per_occurrence = 0.0;
  // Copies between two applications, with nothing else of a routine around them, are
  // occasional rather than a routine when fewer than the first a day, or fewer than the second
  // while the two applications are switched between no more often than chance.
  double occasional_copies_per_day = 0.0;
  double min_routine_copies_per_day = 0.0;
  // Switching between two applications, with nothing else of a routine around it, is chance
  // when it happens at most this many times as often as their share of the stays makes likely.
  double chance_switch_factor = 0.0;
};

struct Pricing {
  std::map<std::string, PriceRow, std::less<>> rows;  // one per pattern type
  SavingRules saving;
  JoiningRules joining;

  // The row of a type the file prices; throws PricingError for any other.
  const PriceRow& row(std::string_view type) const;
};

// Every type in `types` must have a row and no other type may; throws PricingError naming
// `origin` and what is wrong.
Pricing parse_pricing(std::string_view text, const std::string& origin,
                      std::span<const std::string_view> types = vocabulary::PATTERN_TYPES);
// Throws PricingError when the file is missing, unreadable or malformed.
Pricing load_pricing(const std::filesystem::path& path);
// assets/recommend/pricing.json under the application's base folder.
std::filesystem::path default_pricing_path();

}  // namespace korvel::recommend
