#include "host/web/server.h"

#include <fcntl.h>
#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "host/database/database.h"
#include "host/database/entities.h"
#include "host/database/undo.h"
#include "host/text/codepage.h"
#include "host/web/json.h"
#include "host/web/plan_view.h"
#include "host/web/svg.h"

namespace host::web {
namespace {

namespace fs = std::filesystem;

constexpr char kJson[] = "application/json; charset=utf-8";
constexpr std::size_t kMostPageBytes = 16 * 1024 * 1024;
constexpr auto kKeepAliveComment = std::chrono::seconds(15);
constexpr int kServerThreads = 24;

// The page's own files are its only content; nothing else is loaded.
const char kPagePolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self' data:; "
    "form-action 'none'; base-uri 'none'; frame-ancestors 'none'";
const char kPicturePolicy[] =
    "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'";

struct PageFile {
  std::string bytes;
  std::string type;
};

// Content types with a parameter: they are served as they are (the
// library compresses only some exact types, and nothing here needs it).
const char* contentTypeFor(const fs::path& path) {
  const std::string extension = path.extension().string();
  if (extension == ".html") return "text/html; charset=utf-8";
  if (extension == ".js" || extension == ".mjs") return "application/javascript; charset=utf-8";
  if (extension == ".css") return "text/css; charset=utf-8";
  if (extension == ".svg") return "image/svg+xml; charset=utf-8";
  if (extension == ".png") return "image/png";
  if (extension == ".ico") return "image/x-icon";
  if (extension == ".json") return "application/json; charset=utf-8";
  return nullptr;
}

bool plainRelativePath(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.find("..") != std::string::npos) return false;
  for (char c : path) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_' || c == '/';
    if (!ok) return false;
  }
  return true;
}

bool loadPage(const std::string& root, std::map<std::string, PageFile>& files, std::string& error) {
  std::error_code code;
  const fs::path base = fs::u8path(root);
  if (!fs::is_regular_file(base / "index.html", code)) {
    error = "the page's files are not in \"" + root + "\" (no index.html)";
    return false;
  }
  std::size_t total = 0;
  for (fs::recursive_directory_iterator it(base, code), end; !code && it != end;
       it.increment(code)) {
    if (!it->is_regular_file(code) || it->is_symlink(code)) continue;
    const char* type = contentTypeFor(it->path());
    const std::string relative = fs::relative(it->path(), base, code).generic_u8string();
    if (type == nullptr || code || !plainRelativePath(relative)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in) {
      error = "cannot read the page's file \"" + it->path().u8string() + "\"";
      return false;
    }
    total += bytes.str().size();
    if (total > kMostPageBytes) {
      error = "the page's files in \"" + root + "\" are larger than 16 MiB";
      return false;
    }
    files[relative] = PageFile{bytes.str(), type};
  }
  if (code) {
    error = "cannot list the page's files in \"" + root + "\": " + code.message();
    return false;
  }
  return true;
}

// A file name for a Save as: no folder part, not hidden, ends in .dxf, no
// control characters.
bool plainDrawingName(const std::string& name) {
  if (name.size() < 5 || name.size() > 255 || name.front() == '.') return false;
  for (const char c : name) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  std::string extension = name.substr(name.size() - 4);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".dxf";
}

std::string randomToken() {
  std::random_device device;
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 8; ++i) {
    const unsigned int word = device();
    for (int k = 0; k < 8; k += 2) {
      const unsigned int byte = (word >> (k * 4)) & 0xFFu;
      token += kHex[byte >> 4];
      token += kHex[byte & 0xF];
    }
  }
  return token;  // 32 random bytes, 64 hex digits
}

// Compares in time that does not depend on where the texts differ.
bool sameSecret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference = static_cast<unsigned char>(difference | (a[i] ^ b[i]));
  }
  return difference == 0;
}

std::string errorJson(const std::string& message) {
  JsonWriter json;
  json.beginObject().key("error").string(message).endObject();
  return json.take();
}

void refuse(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(errorJson(message), kJson);
}

bool parseNumber(const std::string& text, double& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  auto [stop, error] = std::from_chars(first, last, value);
  return !text.empty() && error == std::errc() && stop == last && std::isfinite(value);
}

// "id: N\nevent: TYPE\ndata: JSON\n\n": the data is one line, since the
// writer escapes line feeds.
void appendEvent(std::string& out, const Event& event) {
  out += "id: " + std::to_string(event.sequence) + "\nevent: " + event.type +
         "\ndata: " + event.json + "\n\n";
}

// RFC 5987 form of a UTF-8 file name, and a plain ASCII fallback.
std::string contentDisposition(const std::string& utf8Name) {
  std::string ascii;
  std::string encoded;
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : utf8Name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    ascii += plain ? static_cast<char>(c) : '_';
    if (plain) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xF];
    }
  }
  return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded;
}

// --- The connection guard. ---
//
// The library reads a request's head on a worker thread with a timeout per
// read only, so a client that sends a byte every few seconds holds a thread
// for ever, and it reads a chunked body whole whatever its size. Here the
// library's accept loop only hands each connection over: one gate thread
// waits, with a deadline, for the whole head of every request (the first
// and each kept-alive one) and for its whole body (a Content-Length body,
// or a chunked one to its last chunk, up to the byte limit) before a worker
// sees it, so that slow heads and slow bodies hold no worker; each client
// address has a cap on its open connections, kept by closing that client's
// longest idle connection (then its slowest request) rather than refusing
// a new one, since every local program is the same address 127.0.0.1; and
// a worker's reads of the body stop at a byte limit and a deadline whatever
// the transfer encoding.

