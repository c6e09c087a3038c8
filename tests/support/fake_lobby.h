// Test helper: a lobby client double for sessions, and a network that links several sessions of
// one process through their lobby doubles (what one sends, the other receives on the sender's thread).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "multiplayer/session.h"

namespace test {

// Lets several sessions in one process talk without a real lobby. Constructing the network
// installs a factory, so a session that asks for its lobby client gets a double registered under
// the next index. A send is recorded in the double first and then, when the link is open, handed
// through the network to the target session on the calling thread. The double's mutex guards its
// records and the network's mutex guards the map of live doubles; the double releases its own lock
// before it calls the network.
class FakeLobbyNetwork;

class FakeLobby : public multiplayer::detail::ISessionPrivate {
public:
  struct Sent {
    int mode;
    std::vector<std::uint8_t> bytes;
    // The target passed to send, not the sender; 255 for a broadcast.
    std::uint8_t index;
    std::chrono::steady_clock::time_point when;
  };

  // With a null network the double only records what is sent and registers nowhere.
  FakeLobby(multiplayer::Session &owner, FakeLobbyNetwork *network, std::uint8_t index)
      : ISessionPrivate(owner), network(network), index(index) {}
  ~FakeLobby() override;

  bool isLobbyOpen() override { return lobbyOpen; }
  bool isLobbyConnecting() override { return lobbyConnecting; }
  bool isLobbyConnected() override { return lobbyOpen; }
  // Only counted: the lobby state stays as it is until the test sets lobbyOpen or lobbyConnecting
  // itself.
  void connectToLobby() override { ++connects; }
  void disconnectFromLobby() override { ++disconnects; }
  bool open(const multiplayer::SessionConfig &) override {
    ++opens;
    // Runs before the caller has seen the result, and only when that result is success; no lock is
    // held, so the answer may call back into this double.
    if (openResult && answerAtOnce)
      answerAtOnce();
    return openResult;
  }
  void close() override { ++closes; }
  bool rejoinRoom(const STRING &) override {
    ++rejoins;
    if (rejoinResult && answerAtOnce)
      answerAtOnce();
    return rejoinResult;
  }
  void send(int mode, const std::vector<std::uint8_t> &bytes, std::uint8_t target) override;
  bool isParticipantOpen(std::uint8_t target) override {
    std::lock_guard lock(mutex);
    return openParticipants.count(target) > 0;
  }
  std::uint8_t hostIndex() override { return host; }
  std::int32_t storedRoomValue() override { return lastJoined; }
  STRING roomId() override {
    std::lock_guard lock(mutex);
    return STRING(room.c_str());
  }
  // The id the next room messages name.
  void setRoom(const std::string &id) {
    std::lock_guard lock(mutex);
    room = id;
  }
  bool hasRoomIndex(std::uint8_t i) override {
    std::lock_guard lock(mutex);
    return roomIndexes.count(i) > 0;
  }
  void eraseRoomIndex(std::uint8_t i) override {
    std::lock_guard lock(mutex);
    roomIndexes.erase(i);
  }
  void sendRoomReady() override { ++roomReadies; }
  void sendClientLog(std::uint8_t level, const char *text) override {
    std::lock_guard lock(mutex);
    clientLogs.emplace_back(level, text);
  }
  bool findPlayers(const STRING &, int) override { return true; }
  bool findPlayer(const STRING &) override { return true; }

  // Hands out a copy, so a test can walk it while other threads go on sending.
  std::vector<Sent> sent() {
    std::lock_guard lock(mutex);
    return sends;
  }
  void openChannel(std::uint8_t target) {
    std::lock_guard lock(mutex);
    openParticipants.insert(target);
  }
  void addRoomIndex(std::uint8_t i) {
    std::lock_guard lock(mutex);
    roomIndexes.insert(i);
  }

