// multiplayer::NetSpriteCollector: the replication side of the sprite registry: network keys,
// replication records, sprite events, damage bookkeeping, shared values and the packet queues.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "core/bytestring.h"
#include "core/list.h"
#include "core/vector.h"
#include "multiplayer/net_sprite_port.h"
#include "multiplayer/replication_hooks.h"
#include "multiplayer/session_events.h"

class SPRITE;
class VID;

namespace multiplayer {

struct Message;
class Session;
namespace game {
class BaseSprite;
class CreateManSprite;
class CreateSprite;
class DamagedSprite;
class DetailedSprite;
class ManSprite;
class OwnershipRecieve;
class Tick;
} // namespace game

// What a replicated creation record carries: the image number (-1 without image), the place and direction.
struct SyncCreationInfo {
  std::int32_t image = -1;
  VECTOR position;
  std::uint8_t direction = 0;
};

// A replicated sprite's name on the network: its owner's participant index and the owner's handle.
struct NetKey {
  std::uint8_t owner = 0;
  std::uint32_t handle = 0;
  friend bool operator<(const NetKey &a, const NetKey &b) {
    return a.owner != b.owner ? a.owner < b.owner : a.handle < b.handle;
  }
  friend bool operator==(const NetKey &a, const NetKey &b) { return a.owner == b.owner && a.handle == b.handle; }
};

// Hands out handles from 10 upward; never one twice.
class HandlePool {
public:
  std::uint32_t acquireHandle() {
    std::lock_guard lock(mutex);
    return next++;
  }

private:
  std::mutex mutex;
  std::uint32_t next = 10;
};

// Slots of the per-sprite arrays: the connected other participants, at most nine.
inline constexpr std::size_t SlotCount = 9;
// The per-participant arrays take every uint8 index.
inline constexpr std::size_t ParticipantIndexCount = 256;

// The replication record of one registered sprite.
struct NetSpriteInfo {
  NetSpriteInfo() = default;
  NetSpriteInfo(std::uint8_t owner, std::uint32_t handle) : handle(handle), owner(owner) {}

  std::uint32_t handle = 0;
  std::uint8_t owner = 0;
  std::uint32_t infoTime = 0;
  std::array<std::uint32_t, SlotCount> sentTime{};
  std::array<std::uint32_t, SlotCount> sentBaseHash{};
  std::uint32_t detailedHash = 0;
  std::uint32_t handoverTime = 0;
  std::array<bool, SlotCount> resendCreation{};
  bool resendAny = false;
  std::uint8_t handoverRepeats = 0;
  std::uint8_t handoverTarget = 0;
  bool handoverActive = false;
  bool handoverRequested = false;
  // Where the sprite stood at the last output tact, and whether it stands there still: a sprite held by what
  // it presses against keeps its speed, which its copies would walk on at.
  VECTOR lastPosition;
  bool standing = false;
};

struct RemoteSpriteEntry {
  SPRITE *sprite = nullptr;
  std::uint32_t lastRemoteTime = 0;
  std::uint32_t detailedTime = 0;
  std::uint32_t infoTime = 0;
};

// A sprite event waiting to be sent; code = kind + 256 × parameter.
struct SpriteEvent {
  std::uint32_t handle = 0;
  float x = 0.0f, y = 0.0f, z = 0.0f;
  std::uint8_t direction = 0;
  std::int32_t code = 0;
  // -1 for none.
  std::int32_t target = -1;
  // 1: rides on the sprite's next base entry; 0: sent as an entry of its own.
  std::uint8_t flag = 1;
};

// A hit on a registered sprite, waiting for its owner's acknowledgement.
struct PendingDamage {
  std::uint32_t lastSent = 0;
  std::uint32_t targetHandle = 0;
  float damage = 0.0f;
  std::uint8_t damageType = 0;
  std::uint32_t lastingPower = 0;
};

// A death command repeated reliably for images that ask for it.
struct HandleCommand {
  std::uint32_t handle = 0;
  std::uint32_t command = 0;
  std::uint32_t time = 0;
  std::uint8_t sendCount = 0;
  std::uint8_t sendLimit = 8;
};

// A takeover by the local participant, waiting for the next output tact.
struct OwnershipChange {
  std::uint32_t handle = 0;
  std::uint32_t previousHandle = 0;
  std::uint8_t previousOwner = 0;
};

class NetSpriteCollector : public detail::SessionEventListener {
public:
  // Replication packets handled here.
  static constexpr std::uint64_t HandledKinds[] = {100, 101, 102, 103};
  // Death commands go out this many times.
  static constexpr std::uint8_t HandleCommandLimit = 8;
  // MaxWidth without a configuration.
  static constexpr int DefaultMaxWidth = 1920;