// The limits of the guard.
struct GuardLimits {
  std::chrono::milliseconds headDeadline{
      3000};  // from a connection's (or idle connection's) first byte
  std::chrono::milliseconds idleKeepAlive{2000};  // a kept-alive connection with nothing sent
  std::chrono::milliseconds bodyDeadline{10000};  // from the end of the head to the end of the body
  std::chrono::milliseconds idleGrace{
      250};  // an idle connection younger than this is not closed for the cap
  std::size_t maxHeadBytes = 16 * 1024;
  std::size_t maxBodyWireBytes = 0;  // body bytes as sent, framing included
  int maxConnectionsPerClient = 32;
  int workers = kServerThreads;
  int readTimeoutSeconds = 5;
  int writeTimeoutSeconds = 5;
};

using Clock = std::chrono::steady_clock;

void sendAndClose(int socket, int status, const char* reason, const std::string& message) {
  const std::string body = errorJson(message);
  const std::string response =
      "HTTP/1.1 " + std::to_string(status) + " " + reason +
      "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  ::send(socket, response.data(), response.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  // What the client sent and nobody read would turn the close into a reset,
  // which can lose the answer on its way.
  // (A little of it: a client that goes on sending is not waited for.)
  char unread[4096];
  for (int i = 0; i < 16 && ::recv(socket, unread, sizeof unread, MSG_DONTWAIT) > 0; ++i) {
  }
  ::shutdown(socket, SHUT_WR);
  ::close(socket);
}

std::string peerAddress(int socket) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "?";
  char host[NI_MAXHOST] = "";
  ::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, nullptr, 0,
                NI_NUMERICHOST);
  return host;
}

bool headComplete(const std::string& bytes) { return bytes.find("\r\n\r\n") != std::string::npos; }

// A header's value in a request head (the first of that name), "" when absent.
std::string headerIn(const std::string& head, const std::string& lowerName) {
  std::size_t at = head.find("\r\n");
  const std::size_t end = head.find("\r\n\r\n");
  while (at != std::string::npos && at < end) {
    const std::size_t lineStart = at + 2;
    const std::size_t lineEnd = head.find("\r\n", lineStart);
    const std::size_t colon = head.find(':', lineStart);
    if (colon != std::string::npos && colon < lineEnd && colon - lineStart == lowerName.size()) {
      bool same = true;
      for (std::size_t i = 0; i < lowerName.size() && same; ++i) {
        same = std::tolower(static_cast<unsigned char>(head[lineStart + i])) == lowerName[i];
      }
      if (same) {
        std::size_t from = colon + 1;
        while (from < lineEnd && (head[from] == ' ' || head[from] == '\t')) ++from;
        std::string value = head.substr(from, lineEnd - from);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
        for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return value;
      }
    }
    at = lineEnd;
  }
  return "";
}

// Whether the bytes hold a request's whole body as far as the gate need
// wait for it: true when there is none, when it is all there, when more
// than `limit` bytes came (the worker refuses it), or when the head asks
// something the gate does not judge (the worker's own rules hold then).
// A chunked body counts as whole at its last chunk; taking a chunk's data
// for the end only hands the rest to the worker's reads early.
bool bodyComplete(const std::string& bytes, std::size_t limit) {
  const std::size_t headEnd = bytes.find("\r\n\r\n");
  if (headEnd == std::string::npos) return false;
  const std::size_t bodyStart = headEnd + 4;
  const std::size_t have = bytes.size() - bodyStart;
  if (limit != 0 && have > limit) return true;
  const std::string head = bytes.substr(0, bodyStart);
  const std::string encoding = headerIn(head, "transfer-encoding");
  if (!encoding.empty()) {
    if (encoding.find("chunked") == std::string::npos) return true;
    std::size_t last =
        bytes.compare(bodyStart, 3, "0\r\n") == 0 ? bodyStart : bytes.find("\r\n0\r\n", bodyStart);
    if (last == std::string::npos) return false;
    return bytes.find("\r\n\r\n", last + (last == bodyStart ? 1 : 3)) != std::string::npos;
  }
  const std::string length = headerIn(head, "content-length");
  if (length.empty()) return true;
  if (length.size() > 12 || length.find_first_not_of("0123456789") != std::string::npos)
    return true;
  return have >= static_cast<std::size_t>(std::stoull(length));
}

// Takes "Expect: 100-continue" out of a head the gate has answered itself.
void dropExpect(std::string& bytes) {
  const std::size_t end = bytes.find("\r\n\r\n");
  std::size_t at = bytes.find("\r\n");
  while (at != std::string::npos && at < end) {
    const std::size_t lineEnd = bytes.find("\r\n", at + 2);
    std::string name = bytes.substr(at + 2, std::min<std::size_t>(7, lineEnd - at - 2));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "expect:") {
      bytes.erase(at, lineEnd - at);
      return;
    }
    at = lineEnd;
  }
}

// Whether a body over the limit cut the current request short (the error
// handler turns the library's 400 into 413).
thread_local bool tBodyOverLimit = false;

