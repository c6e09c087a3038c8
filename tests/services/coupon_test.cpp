/*
 * Sends coupon codes through the back-end client to a local test server and checks what scripts
 * get to see of the answer. Each call ends in one coupon_response event: 0 when attributes
 * arrived, 1 when the code was refused, 2 when the exchange failed or brought nothing usable.
 * ServicesScope supplies the server and the event queue, while the settings store carries the base
 * address in and the received attributes out. The last two tests check the choice of the base
 * address and the reply reader on their own.
 */
#include <gtest/gtest.h>

#include "core/byte_stream.h"
#include "services/services_scope.h"
#include "support/log_capture.h"
#include "web_backend/backend_client.h"
#include "webserver/coupon_writer.h"

namespace {

using web_test::ServicesScope;

webserver::Reply reply(int status, const std::string &body = "") { return {status, {}, body, "", false}; }

std::string setting(const char *key) { return core::settingsStore()->getString(key, "<none>").c_str(); }

TEST(Coupons, CodesRefusedBeforeSendingReachTheScriptsWithOne) {
  ServicesScope scope;
  web_backend::BackendClient backend;
  test::LogCapture log(core::LOG_DEBUG);
  // Covers the empty code, one of two characters, ones with characters that would change the path
  // or query of a URL, and one of 65 letters. A three-letter code such as "ABC" is accepted in the
  // next test.
  const std::vector<std::string> codes = {"", "AB", "AB/../x", "AB C", "A?B=C", std::string(65, 'A')};
  for (const std::string &code : codes) {
    backend.consumeCoupon(code.c_str());
    EXPECT_EQ(scope.events.next(), std::make_pair(std::string("coupon_response"), 1)) << code;
  }
  EXPECT_TRUE(scope.server.requests().empty());
  EXPECT_FALSE(log.has("AB/../x"));
}

TEST(Coupons, RequestAndRepliesSetTheAttributes) {
  ServicesScope scope("api"); // no final '/': one is added
  web_backend::BackendClient backend;
  EXPECT_STREQ(backend.backendUrl().c_str(), (scope.server.url() + "api/").c_str());
  test::LogCapture log(core::LOG_DEBUG);
  // The client puts a dash after the second character before sending: "ABC" goes out as "AB-C" and
  // "XY1234" as "XY-1234". Routes must use the dashed form.
  const std::string path = "/api/coupons/consume/AB-C";

  scope.server.route(path, reply(200, webserver::couponResponse({"A", "B"})));
  backend.consumeCoupon("ABC");
  EXPECT_EQ(scope.events.next(), std::make_pair(std::string("coupon_response"), 0));
  ASSERT_EQ(scope.server.requests().size(), 1u);
  const webserver::Recorded sent = scope.server.requests()[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, path);
  EXPECT_EQ(sent.headers.at("x-quillfen-coupon"), "YES");
  EXPECT_EQ(sent.body, "");
  // The attributes are stored as a count plus one key per index, from 0 to count - 1.
  EXPECT_EQ(core::settingsStore()->getInt("temp.coupon_attributes.count", -1), 2);
  EXPECT_EQ(setting("temp.coupon_attributes.0"), "A");
  EXPECT_EQ(setting("temp.coupon_attributes.1"), "B");
  EXPECT_TRUE(log.has("set URL to " + scope.server.url() + "api/coupons/consume/***")) << log.text();

  // The same code now fails after a success. The attributes of the earlier reply have to go, or
  // scripts would read them as belonging to this one.
  scope.server.route(path, reply(404, "no such coupon"));
  backend.consumeCoupon("ABC");
  EXPECT_EQ(scope.events.next(), std::make_pair(std::string("coupon_response"), 1));
  EXPECT_EQ(core::settingsStore()->getInt("temp.coupon_attributes.count", -1), -1);
  EXPECT_EQ(setting("temp.coupon_attributes.0"), "<none>");

  // Only 400, like 404 above, gives 1. A 200 without attributes gives 2, and so does a 302, even
  // with a valid body. The literal with "AB" is split because a hex escape swallows the hex digits
  // after it, so A and B would become part of the number.
  struct Case {
    webserver::Reply answer;
    int result;
  } cases[] = {{reply(200), 2},
               {reply(200, webserver::couponResponse({})), 2},
               {reply(200, "\x0a\x05"
                           "AB"),
                2},                                 // cut short
               {reply(200, "\x0a\x02\xff\xfe"), 2}, // not UTF-8
               {reply(400), 1},
               {reply(409), 2},
               {reply(500), 2},
               {reply(302, webserver::couponResponse({"A"})), 2}};
  for (const Case &c : cases) {
    scope.server.route("/api/coupons/consume/XY-1234", c.answer);
    backend.consumeCoupon("XY1234");
    EXPECT_EQ(scope.events.next(), std::make_pair(std::string("coupon_response"), c.result)) << c.answer.status;
  }
  EXPECT_EQ(scope.server.requests().back().target, "/api/coupons/consume/XY-1234");
  // The codes as given and as sent, in any record.
  for (const char *form : {"ABC", "AB-C", "XY1234", "XY-1234"})
    EXPECT_EQ(log.count(form), 0) << form << "\n" << log.text();
}

// The host is allowed and the code is well formed, so the failure comes from the connection
// itself. It gives 2, not the 1 of a refused code.
TEST(Coupons, NoNetworkGivesTwo) {
  ServicesScope scope;
  // A port that was open a moment ago and is closed now.
  int closedPort = 0;
  {
    webserver::Server gone(true);
    closedPort = gone.port();
  }
  core::settingsStore()->setString("temp.backendUrl",
                                   ("https://127.0.0.1:" + std::to_string(closedPort) + "/").c_str());
  web_backend::BackendClient backend;
  backend.consumeCoupon("ABC");
  EXPECT_EQ(scope.events.next(), std::make_pair(std::string("coupon_response"), 2));
}

TEST(Coupons, ScriptedBaseOnlyOnAnAllowedHttpsHost) {
  ServicesScope scope;
  const std::string configured = scope.server.url() + "api/";
  struct Case {
    std::string scripted, base;
  } cases[] = {
      {"", configured},
      {"https://127.0.0.1:1/other", "https://127.0.0.1:1/other/"},
      {"http://127.0.0.1:1/other/", configured},
      {"https://elsewhere.invalid/api/", configured},
      {"https://127.0.0.1.evil.invalid/", configured},
      {"not an address", configured},
  };
  for (const Case &c : cases) {
    core::settingsStore()->setString("temp.backendUrl", c.scripted.c_str());
    web_backend::BackendClient backend;
    EXPECT_STREQ(backend.backendUrl().c_str(), c.base.c_str()) << c.scripted;
  }
}

// An empty body is a valid reply without attributes, so the reader returns true for it. The result
// 2 for such a reply, seen above, is the client's decision.
TEST(Coupons, ReplyReaderTable) {
  struct Case {
    std::string body;
    bool ok;
    std::vector<std::string> attributes;
  } cases[] = {
      {webserver::couponResponse({"A", "B"}), true, {"A", "B"}},
      {"", true, {}},
      {"\x12\x01x" + webserver::couponResponse({"C"}), true, {"C"}}, // another field number is skipped
      {"\x0a\x05"
       "AB",
       false,
       {}},
      {"\x0a\x02\xc3\x28", false, {}},
  };
  for (const Case &c : cases) {
    auto body = std::make_shared<ByteStream>(16, 16);
    body->write(c.body.data(), static_cast<std::uint32_t>(c.body.size()));
    // Writing leaves the position behind the data, so it is moved back for the reader to begin at
    // the first byte.
    body->seek(0);
    std::vector<std::string> attributes;
    EXPECT_EQ(web_backend::readCouponAttributes(body, attributes), c.ok);
    // After a failure the content of the list is not checked, so callers should not count on it.
    if (c.ok) {
      EXPECT_EQ(attributes, c.attributes);
    }
  }
  std::vector<std::string> none;
  EXPECT_TRUE(web_backend::readCouponAttributes(nullptr, none));
  EXPECT_TRUE(none.empty());
}

} // namespace