  // The process has one collector (the sprite registry): `instancePtr` is the first one made while
  // none existed, until it goes. Sprites and the map are reached through `port`; the world's
  // registry passes itself, tests their doubles.
  explicit NetSpriteCollector(NetSpritePort *port = nullptr);
  NetSpriteCollector(const NetSpriteCollector &) = delete;
  NetSpriteCollector &operator=(const NetSpriteCollector &) = delete;
  ~NetSpriteCollector() override;
  static NetSpriteCollector *instancePtr() { return current.load(); }
  NetSpritePort &port() { return *spritePort; }

  // Session glue.
  void registerPacketHandlers();
  void queueTick(const std::shared_ptr<Message> &message);
  void queueSyncJoined(const std::shared_ptr<Message> &message);
  void queueOwnership(const std::shared_ptr<Message> &message);
  // Received shared values (applied where they arrive).
  virtual void onSyncKeyValuesRecieved(const std::shared_ptr<Message> &message);
  bool isSessionActive();
  bool isMultiplayerTeamWipe();
  void onSessionCreated(std::uint8_t flag) override;
  void onSessionOpened(bool started) override;
  void onSessionClosed() override;
  void onParticipantJoined(std::uint8_t index, bool local, bool localIsHost) override;
  void onParticipantLeft(std::uint8_t index) override;
  void onHostChanged(std::uint8_t oldHostIndex, std::uint8_t newHostIndex) override;
  // The game loop's copy of `remoteParticipants` (take it once per tact).
  std::vector<std::uint8_t> remoteParticipantsCopy();

  // Applies the replication packets received since the last loaded tact.
  virtual void inTact();
  void handleTick(const std::shared_ptr<Message> &message);
  void handleOwnership(const std::shared_ptr<Message> &message);
  void handleSyncJoined(const std::shared_ptr<Message> &message);
  void applyOwnershipRecieve(const game::OwnershipRecieve &entry, std::uint8_t sender);
  // The sprite becomes the remote sprite of `owner` under `handle`; null does nothing.
  void transferToRemoteOwner(SPRITE *sprite, std::uint32_t handle, std::uint8_t owner);
  // Appliers of one received entry; a null sprite is looked up by the entry's handle.
  void applyBaseCommands(const game::BaseSprite &entry, std::uint8_t sender, SPRITE *sprite);
  void applyBaseSprite(const game::BaseSprite &entry, std::uint8_t sender, std::uint32_t remoteTime, SPRITE *sprite,
                       bool fresh);
  void applyDetailedSprite(const game::DetailedSprite &entry, std::uint8_t sender, std::uint32_t remoteTime,
                           SPRITE *sprite, bool fresh);
  void applyCreateSprite(const game::CreateSprite &entry, std::uint8_t sender, std::uint32_t remoteTime, SPRITE *sprite,
                         bool late);
  void applyManSprite(const game::ManSprite &entry, std::uint8_t sender, std::uint32_t remoteTime, SPRITE *sprite);
  void applyCreateManSprite(const game::CreateManSprite &entry, std::uint8_t sender, std::uint32_t remoteTime,
                            bool late);
  void applyDamagedSprite(const game::DamagedSprite &entry, std::uint8_t sender, std::uint32_t now);

  // Bounds on what remote data may grow.
  static constexpr std::size_t RemoteSpriteLimit = 4096;
  static constexpr std::size_t MissingPerTickLimit = 1024;
  static constexpr std::size_t AppliedDamageLimit = 4096;
  static constexpr std::size_t CreationInfoLimit = 4096;
  // Sends the queued shared values and, at most every 50 ms, one Tick per connected participant
  // with the local sprites' state, the pending ownership changes, the join service and balancing.
  virtual void outTact();
  // Entries built from one sprite; each takes the sprite's next riding event.
  void fillDetailedSprite(game::DetailedSprite &out, SPRITE *sprite, std::uint32_t handle);
  void fillCreateSprite(game::CreateSprite &out, SPRITE *sprite, std::uint32_t handle);
  void fillManSprite(game::ManSprite &out, SPRITE *man, std::uint32_t handle);
  void fillCreateManSprite(game::CreateManSprite &out, SPRITE *man, std::uint32_t handle);
  // Join service: the SyncJoined for the last joined, re-creation flags, the reliable creations.
  void serveParticipantRequests();
  void syncJoinedPacketFor(std::uint8_t participant);
  void importantMissingCreationTickPacketFor(std::uint8_t participant);
  // Ends or takes over the sprites of departed participants and offers local sprites to
  // participants below the average.
  void balancingTact();
  // The game loop's slots: the first nine of `participants`; when they change, every record's
  // per-slot state moves with its participant and a new participant's slot starts cleared.
  const std::vector<std::uint8_t> &syncSlots(const std::vector<std::uint8_t> &participants);
  // The slot of a participant in the game loop's slots, -1 when it has none.
  std::int32_t slotOf(std::uint8_t participant) const;

