// What the net sprite collector needs of sprites, images and the map; the world fills it (its sprite
// registry is the collector), so the replication never includes the world's headers.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/vector.h"

class SCRIPT;
class SPRITE;
class VID;

namespace multiplayer {

// Sprite flag bits of the replication.
enum NetSpriteFlag : std::uint32_t {
  NetSynchronizedBit = 1u << 27,
  NetCreatedBit = 1u << 28,
  TargetableBit = 1u << 29,
};

// The image class of men and the net kind byte of drones.
inline constexpr std::int32_t ManImageClass = 7;
inline constexpr std::uint8_t DroneNetKind = 32;

// The fields a sprite's digests and base entries read.
struct NetSpriteState {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  std::uint8_t direction = 0;
  // The next linked part's direction byte; -1 without a next linked part.
  std::int32_t linkDirection = -1;
  float speed = 0.0f, zspeed = 0.0f;
  std::int32_t animation = 0;
  bool targetable = false;
  float health = 0.0f, armor = 0.0f;
  float impulseX = 0.0f, impulseY = 0.0f, impulseZ = 0.0f;
};

// The image bits that steer replication; `present` false for a sprite without an image.
struct NetImageInfo {
  bool present = false;
  std::uint32_t behaviour1 = 0;
  std::uint32_t behaviour2 = 0;
  // The aim flag 0x1000 of the attack parameters.
  bool aims = false;
  // The class the sprite factory makes for the image (7 a man) and its net kind byte (32 a drone).
  std::int32_t classNumber = 0;
  std::uint8_t netKind = 0;
};

// What a man's creation entry says of his equipment: record name hashes (0 for a missing item).
struct NetManInfo {
  // The item slot in hand, -1 for none.
  std::int32_t weaponSlot = -1;
  // The record that decides his image.
  std::int32_t characterHash = 0;
  std::int32_t legsAnimation = 0;
  // The item ids of weapon slots 0 to 3.
  std::array<std::int32_t, 4> slotItemIds{};
  std::int32_t armorHash = 0, helmHash = 0, droneHash = 0;
};

class NetSpritePort {
public:
  virtual ~NetSpritePort() = default;

  // The map's multiplayer flag and its tick counter (milliseconds taken at the start of the tact).
  virtual bool multiplayerActive() { return false; }
  virtual std::uint32_t tickCounter() { return 0; }
  // The current map's level script; null without a map.
  virtual SCRIPT *levelScript() { return nullptr; }

  virtual NetSpriteState spriteState(SPRITE * /*sprite*/) { return {}; }
  virtual NetImageInfo spriteImage(SPRITE * /*sprite*/) { return {}; }
  virtual NetImageInfo imageInfo(VID * /*image*/) { return {}; }
  // The direction from the sprite to its target sprite; -1 without a target.
  virtual std::int32_t targetDirection(SPRITE * /*sprite*/) { return -1; }
  virtual std::uint32_t spriteFlags(SPRITE * /*sprite*/) { return 0; }
  virtual void setSpriteFlags(SPRITE * /*sprite*/, std::uint32_t /*flags*/) {}
  // One reference more; one less (the sprite is deleted at none, unless its destructor runs already).
  virtual void retainSprite(SPRITE * /*sprite*/) {}
  virtual void releaseSprite(SPRITE * /*sprite*/) {}
  // `SPRITE::SetNetSynchronized`: the new local handle when turned on, else 0.
  virtual std::uint32_t setNetSynchronized(SPRITE * /*sprite*/, bool /*on*/) { return 0; }
  virtual void setInvulnerable(SPRITE * /*sprite*/, bool /*on*/) {}
  // A taken-over sprite's extension value back to its image's default (when it has the record).
  virtual void restoreExtensionValue(SPRITE * /*sprite*/) {}
  // Stops the sprite as `SPRITE::StopMove` does, also when it is net-created.
  virtual void stopForHandover(SPRITE * /*sprite*/) {}
  // The sprite the map records for a participant; null when none.
  virtual SPRITE *participantSprite(std::uint8_t /*participant*/) { return nullptr; }
  // Makes a sprite for another participant's message: not synchronised by its constructor, the
  // army taken from the flag word; null when the map makes none.
  virtual SPRITE *createNetSprite(VID * /*image*/, const VECTOR & /*position*/, std::uint8_t /*direction*/,
                                  std::uint32_t /*flagWord*/) {
    return nullptr;
  }
  // `SPRITE::RegisterNetSprite` and `SPRITE::Action`: the world answers each command the replication gives with
  // its own sprite command.
  enum class Command { TargetGround, SetLifetime, RepeatActions };
  virtual void registerNetSprite(SPRITE * /*sprite*/, std::uint32_t /*handle*/, std::uint8_t /*owner*/) {}
  virtual void spriteAction(SPRITE * /*sprite*/, Command /*command*/, int /*p1*/, int /*p2*/, int /*p3*/) {}

