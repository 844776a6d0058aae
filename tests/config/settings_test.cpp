#include "config/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/env.h"
#include "core/text_file.h"
#include "temp_dir.h"

namespace korvel::config {
namespace {

namespace fs = std::filesystem;

const char* const kVariables[] = {"KORVEL_HOME",
                                  "KORVEL_CLIENT_NAME",
                                  "KORVEL_COMPANY",
                                  "KORVEL_AUDIT_MODE",
                                  "KORVEL_CLIENT_KEY",
                                  "KORVEL_DB_PATH",
                                  "KORVEL_PIPELINE_ENABLED",
                                  "KORVEL_VENDOR_URL",
                                  "SUPABASE_URL",
                                  "SUPABASE_ANON_KEY",
                                  "SUPABASE_SERVICE_ROLE",
                                  "ANTHROPIC_API_KEY",
                                  "KORVEL_ENROLMENT_SECRET"};

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kVariables) {
      saved_.emplace_back(v, core::get_env(v));
      core::set_env(v, std::nullopt);
    }
    home_ = ::korvel::testing::make_unique_temp_dir("korvel_settings");
    fs::remove_all(home_);
    fs::create_directories(home_);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) core::set_env(name, value);
    fs::remove_all(home_);
  }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(home_ / name, std::ios::binary) << text;
  }
  Settings load() { return Settings::load_from(home_); }

  fs::path home_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(SettingsTest, NothingConfiguredGivesDefaults) {
  const Settings s = load();
  EXPECT_FALSE(s.config_loaded());
  EXPECT_EQ(s.audit_mode(), "initial");
  EXPECT_TRUE(s.pipeline_enabled());
  EXPECT_EQ(s.db_path(), core::path_to_utf8(home_ / "korvel.db"));
  EXPECT_EQ(s.client_name(), "");
  EXPECT_EQ(s.client_key(), "");
  EXPECT_EQ(s.vendor_base_url(), "");
  try {
    s.validate_supabase();
    FAIL() << "validation passed";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "SUPABASE_URL is not configured. Set it in config.ini [supabase] URL or env var "
                 "SUPABASE_URL.");
  }
}

TEST_F(SettingsTest, KorvelHomeIsTrimmed) {
  core::set_env("KORVEL_HOME", "  " + core::path_to_utf8(home_) + "\t");
  EXPECT_EQ(resolve_home(), home_);
}

TEST_F(SettingsTest, EnvironmentThenConfigThenLegacy) {
  write("config.ini",
        "[client]\nNAME = From Ini\nAUDIT_MODE = initial\nCLIENT_KEY = acme\n"
        "[runtime]\naudit_mode = deepdive\n[supabase]\nURL = https://db.example\n");
  Settings s = load();
  EXPECT_TRUE(s.config_loaded());
  EXPECT_EQ(s.client_name(), "From Ini");
  EXPECT_EQ(s.audit_mode(), "deepdive");  // [runtime] before [client]
  core::set_env("KORVEL_AUDIT_MODE", "initial");
  core::set_env("KORVEL_CLIENT_NAME", "From Env");
  EXPECT_EQ(s.audit_mode(), "initial");  // environment re-read at each access
  EXPECT_EQ(s.client_name(), "From Env");
  core::set_env("KORVEL_CLIENT_NAME", "");  // set but empty counts as unset
  EXPECT_EQ(s.client_name(), "From Ini");
}

TEST_F(SettingsTest, LegacySourcesOnlyWithoutConfigIni) {
  write("client_context.env", "CLIENT_NAME = \"Legacy Name\"\nCOMPANY = 'Legacy Co'\n# note\n");
  write(
      "supabase_config.env",
      "SUPABASE_URL = https://legacy.example\nSUPABASE_SECRET = s3cret\nCLIENT_KEY = legacy-key\n");
  write("config.env", "ANTHROPIC_API_KEY = sk-legacy\n");
  Settings without = load();
  EXPECT_EQ(without.client_name(), "Legacy Name");
  EXPECT_EQ(without.company(), "Legacy Co");
  EXPECT_EQ(without.supabase_url(), "https://legacy.example");
  EXPECT_EQ(without.supabase_service_role(), "s3cret");
  EXPECT_EQ(without.client_key(), "legacy-key");
  EXPECT_EQ(without.anthropic_api_key(), "sk-legacy");
  EXPECT_EQ(without.audit_mode(), "initial");

  write("config.ini", "[client]\nCOMPANY = Ini Co\n");
  Settings with = load();
  EXPECT_EQ(with.company(), "Ini Co");
  EXPECT_EQ(with.client_name(), "");  // legacy ignored even where config.ini lacks the key
  EXPECT_EQ(with.supabase_service_role(), "");
}

