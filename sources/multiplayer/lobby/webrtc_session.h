// The lobby client: one WebSocket to the lobby server carrying one google.protobuf.Any per frame,
// the receive handlers by type URL, and the room's members with the signalling relayed between
// their peer connections.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/bytestring.h"
#include "multiplayer/lobby/lobby_settings.h"
#include "multiplayer/lobby/peer_participant.h"
#include "multiplayer/session_private.h"

namespace google::protobuf {
class Any;
class Message;
} // namespace google::protobuf

namespace ix {
class WebSocket;
struct WebSocketMessage;
} // namespace ix

namespace multiplayer::lobby::protocol {
class Error;
class FindPlayers;
class Friends;
class FriendsSubscription;
class HitSquad;
class HitSquadRequest;
class InviteFriendOffer;
class JoinRoom;
class JoinRoomStatus;
class LeaveRoom;
class Player;
class Room;
class Sdp;
class Sequences;
class SpecifyRoom;
} // namespace multiplayer::lobby::protocol

namespace multiplayer::detail {

// The receive handler of one lobby message type.
class Dispatcher {
public:
  virtual ~Dispatcher() = default;
  // False, calling nothing, when the Any does not hold a valid message of the type.
  virtual bool dispatch(const google::protobuf::Any &any) = 0;
};

// Whether a lobby URL may be used: only "wss://" (any letter case) outside debug builds.
bool lobbyUrlAccepted(std::string_view url, bool debugBuild);
// A player id or session id as debug records show it: its first 6 characters, then "...".
std::string maskedId(std::string_view id);
// A log line as the lobby takes it: at most 4 KiB of valid UTF-8, each invalid byte a '?'.
std::string clientLogText(const char *line);
// A server sequence's end of life in whole seconds of the start-up clock, as scripts read it.
std::int32_t sequenceEndOfLife(std::uint64_t msToLive, std::uint64_t nowMs);

class SessionPrivate : public ISessionPrivate, public ParticipantObserver {
public:
  // Received frames longer than this are refused unread: the socket closes the connection (1009).
  static constexpr std::size_t FrameLimit = 1 << 20;
  static constexpr std::uint8_t NoIndex = 255;

  // Does not connect. Without a factory no room member gets a peer connection.
  explicit SessionPrivate(Session &owner, std::shared_ptr<PeerParticipantFactory> peers = nullptr);
  // Stops the socket (its thread joined), cancels the sequence re-query, then releases the rest.
  ~SessionPrivate() override;

  // Connection.
  bool isLobbyOpen() override;
  bool isLobbyConnecting() override;
  bool isLobbyConnected() override;
  void connectToLobby() override;
  // Waits until the socket's thread has ended.
  void disconnectFromLobby() override;
  bool canConnectToLobby() override;

  // One lobby message as one frame; true when the socket took it. Any thread.
  bool sendLobbyMessage(const google::protobuf::Message &message);
  // The socket's events, on its thread (virtual: tests hold them there).
  virtual void onLobbySocketEvent(const std::unique_ptr<ix::WebSocketMessage> &event);
  // False, sending nothing, without a name.
  bool querySequences(const std::unordered_set<STRING> &names);

  // The local player's lobby id (a copy: other threads may change it).
  std::string selfData();
  void setSelfData(const std::string &id);
  std::uint8_t hostIndex() override;
  void setHostIndex(std::uint8_t index);
  // -1 for an id that is not in the room.
  std::int32_t roomIndexOfUser(const std::string &userId);
  // The smallest index among the members still present, 255 when none is.
  std::uint8_t lowestPresentIndex();
  std::int32_t storedRoomValue() override;
  STRING roomId() override;

  // Room members (the room handler fills these).
  void addParticipant(const std::shared_ptr<PeerParticipant> &participant);
  std::shared_ptr<PeerParticipant> participant(std::uint8_t index);

  // Game data to the members (sender thread) and their state (game-loop thread).
  void send(int mode, const std::vector<std::uint8_t> &bytes, std::uint8_t index) override;
  void closeParticipant(std::uint8_t index) override;
  bool isParticipantOpen(std::uint8_t index) override;

  // Rooms and the rest of the lobby's services.
  bool open(const SessionConfig &config) override;
  void close() override;
  bool rejoinRoom(const STRING &roomId) override;
  bool hasRoomIndex(std::uint8_t index) override;
  void eraseRoomIndex(std::uint8_t index) override;
  void sendRoomReady() override;
  bool forceStart() override;
  bool uploadSessionData() override;
  bool uploadRoomPayload() override;
  void sendClientLog(std::uint8_t level, const char *text) override;

  // Room invitations and SpecifyRoom requests.
  bool roomInviteAnswer(bool accept, bool fromFriend) override;
  // Drops the pending invitation of one slot and tells the session when there was one.
  void cancelRoomInvitation(bool fromFriend);
  // Every name of the ";" list in keyListKey: from + name copied to to + name, empty values too.
  void copyPayloadSettings(const STRING &from, const STRING &to, const STRING &keyListKey);
  bool sendSpecifyRoomResponse(const STRING &roomId, const STRING &prefix) override;
  void addSequenceQuery(const STRING &name) override;

  // The local player (false when not sent).
  bool uploadSelfData() override;
  bool uploadNickname(const STRING &nickname) override;
  bool setReadyForInvitations(bool ready) override;
  bool updateSelfStatus(bool ready);

