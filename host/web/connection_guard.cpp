/*
 * Holds connections on one gate thread until their request looks complete, which keeps slow
 * senders away from the workers. New and kept-alive connections enter through await: a complete
 * request goes straight to the pool, the others pass through incoming_ to the gate's own list,
 * where gateLoop reads them and applies deadlines and caps. A worker runs the library over a
 * GuardedStream, then finishes the connection or hands it back to await. incoming_, perClient_ and
 * closing_ are shared under mutex_, and a connection counted in perClient_ must be released once
 * when its socket closes.
 */
#include "host/web/connection_guard.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "host/web/http_replies.h"

namespace host::web {
namespace {

using Clock = std::chrono::steady_clock;

// Makes one non-blocking attempt to send, so a client that does not read cannot stall the caller,
// which may be the gate thread or hold mutex_. The per-client count is not touched: for a
// connection already counted the caller must also call releaseClient.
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
  // Reads at most 16 times 4096 bytes, 64 KiB.
  for (int i = 0; i < 16 && ::recv(socket, unread, sizeof unread, MSG_DONTWAIT) > 0; ++i) {
  }
  ::shutdown(socket, SHUT_WR);
  ::close(socket);
}

// The result is the key of the per-client count. It leaves out the port, so connections from one
// host count together, and sockets whose peer cannot be read share the key "?".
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
  // Starting at the first line break skips the request line.
  std::size_t at = head.find("\r\n");
  const std::size_t end = head.find("\r\n\r\n");
  while (at != std::string::npos && at < end) {
    const std::size_t lineStart = at + 2;
    const std::size_t lineEnd = head.find("\r\n", lineStart);
    const std::size_t colon = head.find(':', lineStart);
    // The colon found may belong to a later line, hence the test against lineEnd. The length must
    // match exactly, so "Expect :" is not taken for "expect".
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
        // The value is lowered too, so that callers can look for "chunked" whatever the client's
        // spelling.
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
  // A limit of 0 means no limit.
  if (limit != 0 && have > limit) return true;
  const std::string head = bytes.substr(0, bodyStart);
  const std::string encoding = headerIn(head, "transfer-encoding");
  if (!encoding.empty()) {
    if (encoding.find("chunked") == std::string::npos) return true;
    // The last chunk either opens the body or follows the line break of an earlier chunk, so last
    // points at the '0' in the first case and at the "\r\n" before it in the second.
    std::size_t last =
        bytes.compare(bodyStart, 3, "0\r\n") == 0 ? bodyStart : bytes.find("\r\n0\r\n", bodyStart);
    if (last == std::string::npos) return false;
    // The offsets 1 and 3 both lead to the line break right after the '0', so "0\r\n\r\n" is
    // complete at once, and trailer lines may also stand before the blank line.
    return bytes.find("\r\n\r\n", last + (last == bodyStart ? 1 : 3)) != std::string::npos;
  }
  const std::string length = headerIn(head, "content-length");
  if (length.empty()) return true;
  // Besides leaving odd lengths to the worker, this keeps std::stoull from throwing: what remains
  // is one to twelve digits.
  if (length.size() > 12 || length.find_first_not_of("0123456789") != std::string::npos)
    return true;
  // More than the stated length is fine, since a pipelined request may follow.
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
      // Erases from the line break before the header up to the one after it, so "A: 1\r\nExpect:
      // 100-continue\r\n\r\n" becomes "A: 1\r\n\r\n" and the head stays well formed.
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
  // Keeps a reference to limits, which must outlive the stream. The deadline for reading runs from
  // here, when the worker takes the request up.
  GuardedStream(int socket, std::string head, const GuardLimits& limits)
      : socket_(socket), buffered_(std::move(head)), limits_(limits) {
    const std::size_t end = buffered_.find("\r\n\r\n");
    headLength_ = end == std::string::npos ? buffered_.size() : end + 4;
    deadline_ = Clock::now() + limits.bodyDeadline;
  }
  bool is_readable() const override {
    // Buffered bytes can be read without polling, even after the deadline.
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
    // Buffered body bytes are counted as well, so the limit covers both sources. The flag tells
    // serve and the error handler why the read failed.
    if (limits_.maxBodyWireBytes != 0 && bodyRead_ >= limits_.maxBodyWireBytes) {
      tBodyOverLimit = true;
      return -1;
    }
    if (!is_readable()) return -1;
    std::size_t want = size;
    // The test above guarantees that bodyRead_ is below the limit, so the subtraction cannot wrap.
    if (limits_.maxBodyWireBytes != 0) want = std::min(want, limits_.maxBodyWireBytes - bodyRead_);
    const ssize_t got = ::recv(socket_, ptr, want, 0);
    // The peer closing its side (0) is reported as a failure, like an error.
    return got > 0 ? count(got) : -1;
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE. The count
    // returned may be less than size.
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
    // Counts just the part past the head: with a head of 100 bytes, going from 80 to 130 consumed
    // adds 130 - 100 = 30.
    if (consumed_ > headLength_) bodyRead_ += consumed_ - std::max(before, headLength_);
    return n;
  }
  bool wait(short events, int timeoutSeconds) const {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    // Writing (an event stream) has no deadline; reading the body has.
    long long timeout = static_cast<long long>(timeoutSeconds) * 1000;
    // The remaining time caps each wait, so a client sending a byte now and then cannot stretch
    // the total. Returning early also keeps a negative timeout, which means forever, away from
    // poll.
    if (events == POLLIN) {
      if (left <= 0) return false;
      timeout = std::min<long long>(timeout, left);
    }
    pollfd one{socket_, events, 0};
    int ready;
    do {
      ready = ::poll(&one, 1, static_cast<int>(timeout));
    } while (ready < 0 && errno == EINTR);
    // A hang-up or socket error counts as ready too; the recv or send that follows then reports
    // it.
    return ready > 0;
  }
  // On failure ip stays empty and port 0. The numeric flags avoid any name lookup.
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
  // The next byte of buffered_ to hand out.
  std::size_t at_ = 0;
  std::size_t headLength_ = 0;
  // Bytes handed to the library so far, from the buffer and the socket together; bodyRead_ is the
  // part of them past headLength_.
  std::size_t consumed_ = 0;
  std::size_t bodyRead_ = 0;
  const GuardLimits& limits_;
  Clock::time_point deadline_;
};

}  // namespace

