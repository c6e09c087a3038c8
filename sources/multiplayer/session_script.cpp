// The level script's multiplayer built-in: rooms, invitations, friends and squads, the room's state
// and participants, test and replication switches, shared values and sprite events.
#include <cstdint>

#include "core/log.h"
#include "multiplayer/game_fields.h"
#include "multiplayer/net_sprite_collector.h"
#include "multiplayer/session.h"
#include "multiplayer/world_port.h"
#include "script/script.h"

namespace multiplayer {

namespace {

using script::StackObject;

// The sub-commands of the built-in (its first operand), in a namespace of their own so that their
// names meet no other file's in a unity batch.
namespace session_command {
// Level scripts pass these numbers as literal operands, so an existing value must not be changed
// or reused; a new command takes an unused number and needs its own case in the switch, or it ends
// in the default branch.
enum : int {
  IsLobbyOpen = 0,
  OpenRoom = 1,
  CloseRoom = 2,
  RoomInviteDecision = 3,
  IsStarted = 4,
  IsHost = 5,
  IsCreated = 6,
  InviteFriend = 7,
  InviteFriendAnswer = 8,
  SetReadyForInvitations = 9,
  UploadSelfData = 10,
  GetFriends = 11,
  FindPlayers = 12,
  LocalPlayerReady = 13,
  ResetGameClock = 14,
  SetSendLatency = 15,
  LocalIndex = 16,
  HostIndex = 17,
  UploadNickname = 18,
  RemoveFriendship = 19,
  ConnectToLobby = 20,
  IsLobbyConnecting = 21,
  SubscribeFriends = 22,
  UnsubscribeFriends = 23,
  NetDamageCorrectionOn = 24,
  NetDamageCorrectionOff = 25,
  RejoinRoom = 26,
  AddSequenceQuery = 27,
  UploadSessionData = 28,
  ParticipantCount = 29,
  ParticipantAt = 30,
  PositionOf = 31,
  UploadRoomPayload = 32,
  ParticipantSprite = 33,
  ShareInt = 34,
  ForceStart = 35,
  ShareString = 36,
  SetOutTactEndCalls = 37,
  TakeOwnership = 38,
  SetTickLatencyMeasure = 39,
  SpriteOwner = 40,
  InviteToSquad = 41,
  LeaveSquad = 42,
  AcceptSquadInvite = 43,
  RejectSquadInvite = 44,
  DisconnectParticipant = 45,
  IsCreatedToo = 46,
  IsRejoining = 47,
  SpecifyRoomResponse = 48,
  CanConnectToLobby = 49,
  StunSprite = 50,
};
} // namespace session_command

int scriptInt(const StackObject &value) { return value.toInt(); }
STRING scriptText(StackObject &value) { return value.toString(); }
bool scriptTruth(const StackObject &value) { return value.isTrue(); }

} // namespace

// Takes the four operands off the script's stack, then runs one command on the calling thread.
// Queries and requests push one answer, while several setters and sprite commands return without
// pushing anything, so a new case has to settle which kind it is. The participant list is used
// only by the commands that count or look up participants.
void Session::handleScriptCommand(SCRIPT &script, const std::vector<std::uint8_t> &participants) {
  // Copies: a reference stays counted until the command ends.
  StackObject a3 = *script.popValue();
  // Operands come off last to first, and all four are popped even when the command ignores some.
  // Pushing 1, 0, 2, 4 gives command 1, a1 = 0, a2 = 2 and a3 = 4: open a room of kind 0 for two
  // to four players.
  StackObject a2 = *script.popValue();
  StackObject a1 = *script.popValue();
  const int command = script.popInt();

  // Read once, so the checks and the call within one command use the same client pointer, which
  // may be null.
  detail::ISessionPrivate *client = lobby();
  // Covers the null check as well: behind `isOpen() &&` the client can be used directly, and the
  // script gets false without a request being made.
  const auto isOpen = [client] { return client && client->isLobbyOpen(); };
  // May be null, which is why the commands that use it test it first.
  NetSpriteCollector *collector = NetSpriteCollector::instancePtr();
  using namespace session_command;

  switch (command) {
  case IsLobbyOpen: script.pushBool(isOpen()); return;
  case OpenRoom: {
    const auto kind = std::uint32_t(scriptInt(a1));
    const auto minPlayers = std::uint32_t(scriptInt(a2));
    const auto maxPlayers = std::uint32_t(scriptInt(a3));
    // The operands are already unsigned, so a kind of -1 has become 4294967295 and is refused too.
    // A minimum of 2 with a maximum of 4 passes, 2 with 1 does not, and equal limits are accepted.
    if (kind > 1 || minPlayers == 0 || maxPlayers < minPlayers) {
      script.pushBool(false);
      return;
    }
    openRoom(SessionConfig{minPlayers, maxPlayers, kind});
    // True says only that the operands were accepted; openRoom returns nothing that could tell
    // whether the room opened.
    script.pushBool(true);
    return;
  }
  case CloseRoom:
    KLOG_DEBUG << "Multiplayer: Close from script";
    closeRoom();
    // A fixed answer rather than a sign of failure; other commands with no outcome to report push
    // false in the same way.
    script.pushBool(false);
    return;
  case RoomInviteDecision: {
    const bool accept = scriptTruth(a1);
    const bool fromFriend = scriptTruth(a2);
    if (!isOpen()) {
      script.pushBool(false);
      return;
    }
    KLOG_DEBUG << "Multiplayer: roomInviteDecision - " << (accept ? "true" : "false");
    script.pushBool(client->roomInviteAnswer(accept, fromFriend));
    return;
  }
  case IsStarted: script.pushBool(m_roomState == detail::RoomState::Started); return;
  case IsHost: script.pushBool(isHost()); return;
  case IsCreated:
  // Holds only in the Created state, so the answer turns false again once the room is Started.
  case IsCreatedToo: script.pushBool(m_roomState == detail::RoomState::Created); return;
  case InviteFriend: {
    const STRING uid = scriptText(a1);
    script.pushBool(isOpen() && client->inviteFriend(uid));
    return;
  }
  case InviteFriendAnswer: {
    const STRING uid = scriptText(a1);
    const bool accept = scriptTruth(a2);
    script.pushBool(isOpen() && client->inviteFriendAnswer(uid, accept));
    return;
  }
  case SetReadyForInvitations: {
    const bool ready = scriptTruth(a1);
    // Asks for a client but not for an open lobby, leaving it to the client to decide; the
    // disabled client answers false.
    script.pushBool(client && client->setReadyForInvitations(ready));
    return;
  }
  case UploadSelfData: script.pushBool(isOpen() && client->uploadSelfData()); return;
  case GetFriends: script.pushBool(isOpen() && client->getFriends()); return;
  case FindPlayers: {
    const STRING searchText = scriptText(a1);
    // With 5 the search is a general one limited to 5, with 0 it is a single exact one, and with
    // -3 it is general with a limit of 0.
    const int n = scriptInt(a2);
    // The number doubles as mode and limit: 0 looks for one exact player.
    script.pushBool(findPlayers(searchText, n == 0, n > 0 ? n : 0));
    return;
  }
  case LocalPlayerReady:
    localPlayerReady();
    script.pushBool(false);
    return;
  case ResetGameClock:
    resetGameClock();
    script.pushBool(false);
    return;
  case SetSendLatency:
    setSendLatency(scriptInt(a1));
    script.pushBool(false);
    return;
  // Pushed as stored, including the initial 255; only HostIndex below translates 255 to -1.
  case LocalIndex: script.pushInt(m_localIndex); return;
  case HostIndex: {
    const std::uint8_t host = client ? client->hostIndex() : 255;
    script.pushInt(host == 255 ? -1 : host);
    return;
  }
  case UploadNickname: {
    const STRING nickname = scriptText(a1);
    script.pushBool(isOpen() && client->uploadNickname(nickname));
    return;
  }
  case RemoveFriendship: {
    const STRING uid = scriptText(a1);
    script.pushBool(isOpen() && client->removeFriendship(uid));
    return;
  }
  case ConnectToLobby:
    // Starts a connection only when none is open or under way, so a script may repeat the command.
    // True is pushed in either case and does not mean connected.
    if (!client || !(client->isLobbyOpen() || client->isLobbyConnecting()))
      onReadyForLobbyConnect();
    script.pushBool(true);
    return;
  case IsLobbyConnecting: script.pushBool(client && client->isLobbyConnecting()); return;
  case SubscribeFriends: script.pushBool(isOpen() && client->enableFriendSubscription(true)); return;
  case UnsubscribeFriends: script.pushBool(isOpen() && client->enableFriendSubscription(false)); return;
  case NetDamageCorrectionOn:
  case NetDamageCorrectionOff: {
    const bool on = command == NetDamageCorrectionOn;
    // Without a world the switch is not stored anywhere, so it has no later effect.
    withWorld([on](WorldPort &world) { world.setNetDamageCorrection(on); });
    script.pushBool(false);
    return;
  }
  case RejoinRoom: {
    const STRING roomId = scriptText(a1);
    // An empty id never starts a rejoin. The result of rejoinRoom is not passed on and nothing is
    // pushed.
    if (!roomId.isEmpty())
      rejoinRoom(roomId);
    return;
  }
  case AddSequenceQuery: {
    const STRING name = scriptText(a1);
    if (client)
      client->addSequenceQuery(name);
    return;
  }
  case UploadSessionData: script.pushBool(client && client->uploadSessionData()); return;
  case ParticipantCount: script.pushInt(int(participants.size())); return;
  case ParticipantAt: script.pushInt(participantAt(scriptInt(a1), participants)); return;
  case PositionOf: {
    // Compared before narrowing: 256 is no participant's index.
    const int index = scriptInt(a1);
    // A plain cast would turn 256 into 0 and -1 into 255, which could match a real entry; both get
    // -1 here instead.
    script.pushInt(index < 0 || index > 255 ? -1 : positionOf(std::uint8_t(index), participants));
    return;
  }
  case UploadRoomPayload: script.pushBool(client && client->uploadRoomPayload()); return;
  case ParticipantSprite: {
    const int position = scriptInt(a1);
    // Stays null when there is no world to run the lambda, and that null is what the script then
    // receives.
    SPRITE *sprite = nullptr;
    withWorld([&](WorldPort &world) { sprite = world.participantSprite(position); });
    script.pushObject(sprite);
    return;
  }
  case ShareInt: {
    const STRING key = scriptText(a1);
    const int value = scriptInt(a2);
    // Without a collector the value is dropped silently; the script gets no answer in either case.
    if (collector)
      collector->queueSharedInt(key, value);
    return;
  }
  case ForceStart: script.pushBool(isOpen() && client->forceStart()); return;
  case ShareString: {
    const STRING key = scriptText(a1);
    const STRING value = scriptText(a2);
    if (collector)
      collector->queueSharedString(key, value);
    return;
  }
  case SetOutTactEndCalls: {
    const int n = scriptInt(a1);
    if (collector)
      collector->outTactEndCalls = n;
    return;
  }
  case TakeOwnership: {
    SPRITE *sprite = a1.toSprite();
    if (!collector)
      return;
    // Uses find so that asking about an unknown sprite adds no entry. Only a sprite the collector
    // already lists can change hands, since the call needs its recorded handle and present owner;
    // the new owner is the local participant.
    auto known = collector->spriteInfos.find(sprite);
    if (known != collector->spriteInfos.end())
      collector->changeOwnership(sprite, known->second.handle, known->second.owner, m_localIndex);
    return;
  }
  case SetTickLatencyMeasure: m_tickLatencyMeasure = scriptTruth(a1); return;
  case SpriteOwner: {
    SPRITE *sprite = a1.toSprite();
    // Without a collector the answer is -1, the same value StunSprite below treats as no owner.
    script.pushInt(collector ? collector->getSpriteOwner(sprite) : -1);
    return;
  }
  case InviteToSquad: {
    const STRING uid = scriptText(a1);
    script.pushBool(isOpen() && client->inviteToSquad(uid));
    return;
  }
  case LeaveSquad: script.pushBool(isOpen() && client->leaveSquad()); return;
  case AcceptSquadInvite: script.pushBool(isOpen() && client->acceptSquadInvite()); return;
  case RejectSquadInvite: script.pushBool(isOpen() && client->rejectSquadInvite()); return;
  case DisconnectParticipant: {
    const auto index = std::uint8_t(scriptInt(a1));
    if (client) {
      KLOG_DEBUG << "Multiplayer: try to diconnect participant " << unsigned(index);
      client->closeParticipant(index);
    }
    return;
  }
  case IsRejoining: script.pushBool(m_roomState == detail::RoomState::Rejoining); return;
  case SpecifyRoomResponse: {
    const STRING roomId = scriptText(a1);
    const STRING payloadsPrefix = scriptText(a2);
    script.pushBool(isOpen() && client->sendSpecifyRoomResponse(roomId, payloadsPrefix));
    return;
  }
  case CanConnectToLobby: script.pushBool(client && client->canConnectToLobby()); return;
  case StunSprite: {
    SPRITE *sprite = a1.toSprite();
    const int ms = scriptInt(a2);
    if (!collector || !sprite)
      return;
    // Starting values for a sprite that was not created over the network: the event is addressed
    // to the local participant with flag 1.
    std::int32_t owner = m_localIndex;
    int flag = 1;
    // A net-created sprite takes its owner from the collector and flag 0. With local index 2, a
    // sprite of this kind owned by 3 gives owner 3 and flag 0, while any other sprite gives owner
    // 2 and flag 1.
    if (collector->isNetCreated(sprite)) {
      owner = collector->getSpriteOwner(sprite);
      flag = 0;
      // With no known owner there is nobody to address, so the event is not pushed.
      if (owner == -1)
        return;
    }
    collector->pushSpriteEvent(sprite, game_fields::stunCode(ms), owner, std::uint8_t(flag));
    return;
  }
  default:
    // Logs the number and still pushes an answer, so a script that expects a result from an
    // unknown command finds false.
    KLOG_ERROR << "Unhandled script command: " << command;
    script.pushBool(false);
    return;
  }
}

} // namespace multiplayer
