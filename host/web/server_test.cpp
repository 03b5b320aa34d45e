// The local server: requests without the run's token, to another host, from
// another origin or site, of another method, oversized or malformed are
// refused with a clear status and change nothing; the page's files, the
// state, the drawing, picks, answers, saving, downloads, pictures and the
// event stream work for a request that carries the token. Hostile clients
// (slow heads, many connections, oversized chunked bodies) are cut off while
// the server keeps answering others.
#include "host/web/server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/input/editor.h"
#include "host/runtime/runtime.h"
#include "host/testing/fixture.h"
#include "host/web/web_test_support.h"

namespace {

namespace fs = std::filesystem;
using host::web::testing::ServedSession;

// The number the last ASK run was given. The command thread writes it and the test reads it, so a
// test has to wait until the command has finished before it looks.
int asked = 0;
// Run as ASK by the session. It blocks in acedGetInt until an answer comes, so one run takes two
// answers over HTTP: the line "ASK" at the command prompt, then the number at the integer prompt.
// A result other than RTNORM, such as a cancel, leaves `asked` as it was.
void askCommand() {
  int value = 0;
  if (acedGetInt("\nnumber: ", &value) == RTNORM) asked = value;
}

// Sets up a whole run for each test: a folder of page files, a drawing with one line, a served
// session waiting at its first command prompt, a server on a free port and an HTTP client for it.
// Tests send requests through `client_` or post(), and follow the session itself through `run_`.
class Server : public ::testing::Test {
 protected:
  // Called once for the suite, not for each test. A fixture derived from this one inherits the
  // pair, so ASK is registered before its tests and its group removed after them as well.
  static void SetUpTestSuite() {
    acedRegCmds->addCommand("WEBSERVER", "ASK", "ASK", ACRX_CMD_MODAL, askCommand);
  }
  static void TearDownTestSuite() { acedRegCmds->removeGroup("WEBSERVER"); }

  void SetUp() override {
    // One folder per process: other builds may run this test at the same time.
    page_ = fs::temp_directory_path() / ("tav-web-server-page-" + std::to_string(::getpid()));
    // A folder left by an earlier process that had the same number must not add files to this run.
    fs::remove_all(page_);
    fs::create_directories(page_ / "sub");
    // These streams are temporaries: each file is flushed and closed at the end of its statement,
    // so the contents are on disk before start() loads the page.
    std::ofstream(page_ / "index.html") << "<!doctype html><title>page</title>";
    std::ofstream(page_ / "sub" / "look.css") << "body{}";
    // Lies in the page's folder, yet a request for it must get 404: being in the folder is not
    // enough for a file to be served.
    std::ofstream(page_ / "notes.txt") << "not a page file";
    lineHandle_ = drawing_.line(0, 0, 100, 0).handle().toString();
    run_ = std::make_unique<ServedSession>(drawing_.database());
    // Takes the first prompt before any request is made, so each test begins with prompt 1 waiting
    // for a command. The literal `"prompt":1` in the requests below relies on this.
    ASSERT_EQ(run_->nextPrompt().find("kind")->string, "command");

    host::web::ServerHooks hooks;
    // Runs on a thread of the server while the test's own thread reads the count, which is why
    // `saves_` is atomic. The redo and saveAs hooks are left unset; the test of the API counts on
    // redo missing to get its 501.
    hooks.save = [this] {
      ++saves_;
      return host::web::SaveOutcome{true, "saved out.dxf (0 labels added)"};
    };
    hooks.dxfBytes = [] { return std::string("0\nEOF\n"); };
    hooks.unsavedLabels = [] { return 0; };
    hooks.undo = [] { return host::web::UndoOutcome{false, "Nothing to undo."}; };
    host::web::ServerOptions options;
    options.webRoot = page_.u8string();
    options.drawingName = "road.dxf";
    // Two characters of three UTF-8 bytes each before ".dxf": the plain file name in the
    // download's header is expected to have six underscores in their place, with the real name in
    // `filename*`.
    options.downloadName = "道路.dxf";
    // Small enough that a body of about 5000 bytes is already too large.
    options.maxBodyBytes = 4096;
    server_ = std::make_unique<host::web::WebServer>(run_->input, run_->events, options, hooks);
    std::string error;
    ASSERT_TRUE(server_->start(error)) << error;
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
    client_->set_read_timeout(5, 0);
  }

  // The session's thread is ended and joined first, but `run_` itself is kept: the server refers
  // to its input and event log until stop() has joined the server's threads. The page's folder
  // goes last.
  void TearDown() override {
    client_.reset();
    run_->end();
    run_->join();
    server_->stop();
    fs::remove_all(page_);
  }

  // Puts the run's token before a path: at("/api/state") gives "/TOKEN/api/state". Paths without
  // it are written out by hand where the refusal is what is tested.
  std::string at(const std::string& path) const { return "/" + server_->token() + path; }

