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
void SessionPrivate::sendClientLog(std::uint8_t, const char *) {}
bool SessionPrivate::findPlayers(const STRING &, int) { return false; }
bool SessionPrivate::findPlayer(const STRING &) { return false; }
void SessionPrivate::updateSelfStatus(bool) {}

void SessionPrivate::onFriends(const lobby::protocol::Friends &) {}
void SessionPrivate::onJoinRoom(const lobby::protocol::JoinRoom &) {}
void SessionPrivate::onRoom(const lobby::protocol::Room &) {}
void SessionPrivate::onLobbyError(const lobby::protocol::Error &) {}
void SessionPrivate::onPlayer(const lobby::protocol::Player &) {}
void SessionPrivate::onFindPlayers(const lobby::protocol::FindPlayers &) {}
void SessionPrivate::onInviteFriendOffer(const lobby::protocol::InviteFriendOffer &) {}
void SessionPrivate::onLeaveRoom(const lobby::protocol::LeaveRoom &) {}
void SessionPrivate::onFriendsSubscription(const lobby::protocol::FriendsSubscription &) {}
void SessionPrivate::onSequences(const lobby::protocol::Sequences &) {}
void SessionPrivate::onHitSquad(const lobby::protocol::HitSquad &) {}
void SessionPrivate::onSquadRequest(const lobby::protocol::HitSquadRequest &) {}
void SessionPrivate::onJoinRoomStatus(const lobby::protocol::JoinRoomStatus &) {}
void SessionPrivate::onRoomSpecify(const lobby::protocol::SpecifyRoom &) {}

} // namespace multiplayer::detail
