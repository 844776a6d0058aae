// AI drafting against an in-test server on 127.0.0.1: a good answer, refusals, a time-out,
// garbage and a busy service; the recommendations always stay complete.
#include "recommend/ai_draft.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "core/env.h"
#include "core/json_text.h"
#include "core/text_file.h"
#include "test_http_server.h"

namespace korvel::recommend {
namespace {

using core::Json;
using testing::Reply;
using testing::TestHttpServer;

const std::string kKey = "sk-test-0a1b2c3d";

std::vector<Recommendation> drafts() {
  EngineInputs in;
  in.patterns = {{"sap_tcode_loop", "SAP transaction VA01 run 7.5 times/day", 0.7,
                  Json::parse(R"({"tcode": "VA01", "avg_runs_per_day": 7.5})")},
                 {"word_doc_revisit", "Word document 'Weekly Report.docx' opened", 0.65,
                  Json::parse(R"({"document_name": "Weekly Report.docx", "opens_per_day": 2.5})")}};
  static const ToolTable tools = load_tool_table(KORVEL_TOOL_TABLE);
  static const Pricing pricing = load_pricing(KORVEL_PRICING);
  return build_recommendations(in, tools, pricing, {}, false).raised;
}

std::string message_answer(const std::string& text, const std::string& stop = "end_turn") {
  Json content = Json::array();
  Json block = Json::object();
  block["type"] = "text";
  block["text"] = text;
  content.push_back(block);
  Json body = Json::object();
  body["content"] = content;
  body["stop_reason"] = stop;
  return core::dumps(body);
}

const std::string kGood =
    message_answer(R"({"r1": "Order entry in VA01 repeats all day.\nA recorded script can do it.",
                       "r2": "The weekly report is rebuilt by hand; generate it instead."})");

class AiDraft : public ::testing::Test {
 protected:
  DraftOutcome draft(TestHttpServer& server, double timeout = 5.0, int retries = 2) {
    AiSettings ai;
    ai.url = server.url("/v1/messages");
    ai.model = "test-model";
    ai.api_key = kKey;
    ai.timeout_seconds = timeout;
    ai.retries = retries;
    auto http = platform::make_http_client();
    return draft_with_ai(recs_, profile_, ai, *http, clock_);
  }
  void expect_untouched() {
    const auto fresh = drafts();
    ASSERT_EQ(recs_.size(), fresh.size());
    for (size_t i = 0; i < recs_.size(); ++i) {
      EXPECT_EQ(recs_[i].prose, fresh[i].prose);
      EXPECT_EQ(recs_[i].recommendation_text(), fresh[i].recommendation_text());
    }
  }

