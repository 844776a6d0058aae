// The platform's HTTP client (libcurl here, WinHTTP in the Windows build) against an in-test
// server on 127.0.0.1 that answers, stalls, drops and refuses on purpose.
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include "test_http_server.h"

namespace korvel::platform {
namespace {

using testing::HangingPort;
using testing::RefusingPort;
using testing::Reply;
using testing::TestHttpServer;

HttpResponse response_of(const HttpResult& result) {
  if (auto* err = std::get_if<TransportError>(&result)) {
    ADD_FAILURE() << "transport error: " << err->description;
    return {};
  }
  return std::get<HttpResponse>(result);
}

TEST(HttpClientTest, PassesRequestAndAnyStatusThrough) {
  struct Case {
    const char* method;
    const char* path;
    std::string body;
    int status;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"POST", "/api/sync_push.php", R"({"kind": "patterns", "rows": []})", 201,
       R"({"upserted": 0})"},
      {"GET", "/rest/v1/deep_dive_config?client_key=eq.acme&select=app_name,enabled", "", 200,
       "[]"},
      {"POST", "/rest/v1/sync_log", "[{}]", 404, R"({"message": "no such table"})"},
      {"POST", "/api/sync_push.php", "{}", 500, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TestHttpServer server([&](const auto&) { return Reply::json(c.status, c.answer); });
    auto client = make_http_client();
    HttpRequest request;
    request.method = c.method;
    request.url = server.url(c.path);
    request.headers = {{"apikey", "pk-123"}, {"Content-Type", "application/json"}};
    request.body = c.body;
    request.timeout(5);
    const HttpResponse response = response_of(client->send(request));
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.answer);

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, c.method);
    EXPECT_EQ(seen[0].target, c.path);
    EXPECT_EQ(seen[0].header("apikey"), "pk-123");
    EXPECT_EQ(seen[0].header("content-type"), "application/json");
    EXPECT_EQ(seen[0].body, c.body);
  }
}

TEST(HttpClientTest, BodiesOfSomeSizeRoundTripUnchanged) {
  std::string big;
  for (int i = 0; big.size() < 300000; ++i) big += "{\"n\": " + std::to_string(i) + "}, \u00e9";
  TestHttpServer server([](const testing::ReceivedRequest& r) { return Reply::json(200, r.body); });
  auto client = make_http_client();
  HttpRequest request;
  request.method = "POST";
  request.url = server.url("/echo");
  request.body = big;
  request.timeout(10);
  EXPECT_EQ(response_of(client->send(request)).body, big);
}

struct FailureCase {
  const char* name;
  TransportErrorKind kind;
  bool connection_level;
};

TEST(HttpClientTest, TellsConnectionFailuresFromReadTimeouts) {
  RefusingPort refusing;
  HangingPort hanging;
  TestHttpServer stalling([](const auto&) { return Reply::stall(); });
  TestHttpServer resetting([](const auto&) { return Reply::reset(); });
  TestHttpServer plain([](const auto&) { return Reply::json(200, "{}"); });

  struct Case {
    FailureCase expect;
    std::string url;
  };
  const std::string loop = "http://127.0.0.1:";
  const std::vector<Case> cases = {
      {{"refused", TransportErrorKind::refused, true},
       loop + std::to_string(refusing.port()) + "/"},
      {{"connect time-out", TransportErrorKind::connect_timeout, true},
       loop + std::to_string(hanging.port()) + "/"},
      {{"reset", TransportErrorKind::reset, true}, resetting.url("/x")},
      {{"tls", TransportErrorKind::tls, true},
       "https://127.0.0.1:" + std::to_string(plain.port()) + "/"},
      {{"read time-out", TransportErrorKind::read_timeout, false}, stalling.url("/slow")},
  };
  auto client = make_http_client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expect.name);
    HttpRequest request;
    request.method = "POST";
    request.url = c.url;
    request.body = "{}";
    request.timeout(0.4);
    const HttpResult result = client->send(request);
    const auto* err = std::get_if<TransportError>(&result);
    ASSERT_NE(err, nullptr) << "status " << std::get<HttpResponse>(result).status;
    EXPECT_EQ(err->kind, c.expect.kind) << err->description;
    EXPECT_EQ(is_connection_level(err->kind), c.expect.connection_level);
    EXPECT_NE(err->description.find("127.0.0.1"), std::string::npos) << err->description;
  }
}

TEST(HttpClientTest, RefusesPlainHttpOffLoopbackAndOtherSchemesWithoutSending) {
  auto client = make_http_client();
  for (const char* url :
       {"http://192.0.2.10/api/sync_push.php", "http://example.org/", "ftp://127.0.0.1/file",
        "file:///etc/passwd", "127.0.0.1:80/", "http://user:secret@127.0.0.1/"}) {
    SCOPED_TRACE(url);
    HttpRequest request;
    request.url = url;
    const HttpResult result = client->send(request);
    const auto* err = std::get_if<TransportError>(&result);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->kind, TransportErrorKind::not_allowed);
    EXPECT_EQ(err->description.find("secret"), std::string::npos);
  }
}

TEST(HttpUrlTest, SplitsUrls) {
  struct Case {
    const char* url;
    const char* scheme;
    const char* host;
    int port;
    const char* target;
  };
  const std::vector<Case> cases = {
      {"https://abc.supabase.co/rest/v1/sync_log", "https", "abc.supabase.co", 443,
       "/rest/v1/sync_log"},
      {"HTTP://127.0.0.1:8080", "http", "127.0.0.1", 8080, "/"},
      {"http://[::1]:9/x?y=1#frag", "http", "::1", 9, "/x?y=1"},
      {"https://Vendor.Example/?a=b", "https", "vendor.example", 443, "/?a=b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto parts = parse_http_url(c.url);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->scheme, c.scheme);
    EXPECT_EQ(parts->host, c.host);
    EXPECT_EQ(parts->port, c.port);
    EXPECT_EQ(parts->target, c.target);
  }
  for (const char* bad : {"", "https://", "https://:443/", "https://host:0/", "https://host:70000/",
                          "https://h:x/", "https://a b/", "mailto:x@y", "https://[::1/"}) {
    EXPECT_FALSE(parse_http_url(bad)) << bad;
  }
}

TEST(HttpUrlTest, KnowsLoopbackHosts) {
  for (const char* host :
       {"127.0.0.1", "127.1.2.3", "127.8.9.10", "localhost", "LOCALHOST", "LocalHost", "::1"}) {
    EXPECT_TRUE(is_loopback_host(host)) << host;
  }
  // "0127.0.0.1" is 87.0.0.1 to resolvers that read a leading zero as octal.
  for (const char* host :
       {"128.0.0.1", "127.0.0", "127.0.0.1.5", "127.0.0.256", "localhost.evil.com", "0.0.0.0",
        "10.0.0.1", "::2", "::", "", "127.0.0.1x", "0127.0.0.1", "127..0.1"}) {
    EXPECT_FALSE(is_loopback_host(host)) << host;
  }
}

}  // namespace
}  // namespace korvel::platform
