#include "services/cloud/http/server.h"

// A deep accept queue: a burst of clients connecting at once must wait, not be dropped.
// (Used where httplib is compiled here; the prebuilt library is re-listened after bind.)
#define CPPHTTPLIB_LISTEN_BACKLOG 128
#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/loopback.h"
#include "core/text_file.h"
#include "core/thread_annotations.h"
#include "services/cloud/http/guarded_server.h"
#include "services/cloud/http/request_checks.h"
#include "services/cloud/http/routes.h"
#include "services/cloud/http/socket.h"
#include "services/cloud/portal/access.h"
#include "services/cloud/runtime/mail_relay.h"
#include "services/cloud/runtime/mail_spool.h"
#include "services/cloud/runtime/outbox.h"
#include "services/cloud/runtime/server_log.h"
#include "services/cloud/runtime/service.h"
#include "services/cloud/storage/retention.h"
#include "services/cloud/storage/schema.h"

namespace korvel::cloud::http {

namespace {

using Handled = httplib::Server::HandlerResponse;

// Closed engagements whose date has passed are deleted at start and then this often (real
// seconds); whether one is due is read on the server's clock.
constexpr double kPurgeIntervalSeconds = 3600;
// Mail is handed over as soon as it is written; this often, what waits for a retry is looked at.
constexpr double kMailIntervalSeconds = 15;

// One thread per connection up to a cap, so connections that sit idle or send slowly occupy
// only their own thread while everyone else is answered; past the cap, connections wait. A
// thread whose connection ended waits for the next one: starting and ending a thread for each
// of a night's many short connections cost more than answering them.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(size_t cap) : cap_(cap) {}
  ~ConnectionThreads() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    core::MutexLock lock(mutex_);
    while (running_ >= cap_ && !stopping_) lock.wait(room_);
    if (stopping_) return;
    ++running_;
    connections_.push_back(std::move(fn));
    if (connections_.size() <= idle_) {
      work_.notify_one();
      return;
    }
    ++threads_;
    std::thread([this] { serve(); }).detach();
  }
  void shutdown() override {
    core::MutexLock lock(mutex_);
    stopping_ = true;
    room_.notify_all();
    work_.notify_all();
    while (running_ != 0 || threads_ != 0) lock.wait(room_);
  }

 private:
  void serve() {
    for (;;) {
      std::function<void()> connection;
      {
        core::MutexLock lock(mutex_);
        ++idle_;
        while (connections_.empty() && !stopping_) lock.wait(work_);
        --idle_;
        if (connections_.empty()) {
          --threads_;
          room_.notify_all();
          return;
        }
        connection = std::move(connections_.front());
        connections_.pop_front();
      }
      connection();
      core::MutexLock done(mutex_);
      --running_;
      room_.notify_all();
    }
  }

  const size_t cap_;
  core::Mutex mutex_;
  std::condition_variable room_;  // a connection or a thread ended
  std::condition_variable work_;  // a connection waits for a thread
  std::deque<std::function<void()>> connections_ GUARDED_BY(mutex_);
  size_t running_ GUARDED_BY(mutex_) = 0;  // connections handed over and not yet ended
  size_t threads_ GUARDED_BY(mutex_) = 0;
  size_t idle_ GUARDED_BY(mutex_) = 0;  // threads waiting for a connection
  bool stopping_ GUARDED_BY(mutex_) = false;
};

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

// The refusal for a request the library could not route or read.
runtime::Reply error_page(const httplib::Request& req, int status, std::size_t max_body_bytes) {
  if (status == 400 && GuardedServer::request_timed_out()) {
    auto reply =
        refusal_for(req.path, 408, "request_timeout", "The request did not arrive in time.");
    reply.headers.emplace_back("Connection", "close");
    return reply;
  }
  if (status == 413) {
    return refusal_for(req.path, 413, "payload_too_large",
                       "The request body is larger than this server accepts (" +
                           std::to_string(max_body_bytes) + " bytes).");
  }
  if (status == 404)
    return refusal_for(req.path, 404, "not_found", "No such address on this server.");
  return refusal_for(req.path, status, "http_" + std::to_string(status),
                     "The request could not be handled.");
}