  // Registry (game-loop thread).
  std::uint32_t tryRegisterSprite(SPRITE *sprite, std::uint32_t handle, std::uint8_t owner);
  std::uint32_t registerSprite(SPRITE *sprite, std::uint32_t handle, std::uint8_t owner);
  void registerRemoteSprite(SPRITE *sprite, std::uint32_t handle, std::uint8_t owner);
  // Makes and registers the local copy of another participant's sprite; null when none was made.
  SPRITE *createRemoteSprite(VID *image, const game::CreateSprite &entry, std::uint8_t owner);
  // Drops the sprite's records and the collector's reference, also from the sprite's destructor
  // (the world deletes no sprite twice): a reference left behind would outlive the sprite.
  void unregisterSprite(SPRITE *sprite);
  void changeOwnership(SPRITE *sprite, std::uint32_t previousHandle, std::uint8_t previousOwner, std::uint8_t newOwner);
  void dropPendingDamagesOf(SPRITE *sprite);
  SPRITE *findLocalSprite(std::uint32_t handle);
  SPRITE *findRemoteSprite(std::uint32_t handle, std::uint8_t owner);
  std::int32_t getSpriteOwner(SPRITE *sprite) const;
  // Whether the sprite belongs to another participant (its net-created bit).
  virtual bool isNetCreated(SPRITE *sprite);
  // Whether a sprite of the image at the point belongs to another participant, so is not made here.
  bool ownedByOtherParticipant(VID *image, const VECTOR &position, const std::vector<std::uint8_t> &participants);
  void pushSpriteEvent(SPRITE *sprite, std::int32_t code, std::int32_t target, std::uint8_t flag);
  // Stops a sprite whose owner gave it up or lost it, and ends the weapon flames it shows: a man that is
  // the participant's own sprite for each of its four weapon slots, a drone for its slot 100.
  void resetSpriteForHandover(SPRITE *sprite, std::uint8_t participant);
  // The caller holds `mutex`.
  void addSyncCreationInfo(const SyncCreationInfo &info);

  // The sprite's state as it goes out: no speed while it has stood on one spot since the last output tact.
  NetSpriteState replicatedState(SPRITE *sprite);
  // State digests: whether a sprite changed since it was last sent; 0 for null.
  std::uint32_t baseStateDigest(SPRITE *sprite);
  std::uint32_t detailedStateDigest(SPRITE *sprite);

  // Base entries.
  void fillBaseSprite(game::BaseSprite &out, SPRITE *sprite, std::uint32_t handle);
  static void fillBaseSpriteFromEvent(game::BaseSprite &out, const SpriteEvent &event, std::uint32_t handle);

  // Shared values for the next SyncKeyValues: refused (logged, false) outside the shared keys or
  // for text that may not travel; a key already waiting keeps its first value.
  bool queueSharedInt(const STRING &key, std::int32_t value);
  bool queueSharedString(const STRING &key, const STRING &value);

