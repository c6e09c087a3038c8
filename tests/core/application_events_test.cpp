// Application events: registration rules, order, and the "Announce" line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/application_events.h"
#include "core/log.h"

namespace {

// Recorders share one vector through the pointer, so its contents give the call order across
// objects. The vector must outlive them.
struct Recorder {
  std::vector<std::string> *calls;
  std::string name;
  void onEvent() { calls->push_back(name); }
  void other() { calls->push_back(name + ".other"); }
};

// Copies each text into a string, so the entries stay valid after the caller's buffer is gone. The
// numeric argument is ignored.
struct Lines : core::ILogger {
  std::vector<std::string> lines;
  void log(std::uint8_t, const char *text) override { lines.emplace_back(text); }
};

TEST(ApplicationEvents, RegistrationRulesAndOrder) {
  std::vector<std::string> calls;
  Recorder a{&calls, "a"}, b{&calls, "b"};
  core::ApplicationEventsAnnouncer announcer;

  EXPECT_TRUE(announcer.addListener(core::Start, core::method0(&a, &Recorder::onEvent)));
  // A listener is identified by object and member together: a newly built method0 with the same
  // pair is a duplicate, while the same object with another member is accepted.
  EXPECT_FALSE(announcer.addListener(core::Start, core::method0(&a, &Recorder::onEvent))) << "duplicate";
  EXPECT_TRUE(announcer.addListener(core::Start, core::method0(&a, &Recorder::other))) << "other member";
  EXPECT_TRUE(announcer.addListener(core::Start, core::method0(&b, &Recorder::onEvent)));
  EXPECT_FALSE(announcer.addListener(core::Start, core::method0(static_cast<Recorder *>(nullptr), &Recorder::onEvent)));

  announcer.announce(core::Start);
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "a.other", "b"}));

  calls.clear();
  EXPECT_TRUE(announcer.removeListener(core::Start, core::method0(&a, &Recorder::other)));
  EXPECT_FALSE(announcer.removeListener(core::Start, core::method0(&a, &Recorder::other)));
  // Registrations belong to one event, so a listener added for Start cannot be removed through
  // Stop.
  EXPECT_FALSE(announcer.removeListener(core::Stop, core::method0(&a, &Recorder::onEvent)));
  announcer.announce(core::Start);
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
}

TEST(ApplicationEvents, AnnounceLogsEventName) {
  Lines sink;
  // The sink is a local, so it has to be removed again before the test returns. The lines appear
  // even though no listener is registered.
  core::LogDispatcher::addLogger(&sink);
  core::ApplicationEventsAnnouncer announcer;
  announcer.announce(core::GameStartup);
  announcer.announce(core::Destroy);
  core::LogDispatcher::removeLogger(&sink);
  EXPECT_EQ(sink.lines, (std::vector<std::string>{"Announce GameStartup", "Announce Destroy"}));
}

TEST(ApplicationEventsDeathTest, CallWithoutObjectAsserts) {
  core::method0 empty;
  // The statement runs in a child process, and the text is matched as a regular expression against
  // its error output.
  EXPECT_DEATH(empty(), "data.objPtr != 0");
}

} // namespace
