// multiplayer::NetSpriteCollector: the replication side of the sprite registry: handles, events and damage records.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "core/bytestring.h"
#include "core/vector.h"

class SPRITE;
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
  // Where a replicated sprite lives on the network: its owner's participant index and its handle.
  struct NetId {
    std::int32_t owner = 0;
    std::int32_t handle = 0;
  };
  // A replicated sprite event waiting for the next outgoing packet.
  struct SpriteEvent {
    SPRITE *sprite = nullptr;
    std::int32_t kind = 0;
    std::int32_t parameter = 0;
    std::int32_t flag = 0;
  };
  // A damage dealt to a replicated sprite, keyed by (owner index, event number).
  struct DamageEvent {
    std::uint32_t time = 0;
    std::int32_t zero = 0;
    std::int32_t target = 0;
    float damage = 0.0f;
    std::int32_t attackerA = 0;
    std::int32_t attackerB = 0;
  };

  // A takeover by the local participant, waiting for the next output tact.
  struct OwnershipChange {
    std::uint32_t handle = 0;
    std::uint32_t previousHandle = 0;
    std::uint8_t previousOwner = 0;
  };

  // The process has one collector (the sprite registry): `instancePtr` is the first one made while
  // none existed, until it goes.
  NetSpriteCollector();
  NetSpriteCollector(const NetSpriteCollector &) = delete;
  NetSpriteCollector &operator=(const NetSpriteCollector &) = delete;
  virtual ~NetSpriteCollector();
  static NetSpriteCollector *instancePtr() { return current.load(); }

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
  // The session listener's first two operations.
  virtual void created(int /*value*/) { ++sessionNotices; }
  virtual void opened(int /*value*/) { ++sessionNotices; }
  // Registers a synchronised sprite under (participant, handle) while replication runs, drawing a
  // handle for 0; the handle, or 0 when nothing was registered.
  virtual int tryRegisterSprite(SPRITE * /*sprite*/, int /*handle*/, int /*participant*/) { return 0; }

  // The death of a synchronised sprite of this machine (dying or blown apart).
  virtual void reportDeath(SPRITE * /*sprite*/) {}

  void registerPacketHandlers() { packetHandlersRegistered = true; }
  // The next number of the running handle counter (also the damage events' numbers).
  std::int32_t acquireHandle() { return ++handleCounter; }
  void registerSprite(SPRITE *sprite, std::int32_t owner, std::int32_t handle) {
    sprites[sprite] = NetId{owner, handle};
  }
  void pushSpriteEvent(SPRITE *sprite, int kind, int parameter, int flag) {
    events.push_back(SpriteEvent{sprite, kind, parameter, flag});
  }
  // The sprite's owner, -1 for a sprite without a record.
  std::int32_t getSpriteOwner(SPRITE *sprite) const;
  // The local participant (newOwner, the session's index) takes the sprite over: the change waits
  // in `ownershipChanges`; nothing for a null sprite, equal owners or another new owner.
  virtual void changeOwnership(SPRITE *sprite, std::uint32_t previousHandle, std::uint8_t previousOwner,
                               std::uint8_t newOwner);
  // Whether the sprite was made from another participant's messages (its net-created bit).
  virtual bool isNetCreated(SPRITE * /*sprite*/) const { return false; }
  // Shared values for the next SyncKeyValues: refused (logged, false) outside the shared keys or
  // for text that may not travel; a key already waiting keeps its first value.
  bool queueSharedInt(const STRING &key, std::int32_t value);
  bool queueSharedString(const STRING &key, const STRING &value);

  // Forgets the sprite's handle and its pending events.
  void unregisterSprite(SPRITE *sprite) {
    sprites.erase(sprite);
    std::erase_if(events, [sprite](const SpriteEvent &event) { return event.sprite == sprite; });
  }

  std::map<SPRITE *, NetId> sprites;
  std::int32_t handleCounter = 0;
  std::map<std::pair<std::int32_t, std::int32_t>, DamageEvent> damageEvents;
  std::vector<SpriteEvent> events;
  bool replicating = false;
  // Handed over by the session while it is in states 3 to 5; 1 keeps replicated units from attacking.
  std::int32_t replicaControl = 0;
  bool packetHandlersRegistered = false;
  // The network game's mode: 1 deathmatch, 2 cooperative, 0 any other or none.
  std::int32_t gameMode = 0;
  // Cleared while sprites are built from network messages: they are not synchronised again.
  bool autoSynchronize = true;
  int sessionNotices = 0;
  std::list<OwnershipChange> ownershipChanges;
  // Level-script calls of the output tact's end hook still to make.
  std::atomic<std::int32_t> outTactEndCalls{0};
  // Guards only the shared values, so a script hook that queues one never waits on the collector.
  std::mutex sharedValuesMutex;
  std::map<STRING, std::int32_t> sharedInts;
  std::map<STRING, STRING> sharedStrings;

private:
  inline static std::atomic<NetSpriteCollector *> current{nullptr};
};

// The level-script correction of hits between sprites of related armies in a network game; without
// a hook the hit stays as it is.
inline float (*netDamageCorrectionHook)(SPRITE *target, SPRITE *attacker, float damage) = nullptr;
inline float netDamageCorrection(SPRITE *target, SPRITE *attacker, float damage) {
  return netDamageCorrectionHook ? netDamageCorrectionHook(target, attacker, damage) : damage;
}

} // namespace multiplayer
