// libFuzzer target: any bytes as a google.protobuf.Any frame (unpacked when it names a lobby
// message) and as each message the lobby sends; whatever parses is written out, parses again to an
// equal message and writes the same bytes.
#include <google/protobuf/any.pb.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/util/message_differencer.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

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
#include "multiplayer/lobby/protocol/sdp.pb.h"
#include "multiplayer/lobby/protocol/sequences.pb.h"
#include "multiplayer/lobby/protocol/specify.room.pb.h"

namespace {

namespace lp = multiplayer::lobby::protocol;
using google::protobuf::Message;

// The input takes two routes: first as an Any envelope, whose payload is unpacked only when its
// type is in this table, then directly as each type in the table, whatever came of the first
// route. Both end in roundTrip, which aborts if a parsed message does not survive being written
// and read again. The table points at the generated default instances, which serve only as
// prototypes for New() and as the source of type names. A type that is not listed still passes
// through as an Any, but its payload stays opaque bytes.
const std::vector<const Message *> &incoming() {
  static const std::vector<const Message *> all = {
      &lp::Room::default_instance(),
      &lp::Sdp::default_instance(),
      &lp::LeaveRoom::default_instance(),
      &lp::JoinRoom::default_instance(),
      &lp::JoinRoomStatus::default_instance(),
      &lp::SpecifyRoom::default_instance(),
      &lp::Error::default_instance(),
      &lp::Player::default_instance(),
      &lp::FindPlayers::default_instance(),
      &lp::Friends::default_instance(),
      &lp::FriendsSubscription::default_instance(),
      &lp::InviteFriendOffer::default_instance(),
      &lp::HitSquad::default_instance(),
      &lp::HitSquadRequest::default_instance(),
      &lp::Sequences::default_instance(),
  };
  return all;
}

// The fuzz input itself is not compared, since protobuf accepts several encodings of one message.
// The baseline is the first serialization, and the second must match it byte for byte.
void roundTrip(const Message &first) {
  const std::string written = first.SerializeAsString();
  std::unique_ptr<Message> second(first.New());
  if (!second->ParseFromString(written) || !google::protobuf::util::MessageDifferencer::Equals(first, *second) ||
      second->SerializeAsString() != written)
    std::abort();
}

void asMessage(const Message &prototype, const std::string &bytes) {
  std::unique_ptr<Message> message(prototype.New());
  if (message->ParseFromString(bytes))
    roundTrip(*message);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Invalid UTF-8 is expected all the time here; the runtime's complaint about it is noise.
  google::protobuf::SetLogHandler(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  google::protobuf::Any any;
  // Empty input parses too, as an Any without a type URL: it is round-tripped and then matches no
  // prototype.
  if (any.ParseFromString(bytes)) {
    roundTrip(any);
    for (const Message *prototype : incoming())
      if (any.type_url() == "type.googleapis.com/" + prototype->GetDescriptor()->full_name()) {
        std::unique_ptr<Message> message(prototype->New());
        // UnpackTo also parses the payload, so a matching URL over malformed bytes gives false and
        // the input is just dropped.
        if (any.UnpackTo(message.get()))
          roundTrip(*message);
      }
  }
  for (const Message *prototype : incoming())
    asMessage(*prototype, bytes);
  return 0;
}
