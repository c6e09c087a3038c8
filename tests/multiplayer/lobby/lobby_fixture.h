// Doubles of the lobby client tests: room members with a fake peer connection, a session whose lobby
// client is the real one, settings in memory, a configuration and a listener that records events.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ixwebsocket/IXWebSocketMessage.h"

#include "core/configuration.h"
#include "core/log.h"
#include "settings/memory_registry_p.h"
#include "settings/registry.h"
#include "multiplayer/lobby/peer_participant.h"
#include "multiplayer/lobby/webrtc_session.h"
#include "multiplayer/session.h"
#include "multiplayer/session_fixture.h"
#include "support/log_capture.h"

namespace lobby_test {

using multiplayer::detail::ParticipantInfo;
using multiplayer::detail::ParticipantObserver;
using multiplayer::detail::PeerParticipant;

// A room member whose peer connection only records what it is given.
class FakeParticipant : public PeerParticipant {
public:
  FakeParticipant(const std::string &userId, const ParticipantInfo &info, ParticipantObserver &observer,
                  bool withConnection)
      : PeerParticipant(userId, info), observer(observer), connection(withConnection) {}

  bool hasConnection() const override { return connection; }
  bool isConnected() const override { return connected; }
  bool isPresent() const override { return present; }
  void sendUnreliable(const std::vector<std::uint8_t> &bytes) override {
    if (connection && connected)
      record("unreliable " + std::string(bytes.begin(), bytes.end()));
  }
  void sendReliable(const std::vector<std::uint8_t> &bytes) override {
    if (connection && connected)
      record("reliable " + std::string(bytes.begin(), bytes.end()));
  }
  void close(bool drop) override {
    connected = false;
    present = false;
    if (drop && !info.isLocal)
      dropped = true;
    record(drop ? "close drop" : "close");
    observer.onLeave(info);
    connection = false;
  }
  bool reconnectPending() const override { return dropped; }
  void connect(const std::vector<multiplayer::detail::IceServerInfo> &servers) override {
    dropped = false;
    connection = true;
    std::string urls;
    for (const auto &server : servers)
      urls += " " + server.url;
    record("connect" + urls);
  }
  bool createOffer() override { return applied("create offer") && offerWorks; }
  bool setRemoteOffer(const std::string &text) override { return applied("offer " + text); }
  bool setRemoteAnswer(const std::string &text) override { return applied("answer " + text); }
  bool addRemoteCandidate(const std::string &text) override { return applied("candidate " + text); }

  // The connection's reports.
  void join() {
    connected = true;
    present = true;
    observer.onJoin(info);
  }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex);
    return seen;
  }

  ParticipantObserver &observer;
  std::atomic<bool> connection;
  std::atomic<bool> connected{false};
  std::atomic<bool> present{true};
  std::atomic<bool> dropped{false};
  // What createOffer answers while a connection exists.
  std::atomic<bool> offerWorks{true};

private:
  bool applied(const std::string &what) {
    record(what);
    return connection;
  }
  void record(const std::string &what) {
    std::lock_guard lock(mutex);
    seen.push_back(what);
  }
  mutable std::mutex mutex;
  std::vector<std::string> seen;
};

class FakePeers : public multiplayer::detail::PeerParticipantFactory {
public:
  void initialize() override { ++initialized; }
  void deinitialize() override { ++deinitialized; }
  std::shared_ptr<PeerParticipant> create(const std::string &userId, const ParticipantInfo &info,
                                          ParticipantObserver &observer, bool withConnection,
                                          const std::vector<multiplayer::detail::IceServerInfo> &) override {
    auto made = std::make_shared<FakeParticipant>(userId, info, observer, withConnection);
    made->offerWorks = offersWork.load();
    if (info.isLocal)
      made->connected = true;
    return made;
  }
  // What the offers of members made from now on answer.
  std::atomic<bool> offersWork{true};
  std::atomic<int> initialized{0};
  std::atomic<int> deinitialized{0};
};

// Holds the socket's thread in the opening's first look at the lobby until the client's destruction
// lets it go; the destruction then goes on once the opening has looked again (or found the lobby
// closed), so that the two overlap.
class OpeningHold {
public:
  // The client's isLobbyOpen, `open` its own answer. Not held on the thread that made the hold.
  bool look(const std::function<bool()> &open) {
    if (std::this_thread::get_id() == tester)
      return open();
    bool first = false;
    {
      std::unique_lock lock(mutex);
      if (!held) {
        first = held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
      }
    }
    if (!first)
      lookedAgain.store(true, std::memory_order_relaxed);
    const bool result = open();
    if (first && !result)
      lookedAgain.store(true, std::memory_order_relaxed);
    return result;
  }
  bool waitHeld() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return held; });
  }
  // In the client's destructor.
  void release() {
    {
      std::lock_guard lock(mutex);
      if (!held)
        return;
      released = true;
      changed.notify_all();
    }
    // Relaxed: nothing may order the rest of the destruction after the opening's look.
    while (!lookedAgain.load(std::memory_order_relaxed))
      std::this_thread::yield();
  }

