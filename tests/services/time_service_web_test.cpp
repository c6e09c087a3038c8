// Trusted time's HEAD probe through the web client to the HTTPS test server.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "services/platform_components.h"
#include "core/time_service/time_service.h"
#include "services/services_scope.h"
#include "support/log_capture.h"

namespace {

struct TimeWebDelegate : core::EngineDelegate {
  STRING programName() const override { return "Korvane"; }
};

// getTime every few milliseconds, as frames would, until it knows the time (or 20 s pass).
std::int32_t timeWebFirstKnown(core::TimeService &service) {
  // Uses the steady clock for the limit, so a change of the machine's own clock can't shorten or
  // stretch the wait.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    // Zero stands for "not known yet", so the caller sees a timeout as 0 as well.
    if (const std::int32_t t = service.getTime())
      return t;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 0;
}

// The route answers 404 on purpose: the Date header is enough, whatever the status. The address
// comes from the scope's "timeUrls" entry, which replaces the default probes and leaves a list of
// one.
TEST(TrustedTimeWeb, HeadProbeOfTheConfiguredAddressSetsTheTime) {
  web_test::ServicesScope scope;
  scope.server.route("/time", {404, {{"Date", "Sun, 06 Nov 1994 08:49:37 GMT"}}, "not here", "", false});
  core::NetworkObserver observer;
  observer.setStatus(4);
  core::TimeService service;
  ASSERT_TRUE(service.initialize(TimeWebDelegate()));
  ASSERT_EQ(service.probeAddresses().size(), 1u);
  EXPECT_EQ(std::string(service.probeAddresses()[0].c_str()), scope.server.url() + "time");

  const std::int32_t t = timeWebFirstKnown(service);
  // Allows one second more, since the steady clock may complete a second between the reply and the
  // read.
  EXPECT_GE(t, 784111777);
  EXPECT_LE(t, 784111777 + 1);
  ASSERT_GE(scope.server.requests().size(), 1u);
  EXPECT_EQ(scope.server.requests()[0].method, "HEAD");
  EXPECT_EQ(scope.server.requests()[0].target, "/time");
  EXPECT_EQ(scope.registry.getInt("temp.today.year", -1), 1994);
  EXPECT_EQ(scope.registry.getInt("temp.today.yearday", -1), 309);
  // As at shut-down: the client, made after the service, waits for its replies first.
  scope.web.client.deinitialize();
}

// The server's certificate comes from an authority the client was not given, so the connection
// fails and the service sees status 0 despite the Date header.
TEST(TrustedTimeWeb, ServerOfAnUntrustedAuthorityGivesNoTime) {
  web_test::ServicesScope scope;
  scope.web.client.setAuthorityFile(scope.server.otherCaFile());
  scope.server.route("/time", {200, {{"Date", "Sun, 06 Nov 1994 08:49:37 GMT"}}, "", "", false});
  test::LogCapture log(core::LOG_DEBUG);
  core::NetworkObserver observer;
  observer.setStatus(4);
  core::TimeService service;
  ASSERT_TRUE(service.initialize(TimeWebDelegate()));
  EXPECT_EQ(service.getTime(), 0);
  // The reply arrives asynchronously, so the test waits for its log line before asking for the
  // time again.
  EXPECT_FALSE(log.waitFor("Time request error with code: 0").empty());
  EXPECT_EQ(service.getTime(), 0);
  scope.web.client.deinitialize();
  EXPECT_EQ(scope.registry.getInt("temp.today.year", -1), -1);
}

} // namespace
