#include "recommend/pricing.h"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "config/install_layout.h"
#include "core/json_text.h"
#include "core/text_file.h"
#include "core/utf8.h"

namespace korvel::recommend {
namespace {

using core::Json;

constexpr double kAny = std::numeric_limits<double>::max();

const std::pair<std::string_view, Measure> kMeasures[] = {
    {"transfer", Measure::kTransfer},    {"sequence", Measure::kSequence},
    {"short_stay", Measure::kShortStay}, {"document", Measure::kDocument},
    {"slide", Measure::kSlide},          {"tcode", Measure::kTcode},
    {"sheet", Measure::kSheet}};

const std::pair<std::string_view, double JoiningRules::*> kJoining[] = {
    {"anchor_day_share", &JoiningRules::anchor_day_share},
    {"anchor_run_share", &JoiningRules::anchor_run_share},
    {"anchor_max_runs_per_day", &JoiningRules::anchor_max_runs_per_day},
    {"anchor_max_copies_per_day", &JoiningRules::anchor_max_copies_per_day},
    {"object_hour_share", &JoiningRules::object_hour_share},
    {"object_hour_row_share", &JoiningRules::object_hour_row_share},
    {"copy_object_share", &JoiningRules::copy_object_share},
    {"copy_split_share", &JoiningRules::copy_split_share},
    {"concentration_factor", &JoiningRules::concentration_factor},
    {"concentration_min_minutes", &JoiningRules::concentration_min_minutes},
    {"working_hours", &JoiningRules::working_hours},
    {"explained_share", &JoiningRules::explained_share},
    {"visits_per_occurrence", &JoiningRules::visits_per_occurrence},
    {"occasional_copies_per_day", &JoiningRules::occasional_copies_per_day},
    {"min_routine_copies_per_day", &JoiningRules::min_routine_copies_per_day},
    {"chance_switch_factor", &JoiningRules::chance_switch_factor}};

// A bound as a person writes it: 1, 0.5.
std::string bound(double v) {
  return v == static_cast<double>(static_cast<long long>(v))
             ? std::to_string(static_cast<long long>(v))
             : core::format_real(v);
}

class Checker {
 public:
  explicit Checker(std::string origin) : origin_(std::move(origin)) {}

  [[noreturn]] void fail(const std::string& what) const {
    throw PricingError("pricing table " + origin_ + ": " + what);
  }

  const Json& object(const Json& parent, std::string_view key, const std::string& where) const {
    const auto it = parent.find(std::string(key));
    if (it == parent.end()) fail(where + "\"" + std::string(key) + "\" is missing");
    if (!it->is_object()) fail(where + "\"" + std::string(key) + "\" must be an object");
    return *it;
  }

  void only(const Json& obj, std::initializer_list<std::string_view> keys,
            const std::string& where) const {
    for (const auto& [key, value] : obj.items())
      if (std::find(keys.begin(), keys.end(), key) == keys.end())
        fail(where + "unknown key \"" + key + "\"");
  }

  double number(const Json& obj, std::string_view key, const std::string& where, double lo,
                double hi) const {
    const auto it = obj.find(std::string(key));
    if (it == obj.end()) fail(where + "\"" + std::string(key) + "\" is missing");
    if (!it->is_number() || it->is_boolean() || it->get<double>() < lo || it->get<double>() > hi) {
      fail(where + "\"" + std::string(key) + "\" must be a number" +
           (hi == kAny ? " of at least " + bound(lo) : " from " + bound(lo) + " to " + bound(hi)));
    }
    return it->get<double>();
  }

  std::string text(const Json& obj, std::string_view key, const std::string& where) const {
    const auto it = obj.find(std::string(key));
    if (it == obj.end()) fail(where + "\"" + std::string(key) + "\" is missing");
    if (!it->is_string() || core::trim(it->get<std::string>()).empty())
      fail(where + "\"" + std::string(key) + "\" must be a non-empty text");
    return it->get<std::string>();
  }

