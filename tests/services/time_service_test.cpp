// Trusted time against hand-moved clocks and a fake probe transport: replies are handed in directly.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "analytics/analytics.h"
#include "settings/memory_registry_p.h"
#include "services/platform_components.h"
#include "settings/registry.h"
#include "core/profile.h"
#include "core/time_service/time_service.h"
#include "core/web_client/client.h"
#include "support/settings_support.h"

namespace {

// The clocks are globals because the service takes them as plain function pointers, which can't
// carry a test's state. Time stands still unless a test moves it.
std::uint32_t g_timeTestSteadyMs = 0;
std::int64_t g_timeTestSystemSeconds = 0;

std::uint32_t timeTestSteady() { return g_timeTestSteadyMs; }
std::int64_t timeTestSystem() { return g_timeTestSystemSeconds; }

constexpr std::int64_t timeTestSample = 784111777; // Sun, 06 Nov 1994 08:49:37 GMT
// Ends in CR LF because the web client hands header values over with their line end still
// attached.
const char *const timeTestSampleText = "Sun, 06 Nov 1994 08:49:37 GMT\r\n";

// Records the address and does nothing more, so a request stays in flight until the test calls
// onReply() itself.
class FakeProbeTimeService : public core::TimeService {
public:
  FakeProbeTimeService() : core::TimeService({&timeTestSteady, &timeTestSystem}) {}
  std::vector<std::string> sent;

protected:
  bool canSend() const override { return true; }
  void send(const STRING &url) override { sent.emplace_back(url.c_str()); }
};

struct TimeTestEvents : analytics::AnalyticsBackend {
  explicit TimeTestEvents(std::vector<std::string> &seen) : seen(seen) {}
  void timeEvent(const analytics::AnalyticsEvent &e) override {
    seen.push_back(std::string(e.category.c_str()) + "/" + std::to_string(e.value) + "/" + e.name.c_str() + "/" +
                   e.label.c_str());
  }
  std::vector<std::string> &seen;
};

class TrustedTime : public ::testing::Test {
protected:
  // The clocks outlive each test and have to be reset here. The system clock starts equal to the
  // sample, so no skew is reported unless a test moves it, and status 4 lets the service ask at
  // all.
  TrustedTime() {
    test_support::useTestKeyMaterial();
    g_timeTestSteadyMs = 0;
    g_timeTestSystemSeconds = timeTestSample;
    observer.setStatus(4);
    analytics.addBackend(std::make_unique<TimeTestEvents>(events));
  }

  // A reply of the status, with a "Date" header (under `name`) when a value is given.
  void reply(int status, const char *date = nullptr, const char *name = "Date") {
    core::web::Reply answer;
    answer.status = status;
    if (date)
      answer.headers[STRING(name)] = STRING(date);
    service.onReply(answer);
  }
  // The time known at the sample after one request.
  void knowSample() {
    // The first call returns 0 and sends the request; the reply then ties the sample to the
    // current steady clock reading.
    EXPECT_EQ(service.getTime(), 0);
    reply(200, timeTestSampleText);
  }
  // Gives -1 for a field that was not written, since 0 is a real value for some, such as the
  // weekday of a Sunday.
  int today(const char *field) { return registry.getInt(STRING("temp.today.") + field, -1); }

  core::Registry registry{[](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); }};
  core::NetworkObserver observer;
  analytics::Analytics analytics;
  std::vector<std::string> events;
  test_support::LogCollector log;
  FakeProbeTimeService service;
};

// The reply's status and the case of the header name make no difference. In the expected fields
// month and yearday count from zero: November is 10, and 6 November, the 310th day of 1994, is
// 309.
TEST_F(TrustedTime, DateHeaderOfAnyStatusGivesTheTimeAndToday) {
  struct Case {
    int status;
    const char *header;
  } cases[] = {{200, "Date"}, {404, "Date"}, {500, "Date"}, {200, "date"}, {301, "DATE"}};
  for (const Case &c : cases) {
    // A new service for each case, since one that already knows the time would not ask again.
    FakeProbeTimeService fresh;
    EXPECT_EQ(fresh.getTime(), 0) << "before the first reply";
    ASSERT_EQ(fresh.sent.size(), 1u);
    EXPECT_EQ(fresh.getTime(), 0) << "while in flight";
    EXPECT_EQ(fresh.sent.size(), 1u) << "one request at a time";
    core::web::Reply answer;
    answer.status = c.status;
    answer.headers[STRING(c.header)] = STRING(timeTestSampleText);
    fresh.onReply(answer);
    EXPECT_EQ(fresh.getTime(), timeTestSample) << c.status << " " << c.header;
  }
  const std::vector<std::pair<const char *, int>> fields = {
      {"year", 1994}, {"month", 10}, {"day", 6}, {"weekday", 0}, {"yearday", 309}, {"hour", 8}, {"minute", 49}};
  for (const auto &[field, value] : fields)
    EXPECT_EQ(today(field), value) << field;
}