// A connection's stream for the library: the bytes the gate already read
// first, then the socket, with the body's limits.
class GuardedStream : public httplib::Stream {
 public:
  GuardedStream(int socket, std::string head, const GuardLimits& limits)
      : socket_(socket), buffered_(std::move(head)), limits_(limits) {
    const std::size_t end = buffered_.find("\r\n\r\n");
    headLength_ = end == std::string::npos ? buffered_.size() : end + 4;
    deadline_ = Clock::now() + limits.bodyDeadline;
  }
  bool is_readable() const override {
    return at_ < buffered_.size() || wait(POLLIN, limits_.readTimeoutSeconds);
  }
  bool is_writable() const override { return wait(POLLOUT, limits_.writeTimeoutSeconds); }
  ssize_t read(char* ptr, size_t size) override {
    if (at_ < buffered_.size()) {
      const std::size_t n = std::min(size, buffered_.size() - at_);
      std::memcpy(ptr, buffered_.data() + at_, n);
      at_ += n;
      return count(static_cast<ssize_t>(n));
    }
    if (limits_.maxBodyWireBytes != 0 && bodyRead_ >= limits_.maxBodyWireBytes) {
      tBodyOverLimit = true;
      return -1;
    }
    if (!is_readable()) return -1;
    std::size_t want = size;
    if (limits_.maxBodyWireBytes != 0) want = std::min(want, limits_.maxBodyWireBytes - bodyRead_);
    const ssize_t got = ::recv(socket_, ptr, want, 0);
    return got > 0 ? count(got) : -1;
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    return ::send(socket_, ptr, size, MSG_NOSIGNAL);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address(true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address(false, ip, port);
  }
  socket_t socket() const override { return socket_; }

  // What was read beyond this request (a pipelined next one), and a fresh
  // start for it.
  std::string leftover() const { return buffered_.substr(std::min(at_, buffered_.size())); }

 private:
  ssize_t count(ssize_t n) {
    // Bytes past the head belong to the body.
    const std::size_t before = consumed_;
    consumed_ += static_cast<std::size_t>(n);
    if (consumed_ > headLength_) bodyRead_ += consumed_ - std::max(before, headLength_);
    return n;
  }
  bool wait(short events, int timeoutSeconds) const {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    // Writing (an event stream) has no deadline; reading the body has.
    long long timeout = static_cast<long long>(timeoutSeconds) * 1000;
    if (events == POLLIN) {
      if (left <= 0) return false;
      timeout = std::min<long long>(timeout, left);
    }
    pollfd one{socket_, events, 0};
    int ready;
    do {
      ready = ::poll(&one, 1, static_cast<int>(timeout));
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
  }
  void address(bool remote, std::string& ip, int& port) const {
    sockaddr_storage where{};
    socklen_t length = sizeof where;
    ip.clear();
    port = 0;
    const int result = remote
                           ? ::getpeername(socket_, reinterpret_cast<sockaddr*>(&where), &length)
                           : ::getsockname(socket_, reinterpret_cast<sockaddr*>(&where), &length);
    if (result != 0) return;
    char host[NI_MAXHOST] = "";
    char service[NI_MAXSERV] = "";
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&where), length, host, sizeof host, service,
                      sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
      ip = host;
      port = std::atoi(service);
    }
  }

  int socket_;
  std::string buffered_;
  std::size_t at_ = 0;
  std::size_t headLength_ = 0;
  std::size_t consumed_ = 0;
  std::size_t bodyRead_ = 0;
  const GuardLimits& limits_;
  Clock::time_point deadline_;
};

