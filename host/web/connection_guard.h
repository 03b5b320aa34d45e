// The server's guard against untrusted clients: the HTTP library's server
// with its connection handling replaced, so that a slow or greedy client
// holds no worker thread.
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
//
// Ownership: the guard owns every connection the library hands it (it
// closes each exactly once), its gate thread and its pool of workers.
// Routes, handlers and listening are the library's, set up by the owner.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace host::web {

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
  int workers = 24;
  int readTimeoutSeconds = 5;
  int writeTimeoutSeconds = 5;
};

// Whether a body over the limit cut the request this worker thread serves
// short (the error handler turns the library's 400 into 413).
bool bodyCutOffOnThisThread();

class GuardedServer : public httplib::Server {
 public:
  using Clock = std::chrono::steady_clock;

  explicit GuardedServer(GuardLimits limits);
  ~GuardedServer() override;

  // After stop(): closes the waiting connections, then lets the workers
  // finish what they serve.
  void shutDownGuard();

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

  bool process_and_close_socket(socket_t socket) override;
  void await(Waiting waiting);
  void poke();
  void finish(int socket, const std::string& client);
  // Called with the lock held.
  void dispatch(Waiting waiting);
  void serve(Waiting waiting);
  void gateLoop();
  // Brings every client over its cap back to it: closes its longest idle
  // connection (one that has waited a moment with nothing sent), else its
  // longest-waiting unfinished request. Connections that just came and
  // requests being served are never closed for it.
  void keepCaps(std::list<Waiting>& waiting, Clock::time_point now);
  void releaseClient(const std::string& client);

  GuardLimits limits_;
  httplib::ThreadPool workers_;
  std::mutex mutex_;
  bool closing_ = false;
  std::map<std::string, int> perClient_;
  std::list<Waiting> incoming_;
  int wake_[2] = {-1, -1};
  std::thread gate_;
};

}  // namespace host::web