// Meaningful only on the worker thread while its request is being processed, since serve clears
// the flag before and after.
bool bodyCutOffOnThisThread() { return tBodyOverLimit; }

GuardedServer::GuardedServer(GuardLimits limits)
    : limits_(limits), workers_(static_cast<std::size_t>(limits.workers)) {
  // Without a pipe both ends are -1: poke does nothing, poll skips the entry, and the gate notices
  // new connections when its timeout ends. This must precede the thread, which polls wake_.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  gate_ = std::thread([this] { gateLoop(); });
}

GuardedServer::~GuardedServer() { shutDownGuard(); }

// The order matters. closing_ is set before the wake-up so that the gate sees it; the gate is
// joined before the pool stops because its current round may still dispatch; the pipe is closed
// once nobody polls it. A second call returns at once.
void GuardedServer::shutDownGuard() {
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

// Takes ownership of the socket, counts it and queues it for the gate; the request itself is
// served later on a worker.
bool GuardedServer::process_and_close_socket(socket_t socket) {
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
  // Called after the lock is given up, because await locks mutex_ itself.
  await(Waiting{socket, client, std::string(), Clock::now() + limits_.headDeadline, false});
  return true;
}

void GuardedServer::await(Waiting waiting) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!closing_) {
      // Bytes are present only for a kept-alive connection whose next request was already read. If
      // it is whole it must be dispatched here, since the client may send nothing more to wake the
      // gate.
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
  // Outside the lock, which finish takes for the count.
  finish(waiting.socket, waiting.client);
}

void GuardedServer::poke() {
  const char byte = 1;
  // The result can be ignored: the pipe is non-blocking, and if it is full the gate has a wake-up
  // pending anyway.
  if (wake_[1] >= 0) (void)!::write(wake_[1], &byte, 1);
}

// Closes without an answer and releases the client's count, so releaseClient must not be called as
// well. The caller must not hold mutex_.
void GuardedServer::finish(int socket, const std::string& client) {
  ::shutdown(socket, SHUT_WR);
  char unread[4096];
  for (int i = 0; i < 16 && ::recv(socket, unread, sizeof unread, MSG_DONTWAIT) > 0; ++i) {
  }
  ::close(socket);
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = perClient_.find(client);
  // Removing the entry at zero keeps the map to addresses with open connections.
  if (it != perClient_.end() && --it->second <= 0) perClient_.erase(it);
}

void GuardedServer::dispatch(Waiting waiting) {
  workers_.enqueue([this, w = std::move(waiting)]() mutable { serve(std::move(w)); });
}

