#include "services/cloud/http_server.h"

// A deep accept queue: a burst of clients connecting at once must wait, not be dropped.
// (Used where httplib is compiled here; the prebuilt library is re-listened after bind.)
#define CPPHTTPLIB_LISTEN_BACKLOG 128
#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/utf8.h"
#include "platform/http_client.h"
#include "services/cloud/cloud_store.h"
#include "services/cloud/guarded_server.h"
#include "services/cloud/portal.h"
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

// One thread per connection up to a cap, so connections that sit idle or send slowly occupy
// only their own thread while everyone else is answered; past the cap, connections wait.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(size_t cap) : cap_(cap) {}
  ~ConnectionThreads() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return running_ < cap_ || stopping_; });
    if (stopping_) return;
    ++running_;
    std::thread([this, fn = std::move(fn)] {
      fn();
      std::lock_guard done(mutex_);
      --running_;
      room_.notify_all();
    }).detach();
  }
  void shutdown() override {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    room_.notify_all();
    room_.wait(lock, [&] { return running_ == 0; });
  }

 private:
  const size_t cap_;
  std::mutex mutex_;
  std::condition_variable room_;
  size_t running_ = 0;
  bool stopping_ = false;
};

// Several Content-Length values (repeated headers or a list) that do not all agree: which one
// a proxy in front used is unknowable, so the request is refused.
bool conflicting_length(const httplib::Request& req) {
  const size_t n = req.get_header_value_count("Content-Length");
  std::string first;
  for (size_t i = 0; i < n; ++i) {
    std::string value = req.get_header_value("Content-Length", i);
    size_t start = 0;
    while (start <= value.size()) {
      size_t comma = value.find(',', start);
      if (comma == std::string::npos) comma = value.size();
      std::string item = core::trim(std::string_view(value).substr(start, comma - start));
      if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos) return true;
      if (first.empty()) {
        first = item;
      } else if (item != first) {
        return true;
      }
      start = comma + 1;
    }
  }
  return false;
}

}  // namespace

namespace {

GuardOptions guard_options(const ServerOptions& options) {
  GuardOptions guard;
  guard.header_deadline = std::chrono::seconds(std::max(options.header_timeout_seconds, 1));
  guard.body_deadline_floor = std::chrono::seconds(std::max(options.header_timeout_seconds, 1));
  guard.body_min_bytes_per_second = options.body_min_bytes_per_second;
  guard.write_timeout = std::chrono::seconds(std::max(options.read_timeout_seconds, 1));
  guard.keep_alive_idle = std::chrono::seconds(std::max(options.read_timeout_seconds, 1));
  guard.keep_alive_max_count = 100;
  guard.max_connections_per_peer = options.max_connections_per_peer;
  return guard;
}

}  // namespace

struct CloudServer::Impl {
  Impl(ServerOptions opts, const core::Clock& clk, std::ostream& log_stream)
      : options(std::move(opts)),
        clock(clk),
        log(log_stream, clk),
        outbox(options.outbox_dir, clk),
        database(open_database(options.db_path)),
        service{*database, clock, log, outbox, options.public_url} {}

  void install_routes();

  ServerOptions options;
  const core::Clock& clock;
  ServerLog log;
  Outbox outbox;
  std::unique_ptr<Database> database;
  Service service;
  GuardedServer server{guard_options(options)};
  socket_t listen_socket = INVALID_SOCKET;
  int port = -1;
};

CloudServer::CloudServer(ServerOptions options, const core::Clock& clock,
                         std::ostream& log_stream) {
  if (!platform::is_loopback_host(options.host)) {
    throw std::invalid_argument("refusing to listen on " + options.host +
                                ": korvel-cloud serves plain HTTP on loopback addresses only");
  }
  impl_ = std::make_unique<Impl>(std::move(options), clock, log_stream);
  create_cloud_schema(*impl_->database);
  impl_->install_routes();
}

CloudServer::~CloudServer() = default;

void CloudServer::Impl::install_routes() {
  const int connections = options.max_connections > 0 ? options.max_connections : 256;
  server.new_task_queue = [connections] {
    return new ConnectionThreads(static_cast<size_t>(connections));
  };
  // Request deadlines, write limits, keep-alive and per-peer caps: see guard_options().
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
    if (conflicting_length(req)) {
      apply(refusal_for(req.path, 400, "bad_content_length",
                        "The request carries conflicting Content-Length values."),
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

  server.set_error_handler(httplib::Server::HandlerWithResponse([this](const httplib::Request& req,
                                                                       httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    const int status = res.status;
    if (status == 400 && GuardedServer::request_timed_out()) {
      apply(refusal_for(req.path, 408, "request_timeout", "The request did not arrive in time."),
            res);
      res.set_header("Connection", "close");
    } else if (status == 413) {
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

  server.Get("/", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string page = req.get_param_value("page");
    std::size_t n = 1;
    if (!page.empty() && page.size() < 8 &&
        page.find_first_not_of("0123456789") == std::string::npos)
      n = static_cast<std::size_t>(std::strtoul(page.c_str(), nullptr, 10));
    apply(portal_overview(service, n), res);
  });
  const auto list_pages = [](const httplib::Request& req) {
    ListPages pages;
    for (const auto& list : client_row_lists()) {
      pages[list] = page_number(req.get_param_value((list + "_page").c_str()));
    }
    return pages;
  };
  server.Get("/client", [this, list_pages](const httplib::Request& req, httplib::Response& res) {
    apply(portal_client(service, req.get_param_value("key"), list_pages(req)), res);
  });
  server.Get("/portal/overview.json", [this](const httplib::Request& req, httplib::Response& res) {
    apply(portal_overview_json(service, page_number(req.get_param_value("page"))), res);
  });
  server.Get("/portal/client.json",
             [this, list_pages](const httplib::Request& req, httplib::Response& res) {
               apply(portal_client_json(service, req.get_param_value("key"), list_pages(req)), res);
             });
  server.Get("/downloads/latest.json", [this](const httplib::Request&, httplib::Response& res) {
    apply(latest_manifest(service), res);
  });
  // Only names of the form korvel-<version>.msi, so no request can reach outside the folder.
  server.Get(R"(/downloads/([^/\\]+))", [this](const httplib::Request& req,
                                               httplib::Response& res) {
    const auto path = installer_path(options.releases_dir, req.matches[1].str());
    std::error_code ec;
    const auto size = path ? std::filesystem::file_size(*path, ec) : 0;
    auto file = path && !ec ? std::make_shared<std::ifstream>(*path, std::ios::binary) : nullptr;
    if (!file || !*file) {
      return apply(refusal_for(req.path, 404, "not_found", "No such installer on this server."),
                   res);
    }
    res.set_header("Cache-Control", "no-cache");
    res.set_content_provider(static_cast<size_t>(size), "application/x-msi",
                             [file](size_t offset, size_t length, httplib::DataSink& sink) {
                               char buffer[64 * 1024];
                               file->seekg(static_cast<std::streamoff>(offset));
                               const auto n =
                                   static_cast<std::streamsize>(std::min(length, sizeof buffer));
                               file->read(buffer, n);
                               const auto got = file->gcount();
                               // A file cut short under us ends the reply instead of padding it.
                               if (got <= 0) return false;
                               return sink.write(buffer, static_cast<size_t>(got));
                             });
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
