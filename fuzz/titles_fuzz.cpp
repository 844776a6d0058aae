// Window titles and clipboard text as the deep-dive modules read them. The first byte picks
// the parser so one corpus covers all of them; the rest is the title.
#include <string>
#include <vector>

#include "deepdive/excel_deep_dive.h"
#include "deepdive/outlook_deep_dive.h"
#include "deepdive/powerpoint_deep_dive.h"
#include "deepdive/quickbooks_xero_deep_dive.h"
#include "deepdive/sap_deep_dive.h"
#include "deepdive/teams_deep_dive.h"
#include "deepdive/word_deep_dive.h"
#include "deepdive/zoom_deep_dive.h"
#include "fuzz/fuzz_support.h"

namespace dd = korvel::deepdive;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view title = korvel::fuzz::as_text(data + 1, size - 1);
  switch (data[0] % 9) {
    case 0:
      (void)dd::excel::is_excel_title(title);
      (void)dd::excel::parse_excel_title(title);
      break;
    case 1:
      (void)dd::excel::clipboard_shape(title);
      break;
    case 2:
      (void)dd::outlook::is_outlook_title(title);
      (void)dd::outlook::parse_outlook_title(title);
      (void)dd::outlook::looks_like_compose(title);
      (void)dd::outlook::looks_like_email_content(title);
      break;
    case 3:
      (void)dd::word::is_word_active(title);
      (void)dd::word::parse_word_title(title);
      (void)dd::word::get_active_word_state(title);
      break;
    case 4:
      (void)dd::powerpoint::is_powerpoint_active(title);
      (void)dd::powerpoint::parse_pp_title(title);
      (void)dd::powerpoint::get_active_pp_state(title);
      break;
    case 5:
      (void)dd::teams::is_teams_title(title);
      (void)dd::teams::parse_teams_title(title);
      (void)dd::teams::looks_like_meeting_subject(title);
      (void)dd::teams::contains_word_call(title);
      break;
    case 6: {
      // One visible window per line.
      std::vector<std::string> titles;
      for (auto part : korvel::fuzz::split_fields(title, '\n')) titles.emplace_back(part);
      (void)dd::zoom::scan_zoom_windows(titles);
      (void)dd::zoom::is_zoom_foreground_title(title);
      break;
    }
    case 7:
      (void)dd::sap::is_sap_title(title);
      (void)dd::sap::parse_sap_title(title);
      (void)dd::sap::is_data_entry_tcode(title);
      break;
    case 8:
      (void)dd::quickbooks_xero::get_active_state(title);
      (void)dd::quickbooks_xero::parse_quickbooks_title(title);
      (void)dd::quickbooks_xero::parse_xero_title(title);
      (void)dd::quickbooks_xero::looks_like_module(title);
      (void)dd::quickbooks_xero::looks_like_org(title);
      break;
  }
  return 0;
}