  std::vector<Recommendation> recs_ = drafts();
  ClientProfile profile_{"Freight", "Accounts clerk", "50-200", "Excel"};
  core::FakeClock clock_{1772442000.0};
};

TEST_F(AiDraft, AGoodAnswerReplacesTheProseOnly) {
  TestHttpServer server([](const testing::ReceivedRequest&) { return Reply::json(200, kGood); });
  const auto before = recs_;
  const DraftOutcome o = draft(server);
  EXPECT_TRUE(o.used);
  EXPECT_EQ(o.line, "  ✓ AI drafting: 2 text(s) drafted.");
  EXPECT_EQ(recs_[0].prose, "Order entry in VA01 repeats all day. A recorded script can do it.");
  EXPECT_EQ(recs_[1].prose, "The weekly report is rebuilt by hand; generate it instead.");
  for (size_t i = 0; i < recs_.size(); ++i) {
    EXPECT_EQ(recs_[i].title, before[i].title);
    EXPECT_EQ(recs_[i].pattern_description, before[i].pattern_description);
    EXPECT_EQ(recs_[i].arithmetic, before[i].arithmetic);
    EXPECT_EQ(recs_[i].time_saving_per_day, before[i].time_saving_per_day);
    EXPECT_EQ(recs_[i].priority_score, before[i].priority_score);
    EXPECT_EQ(recs_[i].confirmation_questions, before[i].confirmation_questions);
    EXPECT_TRUE(recs_[i].recommendation_text().starts_with(before[i].title + ". " + recs_[i].prose +
                                                           " " + before[i].arithmetic));
  }

  ASSERT_EQ(server.request_count(), 1u);
  const auto req = server.requests()[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, "/v1/messages");
  EXPECT_EQ(req.header("x-api-key"), kKey);
  const Json body = Json::parse(req.body);
  EXPECT_EQ(body["model"], "test-model");
  const Json payload = Json::parse(body["messages"][0]["content"].get<std::string>());
  // Only what the upload already sends: the profile's role fields, pattern facts, the drafts.
  EXPECT_EQ(payload["client"],
            Json::parse(R"({"industry": "Freight", "staff_role": "Accounts clerk",
                                               "company_size": "50-200"})"));
  EXPECT_EQ(payload["items"][0]["id"], "r1");
  EXPECT_EQ(payload["items"][0]["facts"][0]["detail"]["tcode"], "VA01");
  EXPECT_EQ(payload["items"][1]["draft"], before[1].prose);
  EXPECT_EQ(body.dump().find("window_title"), std::string::npos);
  EXPECT_EQ(o.line.find(kKey), std::string::npos);
}

TEST_F(AiDraft, EveryFailureKeepsTheDeterministicTextWithOneLine) {
  struct Case {
    const char* name;
    Reply reply;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"refusal", Reply::json(200, message_answer("I can't help with that.", "refusal")),
       "  ⚠ AI drafting failed (the service refused) — deterministic text kept."},
      {"rejected", Reply::json(400, R"({"type": "error"})"),
       "  ⚠ AI drafting failed (HTTP 400) — deterministic text kept."},
      {"not json", Reply::json(200, "<html>oops</html>"),
       "  ⚠ AI drafting failed (the answer is not JSON) — deterministic text kept."},
      {"no content", Reply::json(200, R"({"id": "x"})"),
       "  ⚠ AI drafting failed (the answer has no content) — deterministic text kept."},
      {"prose not json", Reply::json(200, message_answer("Here are your drafts: ...")),
       "  ⚠ AI drafting failed (the text is not a JSON object) — deterministic text kept."},
      {"one missing", Reply::json(200, message_answer(R"({"r1": "Only one."})")),
       "  ⚠ AI drafting failed (no text for r2) — deterministic text kept."},
      {"empty text", Reply::json(200, message_answer(R"({"r1": "A.", "r2": "  \n "})")),
       "  ⚠ AI drafting failed (unusable text for r2) — deterministic text kept."},
      {"wrong type", Reply::json(200, message_answer(R"({"r1": "A.", "r2": 7})")),
       "  ⚠ AI drafting failed (no text for r2) — deterministic text kept."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recs_ = drafts();
    TestHttpServer server([&](const testing::ReceivedRequest&) { return c.reply; });
    const DraftOutcome o = draft(server);
    EXPECT_FALSE(o.used);
    EXPECT_EQ(o.line, c.line);
    EXPECT_EQ(server.request_count(), 1u);
    expect_untouched();
  }
}

TEST_F(AiDraft, ATimeOutIsNotRetriedAndFallsBack) {
  TestHttpServer server([](const testing::ReceivedRequest&) { return Reply::stall(); });
  const DraftOutcome o = draft(server, 0.3);
  EXPECT_FALSE(o.used);
  EXPECT_TRUE(o.line.starts_with("  ⚠ AI drafting failed (read timed out")) << o.line;
  EXPECT_TRUE(o.line.ends_with(") — deterministic text kept.")) << o.line;
  EXPECT_EQ(server.request_count(), 1u);
  expect_untouched();
}

TEST_F(AiDraft, ABusyServiceIsAskedAgainAfterAPause) {
  std::atomic<int> calls{0};
  TestHttpServer server([&](const testing::ReceivedRequest&) {
    return ++calls < 3 ? Reply::json(503, "busy") : Reply::json(200, kGood);
  });
  std::vector<double> pauses;
  clock_.on_sleep([&](double s) { pauses.push_back(s); });
  EXPECT_TRUE(draft(server).used);
  EXPECT_EQ(server.request_count(), 3u);
  EXPECT_EQ(pauses, (std::vector<double>{2.0, 4.0}));

  recs_ = drafts();
  calls = -10;  // busy for longer than the retries last
  pauses.clear();
  const DraftOutcome o = draft(server, 5.0, 1);
  EXPECT_EQ(o.line, "  ⚠ AI drafting failed (HTTP 503) — deterministic text kept.");
  EXPECT_EQ(pauses, (std::vector<double>{2.0}));
  expect_untouched();
}

TEST_F(AiDraft, ARefusedConnectionIsRetriedThenFallsBack) {
  testing::RefusingPort port;
  AiSettings ai;
  ai.url = "http://127.0.0.1:" + std::to_string(port.port()) + "/v1/messages";
  ai.api_key = kKey;
  ai.timeout_seconds = 5;
  ai.retries = 2;
  auto http = platform::make_http_client();
  int pauses = 0;
  clock_.on_sleep([&](double) { ++pauses; });
  const DraftOutcome o = draft_with_ai(recs_, profile_, ai, *http, clock_);
  EXPECT_FALSE(o.used);
  EXPECT_TRUE(o.line.starts_with("  ⚠ AI drafting failed (connection refused")) << o.line;
  EXPECT_EQ(pauses, 2);
  expect_untouched();
}

// The address and key come from the consultant's environment or own file only, and the
// key travels over https (plain http only to this machine).
TEST(AiSettingsTest, TheConsultantsOwnSettingsAndHttpsOnly) {
  const std::vector<const char*> vars = {"KORVEL_CONSULTANT_CONFIG", "KORVEL_AI_URL",
                                         "KORVEL_AI_MODEL",          "KORVEL_AI_TIMEOUT",
                                         "KORVEL_AI_RETRIES",        "ANTHROPIC_API_KEY"};
  std::vector<std::optional<std::string>> saved;
  for (const char* v : vars) saved.push_back(core::get_env(v));
  const auto file = std::filesystem::temp_directory_path() /
                    ("korvel-consultant-" + std::to_string(::getpid()) + ".ini");
  core::set_env("KORVEL_CONSULTANT_CONFIG", core::path_to_utf8(file));

  struct Case {
    std::string env_url, env_key, file_text;
    std::string url, key;  // expected; url "!" = refused
    int retries = 2;
  };
  const std::vector<Case> cases = {
      {"", "", "[ai]\nURL = https://ai.example.test/v1/messages\nKEY = sk-file\nRETRIES = 1\n",
       "https://ai.example.test/v1/messages", "sk-file", 1},
      {"https://env.example.test/v1", "sk-env",
       "[ai]\nURL = https://file.example.test/v1\nKEY = sk-file\n", "https://env.example.test/v1",
       "sk-env"},
      {"http://127.0.0.1:8080/v1/messages", "sk-env", "", "http://127.0.0.1:8080/v1/messages",
       "sk-env"},
      {"http://[::1]:8080/v1/messages", "", "", "http://[::1]:8080/v1/messages", ""},
      {"", "", "[ai]\nURL = http://localhost:9/v1\n", "http://localhost:9/v1", ""},
      {"http://ai.example.test/v1/messages", "sk-env", "", "!", ""},
      {"", "sk-env", "[ai]\nURL = http://10.0.0.5/v1\n", "!", ""},
      {"ftp://ai.example.test/v1", "", "", "!", ""},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env_url + " | " + c.file_text);
    std::filesystem::remove(file);
    if (!c.file_text.empty()) std::ofstream(file) << c.file_text;
    core::set_env("KORVEL_AI_URL", c.env_url.empty() ? std::nullopt : std::optional(c.env_url));
    core::set_env("ANTHROPIC_API_KEY", c.env_key.empty() ? std::nullopt : std::optional(c.env_key));
    if (c.url == "!") {
      EXPECT_THROW(consultant_ai_settings(), std::invalid_argument);
      continue;
    }
    const AiSettings ai = consultant_ai_settings();
    EXPECT_EQ(ai.url, c.url);
    EXPECT_EQ(ai.api_key, c.key);
    EXPECT_EQ(ai.retries, c.retries);
  }
  std::filesystem::remove(file);
  for (size_t i = 0; i < vars.size(); ++i) core::set_env(vars[i], saved[i]);
}

}  // namespace
}  // namespace korvel::recommend