  // Guards the packet queues, the participant lists, `appliedDamages` and creation records.
  std::mutex mutex;
  std::deque<std::shared_ptr<Message>> tickQueue, syncJoinedQueue, ownershipQueue;
  std::deque<std::uint8_t> joinedParticipants;
  std::deque<std::uint8_t> recreateParticipants;
  std::set<NetKey> missingSprites;
  std::list<OwnershipChange> ownershipChanges;
  std::unordered_map<SPRITE *, NetSpriteInfo> spriteInfos;
  std::map<NetKey, SPRITE *> spritesByKey;
  std::map<NetKey, RemoteSpriteEntry> remoteSprites;
  core::IndexedList<SPRITE *> netSprites;
  HandlePool spriteHandles, damageHandles;
  std::map<NetKey, PendingDamage> pendingDamages;
  std::set<NetKey> damageAcks;
  std::map<NetKey, std::uint32_t> appliedDamages;
  std::multimap<std::uint32_t, SpriteEvent> spriteEvents;
  // Their own mutex: a hook run under `mutex` may still queue a shared value.
  std::mutex sharedValuesMutex;
  std::map<STRING, std::int32_t> sharedInts;
  std::map<STRING, STRING> sharedStrings;
  std::list<SyncCreationInfo> syncCreationInfoList;
  std::list<HandleCommand> handleCommands;
  // Per participant index; event threads reset an index while the game loop reads and writes them.
  using ParticipantValues = std::array<std::atomic<std::uint32_t>, ParticipantIndexCount>;
  ParticipantValues averageInLatency{}, latencySampleCount{}, inLatency{}, outLatency{}, lastRemoteTime{};
  std::uint32_t lastOutTactTime = 0, lastBalancingTime = 0, tactsInSecond = 0, slowUpdateCursor = 0, tickNumber = 0;
  std::vector<std::uint8_t> remoteParticipants;
  // The participants of the slots the records' per-slot state belongs to (game-loop thread).
  std::vector<std::uint8_t> slotParticipants;
  std::vector<std::uint8_t> leftParticipants;
  // The network game's mode: 1 deathmatch, 2 cooperative, 0 unknown or none (stops the output).
  std::atomic<std::int32_t> gameMode{0};
  // Level-script calls of the output tact's end hook still to make.
  std::atomic<std::int32_t> outTactEndCalls{0};
  std::int32_t outTactEndFunction = -1;
  float viewWidthExtended = 0.0f, viewWidth = 0.0f, halfViewWidthExtended = 0.0f, halfViewWidth = 0.0f;
  bool inTactStarted = false;
  bool recordCreations = true;
  bool packetHandlersPending = true;

  // The world's switches: handed over by the session while it is in states 3 to 5 (1 keeps
  // replicated units from attacking); cleared while sprites are built from network messages.
  std::int32_t replicaControl = 0;
  bool autoSynchronize = true;

  // The configuration file's [graph] "MaxWidth" ("win." first) sets the near box; without one, or
  // with one outside 1..65535, 1920.
  void readViewWidth(const STRING &configFile);

private:
  // Output steps.
  void sendSharedValues(Session &session, const std::vector<std::uint8_t> &slots);
  void sendSprite(SPRITE *sprite, NetSpriteInfo &info, std::uint32_t now, std::array<game::Tick, SlotCount> &ticks,
                  std::array<std::uint32_t, SlotCount> &far, const std::array<VECTOR, SlotCount> &positions,
                  std::size_t slots, std::uint32_t &slowCount, std::uint32_t &slowTaken);
  void callOutTactEnd();
  // Every sprite of the images whose sprites carry a script state (behaviour word 2 bit 8), by
  // image number, from the last found to the first.
  void forEachScriptStateSprite(const std::function<void(std::int32_t image, SPRITE *sprite)> &visit);
  // A takeover another participant announces: the previous owner's sprite goes to the sender.
  void applyOwnershipChange(std::uint32_t handle, std::uint32_t previousHandle, std::uint32_t previousOwner,
                            std::uint8_t sender);
  // Input helpers.
  void applyRemoteTick(const game::Tick &tick, std::uint8_t sender, std::uint32_t remoteTime, bool late,
                       std::uint32_t now);
  void timeOutRemoteSprites(std::uint32_t now);
  std::uint32_t correctedNow(std::uint8_t sender);
  void makeMissing(std::uint8_t sender, std::uint32_t handle);
  bool roomForRemoteSprite(std::uint8_t sender);
  void recordAppliedDamage(const NetKey &key, std::uint32_t now);
  // Once per input tact per bound.
  void boundReached(std::uint32_t bit, const char *what, std::uint8_t sender);
  std::uint32_t boundsLogged = 0;
  std::size_t missingThisTick = 0;
  // Zeroes the per-participant entries of one index.
  void resetParticipant(std::uint8_t index);

  NetSpritePort defaultPort;
  NetSpritePort *spritePort;
  bool listening = false;
  inline static std::atomic<NetSpriteCollector *> current{nullptr};
};

// The 32-bit FNV-1a hash of a value's four little-endian bytes; both zeros hash as +0.0.
std::uint32_t fnv1a(std::uint32_t value);
std::uint32_t fnv1a(float value);
// seed ^= h + 0x9e3779b9 + (seed << 6) + (seed >> 2).
inline std::uint32_t combineHash(std::uint32_t seed, std::uint32_t h) {
  return seed ^ (h + 0x9e3779b9u + (seed << 6) + (seed >> 2));
}

} // namespace multiplayer
