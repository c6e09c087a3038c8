// The social engine's providers and the analytics front end's back ends.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analytics/analytics.h"
#include "core/application_events.h"
#include "settings/memory_registry_p.h"
#include "settings/registry.h"
#include "social/social_engine.h"
#include "support/settings_support.h"

namespace {

struct SocialAnalyticsDelegate : core::EngineDelegate {
  STRING programName() const override { return "Korvane"; }
};

// Writes its calls into the caller's vector, held by reference. The destructor writes too, so the
// vector must outlive the provider.
class TestSocialProvider : public social::SocialProvider {
public:
  TestSocialProvider(std::vector<std::string> &calls, bool works) : calls(calls), works(works) {}
  ~TestSocialProvider() override { calls.push_back("deleted"); }
  void start() override { calls.push_back("start"); }
  void stop() override { calls.push_back("stop"); }
  void send(const STRING &text) override { calls.push_back("send " + std::string(text.c_str())); }
  bool initialize(const Profile &) override { return works; }
  std::vector<std::string> &calls;
  bool works;
};

// "bad" answers false from initialize(), so the engine destroys it, and the single "deleted" is
// its destructor. The exact match on `calls` also shows that initialize() starts neither provider.
TEST(SocialEngine, ProvidersThatFailTheirStartAreDropped) {
  std::vector<std::string> calls;
  social::SocialEngine engine;
  engine.addProvider("good", std::make_unique<TestSocialProvider>(calls, true));
  engine.addProvider("bad", std::make_unique<TestSocialProvider>(calls, false));
  ASSERT_TRUE(engine.initialize(SocialAnalyticsDelegate()));
  EXPECT_EQ(calls, std::vector<std::string>{"deleted"});
  EXPECT_EQ(engine.findProvider("bad"), nullptr);
  EXPECT_NE(engine.findProvider("good"), nullptr);
  EXPECT_EQ(engine.providerCount(), 1u);
}

// Makes all three guarded calls in each state and compares what got through. State 0 passes only
// start, state 1 passes stop and send, and both 2 and -1 pass only stop.
TEST(SocialEngine, StateDecidesWhichCallPasses) {
  std::vector<std::string> calls;
  TestSocialProvider provider(calls, true);
  struct Case {
    int state;
    std::vector<std::string> calls;
  } cases[] = {{0, {"start"}}, {1, {"stop", "send hi"}}, {2, {"stop"}}, {-1, {"stop"}}};
  for (const Case &c : cases) {
    calls.clear();
    provider.state = c.state;
    provider.startIfIdle();
    provider.stopIfActive();
    provider.sendIfReady("hi");
    EXPECT_EQ(calls, c.calls) << c.state;
  }
}

class AnalyticsAnnouncer : public core::ApplicationEventsAnnouncer {
public:
  AnalyticsAnnouncer() { setRunning(); }
};

class RecordingAnalyticsBackend : public analytics::AnalyticsBackend {
public:
  explicit RecordingAnalyticsBackend(std::vector<std::string> &calls) : calls(calls) {}
  ~RecordingAnalyticsBackend() override { calls.push_back("deleted"); }
  void onLevelEnd() override { calls.push_back("level end"); }
  // Flattens the event to category/value/name/label, so ("level", 3, "boss", "first") is recorded
  // as "event level/3/boss/first".
  void timeEvent(const analytics::AnalyticsEvent &e) override {
    calls.push_back(std::string("event ") + e.category.c_str() + "/" + std::to_string(e.value) + "/" + e.name.c_str() +
                    "/" + e.label.c_str());
  }
  void start() override { calls.push_back("start"); }
  void stop() override { calls.push_back("stop"); }
  void setup() override { calls.push_back("setup"); }
  std::vector<std::string> &calls;
};

class AnalyticsFrontEnd : public ::testing::Test {
protected:
  // Both back ends write to the same vector, so one broadcast shows up as two equal entries, and a
  // missing back end as one.
  AnalyticsFrontEnd() {
    test_support::useTestKeyMaterial();
    analytics.addBackend(std::make_unique<RecordingAnalyticsBackend>(calls));
    analytics.addBackend(std::make_unique<RecordingAnalyticsBackend>(calls));
    analytics.initialize(SocialAnalyticsDelegate());
  }
  // Stores the value and then fires the registry's triggers, so the front end has reacted by the
  // time the tests compare `calls`.
  void startup(int value) {
    registry.setInt("temp.game.startup", value);
    registry.fireTriggers();
  }