 private:
  std::string origin_;
};

PriceRow price_row(const Checker& c, const Json& row, const std::string& where) {
  if (!row.is_object()) c.fail(where + "must be an object");
  c.only(row, {"unit", "minutes_each", "share", "measure", "measured_as"}, where);
  PriceRow r;
  r.unit = c.text(row, "unit", where);
  if (!row.contains("minutes_each")) c.fail(where + "\"minutes_each\" is missing");
  if (!row.at("minutes_each").is_null())
    r.minutes_each = c.number(row, "minutes_each", where, 0.0, kAny);
  r.share = c.number(row, "share", where, 0.0, 1.0);
  if (row.contains("measure")) {
    const std::string name = c.text(row, "measure", where);
    const auto* m = std::find_if(std::begin(kMeasures), std::end(kMeasures),
                                 [&](const auto& kv) { return kv.first == name; });
    if (m == std::end(kMeasures)) c.fail(where + "unknown measure \"" + name + "\"");
    if (!r.minutes_each) c.fail(where + "a measure needs \"minutes_each\"");
    r.measure = m->second;
    r.measured_as = c.text(row, "measured_as", where);
  } else if (row.contains("measured_as")) {
    c.fail(where + "\"measured_as\" without \"measure\"");
  }
  return r;
}

}  // namespace

const PriceRow& Pricing::row(std::string_view type) const {
  const auto it = rows.find(type);
  if (it == rows.end()) throw PricingError("no price for " + std::string(type));
  return it->second;
}

Pricing parse_pricing(std::string_view text, const std::string& origin,
                      std::span<const std::string_view> types) {
  const Checker c(origin);
  const auto doc = core::parse_json(text);
  if (!doc) c.fail("not valid JSON");
  if (!doc->is_object()) c.fail("the top level must be an object");
  c.only(*doc, {"format", "about", "types", "saving", "joining"}, "");
  if (!doc->contains("format") || doc->at("format") != 1) c.fail("\"format\" must be 1");

  Pricing p;
  for (const auto& [type, row] : c.object(*doc, "types", "").items()) {
    if (std::find(types.begin(), types.end(), type) == types.end())
      c.fail("unknown pattern type \"" + type + "\"");
    p.rows[type] = price_row(c, row, "type \"" + type + "\": ");
  }
  for (std::string_view type : types)
    if (!p.rows.count(type)) c.fail("no row for " + std::string(type));

  const Json& saving = c.object(*doc, "saving", "");
  const std::string in_saving = "saving: ";
  c.only(saving, {"min_saving_minutes", "days_per_week", "weekly_share", "complexity_factor"},
         in_saving);
  p.saving.min_saving_minutes = c.number(saving, "min_saving_minutes", in_saving, 0.0, kAny);
  p.saving.days_per_week = c.number(saving, "days_per_week", in_saving, 1.0, 7.0);
  p.saving.weekly_share = c.number(saving, "weekly_share", in_saving, 0.0, 1.0);
  const Json& factors = c.object(saving, "complexity_factor", in_saving);
  const std::string in_factors = "saving: complexity_factor: ";
  c.only(factors, {"Low", "Medium", "High"}, in_factors);
  for (const char* level : {"Low", "Medium", "High"})
    p.saving.complexity_factor[level] = c.number(factors, level, in_factors, 0.0, kAny);

  const Json& joining = c.object(*doc, "joining", "");
  const std::string in_joining = "joining: ";
  for (const auto& [key, value] : joining.items()) {
    const bool known = std::any_of(std::begin(kJoining), std::end(kJoining),
                                   [&](const auto& kv) { return kv.first == key; });
    if (!known) c.fail(in_joining + "unknown key \"" + key + "\"");
  }
  for (const auto& [key, member] : kJoining)
    p.joining.*member = c.number(joining, key, in_joining, 0.0, kAny);
  return p;
}

Pricing load_pricing(const std::filesystem::path& path) {
  const std::string origin = core::path_to_utf8(path);
  const auto text = core::read_file(path);
  if (!text) throw PricingError("pricing table " + origin + " is missing or unreadable");
  return parse_pricing(*text, origin);
}

std::filesystem::path default_pricing_path() {
  return config::application_base_dir() / "assets" / "recommend" / "pricing.json";
}

}  // namespace korvel::recommend
