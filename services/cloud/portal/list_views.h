// The client page's lists as people read them: the sync log as readable runs, recommendations
// as cards with their evidence, answered notes as questions and answers, patterns, app usage and
// daily aggregates as tables of plain labels and figures with units. Raw rows stay in the JSON
// and the CSV export. Pure; any thread.
#pragma once

#include <string>

#include "core/clock.h"
#include "services/cloud/portal/read_model.h"

namespace korvel::cloud::portal {

// One page of `list` (a name of client_lists()); `several_machines` names each row's machine,
// `open` unfolds the recommendations' evidence (the print version).
std::string list_html(const core::Clock& clock, const std::string& list, const RowPage& rows,
                      bool several_machines, bool open = false);

}  // namespace korvel::cloud::portal