  // Members are destroyed in reverse order. `analytics` comes last so that its back ends, which
  // push "deleted" as they go, still find `calls` alive.
  test_support::GameThreadScope gameThread;
  AnalyticsAnnouncer announcer;
  core::Registry registry{[](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); }};
  test_support::LogCollector log;
  std::vector<std::string> calls;
  analytics::Analytics analytics;
};

// Events pass through without any set-up, once per back end. Start, stop and level end are held
// back until start-up has happened, so the same vector stays empty for them.
TEST_F(AnalyticsFrontEnd, EventsReachEveryBackEndBeforeStartUpButStartDoesNot) {
  analytics.timeEvent("level", 3, "boss", "first");
  EXPECT_EQ(calls, (std::vector<std::string>{"event level/3/boss/first", "event level/3/boss/first"}));
  EXPECT_TRUE(log.has("Analytics::timeEvent: category = level, name = boss, label = first", core::LOG_DEBUG));
  calls.clear();
  announcer.announce(core::Start);
  announcer.announce(core::Stop);
  analytics.onLevelEnd();
  EXPECT_TRUE(calls.empty()) << "not set up yet";
}

// Going 0 to 2 does nothing, and 2 to 0 to 1 triggers the start-up. Both back ends are set up
// before either is started, which gives the order setup, setup, start, start.
TEST_F(AnalyticsFrontEnd, StartUpOnZeroToOneAgainAfterEachReturnToZero) {
  registry.setString("temp.analytics.setup_data", "id=5");
  startup(2);
  EXPECT_TRUE(calls.empty()) << "0 to 2 is no start-up here";
  startup(0);
  startup(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"setup", "setup", "start", "start"}));
  EXPECT_TRUE(analytics.isSetUp());
  EXPECT_STREQ(analytics.setupData().c_str(), "id=5");
  calls.clear();
  announcer.announce(core::Start);
  announcer.announce(core::Stop);
  announcer.announce(core::Destroy);
  analytics.onLevelEnd();
  EXPECT_EQ(calls,
            (std::vector<std::string>{"start", "start", "stop", "stop", "stop", "stop", "level end", "level end"}));
  calls.clear();
  // Changing the string while the value is still 1 has no effect yet in `calls`; the next pass
  // through 0 and 1 reads it again, and setupData() turns from "id=5" to "id=6".
  registry.setString("temp.analytics.setup_data", "id=6");
  startup(0);
  startup(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"setup", "setup", "start", "start"}));
  EXPECT_STREQ(analytics.setupData().c_str(), "id=6");
  calls.clear();
  // Releases the back ends without a stop call first: "deleted" twice is the whole record.
  analytics.deinitialize();
  EXPECT_EQ(calls, (std::vector<std::string>{"deleted", "deleted"}));
}

// With no back end the event leaves exactly one log line, in which the empty label simply ends the
// text after "label = ".
TEST(AnalyticsAlone, EventWithoutBackEndsOnlyLogs) {
  test_support::LogCollector log;
  analytics::Analytics analytics;
  analytics.timeEvent("c", 1, "n", "");
  EXPECT_EQ(log.count("Analytics::timeEvent: category = c, name = n, label = ", core::LOG_DEBUG), 1);
  EXPECT_EQ(log.lines().size(), 1u);
}

} // namespace
