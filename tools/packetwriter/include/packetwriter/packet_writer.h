// Builds the frames that players' machines exchange: serialized packets, compressed "CMP1" frames
// and broken or oversized variants of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace packetwriter {

// Packet kinds of the session itself and of the replication.
enum Kind : std::uint64_t {
  Ping = 0,
  Pong = 1,
  Ready = 2,
  Start = 3,
  TickKind = 100,
  SyncKeyValuesKind = 101,
  SyncJoinedKind = 102,
  OwnershipKind = 103
};

struct Any {
  std::string typeUrl;
  std::string value;
};

struct Packet {
  std::uint64_t kind = 0;
  std::uint64_t time = 0;
  bool reliable = false;
  std::optional<Any> payload;
};

// "type.googleapis.com/" followed by the message name.
std::string typeUrl(const std::string &messageName);
// The serialized "multiplayer.Ping" {time}.
std::string ping(std::uint32_t time);
// An Any holding a serialized "multiplayer.Ping".
Any pingAny(std::uint32_t time);
// The serialized "multiplayer.Packet".
std::string serialize(const Packet &packet);
// A packet of the kind whose serialized size is exactly `size` bytes (its payload value padded
// with 'x'); sizes below the smallest such packet give the smallest.
std::string packetOfSize(std::uint64_t kind, bool reliable, std::size_t size);

// The frame a sender puts on the data channel: the packet unchanged up to 1024 bytes, else "CMP1"
// and the zlib stream of it at level 1.
std::string frame(const std::string &serialized);
// "CMP1" and the zlib stream of any bytes, at the given level.
std::string compressed(const std::string &bytes, int level = 1);
// A "CMP1" frame that inflates to `size` zero bytes.
std::string bomb(std::size_t size);
// The compressed frame with its checksum trailer altered.
std::string badChecksum(const std::string &compressedFrame);
// The compressed frame cut `cut` bytes before its end.
std::string truncated(const std::string &compressedFrame, std::size_t cut);

// Game-state messages ("multiplayer.game"), written field by field: a field holding its zero value
// is left out, int32 values are plain varints (ten bytes when negative), repeated numbers packed.
class Fields {
public:
  Fields &number(unsigned field, std::uint64_t value);
  Fields &int32(unsigned field, std::int32_t value);
  Fields &text(unsigned field, const std::string &bytes);
  // A nested message; written even when empty.
  Fields &message(unsigned field, const Fields &nested);
  Fields &packed(unsigned field, const std::vector<std::uint32_t> &values);
  // One tag per value, as an older writer may send them.
  Fields &unpacked(unsigned field, const std::vector<std::uint32_t> &values);
  const std::string &bytes() const { return out; }

private:
  std::string out;
};

// Field numbers of the messages.
namespace game {
enum TickField : unsigned {
  TickSyncInfo = 1,
  TickNum = 2,
  TickIdleHandles = 3,
  TickBaseSprites = 4,
  TickDetailedSprites = 5,
  TickManSprites = 6,
  TickCreateSprites = 7,
  TickCreateManSprites = 8,
  TickDamagedSprites = 9,
  TickRecievedOwnerships = 10,
  TickChangedOwnerships = 11,
  TickMissingSpriteIds = 12,
  TickRemoveDamageSpriteIds = 13
};
enum SyncInfoField : unsigned { SyncCurrentTime = 1, SyncLatency = 2 };
enum BaseSpriteField : unsigned {
  BaseHandle = 1,
  BaseX = 2,
  BaseY = 3,
  BaseZ = 4,
  BaseDirection = 5,
  BaseSpeed = 6,
  BaseZSpeed = 7
};
enum DetailedSpriteField : unsigned {
  DetailedBase = 1,
  DetailedAnimation = 2,
  DetailedVulnerability = 3,
  DetailedHp = 4,
  DetailedArmor = 5,
  DetailedImpulseX = 6,
  DetailedImpulseY = 7,
  DetailedImpulseZ = 8
};
enum CreateSpriteField : unsigned {
  CreateDetailed = 1,
  CreateType = 2,
  CreateNvid = 3,
  CreateArmy = 4,
  CreateTargetHandle = 5,
  CreateTargetX = 6,
  CreateTargetY = 7,
  CreateTargetZ = 8
};
enum ManSpriteField : unsigned { ManCreateSprite = 1, ManWeaponSlot = 3 };
enum CreateManSpriteField : unsigned {
  CreateManMan = 1,
  CreateManCharacterHash = 2,
  CreateManLegsAnimation = 3,
  CreateManWeaponSlot0Hash = 4,
  CreateManDroneHash = 10,
  CreateManFigures = 11
};
enum DamagedSpriteField : unsigned {
  DamagedHandle = 1,
  DamagedDamageHandle = 2,
  DamagedAmount = 3,
  DamagedType = 4,
  DamagedLastingPower = 5
};
enum OwnershipField : unsigned { OwnershipRecieved = 1, OwnershipChanged = 2 };
enum OwnershipEntryField : unsigned { EntryHandle = 1, EntryPreviousHandle = 2, EntryPreviousOwner = 3 };
enum SyncJoinedField : unsigned {
  JoinedSyncInfo = 1,
  JoinedMapScriptStates = 2,
  JoinedCreationInfos = 3,
  JoinedStage = 4,
  JoinedActionN = 9
};
enum PlaceField : unsigned { PlaceNvid = 1, PlaceX = 2, PlaceY = 3, PlaceZ = 4, PlaceLast = 5 };
enum SyncKeyValuesField : unsigned { KeyValueInts = 1, KeyValueStrings = 2 };
enum KeyValueField : unsigned { KeyValueKey = 1, KeyValueValue = 2 };
} // namespace game

// Entries of a Tick.
Fields baseSprite(std::uint32_t handle, std::int32_t x, std::int32_t y, std::int32_t z, std::uint32_t direction,
                  std::int32_t pfSpeed = 0, std::int32_t pfZSpeed = 0);
Fields detailedSprite(const Fields &base, std::int32_t animation, std::uint32_t vulnerability, std::uint32_t pfHp,
                      std::uint32_t pfArmor = 0);
Fields createSprite(const Fields &detailed, std::uint32_t type, std::int32_t nvid, std::int32_t army,
                    std::uint32_t targetHandle = 0);
Fields ownershipEntry(std::uint32_t handle, std::uint32_t previousHandle, std::uint32_t previousOwner = 0);
Fields damagedSprite(std::uint32_t handle, std::uint32_t damageHandle, std::uint32_t pfDamage,
                     std::uint32_t lastingPower = 0);
// A Tick with a sync info and `count` moving base entries from handle 10 on (a scene for tests,
// seeds and benchmarks).
Fields tickScene(std::uint32_t tickNum, std::uint32_t currentTime, int count);
// SyncKeyValues from the pairs, in the order given.
Fields syncKeyValues(const std::vector<std::pair<std::string, std::int32_t>> &ints,
                     const std::vector<std::pair<std::string, std::string>> &texts);
// SyncJoined with the join values and `actions` Action values (i × 3 for entry i), packed.
Fields syncJoined(std::int32_t stage, int actions);
// An Any holding the message under "type.googleapis.com/multiplayer.game.<name>".
Any gameAny(const std::string &name, const Fields &message);

} // namespace packetwriter
