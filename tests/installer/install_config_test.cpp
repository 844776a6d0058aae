// config.ini as a silent install leaves it: the properties given, everything else kept, and
// every value reading back through the settings exactly as the administrator typed it.
#include "installer/install_config.h"

#include <gtest/gtest.h>

#include "config/ini.h"
#include "config/narrow_text.h"
#include "config/settings.h"
#include "core/text_file.h"
#include "temp_dir.h"

namespace korvel::installer {
namespace {

namespace fs = std::filesystem;

config::IniFile parsed(const std::string& text) { return config::IniFile::parse(text); }

TEST(InstallConfig, AFreshFileCarriesEveryGivenPropertyAndTheComputerName) {
  const std::map<std::string, std::string> values = {
      {"CLIENT_KEY", "acme-2026"},
      {"ENROLMENT_SECRET", "es-4f9a"},
      {"CLIENT_NAME", "Dana"},
      {"COMPANY", "Acme"},
      {"COMPANY_SIZE", "50-200"},
      {"INDUSTRY", "Logistics"},
      {"STAFF_ROLE", "Accounts payable"},
      {"ROLE_DESCRIPTION", "Invoices"},
      {"MAIN_TASKS", "Matching"},
      {"TOOLS_USED", "Excel, SAP"},
      {"ADDITIONAL_CONTEXT", "Quarter end"},
      {"AUDIT_MODE", "initial"},
      {"SUPABASE_URL", "https://db.example.test"},
      {"SUPABASE_ANON_KEY", "anon-123"},
      {"VENDOR_URL", "https://vendor.example.test/"},
  };
  const auto ini = parsed(merge_config(std::nullopt, values, "PC-0042"));
  struct Case {
    const char* section;
    const char* key;
    const char* want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"client", "CLIENT_KEY", "acme-2026"},
           {"client", "ENROLMENT_SECRET", "es-4f9a"},
           {"client", "NAME", "Dana"},
           {"client", "COMPANY_SIZE", "50-200"},
           {"client", "TOOLS_USED", "Excel, SAP"},
           {"client", "AUDIT_MODE", "initial"},
           {"supabase", "URL", "https://db.example.test"},
           {"supabase", "ANON_KEY", "anon-123"},
           {"vendor", "BASE_URL", "https://vendor.example.test/"},
           {"runtime", "MACHINE_ID", "PC-0042"},
       }) {
    EXPECT_EQ(ini.get(c.section, c.key).value_or("<missing>"), c.want) << c.section << c.key;
  }
}

TEST(InstallConfig, AnUpgradeKeepsRuntimeAndUnnamedValues) {
  const std::string existing =
      "[client]\nNAME = Old Name\nCLIENT_KEY = old-key\nCUSTOM = mine\n\n"
      "[runtime]\nmachine_id = LAPTOP-7\nlast_pull_at = 2026-12-01T02:00:03+00:00\n"
      "pipeline_enabled = false\n\n[paths]\nDB_PATH = data\\audit.db\n";
  // Only the client key is given again; no machine id.
  const auto ini =
      parsed(merge_config(existing, {{"CLIENT_KEY", "new-key"}, {"COMPANY", ""}}, "PC-0042"));
  EXPECT_EQ(ini.get("client", "CLIENT_KEY"), "new-key");
  EXPECT_EQ(ini.get("client", "NAME"), "Old Name");
  EXPECT_EQ(ini.get("client", "CUSTOM"), "mine");
  EXPECT_FALSE(ini.get("client", "COMPANY").has_value());  // empty means not given
  EXPECT_EQ(ini.get("runtime", "MACHINE_ID"), "LAPTOP-7");
  EXPECT_EQ(ini.get("runtime", "LAST_PULL_AT"), "2026-12-01T02:00:03+00:00");
  EXPECT_EQ(ini.get("runtime", "PIPELINE_ENABLED"), "false");
  EXPECT_EQ(ini.get("paths", "DB_PATH"), "data\\audit.db");
  // A machine id given on the command line wins.
  EXPECT_EQ(parsed(merge_config(existing, {{"MACHINE_ID", "PC-9"}}, "PC-0042"))
                .get("runtime", "MACHINE_ID"),
            "PC-9");
}

TEST(InstallConfig, ValuesReadBackThroughTheSettingsUnchanged) {
  const fs::path home = ::korvel::testing::make_unique_temp_dir("korvel-install");
  fs::create_directories(home);
  const std::string text =
      merge_config(std::nullopt,
                   {{"COMPANY", "100% Widgets %(name)s"},
                    {"MAIN_TASKS", "first line\r\nsecond line\n[runtime]\nPIPELINE_ENABLED=no"},
                    {"CLIENT_NAME", "  Zoë B.  "},
                    {"TOOLS_USED",
                     "Excel\tWord\x0b"
                     "SAP\x1b\xc2\x85Xero\x7f"},
                    {"ENROLMENT_SECRET", "es_%(x)s%%9"}},
                   "PC");
  // The installer writes it in the system's narrow encoding, as the settings read it.
  core::write_file_atomic(home / "config.ini", config::utf8_to_narrow(text));
  const auto s = config::Settings::load_from(home);
  EXPECT_EQ(s.company(), "100% Widgets %(name)s");
  EXPECT_EQ(s.main_tasks(), "first line second line [runtime] PIPELINE_ENABLED=no");
  EXPECT_TRUE(s.pipeline_enabled());  // a value cannot open a section
  EXPECT_EQ(s.client_name(), "Zoë B.");
  EXPECT_EQ(s.tools_used(), "Excel Word SAP Xero");  // other controls are blanks too
  EXPECT_EQ(s.enrolment_secret(), "es_%(x)s%%9");
  fs::remove_all(home);
}

TEST(InstallConfig, AMalformedFileIsReportedNotOverwritten) {
  EXPECT_THROW(merge_config("text before any section\n", {{"CLIENT_KEY", "k"}}, "PC"),
               config::IniParseError);
}

}  // namespace
}  // namespace korvel::installer
