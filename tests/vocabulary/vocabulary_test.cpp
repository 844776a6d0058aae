#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync/dataset_plan.h"
#include "vocabulary/capture_tables.h"
#include "vocabulary/upload_kinds.h"

namespace korvel::vocabulary {
namespace {

TEST(UploadKinds, EachRecordGoesOutAsItsWireNameWithItsReplacement) {
  struct Case {
    const char* agent_name;
    sync::Outgoing::Road road;
    const char* target;
    bool delete_first;
    std::vector<std::string> on_conflict;
  };
  using Road = sync::Outgoing::Road;
  const std::vector<Case> cases = {
      {"client_profile", Road::vendor_push, "clients", false, {}},
      {"app_usage", Road::vendor_push, "app_usage", true, {}},
      {"deep_dive_config",
       Road::hosted_upsert,
       "deep_dive_config",
       false,
       {"client_key", "app_name"}},
      {"patterns", Road::vendor_push, "patterns", true, {}},
      {"recommendations", Road::vendor_push, "recommendations", false, {}},
      {"discovery_notes",
       Road::hosted_upsert,
       "discovery_notes",
       false,
       {"client_key", "recommendation_id", "question"}},
      {"workflow_aggregates", Road::vendor_push, "workflow_aggregates", true, {}},
  };
  ASSERT_EQ(cases.size(), kUploadKinds.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.agent_name);
    EXPECT_EQ(kUploadKinds[i].agent_name, c.agent_name);
    const sync::Outgoing o = sync::outgoing_of(upload_kind(c.agent_name), core::Json::array());
    EXPECT_EQ(o.road, c.road);
    EXPECT_EQ(o.target, c.target);
    EXPECT_EQ(o.delete_first, c.delete_first);
    EXPECT_EQ(o.on_conflict, c.on_conflict);
  }
}

TEST(UploadKinds, TheServerAcceptsThePushedWireNamesOnly) {
  EXPECT_EQ(pushed_kind_list(),
            "clients, app_usage, patterns, recommendations, workflow_aggregates");
  EXPECT_EQ(pushed_kind("clients"), &upload_kind("client_profile"));
  EXPECT_EQ(pushed_kind("client_profile"), nullptr);
  EXPECT_EQ(pushed_kind("deep_dive_config"), nullptr);
}

TEST(CaptureTables, ARecordNamesItsModuleAndApplication) {
  EXPECT_EQ(capture_table("accounting_events").module, "quickbooks_xero_deep_dive");
  EXPECT_EQ(capture_table_of_module("quickbooks_xero_deep_dive")->application,
            "QuickBooks and Xero");
  EXPECT_EQ(capture_table_of_module(""), nullptr);
  EXPECT_EQ(capture_table_of_module("fax_deep_dive"), nullptr);
  EXPECT_THROW(capture_table("fax_events"), std::invalid_argument);
}

TEST(CaptureTables, ARecordWhoseSchemaCreatesAnotherTableIsRefused) {
  static_assert(creates_table("CREATE TABLE IF NOT EXISTS a_events (id INTEGER)", "a_events"));
  static_assert(!creates_table("CREATE TABLE IF NOT EXISTS a_events (id INTEGER)", "b_events"));
  static_assert(!creates_table("CREATE TABLE IF NOT EXISTS a_events_x (id INTEGER)", "a_events"));
  constexpr CaptureTable kTwice[] = {
      {{"a_events", "CREATE TABLE IF NOT EXISTS a_events (id INTEGER)", ""}, "A", "", ""},
      {{"a_events", "CREATE TABLE IF NOT EXISTS a_events (id INTEGER)", ""}, "A again", "", ""},
  };
  static_assert(!well_formed(kTwice));
}

}  // namespace
}  // namespace korvel::vocabulary
