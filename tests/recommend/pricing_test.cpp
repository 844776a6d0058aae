// The pricing file: checked on load, and the one evaluator prices any type from its row.
#include "recommend/pricing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "core/json_text.h"
#include "core/text_file.h"
#include "recommend/pattern_type_table.h"

namespace korvel::recommend {
namespace {

using core::Json;

Json shipped() { return *core::parse_json(*core::read_file(KORVEL_PRICING)); }

TEST(RecommendPricing, TheShippedFilePricesEveryType) {
  const Pricing p = load_pricing(KORVEL_PRICING);
  for (auto type : vocabulary::PATTERN_TYPES) EXPECT_NO_THROW(p.row(type)) << type;
  EXPECT_EQ(p.row("sap_tcode_loop").unit, "runs/day");
  EXPECT_FALSE(p.row("time_of_day_habit").minutes_each);
  EXPECT_EQ(p.saving.complexity_factor.at("High"), 0.9);
  EXPECT_EQ(p.joining.copy_object_share, 0.5);
  EXPECT_THROW(p.row("unknown_kind"), PricingError);
}

TEST(RecommendPricing, ABrokenFileSaysWhatIsWrong) {
  struct Case {
    std::function<void(Json&)> edit;
    std::string message;
  };
  const std::vector<Case> cases = {
      {[](Json& j) { j["format"] = 2; }, "\"format\" must be 1"},
      {[](Json& j) { j["extra"] = 1; }, "unknown key \"extra\""},
      {[](Json& j) { j["types"].erase("excel_sheet_rework"); }, "no row for excel_sheet_rework"},
      {[](Json& j) { j["types"]["copy_paste"] = j["types"]["sap_tcode_loop"]; },
       "unknown pattern type \"copy_paste\""},
      {[](Json& j) { j["types"]["sap_tcode_loop"]["share"] = 1.5; },
       "type \"sap_tcode_loop\": \"share\" must be a number from 0 to 1"},
      {[](Json& j) { j["types"]["sap_tcode_loop"]["share"] = "70%"; },
       "type \"sap_tcode_loop\": \"share\" must be a number from 0 to 1"},
      {[](Json& j) { j["types"]["sap_tcode_loop"].erase("minutes_each"); },
       "type \"sap_tcode_loop\": \"minutes_each\" is missing"},
      {[](Json& j) { j["types"]["sap_tcode_loop"]["measure"] = "seconds"; },
       "type \"sap_tcode_loop\": unknown measure \"seconds\""},
      {[](Json& j) { j["types"]["sap_tcode_loop"].erase("measured_as"); },
       "type \"sap_tcode_loop\": \"measured_as\" is missing"},
      {[](Json& j) { j["types"]["time_of_day_habit"]["measure"] = "sheet"; },
       "type \"time_of_day_habit\": a measure needs \"minutes_each\""},
      {[](Json& j) { j["types"]["sap_tcode_loop"]["note"] = "x"; },
       "type \"sap_tcode_loop\": unknown key \"note\""},
      {[](Json& j) { j["saving"]["complexity_factor"].erase("High"); },
       "saving: complexity_factor: \"High\" is missing"},
      {[](Json& j) { j["saving"]["days_per_week"] = 0; },
       "saving: \"days_per_week\" must be a number from 1 to 7"},
      {[](Json& j) { j["joining"].erase("copy_object_share"); },
       "joining: \"copy_object_share\" is missing"},
      {[](Json& j) { j["joining"]["neighbor_share"] = 0.4; },
       "joining: unknown key \"neighbor_share\""},
      {[](Json& j) { j["joining"]["working_hours"] = -9; },
       "joining: \"working_hours\" must be a number of at least 0"},
      {[](Json& j) { j.erase("joining"); }, "\"joining\" is missing"},
  };
  for (const Case& c : cases) {
    Json j = shipped();
    c.edit(j);
    try {
      parse_pricing(core::dumps(j), "t");
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const PricingError& e) {
      EXPECT_EQ(std::string(e.what()), "pricing table t: " + c.message);
    }
  }
  EXPECT_THROW(parse_pricing("{", "t"), PricingError);
  try {
    load_pricing(std::filesystem::temp_directory_path() / "korvel-no-such-pricing.json");
    FAIL();
  } catch (const PricingError& e) {
    EXPECT_NE(std::string(e.what()).find("is missing or unreadable"), std::string::npos);
  }
}

// A new pattern type is one record (its name and role) and one row of the pricing file.
TEST(RecommendPricing, AFakePatternTypeIsPricedFromTheDataFile) {
  Json j = shipped();
  j["types"]["fake_kind"] =
      Json::parse(R"({"unit": "fakes/day", "minutes_each": 3.0, "share": 0.5, "measure": "tcode",
                      "measured_as": "the mean time of one fake"})");
  std::vector<std::string_view> types(vocabulary::PATTERN_TYPES.begin(),
                                      vocabulary::PATTERN_TYPES.end());
  types.push_back("fake_kind");
  EXPECT_THROW(parse_pricing(core::dumps(j), "t"), PricingError);  // not a known type
  const Pricing p = parse_pricing(core::dumps(j), "t", types);

  Member fake;
  fake.type = "fake_kind";
  fake.role = vocabulary::Role::kObject;
  fake.object = "F1";
  fake.per_day = 4.0;
  fake.days = 3.0;  // 3 of 10 days: exactly at the weekly share
  Estimate e = estimate_of(p, "fake_kind", {&fake}, Measures{}, 10);
  EXPECT_EQ(e.unit, "fakes/day");
  EXPECT_DOUBLE_EQ(e.per_day, 1.2);
  EXPECT_EQ(e.minutes_each, 3.0);
  EXPECT_EQ(e.share, 0.5);
  EXPECT_TRUE(e.weekly);
  EXPECT_TRUE(e.basis.empty());

  Measures measured;
  measured.tcode["F1"].add(90);
  e = estimate_of(p, "fake_kind", {&fake}, measured, 10);
  EXPECT_EQ(e.minutes_each, 1.5);
  EXPECT_EQ(e.basis, "measured, the mean time of one fake");

  j["saving"]["weekly_share"] = 0.29;
  const Pricing daily = parse_pricing(core::dumps(j), "t", types);
  EXPECT_FALSE(estimate_of(daily, "fake_kind", {&fake}, Measures{}, 10).weekly);
}

}  // namespace
}  // namespace korvel::recommend
