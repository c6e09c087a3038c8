// Shared doubles of the session tests: a world that records posted script calls, a clock the test
// moves, a settings store in memory, a log capture and the linked lobby doubles.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/memory_registry_p.h"
#include "settings/registry.h"
#include "multiplayer/message.h"
#include "multiplayer/session.h"
#include "multiplayer/world_port.h"
#include "packetwriter/packet_writer.h"
#include "script/script.h"
#include "support/fake_lobby.h"
#include "support/log_capture.h"

namespace multiplayer_test {

// Session takes its clock as a plain function pointer, which can carry no state, so the time a
// test moves has to be a global. The SessionTest constructor sets it back to 100000 for each test.
inline std::atomic<std::uint32_t> fakeNow{100000};
inline std::uint32_t fakeClock() { return fakeNow.load(); }

// A posted script call: the function and its arguments as text ("3", "text").
struct Posted {
  std::string function;
  std::vector<std::string> arguments;
};

// Stands in for the game by installing itself as the global world port for as long as it lives.
// The destructor sets the port to null, not to an earlier world, so two of them must not overlap.
class FakeWorld : public multiplayer::WorldPort {
public:
  FakeWorld() { multiplayer::setWorldPort(this); }
  ~FakeWorld() override { multiplayer::setWorldPort(nullptr); }

  // The task is recorded and not run. Its text form is made before the lock is taken, so the mutex
  // covers only the append.
  void postTask(std::shared_ptr<script::ScriptRunner> task) override {
    Posted posted{task->name.c_str(), {}};
    // The TEXT bit of the type decides which field holds the argument: with it the string is
    // copied, without it the number is printed, so a value of 3 becomes "3".
    for (const script::StackObject &argument : task->arguments)
      posted.arguments.push_back(argument.type & script::StackObject::TEXT ? std::string(argument.string.c_str())
                                                                           : std::to_string(argument.value));
    std::lock_guard lock(mutex);
    calls.push_back(std::move(posted));
  }
  std::uint32_t sharedGameTime() const override { return gameTime; }
  multiplayer::GameClock clocks() const override {
    std::lock_guard lock(mutex);
    return clock;
  }
  // Keeps the clock and the separate game time in step. Writing `gameTime` directly changes
  // sharedGameTime() but not what clocks() returns.
  void setClocks(const multiplayer::GameClock &c) override {
    std::lock_guard lock(mutex);
    clock = c;
    gameTime = c.gameTime;
  }

  std::vector<Posted> posted() const {
    std::lock_guard lock(mutex);
    return calls;
  }
  // Goes through posted(), which takes the lock and returns a copy. Locking here as well would
  // deadlock, as std::mutex is not recursive.
  int count(const std::string &function) const {
    int n = 0;
    for (const Posted &p : posted())
      n += p.function == function;
    return n;
  }
  void clear() {
    std::lock_guard lock(mutex);
    calls.clear();
  }

  std::atomic<std::uint32_t> gameTime{0};

private:
  mutable std::mutex mutex;
  std::vector<Posted> calls;
  multiplayer::GameClock clock;
};

// Settings in memory, the moved clock, a world and the lobby doubles (made before any session).
class SessionTest : public ::testing::Test {
protected:
  // The members below are already built when this body runs, and a derived fixture's members or a
  // test's own sessions come later, so they start with the fake clock in place.
  SessionTest() {
    fakeNow = 100000;
    multiplayer::Session::clock = &fakeClock;
  }
  // Runs after a derived fixture's session is gone and before the doubles are destroyed, so that
  // session has its world, settings and lobby to the end.
  ~SessionTest() override { multiplayer::Session::clock = &utils::timeFromStartup; }

  static std::vector<std::uint8_t> bytes(const std::string &text) { return {text.begin(), text.end()}; }
  // The length is passed along with the data, so a frame may contain zero bytes.
  static void deliver(multiplayer::Session &session, std::uint8_t from, const std::string &frame) {
    session.onParticipantData(from, reinterpret_cast<const std::uint8_t *>(frame.data()), std::uint32_t(frame.size()));
  }
  static std::string pingPacket(std::uint64_t kind, std::uint32_t time) {
    return packetwriter::serialize({kind, 0, true, packetwriter::pingAny(time)});
  }

