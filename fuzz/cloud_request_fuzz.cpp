// korvel-cloud's request bodies and query values, handed to the route handlers as the HTTP
// front hands them over. The first byte picks the route; for the REST insert the input is
// "table \x1f query \x1f Prefer \x1f body". Handlers must answer, never throw.
#include "fuzz/cloud_fixture.h"
#include "services/cloud/push_api.h"
#include "services/cloud/reauth_api.h"
#include "services/cloud/request_body.h"
#include "services/cloud/rest_api.h"
#include "services/cloud/update_api.h"

namespace cloud = korvel::cloud;

namespace {

cloud::QueryParams query_of(std::string_view text) {
  cloud::QueryParams params;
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
  const cloud::Service& service = fixture.next();
  const std::string_view rest = korvel::fuzz::as_text(data + 1, size - 1);
  switch (data[0] % 7) {
    case 0:
      (void)cloud::json_nesting_depth(rest);
      (void)cloud::parse_body(rest);
      break;
    case 1:
      (void)cloud::sync_push(service, rest);
      break;
    case 2:
      (void)cloud::notify_update(service, rest);
      break;
    case 3:
      (void)cloud::reauth_start(service, rest);
      break;
    case 4:
      (void)cloud::reauth_check(service, rest);
      (void)cloud::reauth_claim(service, rest);
      break;
    case 5: {
      const auto f = korvel::fuzz::split_fields(rest, '\x1f');
      const auto at = [&](size_t i) { return i < f.size() ? f[i] : std::string_view(); };
      (void)cloud::rest_insert(service, at(0), query_of(at(1)), at(2), at(3));
      break;
    }
    case 6: {
      const auto f = korvel::fuzz::split_fields(rest, '\x1f');
      (void)cloud::check_publishable_key(service, f[0], f.size() > 1 ? f[1] : "");
      break;
    }
  }
  return 0;
}
