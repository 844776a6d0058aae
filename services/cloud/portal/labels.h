// How the portal names things for the people who read it: applications by their display
// names, pattern types, datasets and profile fields by plain labels, stored times and minutes
// with their units. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/json_text.h"

namespace korvel::cloud::portal {

// "Microsoft Excel" for "EXCEL.EXE", "QuickBooks" for "QBW32.EXE"; unknown names as given.
std::string app_label(std::string_view raw);
// The report's badge label of a pattern type, else its plain title; an unknown type
// title-cased ("Brand New Kind").
std::string pattern_label(std::string_view type);
// "Daily aggregates" for "workflow_aggregates", "Client profile" for "client_profile" (agent or
// wire names); unknown names with underscores as spaces.
std::string dataset_label(std::string_view name);
// A stored field's label ("Days monitored" for "days_monitored"); unknown fields the same way.
std::string field_label(std::string_view key);
// A stored instant readable: with a zone, in the clock's local zone ("2026-12-17 09:30");
// without one (a PC's local time) its date and minutes as written; other text as it is.
std::string stored_time_text(const core::Clock& clock, const std::string& text);
// The audit period the consultant set: "initial review" for "initial", "deep dive" for
// "deepdive"; other values as they are.
std::string audit_mode_text(std::string_view mode);
// A confidence between 0 and 1 as "82%"; other numbers as they are.
std::string confidence_text(double confidence);
// "45 min", "2 h 5 min".
std::string minutes_text(double minutes);
// A stored value as plain text: strings as they are, lists joined with ", ", numbers short;
// objects as "label: value" pairs.
std::string plain_text(const core::Json& value);

}  // namespace korvel::cloud::portal