private:
  const std::thread::id tester = std::this_thread::get_id();
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  bool released = false;
  std::atomic<bool> lookedAgain{false};
};

// Runs `action` once, on the thread that logs a line holding `text`. It runs inside the log's lock:
// it must not wait for another thread that logs.
class AtLogLine : public core::ILogger {
public:
  AtLogLine(std::string text, std::function<void()> action) : text(std::move(text)), action(std::move(action)) {
    core::LogDispatcher::addLogger(this);
  }
  ~AtLogLine() override { core::LogDispatcher::removeLogger(this); }
  void log(std::uint8_t, const char *line) override {
    if (std::string(line).find(text) != std::string::npos && action)
      std::exchange(action, nullptr)();
  }

private:
  std::string text;
  std::function<void()> action;
};

// Holds the threads that reach `here` until released (not log lines: the log's lock would hold
// every other thread that logs as well).
class Hold {
public:
  void here() {
    std::unique_lock lock(mutex);
    ++arrived;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  }
  // Failure detection only: a thread that never comes.
  bool waitHeld(int count = 1) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return arrived >= count; });
  }
  bool isHeld() {
    std::lock_guard lock(mutex);
    return arrived > 0;
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }

private:
  std::mutex mutex;
  std::condition_variable changed;
  int arrived = 0;
  bool released = false;
};

// The lobby client with the game's start and its timers under the test's control.
class TestClient : public multiplayer::detail::SessionPrivate {
public:
  using SessionPrivate::readyForInvitations;
  using SessionPrivate::roomAccepted;
  using SessionPrivate::SessionPrivate;
  ~TestClient() override {
    // A held opening goes on from here, while this object is destroyed.
    if (openingHold)
      openingHold->release();
    if (socketEventHold)
      socketEventHold->release();
    // The socket's thread calls the overrides below: it ends before they go.
    stopLobbySocket();
  }

  // The calls the session makes into its client, each first running its hook on the calling thread
  // (set before the threads that call them start). A failing open, close or rejoin throws.
  std::function<void()> duringOpen, duringClose, duringRoomId, duringEraseRoomIndex;
  std::optional<bool> openAnswer, lobbyOpenAnswer; // none: the client's own
  std::atomic<bool> openFails{false}, closeFails{false}, rejoinFails{false};
  bool open(const multiplayer::SessionConfig &config) override {
    if (duringOpen)
      duringOpen();
    if (openFails)
      throw std::runtime_error("the lobby client's open failed");
    return openAnswer ? *openAnswer : SessionPrivate::open(config);
  }
  void close() override {
    if (duringClose)
      duringClose();
    SessionPrivate::close();
    if (closeFails)
      throw std::runtime_error("the lobby client's close failed");
  }
  bool rejoinRoom(const STRING &roomId) override {
    if (rejoinFails)
      throw std::runtime_error("the lobby client's rejoin failed");
    return SessionPrivate::rejoinRoom(roomId);
  }
  STRING roomId() override {
    if (duringRoomId)
      duringRoomId();
    return SessionPrivate::roomId();
  }
  void eraseRoomIndex(std::uint8_t index) override {
    if (duringEraseRoomIndex)
      duringEraseRoomIndex();
    SessionPrivate::eraseRoomIndex(index);
  }

  // The socket's close events wait here while set (set before connecting; outlives the client).
  Hold *socketEventHold = nullptr;
  void onLobbySocketEvent(const std::unique_ptr<ix::WebSocketMessage> &event) override {
    if (socketEventHold && event && event->type == ix::WebSocketMessageType::Close)
      socketEventHold->here();
    SessionPrivate::onLobbySocketEvent(event);
  }
  bool isLobbyOpen() override {
    if (lobbyOpenAnswer)
      return *lobbyOpenAnswer;
    if (!openingHold)
      return SessionPrivate::isLobbyOpen();
    return openingHold->look([this] { return SessionPrivate::isLobbyOpen(); });
  }
  // Set before connecting; outlives the client.
  OpeningHold *openingHold = nullptr;
  bool gameStarted() override { return started; }
  std::atomic<bool> started{false};