TEST_F(TrustedTime, LocalSteadyClockAdvancesInWholeSecondsUpToFiveMinutes) {
  g_timeTestSteadyMs = 1000;
  knowSample();
  // Steady time goes from 1000 to 2999: one whole second is counted and the reference moves to
  // 2999, losing 999 ms. At 3998 only 999 ms have passed, so nothing is added, and the reference
  // must stay put; at 3999 the next second is complete. Had the remainder been kept, 3998 would
  // already show the second one.
  g_timeTestSteadyMs += 1999;
  EXPECT_EQ(service.getTime(), timeTestSample + 1);
  g_timeTestSteadyMs += 999;
  EXPECT_EQ(service.getTime(), timeTestSample + 1) << "the 999 ms before were dropped";
  g_timeTestSystemSeconds += 86400;
  g_timeTestSteadyMs += 1;
  EXPECT_EQ(service.getTime(), timeTestSample + 2) << "moving the machine's clock changes nothing";
  g_timeTestSystemSeconds -= 2 * 86400;
  EXPECT_EQ(service.getTime(), timeTestSample + 2);
  // The five-minute limit applies to the step since the last counted second, and exactly 300 s
  // still advances: 2 + 300 = 302. One second more makes the service drop its time, return 0 and
  // send a second request.
  g_timeTestSteadyMs += 300 * 1000;
  EXPECT_EQ(service.getTime(), timeTestSample + 302) << "300 s only advance";
  EXPECT_EQ(service.sent.size(), 1u);
  g_timeTestSteadyMs += 301 * 1000;
  EXPECT_EQ(service.getTime(), 0) << "301 s ask again";
  EXPECT_EQ(service.sent.size(), 2u);
}

TEST_F(TrustedTime, SteadyClockWrapStillCountsTheStep) {
  // Adding 3000 wraps the 32-bit counter round to 2000. The unsigned difference between 2000 and
  // 0xFFFFFC18 is still 3000, so three seconds are counted.
  g_timeTestSteadyMs = 0xFFFFFC18u; // 1 s before the wrap
  knowSample();
  g_timeTestSteadyMs += 3000;
  EXPECT_EQ(service.getTime(), timeTestSample + 3);
}

// Status 0 means no answer, which moves on to the next probe. The fourth failure in a row
// completes the round: it logs the error, reports the analytics event, and the fifth request is
// back at the first probe.
TEST_F(TrustedTime, UnansweredRequestsVisitEveryProbeWithGrowingWaits) {
  const std::vector<STRING> &probes = service.probeAddresses();
  ASSERT_EQ(probes.size(), 4u);
  std::vector<std::uint32_t> sentAt;
  for (int request = 0; request < 5; ++request) {
    const std::size_t before = service.sent.size();
    // Polls once per simulated second and leaves the clock alone as soon as a request goes out, so
    // the recorded times are the exact moments of sending.
    while (service.sent.size() == before) {
      EXPECT_EQ(service.getTime(), 0);
      if (service.sent.size() == before)
        g_timeTestSteadyMs += 1000;
    }
    sentAt.push_back(g_timeTestSteadyMs);
    reply(0);
    if (request == 3) {
      EXPECT_TRUE(log.has("Time request: All time URLs failed!", core::LOG_ERROR));
      EXPECT_EQ(events, std::vector<std::string>{"time_fails/0/no_response/"});
    }
  }
  std::vector<std::string> expected;
  for (int i : {0, 1, 2, 3, 0})
    expected.emplace_back(probes[i].c_str());
  EXPECT_EQ(service.sent, expected);
  // The gaps are 2, 6, 14 and 30 s; each is twice the one before plus 2.
  EXPECT_EQ(sentAt, (std::vector<std::uint32_t>{0, 2000, 8000, 22000, 52000}));
  EXPECT_EQ(log.count("Time request error with code: 0", core::LOG_ERROR), 5);
  EXPECT_EQ(log.count("All time URLs failed!"), 1);
  EXPECT_EQ(log.count("Trusted time: Try to update time from server: ", core::LOG_DEBUG), 5);
}