  httplib::Result post(const std::string& path, const std::string& body,
                       const httplib::Headers& headers = {}) {
    return client_->Post(at(path).c_str(), headers, body, "application/json");
  }

  // The order of these members matters. They are destroyed from the last to the first, so the
  // client and the server go before the session they use, and the session before the drawing whose
  // database it was given.
  host::testing::DrawingBuilder drawing_;
  std::string lineHandle_;
  fs::path page_;
  std::unique_ptr<ServedSession> run_;
  std::unique_ptr<host::web::WebServer> server_;
  std::unique_ptr<httplib::Client> client_;
  std::atomic<int> saves_{0};
};

// Sends a table of bad requests to one server and one session, then checks that the session has
// not moved. As the cases share prompt 1, a case that was wrongly accepted would also change what
// the later ones meet.
TEST_F(Server, RefusesWhatDoesNotComeFromThePageAndChangesNothing) {
  const std::string here = "127.0.0.1:" + std::to_string(server_->port());
  struct Case {
    const char* what;
    std::string method;
    std::string path;  // with the token unless it says otherwise
    httplib::Headers headers;
    std::string body;
    std::string type;
    int status;
    // A part of the error text to look for, not the whole, so the wording around it may change.
    std::string message;
  };
  const std::string token = server_->token();
  // Each case is meant to break one rule and keep the others, so that its status shows which check
  // refused it. The large body is 5002 bytes against the limit of 4096; the malformed one lacks
  // its closing brace; prompt 7 gets 409 as it is not the one waiting, while the click names the
  // waiting prompt 1 and gets 400 for its kind.
  const Case cases[] = {
      {"no token", "GET", "/api/state", {}, "", "", 403, "lacks the run's token"},
      {"no token for the page", "GET", "/", {}, "", "", 403, "lacks the run's token"},
      {"a wrong token",
       "GET",
       "/" + std::string(token.size(), 'a') + "/api/state",
       {},
       "",
       "",
       403,
       "token"},
      {"a token cut short",
       "GET",
       "/" + token.substr(0, 10) + "/api/state",
       {},
       "",
       "",
       403,
       "token"},
      {"another host",
       "GET",
       at("/api/state"),
       {{"Host", "tav.example:" + std::to_string(server_->port())}},
       "",
       "",
       403,
       "must be addressed to"},
      {"another port",
       "GET",
       at("/api/state"),
       {{"Host", "127.0.0.1:1"}},
       "",
       "",
       403,
       "must be addressed to"},
      {"another origin",
       "POST",
       at("/api/answer"),
       {{"Origin", "http://tav.example"}},
       R"({"prompt":1,"line":"ASK"})",
       "application/json",
       403,
       "another origin"},
      {"another site",
       "GET",
       at("/api/state"),
       {{"Sec-Fetch-Site", "cross-site"}},
       "",
       "",
       403,
       "another site"},
      {"a form post",
       "POST",
       at("/api/answer"),
       {},
       "prompt=1&line=ASK",
       "application/x-www-form-urlencoded",
       415,
       "JSON"},
      {"malformed JSON",
       "POST",
       at("/api/answer"),
       {},
       R"({"prompt":1,"line":"ASK")",
       "application/json",
       400,
       "not JSON"},
      {"a body too large",
       "POST",
       at("/api/answer"),
       {},
       std::string(5000, ' ') + "{}",
       "application/json",
       413,
       "larger than 4096 bytes"},
      {"not an object",
       "POST",
       at("/api/answer"),
       {},
       "[1]",
       "application/json",
       400,
       "JSON object"},
      {"no prompt id",
       "POST",
       at("/api/answer"),
       {},
       R"({"line":"ASK"})",
       "application/json",
       400,
       "prompt"},
      {"an unknown member",
       "POST",
       at("/api/answer"),
       {},
       R"({"prompt":1,"line":"ASK","path":"/etc"})",
       "application/json",
       400,
       "unknown member"},
      {"two answers in one",
       "POST",
       at("/api/answer"),
       {},
       R"({"prompt":1,"line":"ASK","lines":["ASK"]})",
       "application/json",
       400,
       "exactly one"},
      {"a click without a radius",
       "POST",
       at("/api/answer"),
       {},
       R"({"prompt":1,"click":{"x":1,"y":2}})",
       "application/json",
       400,
       "radius"},
      {"a prompt not waiting",
       "POST",
       at("/api/answer"),
       {},
       R"({"prompt":7,"line":"ASK"})",
       "application/json",
       409,
       "not waiting"},
      {"a click at the command prompt",
       "POST",
       at("/api/answer"),
       {},
       R"({"prompt":1,"click":{"x":1,"y":2,"radius":3}})",
       "application/json",
       400,
       "not a command prompt"},
      {"a pick without numbers", "GET", at("/api/pick?x=1&y=two&r=3"), {}, "", "", 400, "numbers"},
      {"a pick with no radius", "GET", at("/api/pick?x=1&y=2&r=0"), {}, "", "", 400, "positive"},
      {"an event number that is not one",
       "GET",
       at("/api/events?after=x"),
       {},
       "",
       "",
       400,
       "event number"},
      {"a file that is not the page's", "GET", at("/notes.txt"), {}, "", "", 404, "no page file"},
      {"a way out of the page's folder", "GET", at("/..%2Fnotes.txt"), {}, "", "", 404, ""},
      {"another method", "DELETE", at("/api/state"), {}, "", "", 405, "not served"},
  };
  for (const Case& c : cases) {
    // Built by hand rather than with Get or Post, since the table also holds another method and
    // sets its own Host and Origin.
    httplib::Request request;
    request.method = c.method;
    request.path = c.path;
    request.headers = c.headers;
    // The body goes along only when the case names a content type, so a body without a type would
    // be dropped unsent.
    if (!c.type.empty()) {
      request.body = c.body;
      request.set_header("Content-Type", c.type);
    }
    httplib::Result result = client_->send(request);
    // A result is false when no HTTP answer came at all. That stops the test here, as reading the
    // status of such a result is not allowed.
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(result->status, c.status) << c.what << ": " << result->body;
    EXPECT_NE(result->body.find(c.message), std::string::npos) << c.what << ": " << result->body;
    // Refusals carry a JSON body for page paths too, not just for the API, so the page can read
    // the reason in one way.
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/json; charset=utf-8")
        << c.what;
  }
  // Nothing was answered: the first prompt still waits, nothing ran.
  auto lock = run_->input.lock();
  // Read with the input's lock held, because the server's threads and the command thread use the
  // same input.
  ASSERT_TRUE(run_->input.waitingPrompt());
  EXPECT_EQ(run_->input.waitingPrompt()->id, 1u);
  EXPECT_EQ(saves_, 0);
}

// Walks one session through the API in order: the page's files, the state at prompt 1, picks, a
// command run by two answers, then save, undo, redo and the downloads. Later steps depend on the
// earlier ones; undo, for example, needs the command prompt to be back.
TEST_F(Server, ServesThePageAndItsApiToRequestsWithTheToken) {
  auto page = client_->Get(at("/").c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<!doctype html><title>page</title>");
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self'"),
            std::string::npos);
  EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
  auto style = client_->Get(at("/sub/look.css").c_str());
  ASSERT_TRUE(style);
  EXPECT_EQ(style->body, "body{}");
  // The token without its final slash. A browser would resolve the relative URL "api/state"
  // against "/TOKEN" to "/api/state" and lose the token, so the server redirects to "/TOKEN/". The
  // client does not follow redirects unless told to, so the 302 itself is seen here.
  auto bare = client_->Get(("/" + server_->token()).c_str());
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->status, 302);
  EXPECT_EQ(bare->get_header_value("Location"), at("/"));

