// The consultant's read-only overview at "/": clients, machines, switches, last sync and per
// client the profile, the most confident patterns and the top applications. Paged by client,
// and each section reads only the rows it shows, so its cost does not grow with the data.
#pragma once

#include <cstddef>
#include <string>

#include "services/cloud/database.h"
#include "services/cloud/reply.h"
#include "services/cloud/service.h"

namespace korvel::cloud {

inline constexpr std::size_t kClientsPerPage = 25;

// `page` counts from 1; one past the last shows the last.
std::string render_overview(Database& db, std::size_t page = 1);
Reply overview(const Service& service, std::size_t page = 1);

}  // namespace korvel::cloud