// Here the server answers but sends no date, which lengthens the wait without changing the probe.
TEST_F(TrustedTime, RetryWaitGrowsToFiveMinutesAndAGoodReplyResetsIt) {
  std::vector<std::uint32_t> waits;
  std::uint32_t last = 0;
  for (int request = 0; request < 10; ++request) {
    const std::size_t before = service.sent.size();
    while (service.sent.size() == before) {
      service.getTime();
      if (service.sent.size() == before)
        g_timeTestSteadyMs += 1000;
    }
    if (request > 0)
      waits.push_back((g_timeTestSteadyMs - last) / 1000);
    last = g_timeTestSteadyMs;
    reply(200); // a status but no "Date": same probe, failure step
  }
  // The wait doubles and adds 2 s: 2, 6, 14 and on to 254. The next would be 510 and is held at
  // 300.
  EXPECT_EQ(waits, (std::vector<std::uint32_t>{2, 6, 14, 30, 62, 126, 254, 300, 300}));
  EXPECT_EQ(std::set<std::string>(service.sent.begin(), service.sent.end()).size(), 1u) << "the probe stays";
  g_timeTestSteadyMs += 300 * 1000;
  EXPECT_EQ(service.getTime(), 0);
  reply(200, timeTestSampleText);
  EXPECT_EQ(service.getTime(), timeTestSample);
  // Makes the known time too old, so the next getTime() asks again. That request fails, and the
  // one after it is due in 2 s rather than 300.
  g_timeTestSteadyMs += 301 * 1000;
  EXPECT_EQ(service.getTime(), 0);
  reply(0);
  g_timeTestSteadyMs += 2000;
  const std::size_t before = service.sent.size();
  service.getTime();
  EXPECT_EQ(service.sent.size(), before + 1) << "after a good reply the wait starts again at 2 s";
}

// A date that can't be parsed counts as a failure with the usual 2 s wait, but the probe did
// answer, so it is asked again. Nothing is written to temp.today, hence the -1 at the end.
TEST_F(TrustedTime, UnreadableDateFailsOnTheSameProbe) {
  EXPECT_EQ(service.getTime(), 0);
  reply(200, "yesterday");
  EXPECT_TRUE(log.has("Can't get time from string", core::LOG_ERROR));
  EXPECT_TRUE(log.find("Can't get time from string").find("sources/core/time_service/time_service") !=
              std::string::npos);
  g_timeTestSteadyMs += 2000;
  EXPECT_EQ(service.getTime(), 0);
  ASSERT_EQ(service.sent.size(), 2u);
  EXPECT_EQ(service.sent[0], service.sent[1]);
  EXPECT_EQ(registry.getInt("temp.today.year", -1), -1);
}

// Skew is the machine's clock minus the server's time, so 601 means the machine runs ahead.
// Exactly 600 s either way is tolerated. The service object remembers that it has reported, which
// is why each case makes a new one.
TEST_F(TrustedTime, SkewBeyondTenMinutesIsReportedOnce) {
  struct Case {
    std::int64_t skew;
    std::vector<std::string> events;
  } cases[] = {{600, {}}, {-600, {}}, {601, {"hacks/601/timeskew/"}}, {-601, {"hacks/-601/timeskew/"}}};
  for (const Case &c : cases) {
    events.clear();
    FakeProbeTimeService fresh;
    g_timeTestSystemSeconds = timeTestSample + c.skew;
    fresh.getTime();
    core::web::Reply answer;
    answer.status = 200;
    answer.headers[STRING("Date")] = STRING(timeTestSampleText);
    fresh.onReply(answer);
    EXPECT_EQ(events, c.events) << c.skew;
    // A second good reply with the same skew.
    g_timeTestSteadyMs += 301 * 1000;
    fresh.getTime();
    fresh.onReply(answer);
    EXPECT_EQ(events, c.events) << c.skew << ": once per run";
  }
}

// Without a usable network the call returns 0 before any request, and no retry wait starts. The
// last part relies on this: the clock has not moved, yet the request goes out immediately.
TEST_F(TrustedTime, NetworkStatusOfOneOrLessAsksNothing) {
  for (int status : {1, -1}) {
    observer.setStatus(status);
    EXPECT_EQ(service.getTime(), 0);
    EXPECT_TRUE(service.sent.empty()) << status;
  }
  observer.setStatus(4);
  EXPECT_EQ(service.getTime(), 0);
  EXPECT_EQ(service.sent.size(), 1u) << "nothing was counted as a failure, so it asks at once";
}

// With status 0 getTime() has the observer determine the network first, then goes on to send
// within the same call. The result is also published in the registry.
TEST_F(TrustedTime, UndeterminedNetworkIsDeterminedFirst) {
  observer.setStatus(0);
  service.getTime();
  EXPECT_EQ(observer.status(), 4);
  EXPECT_EQ(service.sent.size(), 1u);
  EXPECT_EQ(registry.getInt("temp.network.status", -1), 4);
}

