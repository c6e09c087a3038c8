// The lobby's rooms, invitations, players, friends, squads, sequences and client log: not served by
// this build yet. The operations answer as a lobby that refuses them; the handlers drop the message.
#include "multiplayer/lobby/protocol/error.pb.h"
#include "multiplayer/lobby/protocol/find_players.pb.h"
#include "multiplayer/lobby/protocol/friend.subscription.pb.h"
#include "multiplayer/lobby/protocol/friends.pb.h"
#include "multiplayer/lobby/protocol/hit_squad.pb.h"
#include "multiplayer/lobby/protocol/hit_squad_request.pb.h"
#include "multiplayer/lobby/protocol/invite_friend_offer.pb.h"
#include "multiplayer/lobby/protocol/join_room.pb.h"
#include "multiplayer/lobby/protocol/join_room_status.pb.h"
#include "multiplayer/lobby/protocol/leave_room.pb.h"
#include "multiplayer/lobby/protocol/player.pb.h"
#include "multiplayer/lobby/protocol/room.pb.h"
#include "multiplayer/lobby/protocol/sequences.pb.h"
#include "multiplayer/lobby/protocol/specify.room.pb.h"
#include "multiplayer/lobby/webrtc_session.h"

namespace multiplayer::detail {

bool SessionPrivate::open(const SessionConfig &) { return false; }
void SessionPrivate::close() {}
bool SessionPrivate::rejoinRoom(const STRING &) { return false; }
void SessionPrivate::sendRoomReady() {}

void SessionPrivate::onJoinRoom(const lobby::protocol::JoinRoom &) {}
void SessionPrivate::onRoom(const lobby::protocol::Room &) {}
void SessionPrivate::onLobbyError(const lobby::protocol::Error &) {}
void SessionPrivate::onLeaveRoom(const lobby::protocol::LeaveRoom &) {}
void SessionPrivate::onJoinRoomStatus(const lobby::protocol::JoinRoomStatus &) {}
void SessionPrivate::onRoomSpecify(const lobby::protocol::SpecifyRoom &) {}

} // namespace multiplayer::detail
