// A received peer packet with the indexes it travelled between.
#pragma once

#include <cstdint>

#include "multiplayer/protocol/packet.pb.h"

namespace multiplayer {

// Packet kinds: the session's own (0 to 3) and the replication's (100 to 103).
enum PacketKind : std::uint64_t {
  PingPacket = 0,
  PongPacket = 1,
  ReadyPacket = 2,
  StartPacket = 3,
  TickPacket = 100,
  SyncKeyValuesPacket = 101,
  SyncJoinedPacket = 102,
  OwnershipPacket = 103,
};

struct Message {
  std::uint8_t localIndex = 255;
  std::uint8_t senderIndex = 255;
  Packet packet;
};

} // namespace multiplayer
