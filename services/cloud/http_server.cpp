#include "services/cloud/http_server.h"

// A deep accept queue: a burst of clients connecting at once must wait, not be dropped.
// (Used where httplib is compiled here; the prebuilt library is re-listened after bind.)
#define CPPHTTPLIB_LISTEN_BACKLOG 128
#include <httplib.h>

#include <stdexcept>

#include "platform/http_client.h"
#include "services/cloud/cloud_store.h"
#include "services/cloud/overview_page.h"
#include "services/cloud/push_api.h"
#include "services/cloud/reauth_api.h"
#include "services/cloud/rest_api.h"
#include "services/cloud/update_api.h"

namespace korvel::cloud {

namespace {

bool is_rest_path(const std::string& path) { return path.rfind("/rest/", 0) == 0; }

Reply refusal_for(const std::string& path, int status, std::string_view code,
                  std::string_view message) {
  if (is_rest_path(path)) return rest_error(status, code, message);
  core::Json body = core::Json::object();
  body["ok"] = false;
  body["error"] = std::string(code);
  body["message"] = std::string(message);
  return json_reply(status, body);
}

void apply(const Reply& reply, httplib::Response& res) {
  res.status = reply.status;
  for (const auto& [name, value] : reply.headers) res.set_header(name.c_str(), value);
  if (!reply.body.empty()) {
    res.set_content(reply.body, reply.content_type.c_str());
  } else {
    res.body.clear();
  }
}

QueryParams query_params(const httplib::Request& req) {
  return QueryParams(req.params.begin(), req.params.end());
}

}  // namespace

struct CloudServer::Impl {
  Impl(ServerOptions opts, const core::Clock& clk, std::ostream& log_stream)
      : options(std::move(opts)),
        clock(clk),
        log(log_stream, clk),
        outbox(options.outbox_dir, clk),
        service{options.db_path, clock, log, outbox, options.public_url} {}

  void install_routes();

  ServerOptions options;
  const core::Clock& clock;
  ServerLog log;
  Outbox outbox;
  Service service;
  httplib::Server server;
  socket_t listen_socket = INVALID_SOCKET;
  int port = -1;
};

CloudServer::CloudServer(ServerOptions options, const core::Clock& clock,
                         std::ostream& log_stream) {
  if (!platform::is_loopback_host(options.host)) {
    throw std::invalid_argument("refusing to listen on " + options.host +
                                ": korvel-cloud serves plain HTTP on loopback addresses only");
  }
  create_cloud_schema(options.db_path);
  impl_ = std::make_unique<Impl>(std::move(options), clock, log_stream);
  impl_->install_routes();
}

CloudServer::~CloudServer() = default;

void CloudServer::Impl::install_routes() {
  const int workers = options.worker_threads > 0 ? options.worker_threads : 16;
  server.new_task_queue = [workers] {
    return new httplib::ThreadPool(static_cast<size_t>(workers));
  };
  server.set_payload_max_length(options.max_body_bytes);
  // An exclusive bind: a second server on the same port must fail, not share the traffic.
  server.set_socket_options([this](socket_t sock) {
    int yes = 1;
#ifdef _WIN32
    setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
               sizeof yes);
#else
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
    listen_socket = sock;
  });

