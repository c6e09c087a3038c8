// multiplayer::NetSpriteCollector: the replication side of the sprite registry, as far as the world tact asks it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/vector.h"

class VID;

namespace multiplayer {

// What a replicated creation record carries: the image number (-1 without image), the place and direction.
struct SyncCreationInfo {
  std::int32_t image = -1;
  VECTOR position;
  std::uint8_t direction = 0;
};

class NetSpriteCollector {
public:
  virtual ~NetSpriteCollector() = default;
  // Whether a sprite of the image at the point belongs to another participant, so is not made here.
  virtual bool ownedByOtherParticipant(VID * /*image*/, const VECTOR & /*position*/,
                                       const std::vector<std::uint8_t> & /*participants*/) {
    return false;
  }
  // Queues a creation record for the other participants.
  virtual void addSyncCreationInfo(const SyncCreationInfo & /*info*/) {}
  // Applies the replication packets received since the last loaded tact.
  virtual void inTact() {}
  // Builds and queues this tact's outgoing replication packets.
  virtual void outTact() {}
};

} // namespace multiplayer