class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(GuardLimits limits)
      : limits_(limits), workers_(static_cast<std::size_t>(limits.workers)) {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    gate_ = std::thread([this] { gateLoop(); });
  }
  ~GuardedServer() override { shutDownGuard(); }

  // After stop(): closes the waiting connections, then lets the workers
  // finish what they serve.
  void shutDownGuard() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closing_) return;
      closing_ = true;
    }
    poke();
    if (gate_.joinable()) gate_.join();
    workers_.shutdown();
    for (int& end : wake_) {
      if (end >= 0) ::close(end);
      end = -1;
    }
  }

 private:
  struct Waiting {
    int socket;
    std::string client;
    std::string bytes;
    Clock::time_point deadline;
    bool started;                            // a byte of this head has come
    Clock::time_point since = Clock::now();  // waiting at the gate since
    bool inBody = false;                     // the head is whole; the body is awaited
  };

  bool process_and_close_socket(socket_t socket) override {
    const std::string client = peerAddress(socket);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closing_) {
        ::close(socket);
        return false;
      }
      int& open = perClient_[client];
      // Over the cap the gate closes this client's idle connections first;
      // only far over it is a new one refused outright.
      if (open >= 2 * limits_.maxConnectionsPerClient) {
        sendAndClose(socket, 503, "Service Unavailable",
                     "too many connections from " + client + " (at most " +
                         std::to_string(limits_.maxConnectionsPerClient) + ")");
        return false;
      }
      ++open;
    }
    await(Waiting{socket, client, std::string(), Clock::now() + limits_.headDeadline, false});
    return true;
  }

  void await(Waiting waiting) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!closing_) {
        if (!waiting.bytes.empty() && headComplete(waiting.bytes) &&
            bodyComplete(waiting.bytes, limits_.maxBodyWireBytes)) {
          dispatch(std::move(waiting));
        } else {
          incoming_.push_back(std::move(waiting));
        }
        poke();
        return;
      }
    }
    finish(waiting.socket, waiting.client);
  }

  void poke() {
    const char byte = 1;
    if (wake_[1] >= 0) (void)!::write(wake_[1], &byte, 1);
  }

  void finish(int socket, const std::string& client) {
    ::shutdown(socket, SHUT_WR);
    char unread[4096];
    for (int i = 0; i < 16 && ::recv(socket, unread, sizeof unread, MSG_DONTWAIT) > 0; ++i) {
    }
    ::close(socket);
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = perClient_.find(client);
    if (it != perClient_.end() && --it->second <= 0) perClient_.erase(it);
  }

  // Called with the lock held.
  void dispatch(Waiting waiting) {
    workers_.enqueue([this, w = std::move(waiting)]() mutable { serve(std::move(w)); });
  }

  void serve(Waiting waiting) {
    GuardedStream stream(waiting.socket, std::move(waiting.bytes), limits_);
    tBodyOverLimit = false;
    bool closed = false;
    const bool served = process_request(stream, false, closed, nullptr);
    // A body cut off leaves the rest of it unread: the connection ends.
    const bool cutOff = tBodyOverLimit;
    tBodyOverLimit = false;
    if (!served || closed || cutOff || !is_running()) {
      finish(waiting.socket, waiting.client);
      return;
    }
    // Kept alive: the next head is awaited by the gate again.
    std::string next = stream.leftover();
    const bool started = !next.empty();
    await(Waiting{waiting.socket, waiting.client, std::move(next),
                  Clock::now() + (started ? limits_.headDeadline : limits_.idleKeepAlive),
                  started});
  }

  void gateLoop() {
    std::list<Waiting> waiting;
    std::vector<pollfd> polled;
    char buffer[4096];
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closing_) break;
        waiting.splice(waiting.end(), incoming_);
      }
      auto now = Clock::now();
      long long timeout = limits_.idleGrace.count();
      polled.clear();
      polled.push_back(pollfd{wake_[0], POLLIN, 0});
      for (const Waiting& w : waiting) {
        polled.push_back(pollfd{w.socket, POLLIN, 0});
        timeout = std::min<long long>(
            timeout,
            std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(w.deadline - now).count() +
                       1));
      }
      const int ready = ::poll(polled.data(), polled.size(), static_cast<int>(timeout));
      if (ready < 0 && errno != EINTR) break;
      if (polled[0].revents != 0) {
        while (::read(wake_[0], buffer, sizeof buffer) > 0) {
        }
      }
      now = Clock::now();
      std::size_t index = 1;
      for (auto it = waiting.begin(); it != waiting.end(); ++index) {
        Waiting& w = *it;
        bool drop = false;
        bool late = false;
        if (polled[index].revents != 0) {
          const ssize_t got = ::recv(w.socket, buffer, sizeof buffer, MSG_DONTWAIT);
          if (got > 0) {
            if (!w.started) {
              // The head's deadline runs from its first byte.
              w.started = true;
              w.deadline = now + limits_.headDeadline;
            }
            w.bytes.append(buffer, static_cast<std::size_t>(got));
          } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            drop = true;
          }
        }
        if (!drop && headComplete(w.bytes) && !w.inBody) {
          // The body too is awaited here, with its own deadline, so that a
          // slow body holds no worker.
          w.inBody = true;
          w.deadline = now + limits_.bodyDeadline;
          if (!headerIn(w.bytes, "expect").empty()) {
            const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            ::send(w.socket, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            dropExpect(w.bytes);
          }
        }
        if (!drop && w.inBody && bodyComplete(w.bytes, limits_.maxBodyWireBytes)) {
          std::lock_guard<std::mutex> lock(mutex_);
          dispatch(std::move(w));
          it = waiting.erase(it);
          continue;
        }
        if (!drop && w.inBody && now >= w.deadline) {
          sendAndClose(w.socket, 408, "Request Timeout",
                       "the request's body did not arrive in time");
          releaseClient(w.client);
          it = waiting.erase(it);
          continue;
        }
        if (!drop && !w.inBody && w.bytes.size() > limits_.maxHeadBytes) {
          sendAndClose(w.socket, 431, "Request Header Fields Too Large",
                       "the request's head is longer than " + std::to_string(limits_.maxHeadBytes) +
                           " bytes");
          releaseClient(w.client);
          it = waiting.erase(it);
          continue;
        }
        if (!drop && now >= w.deadline) late = true;
        if (late && w.started) {
          sendAndClose(w.socket, 408, "Request Timeout",
                       "the request's head did not arrive in time");
          releaseClient(w.client);
          it = waiting.erase(it);
          continue;
        }
        if (drop || late) {
          finish(w.socket, w.client);
          it = waiting.erase(it);
          continue;
        }
        ++it;
      }
      keepCaps(waiting, now);
    }
    std::list<Waiting> left;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      left.splice(left.end(), incoming_);
    }
    left.splice(left.end(), waiting);
    for (const Waiting& w : left) finish(w.socket, w.client);
  }

  // Brings every client over its cap back to it: closes its longest idle
  // connection (one that has waited a moment with nothing sent), else its
  // longest-waiting unfinished request. Connections that just came and
  // requests being served are never closed for it.
  void keepCaps(std::list<Waiting>& waiting, Clock::time_point now) {
    std::map<std::string, int> over;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const auto& [client, open] : perClient_) {
        if (open > limits_.maxConnectionsPerClient)
          over[client] = open - limits_.maxConnectionsPerClient;
      }
    }
    for (auto& [client, excess] : over) {
      for (const bool idle : {true, false}) {
        for (auto it = waiting.begin(); it != waiting.end() && excess > 0;) {
          const bool isIdle = !it->started && now - it->since >= limits_.idleGrace;
          if (it->client != client || isIdle != idle || (!idle && !it->started)) {
            ++it;
            continue;
          }
          sendAndClose(it->socket, 503, "Service Unavailable",
                       "too many connections from " + client + " (at most " +
                           std::to_string(limits_.maxConnectionsPerClient) +
                           "); this one waited longest");
          releaseClient(client);
          it = waiting.erase(it);
          --excess;
        }
      }
    }
  }

  void releaseClient(const std::string& client) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = perClient_.find(client);
    if (it != perClient_.end() && --it->second <= 0) perClient_.erase(it);
  }

  GuardLimits limits_;
  httplib::ThreadPool workers_;
  std::mutex mutex_;
  bool closing_ = false;
  std::map<std::string, int> perClient_;
  std::list<Waiting> incoming_;
  int wake_[2] = {-1, -1};
  std::thread gate_;
};

