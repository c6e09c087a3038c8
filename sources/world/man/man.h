// MAN: soldiers and heroes (image class 7): legs, upper body and armor part, attachments, items and driving.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "core/enum_string.h"
#include "equipment/timed_values.h"
#include "world/unit/unit.h"
#include "world/unit/vehicle_control.h"

namespace equipment {
class BaseEquipment;
class GameItem;
} // namespace equipment

class MAN : public UNIT, public VehicleControl {
public:
  // The stored tables hold kinds 0..29 and slots 0..9; the item key of a kind and a slot is kind × 10 + slot.
  static constexpr int TableKinds = 30;
  static constexpr int TableSlots = 10;
  static constexpr int TableSize = TableKinds * TableSlots;
  static constexpr int itemKey(int kind, int slot) { return kind * 10 + slot; }
  // True for a key inside the stored tables.
  static constexpr bool isTableKey(int kind, int slot) {
    return kind >= 0 && kind < TableKinds && slot >= 0 && slot < TableSlots;
  }

  // The attachment sprites, in their fixed order.
  enum Attachment { BOOTS, HELMET, HEAD, TORSO, SUPER_WEAPON, SECOND_HAND, ATTACHMENT_COUNT };
  struct AttachedSprite {
    std::shared_ptr<core::WeakHolder<SPRITE>> holder;
    VECTOR offset;
    SPRITE *sprite() const { return holder ? holder->sprite : nullptr; }
  };

  // The man-function names the level script may define ("character_" + name).
  struct ManFunctions;
  using ManFunc = upal::EnumString<ManFunctions>;

  using ItemPtr = std::shared_ptr<equipment::GameItem>;
  using RecordPtr = std::shared_ptr<equipment::BaseEquipment>;

  MAN(VID *image, const VECTOR &point, ANGLE dir, SPRITE *uplink);
  ~MAN() override;
  // The sprite's goal; the car's goal point is VehicleControl::goal().
  using SPRITE::goal;

  // The virtual operations MAN replaces, in slot order.
  int PartAction(SPRITE *part, int cmd, int p1, int p2, int p3) override;
  int Action(int cmd, int p1, int p2, int p3) override;
  int Damage(float amount, int attacker, int armorDamage, bool flagA, bool flagB, std::int16_t kind) override;
  using SPRITE::Damage;
  void Move() override;
  void RemoveReference(SPRITE *gone) override;
  void SetMultiplier(float value) override { multiplier = value; }
  float GetMultiplier() override { return multiplier; }
  ANGLE GetDirection() override;
  // victim: the sprite killed; killer: the man's part that made the kill.
  void Convert(SPRITE *victim, SPRITE *killer) override;
  bool CanConvert(SPRITE *killer) override;
  bool IsTargetable() override;
  float GetSpeed() override;

  // Data, construction and movement (man.cpp, man_movement.cpp).
  // Fast 3-D distance from the man (the y difference counts 1.41442 times).
  float distanceTo(const VECTOR &point) const;
  void setGammaAll(const Gamma &gamma);
  void updateAttachments();
  void placeAttachments();
  void turnAttachments();
  void refreshWeaponDirection();
  // The upper body: the man's linked part; null without one.
  SPRITE *upperBody() const { return link; }
  SPRITE *attachment(Attachment a) const { return attachments[a].sprite(); }
  // The speed modifiers, for readers outside the commands.
  const equipment::TimedValues &speedModifierTable() const { return speedModifiers; }

  // Commands (man_commands.cpp).
  // The parameter set 0 (the sprite's own record) or 1 (the second record), made on first use; null otherwise.
  std::shared_ptr<UnitRPGParameters> getRpgParameters(int set);

  // Equipment, weapons and attachments (man_equipment.cpp).
  ItemPtr findItem(int kind, int slot) const;
  int getKindSlot(int kind) const;
  RecordPtr getCharacterRecord();
  void copyRpgParametersTo(SPRITE *target, int set, bool raise, bool keepChance);
  void reapplyRpgParameters(int set);
  SPRITE *getArmorPart();
  SPRITE *findArmorPartByVid();
  int getSlotItemId(int slot);
  bool equipItemInSlot(int index);
  int getWeaponSlotCount();
  // Whole rounds left (the unit keeps them in 1/64 units).
  int liveAmmo();
  int getManFunc(const ManFunc &name);
  int weaponCriticalHit(const RecordPtr &character, int weaponKind);
  bool raiseWeaponSlotChange(int index);
  bool selectItem(int kind, int slot, bool unselectPrevious);
  bool selectWeapon(const RecordPtr &record, int slot);
  virtual bool selectWeaponSlot(int index);
  bool updateVidFromCharacter(int index);
  bool selectArmor(const RecordPtr &record, int slot);
  bool createBootsSprite(const RecordPtr &record, int slot);
  bool createAttachedSprite0(const RecordPtr &record);
  bool createAttachedSprite1(const RecordPtr &record);
  bool createAttachedSprite2(const RecordPtr &record);
  bool createAttachedSprite3(const RecordPtr &record);
  bool createAttachedSprite4(const RecordPtr &record);
  bool applySkin(const RecordPtr &record);
  bool useMedikit(int slot);
  bool throwGrenade(int slot);
  bool useAdrenalin(int slot);
  void setBulletStopInGoal(bool on);
  // Commands 52 and 253: a new item of the record with the slot under the key, replacing the item there.
  void putItem(int key, const RecordPtr &record, int slot);
  // A man image whose link image's weapon data has option 0x800: the man carries his weapon in the upper body.
  static bool isArmedLinkManVid(const VID *image);