  test::LogCapture log{core::LOG_DEBUG};
  core::Registry registry{[](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); }};
  FakeWorld world;
  test::FakeLobbyNetwork network{false};
};

// A session of its own with helpers to make, number and read back packets.
class PacketTest : public SessionTest {
protected:
  // Lobbies are numbered in the order sessions are made, and the fixture's own session is the
  // first, hence 0. A test that makes another session has to ask for that one's number.
  test::FakeLobby &lobby() { return network.lobby(0); }

  // A packet of the kind whose serialization has exactly `size` bytes.
  static std::shared_ptr<multiplayer::Packet> sized(std::uint64_t kind, std::size_t size) {
    // Built from bytes and parsed back, so the size is that of a real serialization; the first
    // check catches a helper that missed the requested size.
    auto packet = std::make_shared<multiplayer::Packet>();
    const std::string bytes = packetwriter::packetOfSize(kind, true, size);
    EXPECT_EQ(bytes.size(), size);
    EXPECT_TRUE(packet->ParseFromString(bytes));
    return packet;
  }
  // Packets told apart by their time field.
  std::shared_ptr<multiplayer::Packet> numbered(std::uint64_t kind, bool reliable, std::uint64_t number) {
    auto packet = session.createPacket(kind, reliable);
    packet->set_time(number);
    return packet;
  }
  static std::uint64_t numberOf(const test::FakeLobby::Sent &sent) {
    multiplayer::Packet packet;
    EXPECT_TRUE(packet.ParseFromArray(sent.bytes.data(), int(sent.bytes.size())));
    return packet.time();
  }
  // Keeps the order in which the lobby recorded the packets, so a test can compare the send order
  // with a plain list of numbers.
  std::vector<std::uint64_t> sentNumbers() {
    std::vector<std::uint64_t> out;
    for (const auto &sent : lobby().sent())
      out.push_back(numberOf(sent));
    return out;
  }
  // The settings are written before the room opens, so that openRoom already finds them.
  void openWith(std::initializer_list<std::pair<const char *, int>> settings) {
    for (const auto &[key, value] : settings)
      registry.setInt(key, value);
    session.openRoom({});
  }

  // Held in the derived fixture so that it is made after the doubles of SessionTest and destroyed
  // before them.
  multiplayer::Session session;
};

// Records every event it hears as text.
class RecordingListener : public multiplayer::detail::SessionEventListener {
public:
  // std::to_string turns the byte into its decimal number; appending the byte itself would add a
  // character instead.
  void onSessionCreated(std::uint8_t flag) override { add("created " + std::to_string(flag)); }
  void onSessionOpened(bool started) override { add("opened " + std::to_string(started)); }
  void onSessionClosed() override { add("closed"); }
  void onParticipantJoined(std::uint8_t index, bool local, bool localIsHost) override {
    add("joined " + std::to_string(index) + " " + std::to_string(local) + " " + std::to_string(localIsHost));
  }
  void onParticipantLeft(std::uint8_t index) override { add("left " + std::to_string(index)); }
  void onParticipantSyncTimeout(std::uint8_t index) override { add("timeout " + std::to_string(index)); }
  void onSessionError(int code) override { add("error " + std::to_string(code)); }
  void onMessage(const std::shared_ptr<multiplayer::Message> &m) override {
    add("message " + std::to_string(m->packet.kind()));
  }
  void onHostChanged(std::uint8_t a, std::uint8_t b) override {
    add("host " + std::to_string(a) + " " + std::to_string(b));
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex);
    return heard;
  }
  // Compares whole texts, so "left 3" does not count "left 30".
  int count(const std::string &event) const {
    int n = 0;
    for (const std::string &e : events())
      n += e == event;
    return n;
  }

protected:
  // The one place that writes to the list. It shares its lock with events(), so a test may read
  // while another thread reports.
  void add(std::string event) {
    std::lock_guard lock(mutex);
    heard.push_back(std::move(event));
  }
  mutable std::mutex mutex;
  std::vector<std::string> heard;
};

} // namespace multiplayer_test