TEST_F(SettingsTest, MalformedFilesStopCreation) {
  write("config.ini", "[client]\nNAME = a\nNAME = b\n");
  EXPECT_THROW(load(), IniParseError);
  fs::remove(home_ / "config.ini");
  write("supabase_config.env", "this is not an assignment\n");
  EXPECT_THROW(load(), LegacySourceError);
}

TEST_F(SettingsTest, BadPercentFailsOnlyThatRead) {
  write("config.ini", "[client]\nNAME = 100%% sure\nCOMPANY = 5% off\n");
  const Settings s = load();
  EXPECT_EQ(s.client_name(), "100% sure");
  EXPECT_THROW(s.company(), IniInterpolationError);
}

TEST_F(SettingsTest, DbPathRelativeToHomeAbsoluteUnchanged) {
  write("config.ini", "[paths]\nDB_PATH = data/audit.db\n");
  EXPECT_EQ(load().db_path(), core::path_to_utf8(home_ / "data/audit.db"));
  const std::string absolute = core::path_to_utf8(home_ / "elsewhere.db");
  core::set_env("KORVEL_DB_PATH", absolute);
  EXPECT_EQ(load().db_path(), absolute);
}

TEST_F(SettingsTest, PipelineSwitchWords) {
  struct Case {
    const char* value;
    bool enabled;
  } cases[] = {{" OFF ", false}, {"No", false},      {"0", false}, {"false", false},
               {"yes", true},    {"disabled", true}, {"", true},   {"TRUE", true}};
  for (const auto& c : cases) {
    write("config.ini", std::string("[runtime]\npipeline_enabled = ") + c.value + "\n");
    EXPECT_EQ(load().pipeline_enabled(), c.enabled) << "'" << c.value << "'";
  }
  core::set_env("KORVEL_PIPELINE_ENABLED", "off");
  EXPECT_FALSE(load().pipeline_enabled());
}

TEST_F(SettingsTest, ClientKeyValidation) {
  core::set_env("SUPABASE_URL", "https://db.example");
  core::set_env("SUPABASE_ANON_KEY", "anon");
  struct Case {
    const char* key;
    bool valid;
  } cases[] = {{"REPLACE_ME", false},
               {"replace_me", true},
               {"your-client-slug-here", false},
               {"acme", true}};
  for (const auto& c : cases) {
    core::set_env("KORVEL_CLIENT_KEY", c.key);
    if (c.valid) {
      EXPECT_NO_THROW(load().validate_supabase()) << c.key;
    } else {
      EXPECT_THROW(load().validate_supabase(), std::runtime_error) << c.key;
    }
  }
  core::set_env("SUPABASE_ANON_KEY", "YOUR_ANON_KEY");
  EXPECT_THROW(load().validate_supabase(), std::runtime_error);
}

TEST_F(SettingsTest, VendorUrlGainsTrailingSlash) {
  write("config.ini", "[vendor]\nBASE_URL = http://127.0.0.1:8080/korvel\n");
  EXPECT_EQ(load().vendor_base_url(), "http://127.0.0.1:8080/korvel/");
  core::set_env("KORVEL_VENDOR_URL", "http://127.0.0.1:9/");
  EXPECT_EQ(load().vendor_base_url(), "http://127.0.0.1:9/");
}

TEST_F(SettingsTest, EnrolmentSecretFromTheEnvironmentThenConfigIni) {
  EXPECT_EQ(load().enrolment_secret(), "");
  write("config.ini", "[client]\nenrolment_secret =  es-from-ini \n");
  EXPECT_EQ(load().enrolment_secret(), "es-from-ini");
  core::set_env("KORVEL_ENROLMENT_SECRET", " es-from-env\t");
  EXPECT_EQ(load().enrolment_secret(), "es-from-env");
  // Only [client] holds it.
  core::set_env("KORVEL_ENROLMENT_SECRET", std::nullopt);
  write("config.ini", "[runtime]\nENROLMENT_SECRET = elsewhere\n");
  EXPECT_EQ(load().enrolment_secret(), "");
}

TEST_F(SettingsTest, DescribeShowsSevenLinesAndNoSecrets) {
  write("config.ini",
        "[client]\nNAME = Ada\nCLIENT_KEY = acme\nENROLMENT_SECRET = enrol-secret\n[supabase]\n"
        "URL = https://db.example\nANON_KEY = anon-secret\n[runtime]\nPIPELINE_ENABLED = off\n");
  core::set_env("SUPABASE_SERVICE_ROLE", "service-secret");
  const std::string text = load().describe();
  EXPECT_EQ(text, "Korvel settings loaded from: config.ini (" +
                      core::path_to_utf8(home_ / "config.ini") +
                      ")\n  client_key  : acme\n  client_name : Ada\n  audit_mode  : initial\n"
                      "  db_path     : " +
                      core::path_to_utf8(home_ / "korvel.db") +
                      "\n  supabase_url: https://db.example\n  pipeline    : DISABLED");
  EXPECT_EQ(text.find("secret"), std::string::npos);
}

}  // namespace
}  // namespace korvel::config