std::string exception_text(std::exception_ptr ep) {
  try {
    std::rethrow_exception(ep);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "unknown error";
}

}  // namespace

struct CloudServer::Impl {
  Impl(ServerOptions opts, const core::Clock& clk, std::ostream& log_stream)
      : options(std::move(opts)),
        clock(clk),
        log(log_stream, clk),
        outbox(options.outbox_dir, clk),
        database(storage::open_database(options.db_path)),
        service{*database, clock, log, outbox, options.public_url} {}

  void limit_connections();
  void check_requests();
  void answer_failures();
  void install_routes();
  void purge_due();
  void deliver_mail();

  ServerOptions options;
  const core::Clock& clock;
  runtime::ServerLog log;
  runtime::Outbox outbox;
  std::unique_ptr<storage::Database> database;
  runtime::Service service;
  portal::Accounts accounts;
  GuardedServer server{guard_options(options)};
  socket_t listen_socket = INVALID_SOCKET;
  int port = -1;
  std::optional<runtime::MailSpool> mail_spool;
  runtime::DeliveryPacer mail_pacer;
  core::StopEvent background_stop;  // ends the purge thread
};

CloudServer::CloudServer(ServerOptions options, const core::Clock& clock,
                         std::ostream& log_stream) {
  if (!core::is_loopback_host(options.host)) {
    throw std::invalid_argument("refusing to listen on " + options.host +
                                ": korvel-cloud serves plain HTTP on loopback addresses only");
  }
  impl_ = std::make_unique<Impl>(std::move(options), clock, log_stream);
  storage::create_cloud_schema(*impl_->database);
  if (const auto sealed = portal::seal_clear_code_keys(impl_->service); sealed > 0) {
    impl_->log.info("sealed " + std::to_string(sealed) +
                    " one-time-code key(s) that this database held in clear");
  }
  if (impl_->options.mail.configured()) {
    if (const auto problem = runtime::mail_relay_problem(impl_->options.mail)) {
      throw std::invalid_argument("mail relay: " + *problem);
    }
    const runtime::MailRelaySettings mail = impl_->options.mail;
    impl_->mail_spool.emplace(
        impl_->options.outbox_dir, mail.from,
        [mail](std::string_view to, std::string_view text) {
          return runtime::send_to_relay(mail, to, text);
        },
        clock);
    impl_->service.delivers_mail = true;
    impl_->outbox.on_send([impl = impl_.get()] { impl->mail_pacer.nudge(); });
  }
  impl_->purge_due();
  impl_->limit_connections();
  impl_->check_requests();
  impl_->answer_failures();
  impl_->install_routes();
}

CloudServer::~CloudServer() = default;

// Threads, body size and an exclusive bind; request deadlines, write limits, keep-alive and
// per-peer caps are the guarded server's (guard_options()).
void CloudServer::Impl::limit_connections() {
  const int connections = options.max_connections > 0 ? options.max_connections : 256;
  server.new_task_queue = [connections] {
    return new ConnectionThreads(static_cast<size_t>(connections));
  };
  server.set_payload_max_length(options.max_body_bytes);
  server.set_socket_options([this](socket_t sock) {
    bind_exclusively(sock);
    listen_socket = sock;
  });
}

void CloudServer::Impl::check_requests() {
  // On every answer, refusals and downloads included: nothing here is meant to be framed by
  // another site or read as a type other than the one it is sent as.
  server.set_default_headers({{"X-Content-Type-Options", "nosniff"}, {"X-Frame-Options", "DENY"}});
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    const auto refused = refuse_before_body(req, service.public_url);
    if (!refused) return Handled::Unhandled;
    apply(*refused, res);
    return Handled::Handled;
  });
}