  // Not owned; it must outlive this double, whose destructor calls leave on it.
  FakeLobbyNetwork *network;
  const std::uint8_t index;
  std::atomic<std::uint8_t> host{255};
  std::atomic<std::int32_t> lastJoined{-1};
  std::atomic<bool> lobbyOpen{false};
  std::atomic<bool> lobbyConnecting{false};
  std::atomic<bool> openResult{true};
  std::atomic<bool> rejoinResult{true};
  // What a quick lobby answers before `open` or `rejoinRoom` returns (on its own thread, an answer may
  // come that soon).
  std::function<void()> answerAtOnce;
  std::atomic<int> connects{0}, disconnects{0}, opens{0}, closes{0}, rejoins{0}, roomReadies{0};
  // Appended under `mutex`, so hold that lock to read it while a session may still log.
  std::vector<std::pair<int, std::string>> clientLogs;
  std::mutex mutex;

private:
  std::vector<Sent> sends;
  std::set<std::uint8_t> openParticipants;
  std::set<std::uint8_t> roomIndexes;
  std::string room;
};

// Hands each new session a FakeLobby with the next index; with linking on, sends reach the target
// session's onParticipantData unless the link is cut.
class FakeLobbyNetwork {
public:
  explicit FakeLobbyNetwork(bool deliver = true) : deliver(deliver) {
    multiplayer::Session::lobbyFactory = [this](multiplayer::Session &owner) {
      std::lock_guard lock(mutex);
      auto lobby = std::make_unique<FakeLobby>(owner, this, nextIndex++);
      lobbies[lobby->index] = lobby.get();
      return lobby;
    };
  }
  // The factory holds a pointer to this network, so it must not stay installed after it.
  ~FakeLobbyNetwork() { multiplayer::Session::lobbyFactory = nullptr; }

  FakeLobby &lobby(std::uint8_t index) {
    std::lock_guard lock(mutex);
    // Throws std::out_of_range when no live double has this index.
    return *lobbies.at(index);
  }
  // Drops everything sent to or by the participant.
  void cut(std::uint8_t index) {
    std::lock_guard lock(mutex);
    silent.insert(index);
  }
  // Delivers under the network's lock, so a session never goes while it receives.
  void forward(std::uint8_t from, std::uint8_t to, const std::vector<std::uint8_t> &bytes) {
    std::lock_guard lock(mutex);
    // A message dropped here still shows in the sender's sent(), which was filled earlier.
    if (!deliver || silent.count(to) || silent.count(from) || !lobbies.count(to))
      return;
    // The mutex is held and not recursive, so the receiving handler must not send through this
    // network on the same thread.
    lobbies[to]->owner().onParticipantData(from, bytes.data(), std::uint32_t(bytes.size()));
  }
  void leave(std::uint8_t index) {
    std::lock_guard lock(mutex);
    lobbies.erase(index);
  }
  std::vector<std::uint8_t> indexes() {
    std::lock_guard lock(mutex);
    std::vector<std::uint8_t> out;
    for (auto &entry : lobbies)
      out.push_back(entry.first);
    return out;
  }

  std::uint8_t nextIndex = 0;
  const bool deliver;

private:
  std::mutex mutex;
  std::map<std::uint8_t, FakeLobby *> lobbies;
  std::set<std::uint8_t> silent;
};

inline FakeLobby::~FakeLobby() {
  // Waits for a delivery in progress to finish; after that, forward finds no entry and drops the
  // message.
  if (network)
    network->leave(index);
}

inline void FakeLobby::send(int mode, const std::vector<std::uint8_t> &bytes, std::uint8_t target) {
  {
    std::lock_guard lock(mutex);
    sends.push_back(Sent{mode, bytes, target, std::chrono::steady_clock::now()});
  }
  if (!network)
    return;
  if (target == 255) {
    // Broadcasts in other modes are recorded but not delivered.
    if (mode != multiplayer::detail::Unreliable)
      return;
    // The loop runs over a copy of the indexes, because forward takes the network's lock itself.
    // With doubles 0 to 3 and channels 1 and 2 open, a broadcast from 0 reaches 1 and 2.
    for (std::uint8_t other : network->indexes())
      if (other != index && isParticipantOpen(other))
        network->forward(index, other, bytes);
    return;
  }
  if (isParticipantOpen(target))
    network->forward(index, target, bytes);
}

} // namespace test