  // Checked before the body is read: bodies must come whole, uncompressed and with a length,
  // so the size limit holds for every request.
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    const std::string encoding = req.get_header_value("Content-Encoding");
    if (!encoding.empty() && encoding != "identity") {
      apply(refusal_for(req.path, 415, "unsupported_encoding",
                        "Compressed request bodies are not accepted."),
            res);
      res.set_header("Connection", "close");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_header("Transfer-Encoding")) {
      apply(refusal_for(req.path, 411, "length_required",
                        "Send the body with a Content-Length header."),
            res);
      res.set_header("Connection", "close");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [this](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        const int status = res.status;
        if (status == 413) {
          apply(refusal_for(req.path, 413, "payload_too_large",
                            "The request body is larger than this server accepts (" +
                                std::to_string(options.max_body_bytes) + " bytes)."),
                res);
        } else if (status == 404) {
          apply(refusal_for(req.path, 404, "not_found", "No such address on this server."), res);
        } else {
          apply(refusal_for(req.path, status, "http_" + std::to_string(status),
                            "The request could not be handled."),
                res);
        }
        return httplib::Server::HandlerResponse::Handled;
      }));

  server.set_exception_handler(
      [this](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown error";
        try {
          std::rethrow_exception(ep);
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        log.error(req.method + " " + req.path + " failed: " + what);
        apply(refusal_for(req.path, 500, "server_error",
                          "The server could not complete the request; nothing was changed."),
              res);
      });

  // Paths only: query strings carry claim and link tokens.
  server.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    log.info(req.method + " " + req.path + " " + std::to_string(res.status));
  });

  const auto method_not_allowed = [](const httplib::Request& req, httplib::Response& res) {
    apply(refusal_for(req.path, 405, "method_not_allowed", "This method is not supported here."),
          res);
  };

  server.Get("/", [this](const httplib::Request&, httplib::Response& res) {
    apply(overview(service), res);
  });
  server.Get("/downloads/latest.json", [this](const httplib::Request&, httplib::Response& res) {
    apply(latest_manifest(service), res);
  });
  server.Get("/download", [this](const httplib::Request&, httplib::Response& res) {
    apply(release_page(service, false), res);
  });
  server.Get("/changelog", [this](const httplib::Request&, httplib::Response& res) {
    apply(release_page(service, true), res);
  });
  server.Post("/api/sync_push.php", [this](const httplib::Request& req, httplib::Response& res) {
    apply(sync_push(service, req.body), res);
  });
  server.Post("/api/notify_update.php",
              [this](const httplib::Request& req, httplib::Response& res) {
                apply(notify_update(service, req.body), res);
              });
  server.Post("/api/reauth_start.php", [this, method_not_allowed](const httplib::Request& req,
                                                                  httplib::Response& res) {
    const std::string action = req.get_param_value("action");
    if (action == "start") return apply(reauth_start(service, req.body), res);
    if (action == "check") return method_not_allowed(req, res);
    apply(refusal_for(req.path, 400, "bad_action", "action must be start or check."), res);
  });
  server.Get("/api/reauth_start.php", [this, method_not_allowed](const httplib::Request& req,
                                                                 httplib::Response& res) {
    const std::string action = req.get_param_value("action");
    if (action == "check") {
      return apply(reauth_check(service, req.get_param_value("t")), res);
    }
    if (action == "start") return method_not_allowed(req, res);
    apply(refusal_for(req.path, 400, "bad_action", "action must be start or check."), res);
  });
  server.Get("/reauth/claim", [this](const httplib::Request& req, httplib::Response& res) {
    apply(reauth_claim(service, req.get_param_value("t")), res);
  });

  const char* const rest_route = R"(/rest/v1/([A-Za-z0-9_]+))";
  server.Get(rest_route, [this](const httplib::Request& req, httplib::Response& res) {
    if (auto refused = check_publishable_key(service, req.get_header_value("apikey"),
                                             req.get_header_value("Authorization"))) {
      return apply(*refused, res);
    }
    apply(rest_select(service, req.matches[1].str(), query_params(req)), res);
  });
  server.Post(rest_route, [this](const httplib::Request& req, httplib::Response& res) {
    if (auto refused = check_publishable_key(service, req.get_header_value("apikey"),
                                             req.get_header_value("Authorization"))) {
      return apply(*refused, res);
    }
    apply(rest_insert(service, req.matches[1].str(), query_params(req),
                      req.get_header_value("Prefer"), req.body),
          res);
  });
  server.Put(rest_route, method_not_allowed);
  server.Patch(rest_route, method_not_allowed);
  server.Delete(rest_route, method_not_allowed);
}

int CloudServer::bind() {
  auto& impl = *impl_;
  if (impl.options.port == 0) {
    impl.port = impl.server.bind_to_any_port(impl.options.host);
  } else if (impl.server.bind_to_port(impl.options.host, impl.options.port)) {
    impl.port = impl.options.port;
  }
  if (impl.port <= 0) {
    throw std::runtime_error("cannot listen on " + impl.options.host + ":" +
                             std::to_string(impl.options.port));
  }
#ifndef _WIN32
  // Linux takes a second listen() as a new queue length.
  if (impl.listen_socket != INVALID_SOCKET) ::listen(impl.listen_socket, SOMAXCONN);
#endif
  if (impl.options.public_url.empty()) {
    const std::string host = impl.options.host.find(':') != std::string::npos
                                 ? "[" + impl.options.host + "]"
                                 : impl.options.host;
    impl.service.public_url = "http://" + host + ":" + std::to_string(impl.port) + "/";
  } else {
    impl.service.public_url = impl.options.public_url;
    if (impl.service.public_url.back() != '/') impl.service.public_url += '/';
  }
  return impl.port;
}

void CloudServer::run() { impl_->server.listen_after_bind(); }

void CloudServer::stop() { impl_->server.stop(); }

std::string CloudServer::public_url() const { return impl_->service.public_url; }

}  // namespace korvel::cloud