  // Friends and player search.
  bool getFriends() override;
  bool enableFriendSubscription(bool enable) override;
  bool inviteFriend(const STRING &userId) override;
  bool inviteFriendAnswer(const STRING &userId, bool accept) override;
  bool removeFriendship(const STRING &userId) override;
  bool findPlayers(const STRING &text, int count) override;
  bool findPlayer(const STRING &text) override;
  bool isFriend(const STRING &uid);
  void removeFriendInvite(const STRING &uid);

  // Squads.
  bool inviteToSquad(const STRING &playerId) override;
  bool acceptSquadInvite() override;
  bool rejectSquadInvite() override;
  bool leaveSquad() override;
  bool isSquadMember(const STRING &uid);

  // Reports of the room members.
  void onOffer(const std::string &userId, const std::string &description) override;
  void onAnswer(const std::string &userId, const std::string &description) override;
  void onIceCandidate(const std::string &userId, const std::string &candidate) override;
  void onError(const std::string &userId) override;
  void onJoin(const ParticipantInfo &info) override;
  void onLeave(const ParticipantInfo &info) override;
  void onMessage(const ParticipantInfo &info, const unsigned char *data, unsigned int size, bool reliable) override;

  // Receive handlers, on the socket's thread.
  void onFriends(const lobby::protocol::Friends &message);
  void onJoinRoom(const lobby::protocol::JoinRoom &message);
  void onRoom(const lobby::protocol::Room &message);
  void onSdp(const lobby::protocol::Sdp &message);
  void onLobbyError(const lobby::protocol::Error &message);
  void onPlayer(const lobby::protocol::Player &message);
  void onFindPlayers(const lobby::protocol::FindPlayers &message);
  void onInviteFriendOffer(const lobby::protocol::InviteFriendOffer &message);
  void onLeaveRoom(const lobby::protocol::LeaveRoom &message);
  void onFriendsSubscription(const lobby::protocol::FriendsSubscription &message);
  void onSequences(const lobby::protocol::Sequences &message);
  void onHitSquad(const lobby::protocol::HitSquad &message);
  void onSquadRequest(const lobby::protocol::HitSquadRequest &message);
  void onJoinRoomStatus(const lobby::protocol::JoinRoomStatus &message);
  void onRoomSpecify(const lobby::protocol::SpecifyRoom &message);

  // The handler of a type URL, null for none.
  Dispatcher *dispatcherFor(const std::string &typeUrl) const;

protected:
  // Stops the socket and waits for its thread to end; the close it reports is ours. A class derived
  // from this one calls it first in its destructor: the socket's thread calls into the whole object
  // (its overrides among them), which must not be partly gone.
  void stopLobbySocket();
  // Whether the session's game has started.
  virtual bool gameStarted();
  // The sequence re-query's one-shot timer (the timer service's); 0 when none could be set.
  virtual std::uint64_t scheduleTimer(std::uint64_t delayMs, std::function<void()> callback);
  virtual bool cancelTimer(std::uint64_t id);

  std::atomic<bool> readyForInvitations{false};
  // An accepted invitation was sent and no room, leave or error came since.
  std::atomic<bool> roomAccepted{false};

private:
  using ParticipantPtr = std::shared_ptr<PeerParticipant>;

  template <class T>
  void addDispatcher(void (SessionPrivate::*handler)(const T &));
  // Under roomMutex.
  std::uint8_t lowestPresentLocked();
  void relay(int type, const std::string &userId, const std::string &data);
  void onSocketOpen();
  void onSocketFrame(const std::string &payload);
  void onSocketClose();
  void onSocketError(int httpStatus, const std::string &reason);
  void onSequenceTimer();
  // Sends when the lobby is open; a failed send logs `failure`.
  bool sendOrSay(const google::protobuf::Message &message, const char *failure);
  template <class Answer>
  bool answerSquadRequest();

  std::shared_ptr<PeerParticipantFactory> peerFactory;
  std::unique_ptr<ix::WebSocket> webSocket;
  std::unordered_map<std::string, std::unique_ptr<Dispatcher>> dispatchers;

  // Guards the self id and the id of the connection under way (the one it was asked for with).
  std::mutex selfMutex;
  std::string selfPlayerId;
  std::string connectingPlayerId;

  // Guards the room tables below and the decrement of the member count.
  std::mutex roomMutex;
  std::unordered_map<std::uint32_t, ParticipantPtr> participants;
  std::map<std::string, std::int32_t> participantIndexes;
  std::vector<IceServerInfo> iceServers;
  std::uint8_t hostIndexValue = NoIndex;
  std::unordered_set<std::uint8_t> roomIndexes;
  std::int32_t lastJoined = -1;
  // The id the last Room message named, until the room is left.
  std::string currentRoomId;

  // The keys of the last records the lobby sent (room, members, invitations, session data, search
  // results) in the settings store.
  ReceivedRecords received;

  std::atomic<bool> lobbyDisabled{false};
  std::atomic<bool> selfInfoPending{false};

  // Guards the sequence state.
  std::mutex sequenceMutex;
  std::uint64_t sequenceTimerId = 0;
  std::unordered_set<STRING> sequenceNames;

  std::atomic<bool> disconnectRequested{false};
  std::atomic<bool> roomReadySent{false};
};

} // namespace multiplayer::detail