  struct Timer {
    std::uint64_t id;
    std::uint64_t delayMs;
    std::function<void()> callback;
  };
  std::uint64_t scheduleTimer(std::uint64_t delayMs, std::function<void()> callback) override {
    std::lock_guard lock(timerMutex);
    // Far from the timer service's own ids, which the destructor may cancel.
    const std::uint64_t id = ++lastTimer;
    timers.push_back({id, delayMs, std::move(callback)});
    return id;
  }
  bool cancelTimer(std::uint64_t id) override {
    std::lock_guard lock(timerMutex);
    for (auto it = timers.begin(); it != timers.end(); ++it)
      if (it->id == id) {
        timers.erase(it);
        cancelled.push_back(id);
        return true;
      }
    return false;
  }
  std::vector<Timer> pendingTimers() {
    std::lock_guard lock(timerMutex);
    return timers;
  }
  // Runs a pending timer's callback as the timer thread would.
  void fire(std::uint64_t id) {
    std::function<void()> callback;
    {
      std::lock_guard lock(timerMutex);
      for (auto it = timers.begin(); it != timers.end(); ++it)
        if (it->id == id) {
          callback = std::move(it->callback);
          timers.erase(it);
          break;
        }
    }
    if (callback)
      callback();
  }
  std::vector<std::uint64_t> cancelled;

private:
  std::mutex timerMutex;
  std::uint64_t lastTimer = std::uint64_t(1) << 40;
  std::vector<Timer> timers;
};

// Every session event as one line of text, the lobby's own among them.
class EventLog : public multiplayer_test::RecordingListener {
public:
  void onRoomInvitation(bool fromFriend) override { add(std::string("invitation ") + (fromFriend ? "1" : "0")); }
  void onRoomInvitationCanceled(bool fromFriend) override {
    add(std::string("invitation canceled ") + (fromFriend ? "1" : "0"));
  }
  void onFriendOffer(int index) override { add("friend offer " + std::to_string(index)); }
  void onFriendsUpdated(int pending) override { add("friends " + std::to_string(pending)); }
  void onSearchResults(const STRING &text, int count) override {
    add("search '" + std::string(text.c_str()) + "' " + std::to_string(count));
  }
  void onNicknameChanged(bool value) override { add("nickname " + std::to_string(int(value))); }
  void onSelfReady() override { add("self ready"); }
  void onFriendStatusChanged(int index) override { add("friend status " + std::to_string(index)); }
  void onSquadChanged() override { add("squad"); }
  void onSquadRequest() override { add("squad request"); }
  void onJoinRoomStatus(const STRING &uid, bool accepted) override {
    add("join status " + std::string(uid.c_str()) + " " + std::to_string(accepted));
  }
  void onSpecifyRoomRequest(const STRING &roomId, const STRING &prefix) override {
    add("specify " + std::string(roomId.c_str()) + " " + prefix.c_str());
  }

  // Events starting with `prefix`.
  int countPrefix(const std::string &prefix) const {
    int n = 0;
    for (const std::string &e : events())
      n += e.rfind(prefix, 0) == 0;
    return n;
  }
  bool waitFor(const std::string &event, int limitMs = 10000) const {
    for (int waited = 0; waited < limitMs; waited += 5) {
      if (count(event))
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  void clear() {
    std::lock_guard lock(mutex);
    heard.clear();
  }
};

// Waits until the listener has heard the event.
inline bool heard(const multiplayer_test::RecordingListener &listener, const std::string &event, int limitMs = 10000) {
  for (int waited = 0; waited < limitMs; waited += 5) {
    if (listener.count(event))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A session whose lobby client is a TestClient over fake peers, with settings in memory and an
// empty configuration.
class LobbyTest : public ::testing::Test {
protected:
  LobbyTest() { startSession(); }

  void startSession() {
    multiplayer::Session::lobbyFactory = [this](multiplayer::Session &owner) {
      auto made = std::make_unique<TestClient>(owner, peers);
      client = made.get();
      return made;
    };
    session = std::make_unique<multiplayer::Session>();
    multiplayer::Session::lobbyFactory = nullptr;
    session->listeners().addListener(&listener);
    session->listeners().addListener(&events);
  }
  ~LobbyTest() override { endSession(); }

  void endSession() {
    if (!session)
      return;
    session->listeners().removeListener(&listener);
    session->listeners().removeListener(&events);
    session.reset();
  }

  // A member of the room, registered with the client; the first with isLocal is the local player.
  std::shared_ptr<FakeParticipant> member(const std::string &userId, std::uint8_t index, bool local = false,
                                          bool withConnection = true) {
    ParticipantInfo info;
    info.index = index;
    info.isLocal = local;
    auto made =
        std::static_pointer_cast<FakeParticipant>(peers->create(userId, info, *client, withConnection && !local, {}));
    if (local)
      made->connected = true;
    client->addParticipant(made);
    return made;
  }

  test::LogCapture log{core::LOG_DEBUG};
  core::Registry registry{[](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); }};
  core::Configuration configuration;
  std::shared_ptr<FakePeers> peers = std::make_shared<FakePeers>();
  multiplayer_test::RecordingListener listener;
  EventLog events;
  TestClient *client = nullptr;
  std::unique_ptr<multiplayer::Session> session;
};

} // namespace lobby_test
