#include "sync/machine_key_client.h"

#include <gmock/gmock.h>

#include "sync/sync_run.h"
#include "sync_fixture.h"

namespace korvel::sync {
namespace {

const std::string kMachineKey = "mk_Zq8vR2xw0tY5pL7nB3cD9fG1hJ4kM6sA-_Q0eWrT2yU";

class MachineKeyRequests : public SyncFixture {
 protected:
  // The agent's requests go through `client`, wrapping the fixture's plain one.
  void use_key(std::optional<std::string> key) {
    agent_.reset();
    plain_ = platform::make_http_client();
    keyed_ = std::make_unique<MachineKeyHttpClient>(
        *plain_, std::move(key), keyed_prefixes(config_.vendor_base_url, config_.supabase_url));
    agent_ = std::make_unique<SyncAgent>(config_, *keyed_, clock_, out_, AuthHooks{});
  }
  MachineKeyRequests() { focus("2025-03-03T09:00:00", "EXCEL.EXE"); }
  void night() { run(agent(), SyncMode::both); }

  std::unique_ptr<platform::HttpClient> plain_;
  std::unique_ptr<MachineKeyHttpClient> keyed_;
};

TEST_F(MachineKeyRequests, EveryRequestOfARunCarriesTheKeyAndNothingElseChanges) {
  night();
  const size_t plain_count = server_.request_count();
  use_key(kMachineKey);
  night();
  const auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 2 * plain_count);
  bool push = false, select = false, upsert = false;
  for (size_t i = 0; i < plain_count; ++i) {
    const ReceivedRequest& before = seen[i];
    const ReceivedRequest& keyed = seen[plain_count + i];
    SCOPED_TRACE(keyed.method + " " + keyed.target);
    EXPECT_EQ(before.header("x-korvel-machine-key"), "");
    EXPECT_EQ(keyed.header("x-korvel-machine-key"), kMachineKey);
    auto headers = keyed.headers;
    headers.erase("x-korvel-machine-key");
    EXPECT_EQ(headers, before.headers);
    EXPECT_EQ(keyed.method, before.method);
    EXPECT_EQ(keyed.target, before.target);
    EXPECT_EQ(keyed.body, before.body);
    push = push || keyed.target == "/api/sync_push.php";
    select = select || (keyed.method == "GET" && keyed.target.rfind("/rest/v1/", 0) == 0);
    upsert = upsert || (keyed.method == "POST" && keyed.target.rfind("/rest/v1/", 0) == 0);
  }
  EXPECT_TRUE(push && select && upsert);
}

TEST_F(MachineKeyRequests, WithoutAKeyTheRequestsAreExactlyThoseOfThePlainClient) {
  night();
  const size_t plain_count = server_.request_count();
  use_key(std::nullopt);
  night();
  const auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 2 * plain_count);
  for (size_t i = 0; i < plain_count; ++i) {
    EXPECT_EQ(seen[plain_count + i].headers, seen[i].headers);
    EXPECT_EQ(seen[plain_count + i].target, seen[i].target);
    EXPECT_EQ(seen[plain_count + i].body, seen[i].body);
  }
}

TEST(MachineKeyPrefixes, OnlyTheTwoServicesGetTheKey) {
  ::korvel::testing::TestHttpServer server(
      [](const ReceivedRequest&) { return Reply::json(200, "{}"); });
  auto plain = platform::make_http_client();
  MachineKeyHttpClient client(*plain, kMachineKey,
                              keyed_prefixes(server.url("/vendor/"), server.url("/db")));
  EXPECT_TRUE(client.holds_key());
  const std::pair<const char*, bool> cases[] = {
      {"/vendor/api/sync_push.php", true},
      {"/vendor/downloads/latest.json", true},
      {"/vendor/api/reauth_start.php?action=check&t=x", true},
      {"/db/rest/v1/sync_log", true},
      {"/db/other/v1/sync_log", false},
      {"/vendorx/api/sync_push.php", false},
      {"/elsewhere", false},
  };
  for (const auto& [path, keyed] : cases) {
    platform::HttpRequest request;
    request.url = server.url(path);
    request.timeout(5);
    ASSERT_TRUE(std::holds_alternative<platform::HttpResponse>(client.send(request))) << path;
    EXPECT_EQ(server.requests().back().header("x-korvel-machine-key"), keyed ? kMachineKey : "")
        << path;
  }
  // A base without its slash would also match a look-alike host: it gets no key at all.
  EXPECT_TRUE(keyed_prefixes("https://vendor.example", "").empty());
  EXPECT_EQ(keyed_prefixes("", "https://db.example"),
            std::vector<std::string>{"https://db.example/rest/v1/"});
  EXPECT_TRUE(keyed_prefixes("not a url/", "").empty());
}

}  // namespace
}  // namespace korvel::sync
