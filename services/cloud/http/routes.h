// Every address the server answers, one line each in routes.cpp: method, path pattern and the
// handler that reads the request for the api or the portal. Request threads call handlers.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <vector>

#include "services/cloud/portal/access.h"
#include "services/cloud/runtime/service.h"

namespace korvel::cloud::http {

struct RouteContext {
  const runtime::Service& service;
  std::filesystem::path releases_dir;
  portal::Accounts& accounts;
};

enum class Method { get, post, put, patch, del };
using Handler = void (*)(const RouteContext&, const httplib::Request&, httplib::Response&);

struct Route {
  Method method;
  const char* pattern;  // a path, or a regular expression with groups in req.matches
  Handler handler;
};

const std::vector<Route>& routes();

}  // namespace korvel::cloud::http