  auto state = client_->Get(at("/api/state").c_str());
  ASSERT_TRUE(state);
  EXPECT_NE(
      state->body.find(
          "\"prompt\":{\"id\":1,\"kind\":\"command\",\"text\":\"Command: \",\"undo\":0,\"redo\":0}"),
      std::string::npos)
      << state->body;
  EXPECT_NE(state->body.find("\"transcript\":\"Command: \""), std::string::npos) << state->body;
  auto drawing = client_->Get(at("/api/drawing").c_str());
  ASSERT_TRUE(drawing);
  // The loaded drawing, then what the session added (nothing yet).
  const std::string handle = std::to_string(std::stoll(lineHandle_, nullptr, 16));
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
  // same test is used for status lines further down.
  EXPECT_EQ(drawing->body.rfind("{\"base\":{\"layers\":", 0), 0u) << drawing->body;
  // Entities come as parallel arrays, one place per entity. The single line has size 4 because its
  // two ends take four numbers, 0,0 and 100,0. Handles are decimal here but hexadecimal in
  // `lineHandle_`: "2A" would appear as 42.
  EXPECT_NE(drawing->body.find(
                "\"count\":1,\"kind\":[0],\"layer\":[0],\"colour\":[7],\"size\":[4],\"handle\":[" +
                handle + "],\"numbers\":[0,0,100,0]"),
            std::string::npos)
      << drawing->body;
  EXPECT_NE(drawing->body.find("\"added\":{\"layers\":"), std::string::npos) << drawing->body;
  EXPECT_NE(drawing->body.find("\"count\":0,"), std::string::npos) << drawing->body;
  // The line lies on y = 0 from x = 0 to 100, so the point (50, 1.5) is 1.5 away, within the
  // radius of 2. The next pick, at y = 3, is 3 away and finds nothing, which is an answer with a
  // null handle and not an error.
  auto picked = client_->Get(at("/api/pick?x=50&y=1.5&r=2").c_str());
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->body,
            "{\"handle\":\"" + lineHandle_ + "\",\"candidates\":[\"" + lineHandle_ + "\"]}");
  auto missed = client_->Get(at("/api/pick?x=50&y=3&r=2").c_str());
  ASSERT_TRUE(missed);
  EXPECT_EQ(missed->body, "{\"handle\":null,\"candidates\":[]}");

  // Answers run the command; Host may also be localhost.
  const std::string localhost = "localhost:" + std::to_string(server_->port());
  auto started = post("/api/answer", R"({"prompt":1,"line":"ASK"})", {{"Host", localhost}});
  ASSERT_TRUE(started);
  EXPECT_EQ(started->status, 200) << started->body;
  const host::web::JsonValue prompt = run_->nextPrompt();
  EXPECT_EQ(prompt.find("kind")->string, "integer");
  // JSON numbers are held as floating point; the cast to int makes the id print as "2" where
  // std::to_string of a double would print "2.000000".
  auto answered = post(
      "/api/answer", "{\"prompt\":" + std::to_string(static_cast<int>(prompt.find("id")->number)) +
                         ",\"line\":\"42\"}");
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->status, 200) << answered->body;
  // The 200 above says that the answer was taken, not that the command is done. Waiting for the
  // next prompt lets askCommand store the number before it is compared.
  run_->untilPrompt();
  EXPECT_EQ(asked, 42);

  auto saved = post("/api/save", "{}");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 200);
  EXPECT_NE(saved->body.find("saved out.dxf"), std::string::npos);
  EXPECT_EQ(saves_, 1);
  // Undo while the command prompt waits: the hook's words; a run without
  // a redo hook says it cannot.
  auto undone = post("/api/undo", "{}");
  ASSERT_TRUE(undone);
  EXPECT_EQ(undone->status, 200);
  EXPECT_EQ(undone->body, "{\"done\":false,\"message\":\"Nothing to undo.\"}");
  auto redone = post("/api/redo", "{}");
  ASSERT_TRUE(redone);
  EXPECT_EQ(redone->status, 501);
  auto download = client_->Get(at("/api/download").c_str());
  ASSERT_TRUE(download);
  EXPECT_EQ(download->body, "0\nEOF\n");
  // (The client decodes the percent escapes of filename*.)
  EXPECT_EQ(download->get_header_value("Content-Disposition")
                .rfind("attachment; filename=\"______.dxf\"; filename*=UTF-8''", 0),
            0u);
  auto picture = client_->Get(at("/api/picture.svg").c_str());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->body.rfind("<?xml", 0), 0u);
  EXPECT_EQ(picture->get_header_value("Content-Type"), "image/svg+xml; charset=utf-8");
}

