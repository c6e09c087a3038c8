// multiplayer::NetSpriteCollector: the replication side of the sprite registry, as far as the world tact asks it.
#pragma once

class SPRITE;

namespace multiplayer {

class NetSpriteCollector {
public:
  virtual ~NetSpriteCollector() = default;
  // Applies the replication packets received since the last loaded tact.
  virtual void inTact() {}
  // Builds and queues this tact's outgoing replication packets.
  virtual void outTact() {}
  // Forgets a sprite's replication entries and pending events.
  virtual void unregisterSprite(SPRITE * /*sprite*/) {}
  // Queues a replicated event of a sprite this machine owns.
  virtual void pushSpriteEvent(SPRITE * /*sprite*/, int /*kind*/, int /*value*/, int /*flags*/) {}
  // Registers a synchronised sprite under a participant.
  virtual void tryRegisterSprite(SPRITE * /*sprite*/, int /*flags*/, int /*participant*/) {}

  // Cleared while sprites are built from network messages: they are not synchronised again.
  bool autoSynchronize = true;
};

} // namespace multiplayer
