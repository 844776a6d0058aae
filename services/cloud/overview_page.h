// The consultant's read-only overview at /: every client with its last sync and status, and
// per client the latest patterns and app usage. Every stored value is HTML-escaped.
// Request threads call; reads only.
#pragma once

#include <string>

#include "services/cloud/reply.h"
#include "services/cloud/service.h"

namespace korvel::cloud {

std::string render_overview(const std::string& db_path);
Reply overview(const Service& service);

}  // namespace korvel::cloud