// Holds [::1] on the page's port without listening, so that no other
// program can listen there and take requests meant for `localhost`; a
// client that tries it is refused and goes on to 127.0.0.1. -1 with errno
// when the port is taken there; -2 when this machine has no IPv6 loopback
// (nobody can listen there then either).
int holdIpv6Loopback(int port) {
  const int socket = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return -2;
  int yes = 1;
  ::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  address.sin6_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int why = errno;
    ::close(socket);
    errno = why;
    return why == EADDRNOTAVAIL || why == EAFNOSUPPORT ? -2 : -1;
  }
  return socket;
}

}  // namespace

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
  GuardedServer server;
  std::thread thread;
  int port = 0;
  int ipv6Hold = -1;  // the socket that keeps [::1] on the port ours
  std::atomic<int> openStreams{0};
  bool started = false;

  std::string base() const { return "/" + token + "/"; }

  static GuardLimits limitsFor(const ServerOptions& options) {
    GuardLimits limits;
    limits.headDeadline = options.headDeadline;
    limits.maxConnectionsPerClient = options.maxConnectionsPerClient;
    // Chunk framing on top of the body itself, generously.
    limits.maxBodyWireBytes = 2 * options.maxBodyBytes + 64 * 1024;
    return limits;
  }

  // The checks every request passes before it reaches a route.
  httplib::Server::HandlerResponse screen(const httplib::Request& req, httplib::Response& res) {
    using Result = httplib::Server::HandlerResponse;
    if (req.method != "GET" && req.method != "HEAD" && req.method != "POST") {
      refuse(res, 405, "method " + req.method + " is not served here");
      return Result::Handled;
    }
    const std::string host = req.get_header_value("Host");
    const std::string here = std::to_string(port);
    if (req.get_header_value_count("Host") > 1) {
      refuse(res, 400,
             "a request names its host once (it named " +
                 std::to_string(req.get_header_value_count("Host")) + ")");
      return Result::Handled;
    }
    if (host != "127.0.0.1:" + here && host != "localhost:" + here) {
      refuse(res, 403,
             "requests must be addressed to 127.0.0.1:" + here + ", not \"" + host + "\"");
      return Result::Handled;
    }
    if (req.has_header("Origin")) {
      const std::string origin = req.get_header_value("Origin");
      if (origin != "http://127.0.0.1:" + here && origin != "http://localhost:" + here) {
        refuse(res, 403, "requests from another origin (\"" + origin + "\") are refused");
        return Result::Handled;
      }
    }
    if (req.has_header("Sec-Fetch-Site")) {
      const std::string site = req.get_header_value("Sec-Fetch-Site");
      if (site != "same-origin" && site != "none") {
        refuse(res, 403, "requests from another site are refused");
        return Result::Handled;
      }
    }
    const std::string prefix = base();
    if (req.path == "/" + token && req.method != "POST") {
      res.set_redirect(prefix);
      return Result::Handled;
    }
    if (req.path.size() < prefix.size() || !sameSecret(req.path.substr(0, prefix.size()), prefix)) {
      refuse(res, 403, "this request lacks the run's token: open the address that tav printed");
      return Result::Handled;
    }
    // A compressed body would be inflated whole before any limit applies:
    // the page sends none, so none is taken (before its body is read).
    if (req.has_header("Content-Encoding") &&
        req.get_header_value("Content-Encoding") != "identity") {
      refuse(res, 415,
             "compressed request bodies (Content-Encoding: " +
                 req.get_header_value("Content-Encoding") + ") are not taken");
      res.set_header("Connection", "close");
      return Result::Handled;
    }
    if (req.method == "POST") {
      const std::string type = req.get_header_value("Content-Type");
      if (type.rfind("application/json", 0) != 0) {
        refuse(res, 415, "POST bodies are JSON (Content-Type: application/json)");
        return Result::Handled;
      }
    }
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Cross-Origin-Resource-Policy", "same-origin");
    return Result::Unhandled;
  }

  // The JSON object of a POST body; nullopt after answering 400.
  std::optional<JsonValue> body(const httplib::Request& req, httplib::Response& res) {
    std::string error;
    std::optional<JsonValue> value = parseJson(req.body, &error);
    if (!value) {
      refuse(res, 400, "the body is not JSON: " + error);
      return std::nullopt;
    }
    if (value->type != JsonValue::Type::kObject) {
      refuse(res, 400, "the body must be a JSON object");
      return std::nullopt;
    }
    return value;
  }

  void state(httplib::Response& res) {
    auto lock = input.lock();
    JsonWriter json;
    json.beginObject()
        .key("drawing")
        .string(options.drawingName)
        .key("download")
        .string(options.downloadName)
        .key("sequence")
        .integer(static_cast<long long>(events.lastSequence()))
        .key("ended")
        .boolean(input.ended())
        .key("unsaved")
        .integer(hooks.unsavedLabels ? hooks.unsavedLabels() : 0)
        .key("roadLayer")
        .string(hooks.roadLayer ? hooks.roadLayer() : std::string());
    json.key("prompt");
    if (std::optional<WebInput::Prompt> prompt = input.waitingPrompt()) {
      json.beginObject()
          .key("id")
          .integer(static_cast<long long>(prompt->id))
          .key("kind")
          .string(inputKindName(prompt->kind))
          .key("text")
          .string(prompt->text)
          .key("undo")
          .integer(undo::undoSteps(input.database()))
          .key("redo")
          .integer(undo::redoSteps(input.database()))
          .endObject();
    } else {
      json.null();
    }
    json.key("dialog");
    if (std::optional<std::string> dialog = input.dialogJson()) {
      json.raw(*dialog);
    } else {
      json.null();
    }
    json.key("picks").raw(input.picksJson());
    json.key("lastDialog");
    if (std::optional<std::string> last = input.lastDialogJson()) {
      json.raw(*last);
    } else {
      json.null();
    }
    json.key("transcript").string(events.transcriptTail()).endObject();
    lock.unlock();
    res.set_content(json.take(), kJson);
  }

  void drawing(httplib::Response& res) {
    auto lock = input.lock();
    std::string json = input.drawingJson();
    lock.unlock();
    res.set_content(json, kJson);
  }

  void pick(const httplib::Request& req, httplib::Response& res) {
    double x = 0, y = 0, radius = 0;
    if (!parseNumber(req.get_param_value("x"), x) || !parseNumber(req.get_param_value("y"), y) ||
        !parseNumber(req.get_param_value("r"), radius) || radius <= 0) {
      refuse(res, 400, "pick needs numbers x, y and a positive r");
      return;
    }
    auto lock = input.lock();
    // "handle": what a click sent as a point selects (the host's hit-test);
    // the candidates put station circles picked at their centre first.
    AcDbObjectId hit;
    const std::vector<AcDbObjectId> ids =
        pickCandidates(input.database(), x, y, radius, true, &hit);
    JsonWriter json;
    json.beginObject().key("handle");
    if (hit.isNull()) {
      json.null();
    } else {
      json.string(hit.handle().toString());
    }
    json.key("candidates").beginArray();
    for (const AcDbObjectId& id : ids) json.string(id.handle().toString());
    json.endArray().endObject();
    lock.unlock();
    res.set_content(json.take(), kJson);
  }

  void answer(const httplib::Request& req, httplib::Response& res) {
    std::optional<JsonValue> value = body(req, res);
    if (!value) return;
    const JsonValue* prompt = value->find("prompt");
    if (prompt == nullptr || prompt->type != JsonValue::Type::kNumber || prompt->number < 1 ||
        prompt->number != std::floor(prompt->number) || prompt->number > 9e15) {
      refuse(res, 400, "an answer names its prompt: \"prompt\" is the prompt's id");
      return;
    }
    PageAnswer page;
    int forms = 0;
    for (const auto& [name, member] : value->object) {
      if (name == "prompt") continue;
      if (name == "line") {
        if (member.type != JsonValue::Type::kString)
          return refuse(res, 400, "\"line\" must be a string");
        page.lines.push_back(member.string);
      } else if (name == "lines") {
        if (member.type != JsonValue::Type::kArray)
          return refuse(res, 400, "\"lines\" must be an array of strings");
        for (const JsonValue& line : member.array) {
          if (line.type != JsonValue::Type::kString)
            return refuse(res, 400, "\"lines\" must be an array of strings");
          page.lines.push_back(line.string);
        }
      } else if (name == "click") {
        const JsonValue* x = member.find("x");
        const JsonValue* y = member.find("y");
        const JsonValue* radius = member.find("radius");
        const auto isNumber = [](const JsonValue* v) {
          return v != nullptr && v->type == JsonValue::Type::kNumber;
        };
        if (!isNumber(x) || !isNumber(y) || !isNumber(radius) || member.object.size() != 3) {
          return refuse(res, 400, "\"click\" is {\"x\", \"y\", \"radius\"}, all numbers");
        }
        page.click = PageAnswer::Click{x->number, y->number, radius->number};
      } else {
        return refuse(res, 400, "unknown member \"" + name + "\" in an answer");
      }
      ++forms;
    }
    if (forms != 1) {
      refuse(res, 400, "an answer holds exactly one of \"line\", \"lines\" or \"click\"");
      return;
    }
    auto lock = input.lock();
    const Refusal refusal = input.answer(static_cast<std::uint64_t>(prompt->number), page);
    const std::string picked =
        refusal.status == 0 && page.click ? input.clickPicked() : std::string();
    lock.unlock();
    if (refusal.status != 0) {
      refuse(res, refusal.status, refusal.message);
      return;
    }
    JsonWriter json;
    json.beginObject().key("ok").boolean(true);
    if (!picked.empty()) json.key("picked").string(picked);
    json.endObject();
    res.set_content(json.take(), kJson);
  }

  // Undo and redo while a prompt waits; every page hears what changed as an
  // "undo" event.
  void undoOrRedo(const httplib::Request& req, httplib::Response& res, bool undo) {
    if (!body(req, res)) return;
    const std::function<UndoOutcome()>& hook = undo ? hooks.undo : hooks.redo;
    if (!hook) {
      refuse(res, 501, undo ? "this run cannot undo" : "this run cannot redo");
      return;
    }
    auto lock = input.lock();
    if (input.ended() || !input.waitingPrompt()) {
      lock.unlock();
      refuse(res, 409, "the command is working; undo waits for its prompt");
      return;
    }
    const UndoOutcome outcome = hook();
    input.publishUndoChanges(outcome.message);
    JsonWriter json;
    json.beginObject()
        .key("done")
        .boolean(outcome.done)
        .key("message")
        .string(outcome.message)
        .endObject();
    const std::string text = json.take();
    lock.unlock();
    res.set_content(text, kJson);
  }

  // {"handle": "1F"}: deletes that label of the run, an undo step.
  void deleteLabel(const httplib::Request& req, httplib::Response& res) {
    std::optional<JsonValue> value = body(req, res);
    if (!value) return;
    const JsonValue* handle = value->find("handle");
    if (handle == nullptr || handle->type != JsonValue::Type::kString || handle->string.empty() ||
        handle->string.size() > 16 ||
        handle->string.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) {
      refuse(res, 400, "\"handle\" is the label's handle, hexadecimal");
      return;
    }
    if (!hooks.deleteLabel) {
      refuse(res, 501, "this run cannot delete labels");
      return;
    }
    auto lock = input.lock();
    if (input.ended() || !input.waitingPrompt()) {
      lock.unlock();
      refuse(res, 409, "the command is working; a delete waits for its prompt");
      return;
    }
    const UndoOutcome outcome = hooks.deleteLabel(handle->string);
    if (outcome.done) input.publishUndoChanges(outcome.message);
    lock.unlock();
    if (!outcome.done) {
      refuse(res, 409, outcome.message);
      return;
    }
    JsonWriter json;
    json.beginObject().key("done").boolean(true).key("message").string(outcome.message).endObject();
    res.set_content(json.take(), kJson);
  }

  void save(const httplib::Request& req, httplib::Response& res) {
    std::optional<JsonValue> value = body(req, res);
    if (!value) return;
    const JsonValue* as = value->find("as");
    if (as != nullptr && (as->type != JsonValue::Type::kString || !plainDrawingName(as->string))) {
      refuse(res, 400, "\"as\" is a new file name ending in .dxf, without folders");
      return;
    }
    if (as != nullptr ? !hooks.saveAs : !hooks.save) {
      refuse(res, 501, "this run cannot save");
      return;
    }
    auto lock = input.lock();
    const SaveOutcome outcome = as != nullptr ? hooks.saveAs(as->string) : hooks.save();
    JsonWriter json;
    json.beginObject()
        .key("ok")
        .boolean(outcome.ok)
        .key("message")
        .string(outcome.message)
        .key("unsaved")
        .integer(hooks.unsavedLabels ? hooks.unsavedLabels() : 0)
        .endObject();
    const std::string text = json.take();
    if (outcome.ok) events.publish("saved", text);
    lock.unlock();
    if (!outcome.ok) {
      refuse(res, 500, outcome.message);
      return;
    }
    res.set_content(text, kJson);
  }

  void quit(const httplib::Request& req, httplib::Response& res) {
    if (!body(req, res)) return;
    auto lock = input.lock();
    if (hooks.quit) {
      hooks.quit();
    } else {
      input.end();
    }
    lock.unlock();
    res.set_content("{\"ok\":true}", kJson);
  }

  // {"missing": bool}: whether the page should offer to make the layer list.
  void layerList(httplib::Response& res) {
    auto lock = input.lock();
    const bool missing = hooks.layerListMissing && hooks.makeLayerList && hooks.layerListMissing();
    lock.unlock();
    res.set_content(missing ? "{\"missing\":true}" : "{\"missing\":false}", kJson);
  }

  // {"x", "y", "r"}: the layer of the entity a click there selects becomes
  // the road-centre layer of a new layer list.
  void makeLayerList(const httplib::Request& req, httplib::Response& res) {
    std::optional<JsonValue> value = body(req, res);
    if (!value) return;
    double at[3] = {0, 0, 0};
    const char* names[3] = {"x", "y", "r"};
    for (const auto& [name, member] : value->object) {
      if (name != "x" && name != "y" && name != "r")
        return refuse(res, 400, "unknown member \"" + name + "\"");
    }
    for (int i = 0; i < 3; ++i) {
      const JsonValue* member = value->find(names[i]);
      if (member == nullptr || member->type != JsonValue::Type::kNumber ||
          !std::isfinite(member->number)) {
        return refuse(res, 400, "the layer list needs numbers x, y and a positive r");
      }
      at[i] = member->number;
    }
    if (at[2] <= 0) return refuse(res, 400, "the layer list needs numbers x, y and a positive r");
    auto lock = input.lock();
    if (!hooks.makeLayerList || !hooks.layerListMissing || !hooks.layerListMissing()) {
      lock.unlock();
      return refuse(res, 409, "the layer list exists already");
    }
    const AcDbObjectId id = pickNearestEntity(input.database(), at[0], at[1], at[2]);
    std::string layer;
    AcDbEntity* entity = nullptr;
    if (!id.isNull() && acdbOpenAcDbEntity(entity, id, AcDb::kForRead) == Acad::eOk) {
      layer = entity->layer();
      entity->close();
    }
    if (layer.empty()) {
      lock.unlock();
      return refuse(res, 400, "no entity there: click an element of the road centre");
    }
    const std::string layerUtf8 = text::cp932ToUtf8(layer);
    const SaveOutcome outcome = hooks.makeLayerList(layerUtf8);
    lock.unlock();
    if (!outcome.ok) return refuse(res, 500, outcome.message);
    JsonWriter json;
    json.beginObject()
        .key("layer")
        .string(layerUtf8)
        .key("message")
        .string(outcome.message)
        .endObject();
    res.set_content(json.take(), kJson);
  }

  void download(httplib::Response& res) {
    if (!hooks.dxfBytes) {
      refuse(res, 501, "this run has no drawing to download");
      return;
    }
    auto lock = input.lock();
    std::string bytes = hooks.dxfBytes();
    lock.unlock();
    res.set_header("Content-Disposition", contentDisposition(options.downloadName));
    res.set_content(bytes, "application/octet-stream");
  }

  // The picture of the whole drawing, or with view=minX,minY,maxX,maxY of
  // that part (the page's view).
  void picture(const httplib::Request& req, httplib::Response& res) {
    SvgOptions svg;
    svg.title = options.drawingName;
    if (req.has_param("view")) {
      const std::string text = req.get_param_value("view");
      std::vector<double> box;
      std::size_t at = 0;
      bool numbers = true;
      while (numbers && box.size() <= 4) {
        const std::size_t comma = text.find(',', at);
        double value = 0;
        numbers = parseNumber(
            text.substr(at, comma == std::string::npos ? std::string::npos : comma - at), value);
        box.push_back(value);
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
      if (!numbers || box.size() != 4 || !(box[2] > box[0]) || !(box[3] > box[1])) {
        refuse(res, 400, "view is minX,minY,maxX,maxY, four numbers with max above min");
        return;
      }
      Bounds window;
      window.add(box[0], box[1]);
      window.add(box[2], box[3]);
      svg.window = window;
    }
    auto lock = input.lock();
    std::string text = drawingSvg(planView(input.database()), svg);
    lock.unlock();
    res.set_header("Content-Security-Policy", kPicturePolicy);
    res.set_content(text, "image/svg+xml; charset=utf-8");
  }

  void eventStream(const httplib::Request& req, httplib::Response& res) {
    std::uint64_t after = 0;
    const std::string from = req.has_header("Last-Event-ID") ? req.get_header_value("Last-Event-ID")
                                                             : req.get_param_value("after");
    if (!from.empty()) {
      auto [stop, error] = std::from_chars(from.data(), from.data() + from.size(), after);
      if (error != std::errc() || stop != from.data() + from.size()) {
        refuse(res, 400, "\"after\" must be an event number");
        return;
      }
    }
    if (openStreams.fetch_add(1) >= options.maxEventStreams) {
      openStreams.fetch_sub(1);
      refuse(res, 503, "too many pages are open on this run");
      return;
    }
    res.set_header("X-Accel-Buffering", "no");
    auto cursor = std::make_shared<std::uint64_t>(after);
    auto first = std::make_shared<bool>(true);
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, cursor, first](std::size_t, httplib::DataSink& sink) {
          std::string out;
          if (*first) {
            out += "retry: 1000\n\n";
            *first = false;
          }
          EventLog::Batch batch = events.waitAfter(
              *cursor, std::chrono::duration_cast<std::chrono::milliseconds>(kKeepAliveComment));
          if (batch.missed) {
            // Too far behind: the page loads its state afresh.
            out += "event: reset\ndata: {}\n\n";
            sink.write(out.data(), out.size());
            sink.done();
            return true;
          }
          for (const Event& event : batch.events) {
            appendEvent(out, event);
            *cursor = event.sequence;
          }
          if (out.empty()) out = ": still here\n\n";
          if (!sink.write(out.data(), out.size())) return false;
          if (batch.closed) sink.done();
          return true;
        },
        [this](bool) { openStreams.fetch_sub(1); });
  }

  void pageFile(const std::string& name, httplib::Response& res) {
    auto it = files.find(name);
    if (it == files.end()) {
      refuse(res, 404, "no page file \"" + name + "\"");
      return;
    }
    res.set_header("Content-Security-Policy", kPagePolicy);
    res.set_content(it->second.bytes, it->second.type);
  }

  void routes() {
    const std::string t = "/" + token;
    server.Get(t + "/", [this](const httplib::Request&, httplib::Response& res) {
      pageFile("index.html", res);
    });
    server.Get(t + "/api/state",
               [this](const httplib::Request&, httplib::Response& res) { state(res); });
    server.Get(t + "/api/drawing",
               [this](const httplib::Request&, httplib::Response& res) { drawing(res); });
    server.Get(t + "/api/events", [this](const httplib::Request& req, httplib::Response& res) {
      eventStream(req, res);
    });
    server.Get(t + "/api/pick",
               [this](const httplib::Request& req, httplib::Response& res) { pick(req, res); });
    server.Get(t + "/api/download",
               [this](const httplib::Request&, httplib::Response& res) { download(res); });
    server.Get(t + R"(/api/picture\.svg)",
               [this](const httplib::Request& req, httplib::Response& res) { picture(req, res); });
    server.Post(t + "/api/answer",
                [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    server.Post(t + "/api/save",
                [this](const httplib::Request& req, httplib::Response& res) { save(req, res); });
    server.Post(t + "/api/undo", [this](const httplib::Request& req, httplib::Response& res) {
      undoOrRedo(req, res, true);
    });
    server.Post(t + "/api/redo", [this](const httplib::Request& req, httplib::Response& res) {
      undoOrRedo(req, res, false);
    });
    server.Post(t + "/api/delete", [this](const httplib::Request& req, httplib::Response& res) {
      deleteLabel(req, res);
    });
    server.Post(t + "/api/quit",
                [this](const httplib::Request& req, httplib::Response& res) { quit(req, res); });
    server.Get(t + "/api/layer-list",
               [this](const httplib::Request&, httplib::Response& res) { layerList(res); });
    server.Post(t + "/api/layer-list", [this](const httplib::Request& req, httplib::Response& res) {
      makeLayerList(req, res);
    });
    server.Get(t + "/(.+)", [this](const httplib::Request& req, httplib::Response& res) {
      pageFile(req.matches[1].str(), res);
    });
    server.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return screen(req, res); });
    server.set_error_handler([this](const httplib::Request&, httplib::Response& res) {
      if (!res.body.empty()) return;
      std::string message = "bad request";
      if (res.status == 404) message = "nothing is served at this address";
      if (tBodyOverLimit) res.status = 413;
      if (res.status == 413) {
        message =
            "the request body is larger than " + std::to_string(options.maxBodyBytes) + " bytes";
      }
      if (res.status == 405) message = "this method is not served here";
      if (res.status >= 500) message = "the server failed";
      res.set_content(errorJson(message), kJson);
    });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, const std::exception_ptr& error) {
          std::string message = "the server failed";
          try {
            if (error) std::rethrow_exception(error);
          } catch (const std::exception& e) {
            message += std::string(": ") + e.what();
          } catch (...) {
          }
          refuse(res, 500, message);
        });
  }
};

WebServer::WebServer(WebInput& input, EventLog& events, ServerOptions options, ServerHooks hooks)
    : impl_(std::make_unique<Impl>(input, events, std::move(options), std::move(hooks))) {}

WebServer::~WebServer() { stop(); }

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
  s.routes();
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
