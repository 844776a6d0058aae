#include "config/ini.h"

#include <gtest/gtest.h>

namespace korvel::config {
namespace {

TEST(IniFile, ReadsKeysValuesContinuationsAndComments) {
  const IniFile ini = IniFile::parse(
      "# installer wrote this\n"
      "[client]\n"
      "NAME = Ada  \n"
      "Company: Acme; Ltd\n"
      "ROLE_DESCRIPTION = first line\n"
      "    second line\n"
      "\n"
      "    third line\n"
      "; comment, not a value\n"
      "[Runtime]\n"
      "pipeline_enabled=off\n");
  EXPECT_EQ(ini.get("client", "name"), "Ada");
  EXPECT_EQ(ini.get("client", "COMPANY"), "Acme; Ltd");  // no comments after a value
  EXPECT_EQ(ini.get("client", "role_description"), "first line\nsecond line\n\nthird line");
  EXPECT_EQ(ini.get("Runtime", "PIPELINE_ENABLED"), "off");
  EXPECT_FALSE(ini.get("runtime", "PIPELINE_ENABLED").has_value());  // sections keep case
  EXPECT_FALSE(ini.get("client", "missing").has_value());
}

TEST(IniFile, DefaultSectionAndPercentExpansion) {
  const IniFile ini = IniFile::parse(
      "[DEFAULT]\nbase = C:\\data\n[paths]\nDB_PATH = %(base)s\\audit.db\nRATE = 50%%\n"
      "BAD = 5% off\nMISSING = %(nope)s\nSELF = %(self)s\n");
  EXPECT_EQ(ini.get("paths", "db_path"), "C:\\data\\audit.db");
  EXPECT_EQ(ini.get("paths", "base"), "C:\\data");
  EXPECT_EQ(ini.get("paths", "rate"), "50%");
  EXPECT_EQ(ini.get_raw("paths", "rate"), "50%%");
  // A bad sequence fails only the read of that key.
  EXPECT_THROW(ini.get("paths", "bad"), IniInterpolationError);
  EXPECT_THROW(ini.get("paths", "missing"), IniInterpolationError);
  EXPECT_THROW(ini.get("paths", "self"), IniInterpolationError);
}

TEST(IniFile, MalformedFilesAreParseErrors) {
  for (const char* bad : {"KEY = v\n[client]\n",             // text before the first header
                          "[client]\nNAME = a\nname = b\n",  // key twice, any case
                          "[client]\n[client]\n",            // section twice
                          "[client]\njust words\n",          // neither header, key nor comment
                          "[client]\n= value\n"}) {          // empty key
    EXPECT_THROW(IniFile::parse(bad), IniParseError) << bad;
  }
}

TEST(IniFile, SerialiseRewritesInLowerCaseWithoutComments) {
  IniFile ini =
      IniFile::parse("[client]\n# who\nNAME = Ada\nNOTES = a\n  b\n[runtime]\nMACHINE_ID = m-1\n");
  ini.set("runtime", "PIPELINE_ENABLED", "true");
  ini.set("extra", "K", "");
  EXPECT_EQ(ini.serialise(),
            "[client]\nname = Ada\nnotes = a\n\tb\n\n"
            "[runtime]\nmachine_id = m-1\npipeline_enabled = true\n\n"
            "[extra]\nk = \n\n");
  // What was written reads back the same.
  const IniFile again = IniFile::parse(ini.serialise());
  EXPECT_EQ(again.get("client", "notes"), "a\nb");
  EXPECT_EQ(again.get("runtime", "machine_id"), "m-1");
}

// The reader breaks lines at a carriage return as well as a line feed, so a value holding one
// would be read back as keys and sections of its own; NUL ends the file for other readers.
// Those are refused, and the file is left as it was.
TEST(IniFile, ValuesTheReaderWouldReadDifferentlyAreRefused) {
  const std::string planted = "initial\r[runtime]\rMACHINE_ID = X";
  for (const std::string& bad : {planted, std::string("a\rb"), std::string("a\r\nb"),
                                 std::string("nul\0here", 8), std::string("\r")}) {
    SCOPED_TRACE(::testing::PrintToString(bad));
    IniFile ini = IniFile::parse("[runtime]\nMACHINE_ID = PC-01\n");
    const std::string before = ini.serialise();
    EXPECT_THROW(ini.set("runtime", "AUDIT_MODE", bad), IniValueError);
    EXPECT_THROW(ini.set("client", "NAME", bad), IniValueError);
    EXPECT_THROW(ini.set("runtime", bad, "x"), IniValueError);
    EXPECT_THROW(ini.add_section(bad), IniValueError);
    EXPECT_EQ(ini.serialise(), before);
  }
  // A line feed continues a value, but would split a key or a section name.
  IniFile ini = IniFile::parse("");
  EXPECT_THROW(ini.set("runtime", "A\nB", "x"), IniValueError);
  EXPECT_THROW(ini.add_section("a\nb"), IniValueError);
  ini.set("client", "NOTES", "one\n[runtime]\nMACHINE_ID = X");
  const IniFile again = IniFile::parse(ini.serialise());
  EXPECT_EQ(again.get("client", "notes"), "one\n[runtime]\nMACHINE_ID = X");
  EXPECT_FALSE(again.has_section("runtime"));
}

// Every other character reads back as written, so it is written: a tab joining a list (hand
// edits and installers do that), other C0 and C1 controls, DEL and text outside ASCII.
TEST(IniFile, EveryCharacterThatReadsBackUnchangedIsWritten) {
  for (const std::string& value : {std::string("Invoices\tReconciliation"),
                                   std::string("a\x0b"
                                               "b"),
                                   std::string("a\x0c"
                                               "b"),
                                   std::string("esc\x1b[0m"), std::string("del\x7f"),
                                   std::string("nel\xc2\x85next"), std::string("x\x1fy"),
                                   std::string("Zo\xc3\xab \xc2\xa0"
                                               "Caf\xc3\xa9 \xe2\x80\x94 50%%")}) {
    SCOPED_TRACE(::testing::PrintToString(value));
    IniFile ini = IniFile::parse("[client]\nNAME = Ada\n");
    ini.set("client", "MAIN_TASKS", value);
    const IniFile again = IniFile::parse(ini.serialise());
    EXPECT_EQ(again.get_raw("client", "main_tasks"), value);
    EXPECT_EQ(again.get_raw("client", "name"), "Ada");
  }
}

// A file holding such a character (an edit made before the writer let it through) is written
// back with it, every other value kept.
TEST(IniFile, AValueWithATabReadFromTheFileIsWrittenBackAsItCame) {
  IniFile ini = IniFile::parse(
      "[client]\nMAIN_TASKS = Invoices\tReconciliation\nNOTE = a\x0c"
      "b\n[runtime]\nMACHINE_ID = PC-01\n");
  ini.set("runtime", "PIPELINE_ENABLED", "false");
  const IniFile again = IniFile::parse(ini.serialise());
  EXPECT_EQ(again.get("client", "main_tasks"), "Invoices\tReconciliation");
  EXPECT_EQ(again.get("client", "note"),
            "a\x0c"
            "b");
  EXPECT_EQ(again.get("runtime", "pipeline_enabled"), "false");
}

}  // namespace
}  // namespace korvel::config