  // Damage (man_damage.cpp).
  float damageArmorPart(SPRITE *part, int attacker, int armorDamage, float amount, float percent);

  // Fields, in the class's order.
  std::map<int, ItemPtr> items;
  equipment::TimedValues speedModifiers;
  std::array<std::int32_t, TableSize> storedAmmo{};
  std::array<float, TableSize> storedPartHealth{};
  // Percent of a hit: ignored (kind 17), armor (kinds 0 and 2), boots (27), helmet (28).
  float ignoredShare = 0.0f;
  float armorShare = 0.0f;
  float bootsShare = 0.0f;
  float helmetShare = 0.0f;
  bool nativeWeapon = false;
  std::array<bool, TableKinds> selectedKinds{};
  std::int32_t weaponSlot = 0;
  std::int32_t secondWeaponSlot = -1;
  std::int32_t armorVidIndex = 0;
  std::int32_t armorSlot = 0;
  std::int32_t medikitSlot = 0;
  std::int32_t grenadeSlot = 0;
  std::int32_t adrenalinSlot = 0;
  std::int32_t characterSlot = 0;
  std::int32_t droneSlot = 0;
  std::int32_t bootsSlot = 0;
  std::int32_t helmetSlot = 0;
  std::int32_t headSlot = 0;
  std::int32_t torsoSlot = 0;
  std::int32_t superWeaponSlot = 0;
  std::int32_t secondHandSlot = 0;
  std::int32_t armorPartVid = 0;
  std::array<std::int32_t, 10> legacyAmmo{};
  bool dualWield = false;
  bool weaponChanged = false;
  std::int32_t dualWeaponType = 0;
  float multiplier = 1.0f;
  std::array<AttachedSprite, ATTACHMENT_COUNT> attachments;
  std::shared_ptr<UnitRPGParameters> secondRpgParameters;
  std::uint16_t bodyConversionChance = 0;
  std::int16_t bodyConversionVid = 0;
  std::uint16_t otherConversionChance = 0;
  std::int16_t otherConversionVid = 0;
  std::int32_t characterOverrideIndex = -1;
  std::array<std::int32_t, 10> itemSlots{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  std::int32_t networkCharacterIndex = -1;
  bool networkCharacter = false;
  bool slowMotionVid = false;
  std::int32_t slowMotionThreshold = 0;
  std::int32_t resetCounter = 0;
  std::uint8_t followTarget = 0;
  bool vidFromCharacter = true;

private:
  // Movement steps (man_movement.cpp).
  void moveFollowingTarget();
  // The arrival's stop-or-shift rule; true when the man stopped.
  bool arriveAtGoal(float dz);
  // The legs-and-upper-body rule; true when the step must end after the attachments.
  bool coupleLegsAndBody(std::uint32_t dt);
  // Command bodies with several steps (man_commands.cpp).
  int aimAtPoint(int x, int y, int z);
  void aimPart(SPRITE *part, const VECTOR &point, float heightBonus);
  int legacyPickup(int p1, int p2, int p3);
  int changeVid(int cmd, int p1, int p2, int p3);
  int ammunition(int cmd, int p1, int p2, int p3);
  int partHealth(int cmd, int p1, int p2, int p3);
  int idle(int cmd, int p1, int p2, int p3);
  int rpgCommand(int cmd, int p1, int p2, int p3, bool &handled);
  // Stored-table slot of a 1-based slot argument: value − 1, or the weapon slot for 0 or less.
  int oneBasedSlot(int value) const { return value >= 1 ? value - 1 : weaponSlot; }
  // The weapon index of the legacy model: the link image's number − 10.
  int legacyWeaponIndex() const;
  void setLiveAmmo(int value);

  // Equipment and damage members (added by their own work) follow.

  // Equipment and damage helpers (man_equipment.cpp, man_damage.cpp).
  // Makes or re-images the attachment sprite of the record; false when none could be made.
  bool attachSprite(Attachment which, const RecordPtr &record);
  // The record of an item that can be used up (upper body present, stored count above 0); null otherwise.
  RecordPtr usableItem(int kind, int slot);
  // An effect sprite of the record's image over the upper body, carried by it.
  SPRITE *makeBodyEffect(const RecordPtr &record);
  // A worn boots or helmet piece takes its share of the rest of a hit; the rest after it.
  float damageWornPiece(Attachment which, int kind, int slot, float share, int attacker, int armorDamage, float rest,
                        bool unregister);
};

// Puts s behind the last sprite of head's link chain.
void appendToChain(SPRITE *head, SPRITE *s);
