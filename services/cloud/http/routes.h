// Every address the server answers, one line each in routes.cpp: method, path pattern and the
// handler that reads the request for the api or the portal. Request threads call handlers.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <vector>

#include "services/cloud/portal/access.h"
#include "services/cloud/runtime/service.h"

namespace korvel::cloud::http {

// Who may reach a route. The server applies the gate before the handler runs.
enum class Access {
  anyone,         // sign-in, downloads, refresh links, enrolment (its secret is in the body)
  machine,        // an agent: the api checks its key against the client and machine it names
  consultant,     // a signed-in person or a personal API token; the page scopes to their grants
  administrator,  // a signed-in administrator; anyone else gets "No such page", audited
};

struct RouteContext {
  const runtime::Service& service;
  std::filesystem::path releases_dir;
  portal::Accounts& accounts;
  // Set by the gate on consultant and administrator routes; null on the others.
  const portal::Viewer* viewer = nullptr;
};

enum class Method { get, post, put, patch, del };
using Handler = void (*)(const RouteContext&, const httplib::Request&, httplib::Response&);

struct Route {
  Method method;
  const char* pattern;  // a path, or a regular expression with groups in req.matches
  Access access;
  Handler handler;
};

const std::vector<Route>& routes();

// Applies the route's gate, then its handler.
void serve_route(const Route& route, const RouteContext& context, const httplib::Request& req,
                 httplib::Response& res);

}  // namespace korvel::cloud::http