void GuardedServer::serve(Waiting waiting) {
  GuardedStream stream(waiting.socket, std::move(waiting.bytes), limits_);
  // Workers are reused, so a flag left by an earlier request must not reach this one.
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
  // Leftover bytes mean the next request has begun and gets the head deadline; an idle connection
  // gets the keep-alive time.
  const bool started = !next.empty();
  await(Waiting{waiting.socket, waiting.client, std::move(next),
                Clock::now() + (started ? limits_.headDeadline : limits_.idleKeepAlive), started});
}

// The waiting list is local to this thread and needs no lock; other threads hand connections over
// through incoming_. Each round collects them, polls, handles every connection and then applies
// the caps.
void GuardedServer::gateLoop() {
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
    // Waking at least once per idleGrace lets keepCaps find connections that have become idle,
    // even when no socket stirs.
    long long timeout = limits_.idleGrace.count();
    polled.clear();
    // Entry 0 is the wake pipe, so the connections start at index 1 in list order. The loop below
    // advances index once per connection, also after an erase.
    polled.push_back(pollfd{wake_[0], POLLIN, 0});
    for (const Waiting& w : waiting) {
      polled.push_back(pollfd{w.socket, POLLIN, 0});
      // Passed deadlines are held at 0, as a negative timeout would wait forever. The extra
      // millisecond makes up for truncation, which would otherwise wake the gate just before the
      // deadline and make it spin.
      timeout = std::min<long long>(
          timeout,
          std::max<long long>(
              0,
              std::chrono::duration_cast<std::chrono::milliseconds>(w.deadline - now).count() + 1));
    }
    const int ready = ::poll(polled.data(), polled.size(), static_cast<int>(timeout));
    // After an interrupted poll the round goes on with all revents still 0, so only deadlines and
    // caps are applied.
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
        // One buffer per connection and round, so a fast sender cannot hold up the others.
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
          // The head is changed after the interim answer so that the library does not see the
          // header and answer it again.
          dropExpect(w.bytes);
        }
      }
      if (!drop && w.inBody && bodyComplete(w.bytes, limits_.maxBodyWireBytes)) {
        std::lock_guard<std::mutex> lock(mutex_);
        // w refers into the list node, so it is moved out before the erase.
        dispatch(std::move(w));
        it = waiting.erase(it);
        continue;
      }
      if (!drop && w.inBody && now >= w.deadline) {
        sendAndClose(w.socket, 408, "Request Timeout", "the request's body did not arrive in time");
        // sendAndClose leaves the count alone, so it is released here, before the erase destroys
        // w.
        releaseClient(w.client);
        it = waiting.erase(it);
        continue;
      }
      // Measures only heads that are still incomplete; once inBody is set, the body limit applies
      // instead.
      if (!drop && !w.inBody && w.bytes.size() > limits_.maxHeadBytes) {
        sendAndClose(
            w.socket, 431, "Request Header Fields Too Large",
            "the request's head is longer than " + std::to_string(limits_.maxHeadBytes) + " bytes");
        releaseClient(w.client);
        it = waiting.erase(it);
        continue;
      }
      if (!drop && now >= w.deadline) late = true;
      // A request begun but late gets an answer; a connection that never sent a byte is closed
      // silently below.
      if (late && w.started) {
        sendAndClose(w.socket, 408, "Request Timeout", "the request's head did not arrive in time");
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
  // Once closing_ is set, await queues nothing more, so this sweep takes the last connections that
  // no worker holds.
  std::list<Waiting> left;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    left.splice(left.end(), incoming_);
  }
  left.splice(left.end(), waiting);
  for (const Waiting& w : left) finish(w.socket, w.client);
}

// Closes surplus connections of clients over the cap, in list order. The excess is copied under
// the lock, which is then dropped because releaseClient needs it. Connections a worker is serving
// are not in the list, so some excess can remain.
void GuardedServer::keepCaps(std::list<Waiting>& waiting, Clock::time_point now) {
  std::map<std::string, int> over;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [client, open] : perClient_) {
      if (open > limits_.maxConnectionsPerClient)
        over[client] = open - limits_.maxConnectionsPerClient;
    }
  }
  for (auto& [client, excess] : over) {
    // The first pass takes connections idle for at least idleGrace, the second those with a
    // request partly received. A silent connection still within its grace is spared in both.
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

// The counterpart of sendAndClose for counted connections; finish does the same step itself.
void GuardedServer::releaseClient(const std::string& client) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = perClient_.find(client);
  if (it != perClient_.end() && --it->second <= 0) perClient_.erase(it);
}

}  // namespace host::web
