// The local server: requests without the run's token, to another host, from
// another origin or site, of another method, oversized or malformed are
// refused with a clear status and change nothing; the page's files, the
// state, the drawing, picks, answers, saving, downloads, pictures and the
// event stream work for a request that carries the token.
#include "host/web/server.h"

#include <httplib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/input/editor.h"
#include "host/runtime/runtime.h"
#include "host/testing/fixture.h"
#include "host/web/web_test_support.h"

namespace {

namespace fs = std::filesystem;
using host::web::testing::ServedSession;

int asked = 0;
void askCommand() {
  int value = 0;
  if (acedGetInt("\nnumber: ", &value) == RTNORM) asked = value;
}

class Server : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { acedRegCmds->addCommand("WEBSERVER", "ASK", "ASK", ACRX_CMD_MODAL, askCommand); }
  static void TearDownTestSuite() { acedRegCmds->removeGroup("WEBSERVER"); }

  void SetUp() override {
    page_ = fs::temp_directory_path() / "tav-web-server-page";
    fs::remove_all(page_);
    fs::create_directories(page_ / "sub");
    std::ofstream(page_ / "index.html") << "<!doctype html><title>page</title>";
    std::ofstream(page_ / "sub" / "look.css") << "body{}";
    std::ofstream(page_ / "notes.txt") << "not a page file";
    lineHandle_ = drawing_.line(0, 0, 100, 0).handle().toString();
    run_ = std::make_unique<ServedSession>(drawing_.database());
    ASSERT_EQ(run_->nextPrompt().find("kind")->string, "command");

    host::web::ServerHooks hooks;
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
    options.downloadName = "道路.dxf";
    options.maxBodyBytes = 4096;
    server_ = std::make_unique<host::web::WebServer>(run_->input, run_->events, options, hooks);
    std::string error;
    ASSERT_TRUE(server_->start(error)) << error;
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
    client_->set_read_timeout(5, 0);
  }

  void TearDown() override {
    client_.reset();
    run_->end();
    run_->join();
    server_->stop();
    fs::remove_all(page_);
  }

  std::string at(const std::string& path) const { return "/" + server_->token() + path; }

  httplib::Result post(const std::string& path, const std::string& body, httplib::Headers headers = {}) {
    return client_->Post(at(path).c_str(), headers, body, "application/json");
  }

  host::testing::DrawingBuilder drawing_;
  std::string lineHandle_;
  fs::path page_;
  std::unique_ptr<ServedSession> run_;
  std::unique_ptr<host::web::WebServer> server_;
  std::unique_ptr<httplib::Client> client_;
  std::atomic<int> saves_{0};
};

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
    std::string message;
  };
  const std::string token = server_->token();
  const Case cases[] = {
      {"no token", "GET", "/api/state", {}, "", "", 403, "lacks the run's token"},
      {"no token for the page", "GET", "/", {}, "", "", 403, "lacks the run's token"},
      {"a wrong token", "GET", "/" + std::string(token.size(), 'a') + "/api/state", {}, "", "", 403, "token"},
      {"a token cut short", "GET", "/" + token.substr(0, 10) + "/api/state", {}, "", "", 403, "token"},
      {"another host", "GET", at("/api/state"), {{"Host", "tav.example:" + std::to_string(server_->port())}}, "", "",
       403, "must be addressed to"},
      {"another port", "GET", at("/api/state"), {{"Host", "127.0.0.1:1"}}, "", "", 403, "must be addressed to"},
      {"another origin", "POST", at("/api/answer"), {{"Origin", "http://tav.example"}}, R"({"prompt":1,"line":"ASK"})",
       "application/json", 403, "another origin"},
      {"another site", "GET", at("/api/state"), {{"Sec-Fetch-Site", "cross-site"}}, "", "", 403, "another site"},
      {"a form post", "POST", at("/api/answer"), {}, "prompt=1&line=ASK", "application/x-www-form-urlencoded", 415,
       "JSON"},
      {"malformed JSON", "POST", at("/api/answer"), {}, R"({"prompt":1,"line":"ASK")", "application/json", 400,
       "not JSON"},
      {"a body too large", "POST", at("/api/answer"), {}, std::string(5000, ' ') + "{}", "application/json", 413,
       "larger than 4096 bytes"},
      {"not an object", "POST", at("/api/answer"), {}, "[1]", "application/json", 400, "JSON object"},
      {"no prompt id", "POST", at("/api/answer"), {}, R"({"line":"ASK"})", "application/json", 400, "prompt"},
      {"an unknown member", "POST", at("/api/answer"), {}, R"({"prompt":1,"line":"ASK","path":"/etc"})",
       "application/json", 400, "unknown member"},
      {"two answers in one", "POST", at("/api/answer"), {}, R"({"prompt":1,"line":"ASK","lines":["ASK"]})",
       "application/json", 400, "exactly one"},
      {"a click without a radius", "POST", at("/api/answer"), {}, R"({"prompt":1,"click":{"x":1,"y":2}})",
       "application/json", 400, "radius"},
      {"a prompt not waiting", "POST", at("/api/answer"), {}, R"({"prompt":7,"line":"ASK"})", "application/json", 409,
       "not waiting"},
      {"a click at the command prompt", "POST", at("/api/answer"), {}, R"({"prompt":1,"click":{"x":1,"y":2,"radius":3}})",
       "application/json", 400, "not a command prompt"},
      {"a pick without numbers", "GET", at("/api/pick?x=1&y=two&r=3"), {}, "", "", 400, "numbers"},
      {"a pick with no radius", "GET", at("/api/pick?x=1&y=2&r=0"), {}, "", "", 400, "positive"},
      {"an event number that is not one", "GET", at("/api/events?after=x"), {}, "", "", 400, "event number"},
      {"a file that is not the page's", "GET", at("/notes.txt"), {}, "", "", 404, "no page file"},
      {"a way out of the page's folder", "GET", at("/..%2Fnotes.txt"), {}, "", "", 404, ""},
      {"another method", "DELETE", at("/api/state"), {}, "", "", 405, "not served"},
  };
  for (const Case& c : cases) {
    httplib::Request request;
    request.method = c.method;
    request.path = c.path;
    request.headers = c.headers;
    if (!c.type.empty()) {
      request.body = c.body;
      request.set_header("Content-Type", c.type);
    }
    httplib::Result result = client_->send(request);
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(result->status, c.status) << c.what << ": " << result->body;
    EXPECT_NE(result->body.find(c.message), std::string::npos) << c.what << ": " << result->body;
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/json; charset=utf-8") << c.what;
  }
  // Nothing was answered: the first prompt still waits, nothing ran.
  auto lock = run_->input.lock();
  ASSERT_TRUE(run_->input.waitingPrompt());
  EXPECT_EQ(run_->input.waitingPrompt()->id, 1u);
  EXPECT_EQ(saves_, 0);
}

