/*
 * Sends requests through the web client to local test servers and checks what the handlers
 * receive. A request is created by the client, given an address and a handler, and started; the
 * catcher then waits for the outcome. A transfer that fails, for whatever reason tested here,
 * still reaches its handler, with status 0. The later tests cover the reuse of ids and a shut-down
 * with transfers still open.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <vector>

#include "services/web_support.h"
#include "support/log_capture.h"
#include "webserver/server.h"

namespace {

using web_test::Catcher;
using web_test::Got;

// Turns the asynchronous request into a plain call: get() waits until the handler has been given
// its reply, so the local catcher is still there when it arrives.
Got fetch(core::web::Client &client, const std::string &url, bool post = false) {
  Catcher catcher;
  core::web::Request request = post ? client.createPostRequest() : client.createRequest();
  request.setUrl(url.c_str());
  request.setHandler(catcher.handler());
  request.start();
  return catcher.get();
}

TEST(HeaderLine, Table) {
  struct Case {
    std::string line, name, value;
  } cases[] = {
      {"Date: Tue, 15 Dec 2026 10:00:00 GMT\r\n", "Date", "Tue, 15 Dec 2026 10:00:00 GMT\r\n"},
      {"HTTP/1.1 200 OK\r\n", "HTTP/1.1 200 OK\r\n", ""},
      {"\r\n", "\r\n", ""},
      {"Name:   padded   \r\n", "Name", "padded   \r\n"},
      {"Bare:", "Bare", ""},
      {"Url: http://x:1/\r\n", "Url", "http://x:1/\r\n"},
  };
  for (const Case &c : cases) {
    core::web::Headers headers;
    core::web::parseHeaderLine(c.line.data(), c.line.size(), headers);
    ASSERT_EQ(headers.size(), 1u) << c.line;
    EXPECT_STREQ(headers[c.name.c_str()].c_str(), c.value.c_str()) << c.line;
  }
  core::web::Headers headers;
  // A zero-length line adds no entry, unlike the bare line end in the table.
  core::web::parseHeaderLine("", 0, headers);
  EXPECT_TRUE(headers.empty());
}

TEST(WebClient, HeaderTableAndUserAgent) {
  webserver::Server server(false);
  webserver::Reply raw;
  // Written out by hand to control the exact header lines. X-Twice is sent twice and the later
  // value replaces the earlier one; the status line and the closing blank line turn up as keys
  // too.
  raw.raw = "HTTP/1.1 200 OK\r\nDate: X\r\nX-Twice: a\r\nX-Twice: b\r\nContent-Length: 2\r\n"
            "Connection: close\r\n\r\nhi";
  server.route("/h", raw);
  web_test::ClientScope scope;
  const Got got = fetch(scope.client, server.url() + "h");
  EXPECT_EQ(got.status, 200);
  EXPECT_STREQ(got.headers.at("Date").c_str(), "X\r\n");
  EXPECT_STREQ(got.headers.at("X-Twice").c_str(), "b\r\n");
  EXPECT_STREQ(got.headers.at("HTTP/1.1 200 OK\r\n").c_str(), "");
  EXPECT_STREQ(got.headers.at("\r\n").c_str(), "");
  EXPECT_EQ(got.body, "hi");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].headers.at("user-agent"), "Norlex/1.0");
  EXPECT_EQ(server.requests()[0].method, "GET");
}

// A 204 arrives with no body at all, which differs from an empty one. The redirect is handed over
// as it is: following it would have made a fourth request.
TEST(WebClient, StatusesReachTheHandler) {
  webserver::Server server(false);
  server.route("/empty", {204, {}, "", "", false});
  server.route("/moved", {302, {{"Location", "/elsewhere"}}, "moved", "", false});
  server.route("/elsewhere", {200, {}, "followed", "", false});
  web_test::ClientScope scope;
  struct Case {
    std::string path;
    int status;
    std::optional<std::string> body;
  } cases[] = {{"empty", 204, std::nullopt}, {"absent", 404, "not found"}, {"moved", 302, "moved"}};
  for (const Case &c : cases) {
    const Got got = fetch(scope.client, server.url() + c.path);
    EXPECT_EQ(got.status, c.status) << c.path;
    EXPECT_EQ(got.body, c.body) << c.path;
  }
  EXPECT_EQ(server.requests().size(), 3u); // the redirect was not followed
}

// Covers a name that can't be resolved, a scheme the client doesn't accept, and a body one byte
// over the limit. In the last case the part already received is not handed over either.
TEST(WebClient, FailuresGiveStatusZero) {
  webserver::Server plain(false);
  web_test::ClientScope scope;
  test::LogCapture log(core::LOG_DEBUG);
  EXPECT_EQ(fetch(scope.client, "https://host.invalid/").status, 0);
  EXPECT_TRUE(log.has("CURL - error (", core::LOG_ERROR));
  EXPECT_EQ(fetch(scope.client, "file:///etc/hostname").status, 0);
  webserver::Reply big;
  big.body.assign(core::web::Client::maxBody + 1, 'x');
  plain.route("/big", big);
  const Got got = fetch(scope.client, plain.url() + "big");
  EXPECT_EQ(got.status, 0);
  EXPECT_FALSE(got.body);
}

// Server and address stay the same in both halves and only the authority file changes, so the
// second failure is down to trust alone. It also shows that a new file applies to later requests
// of the same client.
TEST(WebClient, HttpsTrustsOnlyTheGivenAuthority) {
  webserver::Server server(true);
  server.route("/ok", {200, {}, "secure", "", false});
  web_test::ClientScope scope;
  scope.client.setAuthorityFile(server.caFile());
  const Got good = fetch(scope.client, server.url() + "ok");
  EXPECT_EQ(good.status, 200);
  EXPECT_EQ(good.body, "secure");
  scope.client.setAuthorityFile(server.otherCaFile());
  EXPECT_EQ(fetch(scope.client, server.url() + "ok").status, 0);
}

// Id 0 comes back once the earlier request has ended, and the client can be used again after
// deinitialize().
TEST(WebClient, ReplyIdsComeBackAndHeadersStay) {
  webserver::Server server(false);
  server.route("/a", {200, {}, "a", "", false});
  web_test::ClientScope scope;
  EXPECT_EQ(fetch(scope.client, server.url() + "a").id, 0u);
  scope.client.deinitialize(); // waits until the request has ended
  EXPECT_EQ(fetch(scope.client, server.url() + "a").id, 0u);
  scope.client.deinitialize();

  Catcher catcher;
  core::web::Request request = scope.client.createRequest();
  request.setHeaders({{"X-Kept", "1"}});
  // An empty table adds nothing and clears nothing, so X-Kept from the call before is still sent.
  request.setHeaders({});
  request.setUrl((server.url() + "a").c_str());
  request.setHandler(catcher.handler());
  request.start();
  catcher.get();
  EXPECT_EQ(server.requests().back().headers.at("x-kept"), "1");
}

TEST(WebClient, StalledTransfersLeaveThePoolFreeAndShutDownEnds) {
  webserver::Server server(false);
  webserver::Reply stall;
  stall.stall = true;
  server.route("/stall", stall);
  constexpr int count = 8;
  // Declared outside the block so that the catchers outlive the client, whose shut-down still
  // calls their handlers. Each sits in its own allocation, so its address stays fixed while the
  // vector grows.
  std::vector<std::unique_ptr<Catcher>> catchers;
  {
    web_test::ClientScope scope;
    for (int i = 0; i < count; ++i) {
      catchers.push_back(std::make_unique<Catcher>());
      core::web::Request request = scope.client.createRequest();
      request.setUrl((server.url() + "stall").c_str());
      request.setHandler(catchers.back()->handler());
      request.start();
    }
    // Waits until the running transfers have reached the server; the remaining requests are queued
    // behind them.
    ASSERT_TRUE(server.waitForRequests(core::web::Client::maxRunning));
    // Transfers hold at most four of the eight workers: other tasks still run.
    auto task = scope.pool.submit([] { return 7; });
    ASSERT_EQ(task.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(task.get(), 7);
    // Counts running and queued requests together, hence all eight.
    EXPECT_EQ(scope.client.pendingRequests(), count);
    scope.client.deinitialize();
    // Shut-down returned while the server still holds every stalled reply.
    EXPECT_EQ(scope.client.pendingRequests(), 0);
    EXPECT_GT(server.stalled(), 0);
  }
  // Every handler was called with status 0, including those whose request was still queued.
  for (auto &c : catchers)
    EXPECT_EQ(c->get().status, 0);
  // Comes last so that the shut-down above can't owe its end to the server letting go.
  server.releaseStalls();
}

} // namespace
