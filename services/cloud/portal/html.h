// Pieces both portal pages are built from. Every stored value passes through esc().
#pragma once

#include <string>
#include <string_view>

#include "core/clock.h"
#include "services/cloud/portal/access.h"
#include "services/cloud/portal/read_model.h"
#include "services/cloud/runtime/page_shell.h"
#include "services/cloud/runtime/reply.h"
#include "services/cloud/runtime/service.h"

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
// A portal page with the viewer's bar (their address, the sign-out control); forms on it send
// their Origin.
runtime::Reply portal_html(int status, std::string_view title, const std::string& body,
                           const Viewer& viewer);
// The client page's form that closes the engagement: for administrators signed in with a
// session, while it is open; empty otherwise.
std::string close_form(const Viewer& viewer, const ClientPortal& client);
// The audit record of `viewer` reading a page (`client_key` empty for the overview).
void record_view(const runtime::Service& service, const Viewer& viewer,
                 const std::string& client_key, const std::string& page);

std::string pager(const std::string& base, const std::string& param, std::size_t page,
                  std::size_t pages);

}  // namespace korvel::cloud::portal
