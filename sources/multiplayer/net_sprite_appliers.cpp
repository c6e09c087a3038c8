// The appliers of received entries: each finds the local copy of another participant's sprite (or
// makes it, where the entry allows), applies its own fields and hands the nested entry down.
#include "core/log.h"
#include "multiplayer/game_fields.h"
#include "multiplayer/net_sprite_collector.h"
#include "multiplayer/protocol/game/base_sprite.pb.h"
#include "multiplayer/protocol/game/create_man_sprite.pb.h"
#include "multiplayer/protocol/game/create_sprite.pb.h"
#include "multiplayer/protocol/game/damaged_sprite.pb.h"
#include "multiplayer/protocol/game/detailed_sprite.pb.h"
#include "multiplayer/protocol/game/man_sprite.pb.h"
#include "multiplayer/session.h"
#include "multiplayer/world_port.h"

namespace multiplayer {

namespace {

using game_fields::splitDirection;

// Commands that concern only sprites that exist: no missing record for them.
bool onlyForExisting(std::uint8_t kind) { return kind >= 1 && kind <= 4; }

// Flag word bits: arrived (4, 5), move started (24).
constexpr std::uint32_t ArrivedBits = (1u << 4) | (1u << 5);
// Cleared arrival bits and this bit go together whenever an entry carries a nonzero speed, see
// applyBaseSprite.
constexpr std::uint32_t MoveStartedBit = 1u << 24;
// Distance of an aim point per unit of speed: a received speed of 0.5 puts the point 2500 away.
constexpr float TargetReach = 5000.0f;
// Factor from the one-byte stun parameter to the value the script gets: a parameter of 3 becomes
// 300.
constexpr std::int32_t StunStep = 100;
// Below this a target handle names no sprite.
constexpr std::uint32_t FirstHandle = 10;
// Stands where the script hooks expect a weapon slot; 100 keeps the drone apart from the man's
// slots 0 to 3.
constexpr std::int32_t DroneSlot = 100;
// Latency samples before the movement step is shifted by the latency excess.
constexpr std::uint32_t ExtrapolationSamples = 80;
// Equipment categories of a remote man's records.
enum ManRecordCategory : std::int32_t {
  CharacterRecords = 13,
  WeaponTemplates = 39,
  ArmourTemplates = 40,
  HelmTemplates = 41,
  CharacterAttachments = 45,
  Torsos = 52,
  SecondAttachments = 54,
};
// Record field keys read for a remote man.
enum ManRecordField : std::int32_t {
  ArmourImageField = 23,
  ArmourWeaponField = 54,
  AttachmentField = 304,
  LegsImageField = 432,
  TorsoField = 433,
  SecondAttachmentField = 434,
};

// The reset comes first because it stops the sprite and lets the script end its weapon flames
// while the owner's index is still at hand; the dying animation then starts from that stopped
// state.
void applyDying(NetSpriteCollector &collector, SPRITE *sprite, std::uint8_t sender, int animation) {
  collector.resetSpriteForHandover(sprite, sender);
  collector.port().changeAnimation(sprite, animation);
}

} // namespace

// Carries out just the command of an entry whose state is too old to use. A death, removal or
// ownership offer is sent as an event, so dropping it along with the stale position would lose it.
// Invulnerability, aim and stun fall to the default branch and are skipped here.
void NetSpriteCollector::applyBaseCommands(const game::BaseSprite &entry, std::uint8_t sender, SPRITE *sprite) {
  const game_fields::DirectionWord word = splitDirection(entry.direction());
  if (!sprite) {
    // A null sprite means the caller has not looked it up. If the lookup fails too, the copy is
    // noted as missing, except for command kinds 1 to 4, which have no use for a sprite that is
    // not there.
    sprite = findRemoteSprite(entry.handle(), sender);
    if (!sprite) {
      if (!onlyForExisting(word.command))
        makeMissing(sender, entry.handle());
      return;
    }
  }
  // Even a late entry shows that the owner still reports this sprite, so the information time
  // moves on while lastRemoteTime stays.
  if (auto found = remoteSprites.find(NetKey{sender, entry.handle()}); found != remoteSprites.end())
    found->second.infoTime = correctedNow(sender);
  switch (word.command) {
  case game_fields::DieWithAnimation15: applyDying(*this, sprite, sender, 15); break;
  case game_fields::DieWithAnimation16: applyDying(*this, sprite, sender, 16); break;
  case game_fields::OfferOwnership: changeOwnership(sprite, entry.handle(), sender, word.parameter); break;
  case game_fields::RemoveSprite: spritePort->deleteSprite(sprite); break;
  default: break;
  }
}

// Applies position, speeds, directions and command, then runs one movement step. A null sprite is
// looked up here; `fresh` marks a copy made from this same entry, for which the age check is
// skipped. The order matters: state first, then the command, then the step, and an ownership offer
// last.
void NetSpriteCollector::applyBaseSprite(const game::BaseSprite &entry, std::uint8_t sender, std::uint32_t remoteTime,
                                         SPRITE *sprite, bool fresh) {
  const game_fields::DirectionWord word = splitDirection(entry.direction());
  const std::uint32_t handle = entry.handle();
  // In a stun the extra byte is not a link direction but the index of the participant whose sprite
  // is hit. The handle is therefore searched among the local sprites when that index is ours, and
  // otherwise among that participant's copies, whoever sent the entry.
  if (word.command == game_fields::Stun) {
    Session *session = Session::instancePtr();
    const bool own = session && word.extra == session->localIndex();
    sprite = own ? findLocalSprite(handle) : findRemoteSprite(handle, word.extra);
    if (!sprite)
      return;
  } else if (!sprite) {
    sprite = findRemoteSprite(handle, sender);
    if (!sprite) {
      if (!onlyForExisting(word.command))
        makeMissing(sender, handle);
      return;
    }
  }
  if (!fresh) {
    if (auto found = remoteSprites.find(NetKey{sender, handle}); found != remoteSprites.end()) {
      // Strictly later: with 1000 stored, an entry from 990 gives up its command alone, while
      // another from 1000 is still applied in full. That lets several entries of one sender time
      // reach the same sprite.
      if (found->second.lastRemoteTime > remoteTime) {
        applyBaseCommands(entry, sender, sprite);
        return;
      }
      found->second.lastRemoteTime = remoteTime;
      found->second.infoTime = correctedNow(sender);
    }
  }
  // One snapshot serves all the comparisons below, so a setter is called just where the received
  // value differs from the local one.
  const NetSpriteState s = spritePort->spriteState(sprite);
  const VECTOR at{float(entry.x()), float(entry.y()), float(entry.z())};
  if (s.x != at.x || s.y != at.y || s.z != at.z)
    spritePort->setPosition(sprite, at);
  const float speed = game_fields::fromSignedFixed(entry.pf_speed());
  const float zspeed = game_fields::fromSignedFixed(entry.pf_zspeed());
  if (s.speed != speed || s.zspeed != zspeed)
    spritePort->setSpeeds(sprite, speed, zspeed);
  // A stun leaves both directions alone, since its extra byte names a participant and would
  // otherwise turn the linked part.
  if (word.command != game_fields::Stun) {
    // A negative link direction means the sprite has none, so the byte is ignored. The cast brings
    // the local value to the same 0 to 255 range before comparing.
    if (s.linkDirection >= 0 && std::uint8_t(s.linkDirection) != word.extra)
      spritePort->setLinkDirection(sprite, word.extra);
    if (s.direction != word.own)
      spritePort->setDirection(sprite, word.own);
  }
  switch (word.command) {
  case game_fields::DieWithAnimation15: applyDying(*this, sprite, sender, 15); break;
  case game_fields::DieWithAnimation16: applyDying(*this, sprite, sender, 16); break;
  case game_fields::RemoveSprite: spritePort->deleteSprite(sprite); break;
  case game_fields::InvulnerableOn: spritePort->setInvulnerable(sprite, true); break;
  case game_fields::InvulnerableOff: spritePort->setInvulnerable(sprite, false); break;
  // The parameter byte is the direction of the aim, and the distance grows with the speed just
  // received.
  case game_fields::AimAtTarget: spritePort->setTargetPoint(sprite, word.parameter, speed * TargetReach); break;
  case game_fields::Stun:
    // A zero parameter calls no hook. The sprite passed on is the one found through the extra byte
    // above, which may be a local one.
    if (word.parameter != 0)
      callHook(spritePort->levelScript(), Hook::OpponentStunUnit, hookSprite(sprite),
               hookInt(std::int32_t(word.parameter) * StunStep));
    break;
  default: break;
  }
  // A moving sprite must not keep the arrived bits from an earlier stop, so they are cleared
  // before the movement step looks at the sprite.
  if (speed != 0.0f || zspeed != 0.0f)
    spritePort->setSpriteFlags(sprite, (spritePort->spriteFlags(sprite) & ~ArrivedBits) | MoveStartedBit);

  // The movement step runs on the game clock shifted by the latency's excess over its average.
  const std::uint32_t adjust =
      latencySampleCount[sender] >= ExtrapolationSamples ? inLatency[sender] - averageInLatency[sender] : 0;
  // Taken after the received state is in place, so that the comparison below shows what the step
  // itself did to the impulse.
  const NetSpriteState before = spritePort->spriteState(sprite);
  if (adjust != 0)
    withWorld([&](WorldPort &world) {
      // With 80 samples, a latency of 130 and an average of 100, the step runs 30 later on the
      // game clock, so the copy is carried forward by the extra delay of this packet. With fewer
      // samples the average is not used and the shift is 0.
      GameClock clock = world.clocks();
      clock.gameTime += adjust;
      world.setClocks(clock);
    });
  spritePort->moveStep(sprite);
  if (adjust != 0)
    withWorld([&](WorldPort &world) {
      // The clocks are read again and the shift subtracted, instead of writing back a saved copy,
      // so that other changes made to them during the step survive.
      GameClock clock = world.clocks();
      clock.gameTime -= adjust;
      world.setClocks(clock);
    });
  const NetSpriteState after = spritePort->spriteState(sprite);
  const bool stillBefore = before.impulseX == 0.0f && before.impulseY == 0.0f && before.impulseZ == 0.0f;
  // The impulse belongs to the sender's state. If there was none before the step and the step
  // produced one, it is removed, or the copy would drift from its owner's sprite; an impulse that
  // was already there is left to run.
  if (stillBefore && (after.impulseX != 0.0f || after.impulseY != 0.0f || after.impulseZ != 0.0f))
    spritePort->setImpulse(sprite, VECTOR{0.0f, 0.0f, 0.0f});
  // Kept until now because a takeover registers the sprite anew and takes digests of its state,
  // which must include the position and movement applied above.
  if (word.command == game_fields::OfferOwnership)
    changeOwnership(sprite, handle, sender, word.parameter);
}

// Applies animation, vulnerability, health, armor and impulse, then hands the base part down. A
// sprite that is not found goes straight to applyBaseSprite, which notes it as missing or resolves
// a stun meant for someone else's sprite.
void NetSpriteCollector::applyDetailedSprite(const game::DetailedSprite &entry, std::uint8_t sender,
                                             std::uint32_t remoteTime, SPRITE *sprite, bool fresh) {
  const game::BaseSprite &base = entry.base();
  if (!sprite) {
    sprite = findRemoteSprite(base.handle(), sender);
    if (!sprite) {
      applyBaseSprite(base, sender, remoteTime, nullptr, fresh);
      return;
    }
  }
  if (!fresh) {
    if (auto found = remoteSprites.find(NetKey{sender, base.handle()}); found != remoteSprites.end()) {
      // Unsigned difference, no floor: the sender's state is older than the one applied.
      if (found->second.lastRemoteTime > remoteTime &&
          found->second.detailedTime > spritePort->tickCounter() - inLatency[sender]) {
        // Both tests must hold for the entry to shrink to its command. At tick 5000 and latency
        // 100 the limit is 4900: details stamped 4950 are kept, while details stamped 4800 are
        // replaced even by an older entry, whose base part is then still refused by
        // applyBaseSprite.
        applyBaseCommands(base, sender, sprite);
        return;
      }
      found->second.detailedTime = correctedNow(sender);
    }
  }
  const NetSpriteState s = spritePort->spriteState(sprite);
  if (s.animation != entry.animation())
    spritePort->changeAnimation(sprite, entry.animation());
  const std::uint32_t flags = spritePort->spriteFlags(sprite);
  // Any vulnerability other than 1 clears the bit; the remaining flags are carried over unchanged.
  spritePort->setSpriteFlags(sprite, entry.vulnerability() == 1 ? flags | TargetableBit : flags & ~TargetableBit);
  const float health = game_fields::fromUnsignedFixed(entry.pf_hp());
  if (s.health != health)
    spritePort->setHealth(sprite, health);
  const float armor = game_fields::fromUnsignedFixed(entry.pf_armor());
  if (s.armor != armor)
    spritePort->setArmor(sprite, armor);
  const VECTOR impulse{game_fields::impulseFromFixed(entry.pf_impulse_x()),
                       game_fields::impulseFromFixed(entry.pf_impulse_y()),
                       game_fields::impulseFromFixed(entry.pf_impulse_z())};
  if (s.impulseX != impulse.x || s.impulseY != impulse.y || s.impulseZ != impulse.z)
    spritePort->setImpulse(sprite, impulse);
  // The base part comes last: its movement step needs the new impulse, and it moves lastRemoteTime
  // on, which the age check above must still see at its old value.
  applyBaseSprite(base, sender, remoteTime, sprite, fresh);
}

// Makes the copy if there is none and passes the entry on. With `late` set, a copy that already
// exists is left as it is, since the entry then serves just to fill a gap.
void NetSpriteCollector::applyCreateSprite(const game::CreateSprite &entry, std::uint8_t sender,
                                           std::uint32_t remoteTime, SPRITE *sprite, bool late) {
  bool created = false;
  if (!sprite) {
    sprite = findRemoteSprite(entry.detailed().base().handle(), sender);
    if (sprite && late)
      return;
    if (!sprite) {
      // Without room the whole entry is dropped, nested parts included.
      if (!roomForRemoteSprite(sender))
        return;
      SCRIPT *script = spritePort->levelScript();
      // The script may swap the sender's image for another one by type and sender, so that the
      // same object can look different here.
      std::int32_t number = entry.nvid();
      // Without the function the entry's own image stays; its absence is reported like any hook's.
      if (entry.type() != game::CreateSprite::Undefined && hookFound(script, Hook::SpriteNvidForNetType))
        number =
            callHook(script, Hook::SpriteNvidForNetType, hookInt(entry.type()), hookInt(sender), hookInt(entry.nvid()));
      sprite = createRemoteSprite(spritePort->imageOrDefault(number), entry, sender);
      if (!sprite)
        return;
      const std::int32_t type = entry.type();
      // Bullets tell the script which weapon slot fired them. The slot is the distance from the
      // first bullet type, so these types must stay consecutive in the protocol: the third one
      // gives slot 2.
      if (type >= game::CreateSprite::Weapon0_Bullet && type <= game::CreateSprite::Weapon3_Bullet)
        callHook(script, Hook::SetDistanceNegation, hookSprite(sprite), hookInt(sender),
                 hookInt(type - game::CreateSprite::Weapon0_Bullet));
      else if (type == game::CreateSprite::Drone_Bullet)
        callHook(script, Hook::SetDistanceNegation, hookSprite(sprite), hookInt(sender), hookInt(DroneSlot));
      // Integer division drops the fraction: a received 99500 gives a maximum of 99.
      spritePort->setOwnMaxHealth(sprite, std::int32_t(entry.detailed().pf_hp() / 1000));
      if (type == game::CreateSprite::Drone) {
        callHook(script, Hook::OpponentDroneSelect, hookSprite(sprite), hookInt(sender), hookInt(DroneSlot));
        // The mark is what balancing and the handover reset later recognise a drone by.
        spritePort->setImageNetKind(sprite, DroneNetKind);
      }
      created = true;
    }
  }
  // The handle just decides whether there is a target; the order itself goes to the received
  // ground coordinates.
  if (entry.target_handle() >= FirstHandle)
    spritePort->spriteAction(sprite, NetSpritePort::Command::TargetGround, entry.target_x(), entry.target_y(),
                             entry.target_z());
  // `created` becomes `fresh` below, so a new copy takes this entry without comparing times.
  applyDetailedSprite(entry.detailed(), sender, remoteTime, sprite, created);
}

// Handles what is special to a man, speed and weapon changes, and leaves the rest to
// applyCreateSprite. A missing man is reported whatever the command, because this entry lacks the
// equipment needed to build one.
void NetSpriteCollector::applyManSprite(const game::ManSprite &entry, std::uint8_t sender, std::uint32_t remoteTime,
                                        SPRITE *sprite) {
  const game::BaseSprite &base = entry.create_sprite().detailed().base();
  if (!sprite) {
    sprite = findRemoteSprite(base.handle(), sender);
    if (!sprite) {
      makeMissing(sender, base.handle());
      return;
    }
  }
  SCRIPT *script = spritePort->levelScript();
  // Must run before the nested entry is applied: that writes the new speed, after which no
  // difference would be left to see. The hook gets the fixed-point number as received.
  if (spritePort->spriteState(sprite).speed != game_fields::fromSignedFixed(base.pf_speed()))
    callHook(script, Hook::OpponentCharacterSpeedChange, hookSprite(sprite), hookInt(base.pf_speed()));
  const auto slot = std::int32_t(entry.weapon_slot());
  if (slot != spritePort->manInfo(sprite).weaponSlot) {
    // Slots outside 0 to 9 have no item to look up, and the script then sees -1.
    const std::int32_t item = slot >= 0 && slot <= 9 ? spritePort->manItemId(sprite, slot) : -1;
    const bool present = hookPresent(script, Hook::OpponentWeaponActivate);
    const std::int32_t other =
        callHook(script, Hook::OpponentWeaponActivate, hookSprite(sprite), hookInt(item), hookInt(slot));
    spritePort->equipItemInSlot(sprite, slot);
    // The script may name a further slot to equip. Its answer counts only if the hook exists and
    // did not return -1.
    if (present && other != -1)
      spritePort->equipItemInSlot(sprite, other);
    callHook(script, Hook::OpponentWeaponSelect, hookSprite(sprite), hookInt(sender), hookInt(slot));
  }
  applyCreateSprite(entry.create_sprite(), sender, remoteTime, sprite, false);
}

// Builds another participant's man from its hashes: body first, then attachments, armour, helm,
// weapons and drone, and the running state last. If the man exists, the entry acts as a plain
// update, or as nothing when late.
void NetSpriteCollector::applyCreateManSprite(const game::CreateManSprite &entry, std::uint8_t sender,
                                              std::uint32_t remoteTime, bool late) {
  const game::ManSprite &update = entry.man();
  const game::CreateSprite &creation = update.create_sprite();
  if (SPRITE *existing = findRemoteSprite(creation.detailed().base().handle(), sender)) {
    if (!late)
      applyManSprite(update, sender, remoteTime, existing);
    return;
  }
  NetSpritePort &world = *spritePort;
  // Hashes are turned into local record indexes, negative when the record is unknown here. Without
  // a character there is no man to build, so this is checked before anything is created.
  const std::int32_t character = world.recordIndex(CharacterRecords, entry.character_hash());
  if (character < 0 || !roomForRemoteSprite(sender))
    return;
  const std::int32_t image =
      world.recordField(CharacterRecords, character, LegsImageField, entry.legs_animation(), true);
  SPRITE *man = createRemoteSprite(world.imageOrDefault(image), creation, sender);
  if (!man)
    return;
  SCRIPT *script = world.levelScript();
  // Done before the hooks run; resetSpriteForHandover later compares against this sprite to tell
  // the participant's own man from others.
  world.setParticipantSprite(sender, man);
  world.setupRemoteMan(man, character, std::int32_t(creation.detailed().pf_hp() / 1000));

  // Looks up a record by hash and attaches it if it is known. The index is returned in both cases,
  // so the caller can tell whether something was attached.
  const auto attach = [&](std::int32_t attachment, std::int32_t category, std::int32_t hash) {
    const std::int32_t index = world.recordIndex(category, hash);
    if (index >= 0)
      world.attachRecord(man, attachment, category, index);
    return index;
  };
  attach(1, CharacterAttachments, world.recordField(CharacterRecords, character, AttachmentField, 0, false));
  attach(4, SecondAttachments, world.recordField(CharacterRecords, character, SecondAttachmentField, 0, true));

  std::int32_t torso = -1;
  const std::int32_t armour = world.recordIndex(ArmourTemplates, entry.armor_hash());
  // With known armour the script picks the torso; without it, or with a hash unknown here, the
  // character's own record does. Either way -1 leaves the man without a separate torso.
  if (armour >= 0) {
    world.dressArmour(man, world.recordField(ArmourTemplates, armour, ArmourImageField, 0, false));
    world.updateImageFromWeapon(man, world.recordField(ArmourTemplates, armour, ArmourWeaponField, 0, false));
    callHook(script, Hook::OpponentArmorLoad, hookSprite(man), hookInt(armour));
    torso = callHook(script, Hook::OpponentDefaultTorsIndexGet);
  } else {
    torso = world.recordIndex(Torsos, world.recordField(CharacterRecords, character, TorsoField, 0, true));
  }
  if (torso != -1)
    world.attachRecord(man, 2, Torsos, torso);
  if (const std::int32_t helm = attach(0, HelmTemplates, entry.helm_hash()); helm >= 0)
    callHook(script, Hook::OpponentHelmLoad, hookSprite(man), hookInt(helm));
  // These two follow the dressing, so the script meets a man with his armour and helm already on.
  callHook(script, Hook::OpponentCharacterInit, hookSprite(man), hookInt(sender), hookInt(character));
  callHook(script, Hook::OpponentCharacterLoad, hookSprite(man), hookInt(character));

  const std::int32_t hashes[4] = {entry.weapon_slot_0_hash(), entry.weapon_slot_1_hash(), entry.weapon_slot_2_hash(),
                                  entry.weapon_slot_3_hash()};
  // One row per weapon slot, in the column order of `setters` below: radius, push, minimum,
  // maximum. Changing one order without the other would send figures to the wrong hook.
  const std::int32_t figures[4][4] = {
      {entry.weapon0_damage_radius(), entry.weapon0_death_push(), entry.weapon0_min_damage(),
       entry.weapon0_max_damage()},
      {entry.weapon1_damage_radius(), entry.weapon1_death_push(), entry.weapon1_min_damage(),
       entry.weapon1_max_damage()},
      {entry.weapon2_damage_radius(), entry.weapon2_death_push(), entry.weapon2_min_damage(),
       entry.weapon2_max_damage()},
      {entry.weapon3_damage_radius(), entry.weapon3_death_push(), entry.weapon3_min_damage(),
       entry.weapon3_max_damage()},
  };
  std::array<std::int32_t, 4> ids{};
  // An empty slot, hash 0, gets -1, and all four are set together before applyManSprite asks for
  // the item of the selected slot.
  for (std::size_t n = 0; n < 4; ++n)
    ids[n] = hashes[n] != 0 ? world.recordIndex(WeaponTemplates, hashes[n]) : -1;
  world.setWeaponItemIds(man, ids);
  // Passes column f to setter f, so for slot 1 the value at index 2 reaches the minimum damage
  // hook with slot 1 and the sender.
  const auto setFigures = [&](std::int32_t slot, const std::int32_t(&values)[4]) {
    static constexpr Hook setters[4] = {Hook::OpponentWeaponDamageRadiusSet, Hook::OpponentWeaponDeathPushSet,
                                        Hook::OpponentWeaponMinDamageSet, Hook::OpponentWeaponMaxDamageSet};
    for (std::size_t f = 0; f < 4; ++f)
      callHook(script, setters[f], hookInt(slot), hookInt(sender), hookInt(values[f]));
  };
  for (std::size_t n = 0; n < 4; ++n) {
    // The hash decides, not the record index: a weapon unknown to the local records still gets its
    // flame and figures.
    if (hashes[n] == 0)
      continue;
    callHook(script, Hook::OpponentWeaponFlameInit, hookInt(std::int32_t(n)), hookInt(sender), hookInt(hashes[n]));
    setFigures(std::int32_t(n), figures[n]);
  }
  if (entry.drone_hash() != 0) {
    callHook(script, Hook::OpponentDroneFlameInit, hookInt(DroneSlot), hookInt(sender), hookInt(entry.drone_hash()));
    const std::int32_t drone[4] = {entry.drone_damage_radius(), entry.drone_death_push(), entry.drone_min_damage(),
                                   entry.drone_max_damage()};
    setFigures(DroneSlot, drone);
  }
  // The new man goes through the ordinary update, which selects his weapon and applies position
  // and health. He is registered by now, so the nested appliers treat him like any existing copy.
  applyManSprite(update, sender, remoteTime, man);
}

// Applies damage another participant dealt to a local sprite, once per sender and damage handle.
void NetSpriteCollector::applyDamagedSprite(const game::DamagedSprite &entry, std::uint8_t sender, std::uint32_t now) {
  const NetKey key{sender, entry.damage_handle()};
  // Entered before the duplicate check, so a repeated damage is acknowledged again, as the sender
  // may have missed the first answer.
  damageAcks.insert(key);
  {
    // The block ends the lock before the damage and the script hook run.
    std::lock_guard lock(mutex);
    if (appliedDamages.count(key))
      return;
  }
  // Recorded before the target is looked up, so damage to a sprite that is already gone also
  // counts as dealt with.
  recordAppliedDamage(key, now);
  SPRITE *sprite = findLocalSprite(entry.handle());
  if (!sprite)
    return;
  const float amount = game_fields::fromUnsignedFixed(entry.pf_damage());
  const std::uint32_t power = entry.lasting_power() & 0xFFu;
  // The low byte is the strength of the lasting effect and the next byte selects the kind of
  // damage. With 0x0105 the strength is 5 and the amount goes in as a whole number, so 12.7 hurts
  // as 12.
  if (((entry.lasting_power() >> 8) & 0xFFu) == 1)
    spritePort->damage(sprite, 0.0f, int(amount), sender);
  else
    spritePort->damage(sprite, amount, 0, sender);
  // A strength of 0 means plain damage without a lasting effect.
  if (power != 0 && spritePort->spriteImage(sprite).present)
    callHook(spritePort->levelScript(), Hook::LastingEffectFor, hookSprite(sprite),
             hookInt(std::int32_t(entry.damage_type())), hookInt(std::int32_t(power)));
}

} // namespace multiplayer
