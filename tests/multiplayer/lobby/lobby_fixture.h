// Doubles of the lobby client tests: room members with a fake peer connection, a session whose lobby
// client is the real one, settings in memory, a configuration and a listener that records events.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/configuration.h"
#include "core/memory_registry_p.h"
#include "core/registry.h"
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
    record(drop ? "close drop" : "close");
    observer.onLeave(info);
    connection = false;
  }
  bool createOffer() override { return applied("create offer"); }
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
    return std::make_shared<FakeParticipant>(userId, info, observer, withConnection);
  }
  std::atomic<int> initialized{0};
  std::atomic<int> deinitialized{0};
};

// The lobby client with the game's start under the test's control.
class TestClient : public multiplayer::detail::SessionPrivate {
public:
  using SessionPrivate::roomAccepted;
  using SessionPrivate::SessionPrivate;
  bool gameStarted() override { return started; }
  std::atomic<bool> started{false};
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
  }
  ~LobbyTest() override { endSession(); }

  void endSession() {
    if (!session)
      return;
    session->listeners().removeListener(&listener);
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
  TestClient *client = nullptr;
  std::unique_ptr<multiplayer::Session> session;
};

} // namespace lobby_test