void CloudServer::Impl::answer_failures() {
  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [this](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty()) return Handled::Unhandled;
        apply(error_page(req, res.status, options.max_body_bytes), res);
        return Handled::Handled;
      }));
  server.set_exception_handler(
      [this](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        log.error(req.method + " " + req.path + " failed: " + exception_text(ep));
        apply(refusal_for(req.path, 500, "server_error",
                          "The server could not complete the request; nothing was changed."),
              res);
      });
  // Paths only: query strings carry claim and link tokens.
  server.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    log.info(req.method + " " + req.path + " " + std::to_string(res.status));
  });
}

void CloudServer::Impl::install_routes() {
  for (const Route& route : routes()) {
    auto handler = [this, &route](const httplib::Request& req, httplib::Response& res) {
      serve_route(route, RouteContext{service, options.releases_dir, accounts}, req, res);
    };
    switch (route.method) {
      case Method::get:
        server.Get(route.pattern, handler);
        break;
      case Method::post:
        server.Post(route.pattern, handler);
        break;
      case Method::put:
        server.Put(route.pattern, handler);
        break;
      case Method::patch:
        server.Patch(route.pattern, handler);
        break;
      case Method::del:
        server.Delete(route.pattern, handler);
        break;
    }
  }
}

void CloudServer::Impl::purge_due() {
  try {
    const auto report = storage::purge_expired(*database, clock, {"server", ""});
    for (const auto& d : report.clients) {
      log.info("purge: closed engagement " + runtime::one_line(d.client_key) + " deleted (" +
               d.summary() + ")");
    }
    if (report.audit_records_dropped > 0) {
      log.info("purge: " + std::to_string(report.audit_records_dropped) +
               " audit record(s) past their age removed");
    }
    portal::record_held_back_failures(service, accounts);
    if (const auto ended = portal::end_stale_sessions(service); ended > 0) {
      log.info("purge: " + std::to_string(ended) + " expired portal session(s) removed");
    }
  } catch (const std::exception& e) {
    // The next round tries again; serving goes on.
    log.error(std::string("purge failed: ") + e.what());
  }
}

void CloudServer::Impl::deliver_mail() {
  try {
    const auto round = mail_spool->deliver_due();
    if (round.delivered > 0) log.info("mail: " + std::to_string(round.delivered) + " delivered");
    for (const auto& problem : round.problems) log.warning("mail not delivered: " + problem);
    if (round.given_up > 0) {
      log.error("mail: " + std::to_string(round.given_up) + " message(s) given up after " +
                std::to_string(runtime::kMailAttempts) + " attempts; kept in " +
                core::path_to_utf8(options.outbox_dir / "failed"));
    }
  } catch (const std::exception& e) {
    log.error(std::string("mail delivery failed: ") + e.what());
  }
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
  if (impl.listen_socket != INVALID_SOCKET) deepen_accept_queue(impl.listen_socket);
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

void CloudServer::run() {
  auto& impl = *impl_;
  std::vector<std::thread> background;
  struct JoinAtEnd {
    Impl& impl;
    std::vector<std::thread>& threads;
    ~JoinAtEnd() {
      impl.background_stop.set();
      impl.mail_pacer.stop();
      for (auto& t : threads) t.join();
    }
  } join_at_end{impl, background};
  background.emplace_back([&impl] {
    while (!impl.background_stop.wait_real(kPurgeIntervalSeconds)) impl.purge_due();
  });
  if (impl.mail_spool) {
    background.emplace_back([&impl] {
      do {
        impl.deliver_mail();
      } while (impl.mail_pacer.wait(kMailIntervalSeconds));
    });
  }
  impl.server.listen_after_bind();
}

void CloudServer::stop() { impl_->server.stop(); }

std::string CloudServer::public_url() const { return impl_->service.public_url; }

}  // namespace korvel::cloud::http
