// multiplayer::NetSpriteCollector: the replication side of the sprite registry, as far as the world tact asks it.
#pragma once

namespace multiplayer {

class NetSpriteCollector {
public:
  virtual ~NetSpriteCollector() = default;
  // Applies the replication packets received since the last loaded tact.
  virtual void inTact() {}
  // Builds and queues this tact's outgoing replication packets.
  virtual void outTact() {}
};

} // namespace multiplayer
