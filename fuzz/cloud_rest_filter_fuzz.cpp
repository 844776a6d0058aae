// korvel-cloud's REST select: "table?query" with select= lists and column=eq.value filters,
// over tables that hold rows of the registered client.
#include "fuzz/cloud_fixture.h"
#include "services/cloud/api/rest/access.h"
#include "services/cloud/api/rest/insert.h"
#include "services/cloud/api/rest/select.h"

namespace cloud = korvel::cloud;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static korvel::fuzz::CloudFixture fixture;
  const cloud::runtime::Service& service = fixture.next();
  const std::string_view text = korvel::fuzz::as_text(data, size);
  const size_t mark = text.find('?');
  const std::string_view table = text.substr(0, mark);
  cloud::api::rest::QueryParams params;
  if (mark != std::string_view::npos) {
    for (auto pair : korvel::fuzz::split_fields(text.substr(mark + 1), '&')) {
      const size_t eq = pair.find('=');
      params.emplace_back(std::string(pair.substr(0, eq)),
                          eq == std::string_view::npos ? "" : std::string(pair.substr(eq + 1)));
    }
  }
  (void)cloud::api::rest::rest_select(service, korvel::fuzz::kClientKey, table, params);
  return 0;
}