// Reads the stream twice, with the starting number given once in the query and once in the header.
// The session has logged two events by now: 1, the transcript text, and 2, the prompt.
TEST_F(Server, TheEventStreamSendsWhatCameAfterTheNumberAskedFor) {
  std::string received;
  httplib::Headers headers;
  // The stream has no end of its own, so the receiver returns false to break it off. The client
  // then reports a cancelled request, and the checks look at the text received rather than at the
  // result.
  auto result = client_->Get(at("/api/events?after=1").c_str(), headers,
                             [&](const char* data, size_t length) {
                               // A chunk need not match an event, so the text is gathered and the
                               // whole of it searched each time.
                               received.append(data, length);
                               // Stop reading once the prompt, event 2, has come.
                               return received.find("event: prompt") == std::string::npos;
                             });
  EXPECT_EQ(received.rfind("retry: 1000\n\n", 0), 0u) << received;
  EXPECT_EQ(received.find("id: 1\n"), std::string::npos) << "event 1 was asked not to be sent";
  EXPECT_NE(
      received.find(
          "id: 2\nevent: prompt\ndata: {\"id\":1,\"kind\":\"command\",\"text\":\"Command: \",\"undo\":0,\"redo\":0}\n\n"),
      std::string::npos)
      << received;
  // A reconnecting page sends the last number it saw as Last-Event-ID.
  received.clear();
  // 0 is below the first event's number, so the stream starts from the very beginning and event 1
  // must be in it.
  client_->Get(at("/api/events").c_str(), {{"Last-Event-ID", "0"}},
               [&](const char* data, size_t length) {
                 received.append(data, length);
                 return received.find("event: prompt") == std::string::npos;
               });
  EXPECT_NE(received.find("id: 1\nevent: transcript\ndata: {\"text\":\"Command: \"}"),
            std::string::npos)
      << received;
}

