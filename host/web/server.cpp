#include "host/web/server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <thread>
#include <utility>

#include "host/web/connection_guard.h"
#include "host/web/json.h"
#include "host/web/loopback_hold.h"
#include "host/web/page_files.h"
#include "host/web/request_screen.h"
#include "host/web/routes.h"

namespace host::web {

// What a server owns: its options and hooks, the run's token, the page's
// files, the routes that answer from them, the guarded server with its
// threads, the listening thread and the socket that holds [::1].
struct WebServer::Impl {
  Impl(WebInput& in, EventLog& log, ServerOptions given, ServerHooks calls)
      : input(in),
        events(log),
        options(std::move(given)),
        hooks(std::move(calls)),
        server(limitsFor(options)) {
    token = options.token.empty() ? randomToken() : options.token;
  }

  WebInput& input;
  EventLog& events;
  ServerOptions options;
  ServerHooks hooks;
  std::string token;
  std::map<std::string, PageFile> files;
  // Made once the port is known; declared before the server so that it
  // outlives the server's threads, which call into it.
  std::unique_ptr<Routes> routes;
  GuardedServer server;
  std::thread thread;
  int port = 0;
  int ipv6Hold = -1;  // the socket that keeps [::1] on the port ours
  bool started = false;

  static GuardLimits limitsFor(const ServerOptions& options) {
    GuardLimits limits;
    limits.headDeadline = options.headDeadline;
    limits.maxConnectionsPerClient = options.maxConnectionsPerClient;
    // Chunk framing on top of the body itself, generously.
    limits.maxBodyWireBytes = 2 * options.maxBodyBytes + 64 * 1024;
    return limits;
  }
};

WebServer::WebServer(WebInput& input, EventLog& events, ServerOptions options, ServerHooks hooks)
    : impl_(std::make_unique<Impl>(input, events, std::move(options), std::move(hooks))) {}

WebServer::~WebServer() { stop(); }

std::string savedJson(const SaveOutcome& outcome, int unsavedLabels) {
  JsonWriter json;
  json.beginObject()
      .key("ok")
      .boolean(outcome.ok)
      .key("message")
      .string(outcome.message)
      .key("unsaved")
      .integer(unsavedLabels)
      .endObject();
  return json.take();
}

bool WebServer::start(std::string& error) {
  Impl& s = *impl_;
  if (s.started) return true;
  if (!loadPage(s.options.webRoot, s.files, error)) return false;
  // The library's own threads only hand connections to the guard.
  s.server.new_task_queue = [] { return new httplib::ThreadPool(4); };
  s.server.set_payload_max_length(s.options.maxBodyBytes);
  // The library's default also sets SO_REUSEPORT, which would let a second
  // program listen on this port beside us and take some of the page's
  // requests; only SO_REUSEADDR is kept.
  s.server.set_socket_options([](socket_t socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Small answers go out at once rather than wait for the page's
  // acknowledgement of the last packet.
  s.server.set_tcp_nodelay(true);
  s.server.set_keep_alive_timeout(2);
  s.server.set_read_timeout(5, 0);
  s.server.set_write_timeout(5, 0);
  // The port on both loopbacks: [::1] held first (a free port there when
  // any will do), then 127.0.0.1 on the same number.
  int wanted = s.options.port;
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int hold = holdIpv6Loopback(s.options.port == 0 ? 0 : wanted);
    if (hold == -1) {
      if (s.options.port != 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(wanted) +
                " (in use on [::1], where `localhost` would reach another program: " +
                std::strerror(errno) + ")";
        return false;
      }
      continue;
    }
    if (hold >= 0 && s.options.port == 0) {
      sockaddr_in6 bound{};
      socklen_t length = sizeof bound;
      ::getsockname(hold, reinterpret_cast<sockaddr*>(&bound), &length);
      wanted = ntohs(bound.sin6_port);
    }
    const bool ok = wanted == 0 ? (s.port = s.server.bind_to_any_port("127.0.0.1")) > 0
                                : s.server.bind_to_port("127.0.0.1", wanted);
    if (ok) {
      if (wanted != 0) s.port = wanted;
      s.ipv6Hold = hold;
      break;
    }
    if (hold >= 0) ::close(hold);
    if (s.options.port != 0) {
      error = "cannot listen on 127.0.0.1:" + std::to_string(s.options.port) + " (in use?)";
      return false;
    }
  }
  if (s.port <= 0) {
    error = "cannot listen on 127.0.0.1";
    return false;
  }
  s.routes =
      std::make_unique<Routes>(s.input, s.events, s.options, s.hooks, s.files, s.token, s.port);
  s.routes->install(s.server);
  s.thread = std::thread([&s] { s.server.listen_after_bind(); });
  // stop() only reaches a server that has begun to listen.
  for (int i = 0; i < 2000 && !s.server.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  s.started = true;
  return true;
}

void WebServer::stop() {
  Impl& s = *impl_;
  if (!s.started) return;
  s.started = false;
  s.events.close();
  s.server.stop();
  if (s.thread.joinable()) s.thread.join();
  s.server.shutDownGuard();
  if (s.ipv6Hold >= 0) ::close(s.ipv6Hold);
  s.ipv6Hold = -1;
}

int WebServer::port() const { return impl_->port; }

const std::string& WebServer::token() const { return impl_->token; }

std::string WebServer::address() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/" + impl_->token + "/";
}

}  // namespace host::web
