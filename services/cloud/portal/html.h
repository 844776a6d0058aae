// Pieces both portal pages are built from. Every stored value passes through esc().
#pragma once

#include <string>
#include <string_view>

#include "core/clock.h"
#include "services/cloud/portal/read_model.h"
#include "services/cloud/runtime/page_shell.h"

namespace korvel::cloud::portal {

using runtime::esc;

std::string client_link(const ClientRecord& client);
// Machines, their warnings, last sync, update notices, charts and pattern groups; `tooltips`
// gives every chart point its own (the page of one client).
std::string client_summary(const core::Clock& clock, double now, const ClientPortal& client,
                           bool tooltips);
// "‹time› (‹relative›)" for a stored instant, or `none` when missing.
std::string when(const core::Clock& clock, double now, const std::optional<double>& epoch,
                 std::string_view none = "never");
// "Previous · Page N of M · Next" links built on `base` (which ends in "?" or "&").
std::string pager(const std::string& base, const std::string& param, std::size_t page,
                  std::size_t pages);

}  // namespace korvel::cloud::portal