TEST_F(Server, ServesThePageAndItsApiToRequestsWithTheToken) {
  auto page = client_->Get(at("/").c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<!doctype html><title>page</title>");
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self'"), std::string::npos);
  EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
  auto style = client_->Get(at("/sub/look.css").c_str());
  ASSERT_TRUE(style);
  EXPECT_EQ(style->body, "body{}");
  auto bare = client_->Get(("/" + server_->token()).c_str());
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->status, 302);
  EXPECT_EQ(bare->get_header_value("Location"), at("/"));

  auto state = client_->Get(at("/api/state").c_str());
  ASSERT_TRUE(state);
  EXPECT_NE(state->body.find("\"prompt\":{\"id\":1,\"kind\":\"command\",\"text\":\"Command: \",\"undo\":0,\"redo\":0}"), std::string::npos)
      << state->body;
  EXPECT_NE(state->body.find("\"transcript\":\"Command: \""), std::string::npos) << state->body;
  auto drawing = client_->Get(at("/api/drawing").c_str());
  ASSERT_TRUE(drawing);
  // The loaded drawing, then what the session added (nothing yet).
  const std::string handle = std::to_string(std::stoll(lineHandle_, nullptr, 16));
  EXPECT_EQ(drawing->body.rfind("{\"base\":{\"layers\":", 0), 0u) << drawing->body;
  EXPECT_NE(drawing->body.find("\"count\":1,\"kind\":[0],\"layer\":[0],\"colour\":[7],\"size\":[4],\"handle\":[" +
                               handle + "],\"numbers\":[0,0,100,0]"),
            std::string::npos)
      << drawing->body;
  EXPECT_NE(drawing->body.find("\"added\":{\"layers\":"), std::string::npos) << drawing->body;
  EXPECT_NE(drawing->body.find("\"count\":0,"), std::string::npos) << drawing->body;
  auto picked = client_->Get(at("/api/pick?x=50&y=1.5&r=2").c_str());
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->body, "{\"handle\":\"" + lineHandle_ + "\",\"candidates\":[\"" + lineHandle_ + "\"]}");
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
  auto answered = post("/api/answer", "{\"prompt\":" + std::to_string(static_cast<int>(prompt.find("id")->number)) +
                                          ",\"line\":\"42\"}");
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->status, 200) << answered->body;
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
  EXPECT_EQ(download->get_header_value("Content-Disposition").rfind("attachment; filename=\"______.dxf\"; filename*=UTF-8''", 0),
            0u);
  auto picture = client_->Get(at("/api/picture.svg").c_str());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->body.rfind("<?xml", 0), 0u);
  EXPECT_EQ(picture->get_header_value("Content-Type"), "image/svg+xml; charset=utf-8");
}

TEST_F(Server, TheEventStreamSendsWhatCameAfterTheNumberAskedFor) {
  std::string received;
  httplib::Headers headers;
  auto result = client_->Get(at("/api/events?after=1").c_str(), headers, [&](const char* data, size_t length) {
    received.append(data, length);
    // Stop reading once the prompt, event 2, has come.
    return received.find("event: prompt") == std::string::npos;
  });
  EXPECT_EQ(received.rfind("retry: 1000\n\n", 0), 0u) << received;
  EXPECT_EQ(received.find("id: 1\n"), std::string::npos) << "event 1 was asked not to be sent";
  EXPECT_NE(received.find("id: 2\nevent: prompt\ndata: {\"id\":1,\"kind\":\"command\",\"text\":\"Command: \",\"undo\":0,\"redo\":0}\n\n"),
            std::string::npos)
      << received;
  // A reconnecting page sends the last number it saw as Last-Event-ID.
  received.clear();
  client_->Get(at("/api/events").c_str(), {{"Last-Event-ID", "0"}}, [&](const char* data, size_t length) {
    received.append(data, length);
    return received.find("event: prompt") == std::string::npos;
  });
  EXPECT_NE(received.find("id: 1\nevent: transcript\ndata: {\"text\":\"Command: \"}"), std::string::npos) << received;
}

TEST_F(Server, StartingFailsClearlyWithoutThePagesFilesOrAPort) {
  host::web::ServerOptions noPage;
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
  EXPECT_NE(error.find("cannot listen on 127.0.0.1:" + std::to_string(server_->port())), std::string::npos) << error;
}

}  // namespace