// Both ways start() can fail, each with a reason in `error`. The hooks may be left empty, as
// neither server gets as far as answering a request.
TEST_F(Server, StartingFailsClearlyWithoutThePagesFilesOrAPort) {
  host::web::ServerOptions noPage;
  // This folder exists but holds just look.css, so loading the page fails before a port is tried.
  noPage.webRoot = (page_ / "sub").u8string();
  host::web::WebServer withoutPage(run_->input, run_->events, noPage, {});
  std::string error;
  EXPECT_FALSE(withoutPage.start(error));
  EXPECT_NE(error.find("no index.html"), std::string::npos) << error;

  host::web::ServerOptions samePort;
  samePort.webRoot = page_.u8string();
  samePort.port = server_->port();
  host::web::WebServer second(run_->input, run_->events, samePort, {});
  EXPECT_FALSE(second.start(error));
  EXPECT_NE(error.find("cannot listen on 127.0.0.1:" + std::to_string(server_->port())),
            std::string::npos)
      << error;
}

// A raw connection to the server, from a given loopback address.
class RawClient {
 public:
  RawClient(int port, const char* from = "127.0.0.1") {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    (void)::bind(socket_, reinterpret_cast<sockaddr*>(&local),
                 sizeof local);  // a connect without it still tests
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
  }
  // The socket is owned here, which is why copying is deleted: two copies would close the same
  // descriptor twice.
  ~RawClient() { ::close(socket_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  // Whether the server answered or closed (without reading what came).
  bool heard() const {
    // A poll with no wait. A closed connection counts as readable just as data does, so both show
    // up here, and whatever came stays there for receive().
    pollfd one{socket_, POLLIN, 0};
    return ::poll(&one, 1, 0) > 0;
  }
  // MSG_NOSIGNAL makes a send to a closed connection fail instead of raising SIGPIPE, which would
  // end the whole test program. False means that not all bytes were taken; some may have been.
  bool send(const std::string& bytes) {
    return ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // What arrives until the server closes or `wait` passes.
  std::string receive(std::chrono::milliseconds wait) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
      // The time left is worked out again on each pass, so data that trickles in cannot stretch
      // the wait past `end`.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd one{socket_, POLLIN, 0};
      if (::poll(&one, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[4096];
      const ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
      // 0 means the server closed, less than 0 an error; either way the caller gets what had
      // arrived until then, perhaps nothing.
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  int socket_ = -1;
  bool connected_ = false;
};

// Adds a second server, `guarded_`, on the same session, with limits chosen by the test; the base
// fixture's server keeps running beside it. Tests talk to it over raw connections, since a proper
// HTTP client would not send half a head or a trickling body.
class HostileClients : public Server {
 protected:
  void SetUp() override {
    Server::SetUp();
    startGuarded(std::chrono::milliseconds(1500));
  }
  // Replaces the guarded server by one with other limits. The new one listens on a new free port,
  // so connections have to be made after this call. Stopping the old one also closes the event log
  // both servers were given; these tests use the state and answer routes and leave the event
  // stream alone.
  void startGuarded(std::chrono::milliseconds headDeadline, int perClient = 40,
                    std::size_t maxBody = 4096) {
    if (guarded_) guarded_->stop();
    host::web::ServerOptions options;
    options.webRoot = page_.u8string();
    options.maxBodyBytes = maxBody;
    options.headDeadline = headDeadline;
    options.maxConnectionsPerClient = perClient;
    guarded_ = std::make_unique<host::web::WebServer>(run_->input, run_->events, options,
                                                      host::web::ServerHooks{});
    std::string error;
    ASSERT_TRUE(guarded_->start(error)) << error;
  }
  // Stops the second server while the session it refers to still exists; the base then ends that
  // session and removes the page's folder, which both servers loaded from.
  void TearDown() override {
    guarded_->stop();
    Server::TearDown();
  }
  // The request line and the Host header, without the blank line that ends a head. The caller adds
  // further headers and the final "\r\n", or leaves them out to keep the head unfinished.
  std::string head(const std::string& path) const {
    return "GET /" + guarded_->token() + path +
           " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(guarded_->port()) + "\r\n";
  }
  // A plain request from another client, and how long its answer took.
  std::chrono::milliseconds timedState(std::string* answer, const char* from = "127.0.0.1") const {
    // The clock starts before the connection is made, so time spent waiting to be accepted counts
    // as well. "Connection: close" matters to the measure: receive() returns when the server
    // closes, and without it an idle kept-alive connection would add the server's keep-alive time
    // of 2 seconds.
    const auto begin = std::chrono::steady_clock::now();
    RawClient client(guarded_->port(), from);
    client.send(head("/api/state") + "Connection: close\r\n\r\n");
    *answer = client.receive(std::chrono::seconds(5));
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 begin);
  }
  std::unique_ptr<host::web::WebServer> guarded_;
};

TEST_F(HostileClients, SlowHeadsHoldNoWorkerAndAreCutOffAtTheirDeadline) {
  // More slow clients than the server has worker threads, each sending its
  // head a byte at a time.
  std::vector<std::unique_ptr<RawClient>> slow;
  // 30 held connections and the one made by timedState stay under this fixture's cap of 40 per
  // client, so a refusal for too many connections cannot blur the result.
  for (int i = 0; i < 30; ++i) {
    slow.push_back(std::make_unique<RawClient>(guarded_->port()));
    ASSERT_TRUE(slow.back()->connected());
    slow.back()->send("G");
  }
  for (int round = 0; round < 3; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The heads read "GE", "GEE" and so on and never end. The deadline runs from the first byte,
    // so these later bytes must not extend it.
    for (auto& client : slow) client->send("E");
    std::string answer;
    EXPECT_LT(timedState(&answer).count(), 1000);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  }
  // Past the deadline every slow client has been answered 408 and closed.
  const std::string late = slow.front()->receive(std::chrono::seconds(3));
  EXPECT_EQ(late.rfind("HTTP/1.1 408", 0), 0u) << late;
  for (std::size_t i = 1; i < slow.size(); ++i) {
    EXPECT_EQ(slow[i]->receive(std::chrono::seconds(1)).rfind("HTTP/1.1 408", 0), 0u) << i;
  }
}

TEST_F(HostileClients, OneAddressHoldsOnlySoManyConnections) {
  // Long enough for all the connections to be made, however the kernel
  // queues them.
  startGuarded(std::chrono::seconds(20));
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 40; ++i) {
    held.push_back(std::make_unique<RawClient>(guarded_->port(), "127.0.0.2"));
    // An unfinished head keeps the connection open and counted: it is neither answered nor, within
    // the 20 second deadline, cut off.
    held.back()->send("GET");
  }
  // Connections are counted as the accepting threads hand them over.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The kernel may hand connections over in another order than they were
  // made: which one is refused is open, but exactly one is.
  held.push_back(std::make_unique<RawClient>(guarded_->port(), "127.0.0.2"));
  held.back()->send("GET");
  int refused = 0;
  for (auto& client : held) {
    // Silence for 50 ms is taken as "still held". Going through 41 connections this way takes
    // about 2 seconds, well before the deadline would start to answer them with 408.
    const std::string answer = client->receive(std::chrono::milliseconds(50));
    if (answer.empty()) continue;
    ++refused;
    EXPECT_EQ(answer.rfind("HTTP/1.1 503", 0), 0u) << answer;
    EXPECT_NE(answer.find("too many connections from 127.0.0.2"), std::string::npos) << answer;
  }
  EXPECT_EQ(refused, 1);
  std::string answer;
  EXPECT_LT(timedState(&answer).count(), 1000);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
}

// The body is chunked, so no Content-Length announces its size and the server has to count while
// it reads. With a limit of 4096 the guard allows 2 * 4096 + 65536 = 73728 bytes on the wire,
// which the fifth chunk of 16392 bytes would pass.
TEST_F(HostileClients, AChunkedBodyIsCutOffAtTheLimit) {
  RawClient client(guarded_->port());
  std::string request = "POST /" + guarded_->token() + "/api/answer HTTP/1.1\r\nHost: 127.0.0.1:" +
                        std::to_string(guarded_->port()) +
                        "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  ASSERT_TRUE(client.send(request));
  // Far more than the limit, in chunks of 16 KiB, for as long as the server reads.
  const std::string chunk = "4000\r\n" + std::string(0x4000, ' ') + "\r\n";
  std::size_t sent = 0;
  // Sending blocks once the socket buffers are full, so it has a thread of its own and the test
  // can time another client meanwhile. `sent` is a plain number: the test reads it after the join.
  std::thread flood([&] {
    while (sent < (64u << 20) && client.send(chunk)) sent += chunk.size();
  });
  std::string answer;
  EXPECT_LT(timedState(&answer).count(), 1000);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  flood.join();
  // Far looser than the server's own limit, because the kernel's buffers on both sides take in
  // data that the server never reads. 8 MiB still lies well below the 64 MiB at which the flood
  // would stop by itself.
  EXPECT_LT(sent, std::size_t{8} << 20) << "the server went on reading the body";
  std::printf("chunked flood: %zu bytes sent before the server cut it off\n", sent);
  const std::string refused = client.receive(std::chrono::seconds(2));
  EXPECT_EQ(refused.rfind("HTTP/1.1 413", 0), 0u) << refused.substr(0, 200);
}

TEST_F(HostileClients, ThePortIsHeldOnTheIpv6LoopbackToo) {
  const int probe = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(probe, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  address.sin6_port = htons(static_cast<std::uint16_t>(guarded_->port()));
  const int bound = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // Kept at once, since later calls may overwrite errno.
  const int why = errno;
  // This error means that the machine has no ::1 address, so there is nothing to hold and nothing
  // to test. EADDRINUSE is the one that shows the hold at work.
  if (bound != 0 && why == EADDRNOTAVAIL) {
    ::close(probe);
    GTEST_SKIP() << "no IPv6 loopback on this machine";
  }
  EXPECT_NE(bound, 0) << "another program could listen on [::1]:" << guarded_->port();
  EXPECT_EQ(why, EADDRINUSE);
  ::close(probe);

  // And a port that another program holds on [::1] is refused.
  const int other = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the kernel choose a free port; getsockname then tells which, and the second server
  // is asked for exactly that one.
  address.sin6_port = 0;
  ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(other, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(other, reinterpret_cast<sockaddr*>(&address), &length);
  host::web::ServerOptions options;
  options.webRoot = page_.u8string();
  options.port = ntohs(address.sin6_port);
  host::web::WebServer second(run_->input, run_->events, options, {});
  std::string error;
  EXPECT_FALSE(second.start(error));
  EXPECT_NE(error.find("in use on [::1]"), std::string::npos) << error;
  ::close(other);
}

// Uses a server of its own, as the fixture's has no saveAs hook. The hook records the names it is
// given, which shows both what is let through and that a refused name never reaches it.
TEST_F(Server, SaveAsTakesOnlyAPlainNewFileName) {
  std::vector<std::string> names;
  host::web::ServerHooks hooks;
  hooks.save = [] { return host::web::SaveOutcome{true, "saved"}; };
  hooks.saveAs = [&names](const std::string& name) {
    names.push_back(name);
    return host::web::SaveOutcome{true, "saved " + name};
  };
  host::web::ServerOptions options;
  options.webRoot = page_.u8string();
  host::web::WebServer server(run_->input, run_->events, options, hooks);
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;
  httplib::Client client("127.0.0.1", server.port());
  const auto save = [&](const std::string& body) {
    auto result =
        client.Post(("/" + server.token() + "/api/save").c_str(), body, "application/json");
    // -1 stands for no answer at all and equals no HTTP status, so a lost connection fails the
    // comparison.
    return result ? result->status : -1;
  };
  EXPECT_EQ(save("{\"as\":\"copy.dxf\"}"), 200);
  EXPECT_EQ(save("{\"as\":\"道路 2.DXF\"}"), 200);
  for (const char* refused :
       {"{\"as\":\"../copy.dxf\"}", "{\"as\":\"/tmp/copy.dxf\"}", "{\"as\":\".hidden.dxf\"}",
        "{\"as\":\"copy.txt\"}", "{\"as\":\"a\\\\b.dxf\"}", "{\"as\":3}", "{\"as\":\"\"}"}) {
    EXPECT_EQ(save(refused), 400) << refused;
  }
  // Two names out of nine requests, in order and unchanged: the capital extension ".DXF" is
  // accepted and not rewritten.
  EXPECT_EQ(names, (std::vector<std::string>{"copy.dxf", "道路 2.DXF"}));
  server.stop();
}

// The resident memory of this process, in kB.
long residentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // Skips the six characters of "VmRSS:"; atol passes over the blanks before the number and
    // stops at the unit after it. The result is 0 when there is no such line.
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Compressed bodies are refused before they are inflated: a gzip body of
// 60 KB that inflates to 64 MB, and brotli and deflate ones, get 415 and the
// server's memory does not grow by what they would inflate to.
TEST_F(HostileClients, CompressedBodiesAreRefusedWithoutBeingInflated) {
  // The body limit is raised to 64 KiB so that the compressed body fits within it; otherwise it
  // could be refused for its size with 413 and the check of the encoding would not be reached.
  startGuarded(std::chrono::milliseconds(1500), 40, 64 * 1024);
  std::string bomb;
  {
    FILE* maker = ::popen(
        "/usr/bin/python3 -c \"import gzip,sys; sys.stdout.buffer.write(gzip.compress(b'[' * (64 << 20), 9))\"",
        "r");
    ASSERT_NE(maker, nullptr);
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, maker)) > 0;)
      bomb.append(buffer, got);
    ASSERT_EQ(::pclose(maker), 0);
  }
  ASSERT_LT(bomb.size(), 64u * 1024);
  // Taken after the body has been built, so the test's own buffers are not counted as growth of
  // the server, which shares this process.
  const long before = residentKb();
  // Built as raw requests, so the body goes out exactly as given with the encoding named. For
  // deflate the first 10 bytes, the gzip header, are cut off, which leaves the deflate data behind
  // it.
  for (const auto& [encoding, body] : std::vector<std::pair<std::string, std::string>>{
           {"gzip", bomb},
           {"br", std::string("\x8b\x00\x80", 3) + std::string(400, '\0')},
           {"deflate", bomb.substr(10)}}) {
    SCOPED_TRACE(encoding);
    RawClient client(guarded_->port());
    client.send("POST /" + guarded_->token() +
                "/api/answer HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(guarded_->port()) +
                "\r\nContent-Type: application/json\r\nContent-Encoding: " + encoding +
                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    const std::string answer = client.receive(std::chrono::seconds(5));
    EXPECT_EQ(answer.rfind("HTTP/1.1 415", 0), 0u) << answer.substr(0, 300);
    EXPECT_NE(answer.find("compressed request bodies"), std::string::npos) << answer.substr(0, 300);
  }
  const long grown = residentKb() - before;
  std::printf("compressed bodies: the server grew by %ld kB\n", grown);
  // Half of the 64 MiB that a single inflated gzip body would need: room for ordinary growth, but
  // not for one inflation.
  EXPECT_LT(grown, 32 * 1024) << "a compressed body was inflated";
}

// A request that names its host twice is refused, whichever comes first.
TEST_F(HostileClients, TwoHostHeadersAreRefused) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(guarded_->port()) + "\r\n";
  for (const std::string& hosts :
       {host + "Host: evil.example\r\n", "Host: evil.example\r\n" + host}) {
    RawClient client(guarded_->port());
    client.send("GET /" + guarded_->token() + "/api/state HTTP/1.1\r\n" + hosts +
                "Connection: close\r\n\r\n");
    const std::string answer = client.receive(std::chrono::seconds(5));
    // Either status will do: what matters is that the request is refused in both orders, not which
    // check does it.
    EXPECT_TRUE(answer.rfind("HTTP/1.1 400", 0) == 0 || answer.rfind("HTTP/1.1 403", 0) == 0)
        << answer;
  }
}

// Another local program cannot keep the page out: 48 idle connections
// renewed as the server drops them (every local client is 127.0.0.1, with
// the default cap of 32), then 24 connections sending a POST body a byte at
// a time (as many as the server has workers). The page is answered
// throughout, each request well before a worker held by a slow body would
// let go (5 s, when the workers read bodies themselves). The bound is not
// a second: on a machine loaded by a parallel sanitizer run, a SYN retried
// after a full backlog takes one second by itself.
TEST_F(HostileClients, ThePageIsServedUnderIdleAndSlowBodyNeighbours) {
  startGuarded(std::chrono::milliseconds(3000), 32);
  std::atomic<bool> stop{false};
  std::atomic<int> renewed{0};
  // Keeps 48 connections alive against a cap of 32. One that was answered, closed or never
  // connected is replaced at once, so freed places are fought over all the time. The vector
  // belongs to the thread, so its connections close when the thread ends.
  std::thread idle([&] {
    std::vector<std::unique_ptr<RawClient>> held;
    while (!stop.load()) {
      while (held.size() < 48) held.push_back(std::make_unique<RawClient>(guarded_->port()));
      for (auto& client : held) {
        if (client->heard() || !client->connected()) {
          client = std::make_unique<RawClient>(guarded_->port());
          ++renewed;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  // Gives the idle connections time to fill the cap before the first request is timed.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int answered = 0;
  long long slowest = 0;
  for (int i = 0; i < 30; ++i) {
    std::string answer;
    const long long took = timedState(&answer).count();
    slowest = std::max(slowest, took);
    if (answer.rfind("HTTP/1.1 200", 0) == 0) ++answered;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  // The idle connections are gone before the next part, so that it measures slow bodies alone.
  stop = true;
  idle.join();
  std::printf("idle neighbours: %d of 30 answered, slowest %lld ms, %d idle connections renewed\n",
              answered, slowest, renewed.load());
  EXPECT_EQ(answered, 30);
  EXPECT_LT(slowest, 2500);

  // Slow bodies.
  std::vector<std::unique_ptr<RawClient>> slow;
  // These heads are complete and pass the head deadline; it is the body that stalls. 1000 bytes
  // are announced, and one "{" plus ten single spaces make 11, so none of them is ever finished.
  for (int i = 0; i < 24; ++i) {
    slow.push_back(std::make_unique<RawClient>(guarded_->port()));
    slow.back()->send("POST /" + guarded_->token() + "/api/answer HTTP/1.1\r\nHost: 127.0.0.1:" +
                      std::to_string(guarded_->port()) +
                      "\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n{");
  }
  answered = 0;
  slowest = 0;
  for (int i = 0; i < 10; ++i) {
    for (auto& client : slow) client->send(" ");
    std::string answer;
    const long long took = timedState(&answer).count();
    slowest = std::max(slowest, took);
    if (answer.rfind("HTTP/1.1 200", 0) == 0) ++answered;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  std::printf("slow-body neighbours: %d of 10 answered, slowest %lld ms\n", answered, slowest);
  EXPECT_EQ(answered, 10);
  EXPECT_LT(slowest, 2500);
}

}  // namespace
