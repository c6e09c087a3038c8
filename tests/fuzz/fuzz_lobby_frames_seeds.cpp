// Writes the seed files of the lobby frame fuzz target into the folder given as argument.
#include <string>

#include "fuzz/fuzz_seed_main.h"
#include "lobbyserver/frames.h"
#include "multiplayer/lobby/protocol/room.pb.h"
#include "multiplayer/lobby/protocol/sdp.pb.h"

namespace {

namespace lp = multiplayer::lobby::protocol;

// Builds lobby frames that each aim at a different outcome in the client: signalling for itself,
// for someone else or marked as an error, a room list, and malformed or unknown frames. The names
// self and peer must match the members the fuzz target sets up.
lp::Sdp sdp(lp::Sdp::Type type, const char *to, bool error) {
  lp::Sdp s;
  s.set_type(type);
  s.set_fromuser("peer");
  s.set_touser(to);
  s.set_data("v=0");
  s.set_error(error);
  return s;
}

} // namespace

bool writeSeeds(const std::string &folder) {
  lp::Room room;
  room.set_roomid("room-1");
  room.add_users()->set_uid("self");
  room.add_users()->set_uid("peer");
  // The && chain stops at the first seed that cannot be saved, so the later ones are then not
  // written.
  return saveSeed(folder, "offer", lobbyserver::frame(sdp(lp::Sdp::Offer, "self", false))) &&
         saveSeed(folder, "candidate", lobbyserver::frame(sdp(lp::Sdp::Candidate, "self", false))) &&
         saveSeed(folder, "foreign", lobbyserver::frame(sdp(lp::Sdp::Answer, "other", false))) &&
         saveSeed(folder, "error", lobbyserver::frame(sdp(lp::Sdp::Answer, "self", true))) &&
         saveSeed(folder, "room", lobbyserver::frame(room)) &&
         saveSeed(folder, "broken_room", lobbyserver::brokenRoomFrame()) &&
         saveSeed(folder, "unknown", lobbyserver::unknownTypeFrame()) &&
         saveSeed(folder, "garbage", lobbyserver::garbageFrame());
}
