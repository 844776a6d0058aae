// korvel-cloud's request bodies and query values, handed to the route handlers as the HTTP
// front hands them over. The first byte picks the route; for the REST insert the input is
// "table \x1f query \x1f Prefer \x1f body". Handlers must answer, never throw.
#include "fuzz/cloud_fixture.h"
#include "services/cloud/api/enroll.h"
#include "services/cloud/api/push.h"
#include "services/cloud/api/refresh.h"
#include "services/cloud/api/request_body.h"
#include "services/cloud/api/rest/access.h"
#include "services/cloud/api/rest/insert.h"
#include "services/cloud/api/rest/select.h"
#include "services/cloud/api/update.h"

namespace cloud = korvel::cloud;

namespace {

cloud::api::rest::QueryParams query_of(std::string_view text) {
  cloud::api::rest::QueryParams params;
  if (text.empty()) return params;
  for (auto pair : korvel::fuzz::split_fields(text, '&')) {
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos) {
      params.emplace_back(std::string(pair), "");
    } else {
      params.emplace_back(std::string(pair.substr(0, eq)), std::string(pair.substr(eq + 1)));
    }
  }
  return params;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static korvel::fuzz::CloudFixture fixture;
  if (size < 1) return 0;
  const cloud::runtime::Service& service = fixture.next();
  const std::string_view rest = korvel::fuzz::as_text(data + 1, size - 1);
  switch (data[0] % 7) {
    case 0:
      (void)cloud::api::json_nesting_depth(rest);
      (void)cloud::api::parse_body(rest);
      (void)cloud::api::enroll(service, rest);
      break;
    case 1:
      (void)cloud::api::sync_push(service, rest, "");
      break;
    case 2:
      (void)cloud::api::notify_update(service, rest, "");
      break;
    case 3:
      (void)cloud::api::reauth_start(service, rest, "");
      break;
    case 4:
      (void)cloud::api::reauth_check(service, rest);
      (void)cloud::api::reauth_link_page(service, rest);
      (void)cloud::api::reauth_claim(service, rest);
      break;
    case 5: {
      const auto f = korvel::fuzz::split_fields(rest, '\x1f');
      const auto at = [&](size_t i) { return i < f.size() ? f[i] : std::string_view(); };
      (void)cloud::api::rest::rest_insert(service, korvel::fuzz::kClientKey, at(0), query_of(at(1)),
                                          at(2), at(3));
      break;
    }
    case 6: {
      const auto f = korvel::fuzz::split_fields(rest, '\x1f');
      const auto at = [&](size_t i) { return std::string(i < f.size() ? f[i] : ""); };
      (void)cloud::api::rest::rest_client(service, {at(0), at(1), at(2)});
      break;
    }
  }
  return 0;
}
