// The lobby client as the session sees it: the interface it calls, the room member it is told of,
// and the stand-in used while no lobby can be reached.
#pragma once

#include <cstdint>
#include <vector>

#include "core/bytestring.h"

namespace multiplayer {

class Session;

// What a room is opened with.
struct SessionConfig {
  std::uint32_t minPlayers = 0;
  std::uint32_t maxPlayers = 0;
  // 1 puts the players listed under "temp.multiplayer.players." into the room.
  std::uint32_t kind = 0;
};

namespace detail {

// A room member as the lobby client reports it.
struct ParticipantInfo {
  std::uint8_t index = 255;
  bool isHost = false;
  bool isLocal = false;
};

// Send modes of `ISessionPrivate::send`: 2 goes out on the unreliable channel, any other on the
// reliable one.
enum SendMode : int { Reliable = 1, Unreliable = 2 };

class ISessionPrivate {
public:
  explicit ISessionPrivate(Session &owner) : publicPtr(&owner) {}
  virtual ~ISessionPrivate() = default;
  ISessionPrivate(const ISessionPrivate &) = delete;
  ISessionPrivate &operator=(const ISessionPrivate &) = delete;

  Session &owner() const { return *publicPtr; }

  virtual bool isLobbyOpen() = 0;
  virtual bool isLobbyConnecting() = 0;
  virtual bool isLobbyConnected() = 0;
  virtual void connectToLobby() = 0;
  virtual void disconnectFromLobby() = 0;
  virtual bool open(const SessionConfig &config) = 0;
  virtual void close() = 0;
  virtual bool rejoinRoom(const STRING &roomId) = 0;
  // Never waits for the network; a participant without an open channel is skipped. Index 255
  // reaches every participant only with `Unreliable`.
  virtual void send(int mode, const std::vector<std::uint8_t> &bytes, std::uint8_t index) = 0;
  virtual bool isParticipantOpen(std::uint8_t index) = 0;
  // 255 when there is no host.
  virtual std::uint8_t hostIndex() = 0;
  // The room's last-joined index as the lobby reported it; -1 when none is known.
  virtual std::int32_t storedRoomValue() { return -1; }
  // The id of the room the lobby's last room message named; empty when it named none.
  virtual STRING roomId() { return STRING(); }
  virtual bool hasRoomIndex(std::uint8_t index) = 0;
  virtual void eraseRoomIndex(std::uint8_t index) = 0;
  virtual void sendRoomReady() = 0;
  virtual void sendClientLog(std::uint8_t level, const char *text) = 0;
  virtual bool findPlayers(const STRING &text, int count) = 0;
  virtual bool findPlayer(const STRING &text) = 0;

  // Requests the level script sends through the session; each answers whether it was sent, so a
  // client without them sends nothing.
  virtual bool roomInviteAnswer(bool /*accept*/, bool /*fromFriend*/) { return false; }
  virtual bool inviteFriend(const STRING & /*uid*/) { return false; }
  virtual bool inviteFriendAnswer(const STRING & /*uid*/, bool /*accept*/) { return false; }
  virtual bool setReadyForInvitations(bool /*ready*/) { return false; }
  virtual bool uploadSelfData() { return false; }
  virtual bool getFriends() { return false; }
  virtual bool uploadNickname(const STRING & /*nickname*/) { return false; }
  virtual bool removeFriendship(const STRING & /*uid*/) { return false; }
  virtual bool enableFriendSubscription(bool /*on*/) { return false; }
  virtual void addSequenceQuery(const STRING & /*name*/) {}
  virtual bool uploadSessionData() { return false; }
  virtual bool uploadRoomPayload() { return false; }
  virtual bool forceStart() { return false; }
  virtual bool inviteToSquad(const STRING & /*uid*/) { return false; }
  virtual bool leaveSquad() { return false; }
  virtual bool acceptSquadInvite() { return false; }
  virtual bool rejectSquadInvite() { return false; }
  virtual void closeParticipant(std::uint8_t /*index*/) {}
  virtual bool sendSpecifyRoomResponse(const STRING & /*roomId*/, const STRING & /*payloadsPrefix*/) { return false; }
  virtual bool canConnectToLobby() { return false; }

private:
  Session *publicPtr;
};

// The lobby client while no lobby address or game id is known: every query answers false, the host
// index 255, and nothing is sent.
class DisabledSessionPrivate : public ISessionPrivate {
public:
  using ISessionPrivate::ISessionPrivate;
  bool isLobbyOpen() override { return false; }
  bool isLobbyConnecting() override { return false; }
  bool isLobbyConnected() override { return false; }
  void connectToLobby() override {}
  void disconnectFromLobby() override {}
  bool open(const SessionConfig &) override { return false; }
  void close() override {}
  bool rejoinRoom(const STRING &) override { return false; }
  void send(int, const std::vector<std::uint8_t> &, std::uint8_t) override {}
  bool isParticipantOpen(std::uint8_t) override { return false; }
  std::uint8_t hostIndex() override { return 255; }
  bool hasRoomIndex(std::uint8_t) override { return false; }
  void eraseRoomIndex(std::uint8_t) override {}
  void sendRoomReady() override {}
  void sendClientLog(std::uint8_t, const char *) override {}
  bool findPlayers(const STRING &, int) override { return false; }
  bool findPlayer(const STRING &) override { return false; }
};

} // namespace detail
} // namespace multiplayer