  // What the output reads of the map: whether there is one, its game time, the local player's man, where a participant
  // was last seen (false when never), its random numbers (0 to max, both included).
  virtual bool mapExists() { return false; }
  virtual std::uint32_t gameTime() { return 0; }
  virtual SPRITE *localMan() { return nullptr; }
  virtual bool lastKnownPosition(std::uint8_t /*participant*/, VECTOR & /*at*/) { return false; }
  virtual std::uint32_t random(std::uint32_t /*max*/) { return 0; }
  // A sprite's image number as sent (-1 without an image), its target, its man's equipment.
  virtual std::int32_t imageNumber(SPRITE * /*sprite*/) { return -1; }
  virtual SPRITE *targetSprite(SPRITE * /*sprite*/) { return nullptr; }
  virtual NetManInfo manInfo(SPRITE * /*sprite*/) { return {}; }
  virtual bool isDying(SPRITE * /*sprite*/) { return false; }
  virtual bool isInvulnerable(SPRITE * /*sprite*/) { return false; }
  // `SPRITE::ChangeAnimation` (animation, 0, 1).
  virtual void changeAnimation(SPRITE * /*sprite*/, int /*animation*/) {}
  // The image table: its size, the image of a number (null when missing or the default image), the
  // sprites of one image (found by filter word, in the order found) and the entries of a sprite's
  // pending action stack (0 without its extension record).
  virtual std::int32_t imageCount() { return 0; }
  virtual VID *imageAt(std::int32_t /*number*/) { return nullptr; }
  virtual void spritesOfImage(std::int32_t /*number*/, std::vector<SPRITE *> & /*out*/) {}
  virtual std::int32_t pendingActionCount(SPRITE * /*sprite*/) { return 0; }

  // What the input does to sprites: `SPRITE::SetCoor`, both speeds, `SPRITE::SetDirection` of the
  // sprite and of its next linked part (nothing without one), a target point `distance` away along
  // the direction byte (a plain sprite; the old target released, the tact's time stamp cleared), one `SPRITE::Move`
  // step, the impulse, health, armour, `SPRITE::Damage` (amount, or 0 and the whole amount), the own maximum health
  // (`SPRITE::Virtual43`), `SPRITE::PrepareForNet`, `SPRITE_COLLECTOR::DeleteSprite`.
  virtual void setPosition(SPRITE * /*sprite*/, const VECTOR & /*at*/) {}
  virtual void setSpeeds(SPRITE * /*sprite*/, float /*speed*/, float /*zspeed*/) {}
  virtual void setDirection(SPRITE * /*sprite*/, std::uint8_t /*direction*/) {}
  virtual void setLinkDirection(SPRITE * /*sprite*/, std::uint8_t /*direction*/) {}
  virtual void setTargetPoint(SPRITE * /*sprite*/, std::uint8_t /*direction*/, float /*distance*/) {}
  virtual void moveStep(SPRITE * /*sprite*/) {}
  virtual void setImpulse(SPRITE * /*sprite*/, const VECTOR & /*impulse*/) {}
  virtual void setHealth(SPRITE * /*sprite*/, float /*health*/) {}
  virtual void setArmor(SPRITE * /*sprite*/, float /*armor*/) {}
  virtual void damage(SPRITE * /*sprite*/, float /*amount*/, int /*whole*/, std::uint8_t /*attacker*/) {}
  virtual void setOwnMaxHealth(SPRITE * /*sprite*/, int /*health*/) {}
  virtual void prepareForNet(SPRITE * /*sprite*/) {}
  virtual void deleteSprite(SPRITE * /*sprite*/) {}
  // The map's image of a number, the default image when there is none; `MAP::CreateSprite` (not
  // forced, so a sprite another participant owns is not made); the participant's avatar record;
  // the image's net kind byte.
  virtual VID *imageOrDefault(std::int32_t /*number*/) { return nullptr; }
  virtual SPRITE *createSprite(VID * /*image*/, const VECTOR & /*at*/, std::uint8_t /*direction*/) { return nullptr; }
  virtual void setParticipantSprite(std::uint8_t /*participant*/, SPRITE * /*sprite*/) {}
  virtual void setImageNetKind(SPRITE * /*sprite*/, std::uint8_t /*kind*/) {}

  // Men and their equipment records (by category, index or name hash; -1 for none).
  virtual std::int32_t manItemId(SPRITE * /*man*/, std::int32_t /*slot*/) { return -1; }
  virtual void equipItemInSlot(SPRITE * /*man*/, std::int32_t /*slot*/) {}
  virtual std::int32_t recordIndex(std::int32_t /*category*/, std::int32_t /*hash*/) { return -1; }
  // `equipment::BaseEquipment::getField`, or the record class's own getter when `own`.
  virtual std::int32_t recordField(std::int32_t /*category*/, std::int32_t /*index*/, std::int32_t /*key*/,
                                   std::int32_t /*num*/, bool /*own*/) {
    return -1;
  }
  // A remote man's set-up: his image's health (`VID::SetHealth`, rescaled), his character index
  // (flagged as set) and no weapon slot in hand.
  virtual void setupRemoteMan(SPRITE * /*man*/, std::int32_t /*characterIndex*/, std::int32_t /*health*/) {}
  // `MAN::createAttachedSprite0` .. 4 with the record at (category, index).
  virtual void attachRecord(SPRITE * /*man*/, std::int32_t /*attachment*/, std::int32_t /*category*/,
                            std::int32_t /*index*/) {}
  // Dresses the man's armour part in the image (its last linked part showing his armour image
  // changes image, else a new part under the first one) and makes it his armour image.
  virtual void dressArmour(SPRITE * /*man*/, std::int32_t /*image*/) {}
  // `MAN::updateVidFromWeapon`; on success the legs animation becomes the value.
  virtual bool updateImageFromWeapon(SPRITE * /*man*/, std::int32_t /*value*/) { return false; }
  virtual void setWeaponItemIds(SPRITE * /*man*/, const std::array<std::int32_t, 4> & /*ids*/) {}
};

} // namespace multiplayer
