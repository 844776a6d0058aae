// The report page's cover: subtitle, client, industry, audit period and cover tag, each
// rewritten between its fixed opening markup and closing tag. Pure text functions.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "dashboard/records.h"

namespace korvel::dashboard {

std::string subtitle_sentence(const ClientContext& client, const Stats& stats);
std::string cover_tag(const ClientContext& client);

// Replaces the text between `opening` and `closing` at every place where that text has no
// "<", with `text` inserted literally (the caller escapes it).
std::string replace_field(std::string_view page, std::string_view opening, std::string_view closing,
                          std::string_view text);

// Applies the five cover fields in order, each value escaped as element text, and reports on
// `out`.
std::string inject_cover(std::string_view page, const ClientContext& client, const Stats& stats,
                         std::ostream& out);

}  // namespace korvel::dashboard