// updateTime() gives the full 64-bit seconds and getTime() the low 32 bits as a signed number. One
// second past INT_MAX becomes INT_MIN, and 4070908800 becomes -224058496. Such negative values
// must still count as a known time, so no second request may follow.
TEST_F(TrustedTime, TimesPast2038AreNotTakenForARequestInFlight) {
  struct Case {
    const char *date;
    std::int64_t seconds;
    std::int32_t script;
  } cases[] = {{"Tue, 19 Jan 2038 03:14:07 GMT", INT_MAX, INT_MAX},
               {"Tue, 19 Jan 2038 03:14:08 GMT", 2147483648LL, INT_MIN},
               {"Thu, 01 Jan 2099 00:00:00 GMT", 4070908800LL, static_cast<std::int32_t>(4070908800LL - (1LL << 32))}};
  for (const Case &c : cases) {
    FakeProbeTimeService fresh;
    fresh.getTime();
    core::web::Reply answer;
    answer.status = 200;
    answer.headers[STRING("Date")] = STRING(c.date);
    fresh.onReply(answer);
    EXPECT_EQ(fresh.updateTime(), c.seconds) << c.date;
    EXPECT_EQ(fresh.getTime(), c.script) << c.date;
    EXPECT_EQ(fresh.sent.size(), 1u) << c.date;
  }
}

// Reading stops after the seconds, so the zone and line end are ignored, and a wrong weekday name
// is accepted. Missing seconds, other date layouts, out-of-range fields and times before 1970 are
// refused.
TEST(HttpDate, ParsesTheFieldsUpToTheSeconds) {
  struct Case {
    const char *text;
    bool ok;
    std::int64_t seconds;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", true, 784111777},
      {"Sun, 06 Nov 1994 08:49:37 GMT\r\n", true, 784111777},
      {"Sun, 06 Nov 1994 08:49:37", true, 784111777},
      {"Sun, 06 Nov 1994 08:49:37 CET", true, 784111777},
      {"Mon, 06 Nov 1994 08:49:37 GMT", true, 784111777},
      {"Thu, 01 Jan 1970 00:00:00 GMT", true, 0},
      {"Wed, 31 Dec 1969 23:59:59 GMT", false, 0},
      {"Sun, 06 Nov 1994 08:49 GMT", false, 0},
      {"Sunday, 06-Nov-94 08:49:37 GMT", false, 0},
      {"Sun Nov  6 08:49:37 1994", false, 0},
      {"Sun, 06 Nov 1994 24:49:37 GMT", false, 0},
      {"Sun, 32 Nov 1994 08:49:37 GMT", false, 0},
      {"", false, 0},
  };
  for (const Case &c : cases) {
    // Starts at a value no case expects, so a parser that succeeds without writing its result is
    // noticed, even for the epoch itself, where the result is 0.
    std::int64_t seconds = -7;
    const std::string text = c.text;
    EXPECT_EQ(core::parseHttpDate(text.data(), text.size(), seconds), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(seconds, c.seconds) << c.text;
    }
  }
}

// Commas and runs of spaces both separate entries. The http and ftp addresses are dropped, the
// other two keep their order, and a numeric host is accepted.
TEST(TimeProbes, ConfiguredListKeepsOnlyHttps) {
  const std::vector<STRING> probes =
      core::TimeService::probeAddressesFrom("https://a.example/, http://b.example/ ftp://c.example  https://1.2.3.4/");
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_STREQ(probes[0].c_str(), "https://a.example/");
  EXPECT_STREQ(probes[1].c_str(), "https://1.2.3.4/");
  const std::vector<STRING> &defaults = core::TimeService::defaultProbeAddresses();
  ASSERT_EQ(defaults.size(), 4u);
  for (const STRING &url : defaults)
    EXPECT_FALSE(core::web::httpsHost(url).empty()) << url.c_str();
}

// A missing key, or no profile at all, falls back to the four defaults. A key that is present but
// empty yields an empty list, so it can be used to turn the probes off.
TEST(TimeProbes, AnEmptyConfiguredListAsksNoServer) {
  Profile config;
  EXPECT_EQ(core::TimeService::configuredProbeAddresses(&config).size(), 4u) << "no key: the defaults";
  EXPECT_EQ(core::TimeService::configuredProbeAddresses(nullptr).size(), 4u);
  config.setString("online", "timeUrls", "https://a.example/");
  EXPECT_EQ(core::TimeService::configuredProbeAddresses(&config).size(), 1u);
  config.setString("online", "timeUrls", "");
  EXPECT_TRUE(core::TimeService::configuredProbeAddresses(&config).empty());
}

} // namespace
