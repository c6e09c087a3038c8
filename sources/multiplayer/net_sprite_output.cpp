// The replication's output: shared values every call, and at most every 50 ms one Tick per connected
// participant with the state of the local participant's sprites, ownership changes, damages and
// death notices.
#include <algorithm>
#include <cstdlib>

#include "core/log.h"
#include "multiplayer/game_fields.h"
#include "multiplayer/message.h"
#include "multiplayer/net_sprite_collector.h"
#include "multiplayer/protocol/game/base_sprite.pb.h"
#include "multiplayer/protocol/game/create_man_sprite.pb.h"
#include "multiplayer/protocol/game/create_sprite.pb.h"
#include "multiplayer/protocol/game/detailed_sprite.pb.h"
#include "multiplayer/protocol/game/man_sprite.pb.h"
#include "multiplayer/protocol/game/ownership.pb.h"
#include "multiplayer/protocol/game/sync_key_values.pb.h"
#include "multiplayer/protocol/game/tick.pb.h"
#include "multiplayer/session.h"
#include "script/script.h"

namespace multiplayer {

namespace {

// Cadences of the output, in milliseconds.
constexpr std::uint32_t TickPeriod = 50;
// How often a sprite's detailed digest is compared with the last one; between checks only changes
// of the base state are noticed.
constexpr std::uint32_t DetailPeriod = 500;
// Takes the place of DetailPeriod for slow-update images.
constexpr std::uint32_t SlowDetailPeriod = 60000;
// A slot that got nothing about a sprite for this long is sent its bare handle. It must stay well
// below the receiver's timeout of 5000 ms, or living sprites would be deleted there.
constexpr std::uint32_t IdlePeriod = 750;
constexpr std::uint32_t FarPeriod = 1000;
// An unacknowledged damage is sent again after this time.
constexpr std::uint32_t DamagePeriod = 200;
// The wait before a handle command is sent again, up to its own send limit.
constexpr std::uint32_t HandleCommandPeriod = 600;
// The wait between two offers of the same sprite.
constexpr std::uint32_t OfferPeriod = 800;
constexpr std::uint8_t OfferRepeats = 5;
// Slow-update sprites visited per tact.
constexpr std::uint32_t SlowPerTact = 2;
// The same bit of the same word exempts an image from the receiver's timeout, which has to hold
// because these sprites are visited too rarely to keep renewing it.
constexpr std::uint32_t SlowUpdateBit = 1u << 28;
// Stands for a participant whose position is unknown; so far off the map that no sprite there
// counts as near.
constexpr float NoPosition = -999999.0f;

// An event code holds its kind in the low byte and a parameter, such as a participant, in the
// next: 0x0305 is kind 5 with parameter 3.
std::int32_t eventKind(std::int32_t code) { return code & 0xFF; }
std::uint8_t eventParameter(std::int32_t code) { return std::uint8_t((std::uint32_t(code) >> 8) & 0xFFu); }

template <class Message>
void packInto(Packet &packet, const Message &message) {
  packet.mutable_payload()->PackFrom(message);
}

} // namespace

// Gives each served participant a fixed place in the per-sprite arrays and moves the stored data
// along when the list changes. If participant 5 leaves {2, 5, 7}, participant 7 moves from slot 2
// to slot 1 and takes its times, hashes and flags with it. Both inTact and outTact call it before
// using slots.
const std::vector<std::uint8_t> &NetSpriteCollector::syncSlots(const std::vector<std::uint8_t> &participants) {
  const std::size_t count = std::min(participants.size(), SlotCount);
  // The order counts as well, since it decides the slots. Returning here also keeps the error
  // below from being logged on each call.
  if (slotParticipants.size() == count &&
      std::equal(slotParticipants.begin(), slotParticipants.end(), participants.begin()))
    return slotParticipants;
  for (std::size_t i = SlotCount; i < participants.size(); ++i)
    KLOG_ERROR << "NetSpriteCollector: no slot for participant " << unsigned(participants[i]) << ", only " << SlotCount
               << " participants are served";
  std::vector<std::uint8_t> next(participants.begin(), participants.begin() + std::ptrdiff_t(count));
  // Where each new slot's participant was; -1 for a newcomer.
  std::array<std::int32_t, SlotCount> from{};
  for (std::size_t k = 0; k < count; ++k) {
    auto found = std::find(slotParticipants.begin(), slotParticipants.end(), next[k]);
    from[k] = found == slotParticipants.end() ? -1 : std::int32_t(found - slotParticipants.begin());
  }
  for (auto &[sprite, info] : spriteInfos) {
    // The slots are overwritten in place, so the old values are read from a copy; otherwise a slot
    // already rewritten could be the source for a later one.
    const NetSpriteInfo old = info;
    for (std::size_t k = 0; k < SlotCount; ++k) {
      // Newcomers and empty slots start from zero, so nothing left by a former participant is
      // taken for theirs. Their creations are flagged later by serveParticipantRequests.
      const bool kept = k < count && from[k] >= 0;
      info.sentTime[k] = kept ? old.sentTime[std::size_t(from[k])] : 0;
      info.sentBaseHash[k] = kept ? old.sentBaseHash[std::size_t(from[k])] : 0;
      info.resendCreation[k] = kept && old.resendCreation[std::size_t(from[k])];
    }
    info.resendAny =
        std::find(info.resendCreation.begin(), info.resendCreation.end(), true) != info.resendCreation.end();
  }
  slotParticipants = std::move(next);
  return slotParticipants;
}

// Gives -1 for a participant without a slot; callers must check it before using it as an index.
std::int32_t NetSpriteCollector::slotOf(std::uint8_t participant) const {
  auto found = std::find(slotParticipants.begin(), slotParticipants.end(), participant);
  return found == slotParticipants.end() ? -1 : std::int32_t(found - slotParticipants.begin());
}

// The entries are nested: a detailed entry contains the base entry, a creation contains the
// detailed one, and the man's entries wrap a creation. A larger entry therefore replaces the
// smaller ones.
void NetSpriteCollector::fillDetailedSprite(game::DetailedSprite &out, SPRITE *sprite, std::uint32_t handle) {
  fillBaseSprite(*out.mutable_base(), sprite, handle);
  const NetSpriteState s = spritePort->spriteState(sprite);
  out.set_animation(s.animation);
  out.set_vulnerability(s.targetable ? 1 : 0);
  out.set_pf_hp(game_fields::unsignedFixed(s.health));
  out.set_pf_armor(game_fields::unsignedFixed(s.armor));
  out.set_pf_impulse_x(game_fields::signedFixed(s.impulseX));
  out.set_pf_impulse_y(game_fields::signedFixed(s.impulseY));
  out.set_pf_impulse_z(game_fields::signedFixed(s.impulseZ));
}

void NetSpriteCollector::fillCreateSprite(game::CreateSprite &out, SPRITE *sprite, std::uint32_t handle) {
  fillDetailedSprite(*out.mutable_detailed(), sprite, handle);
  const NetImageInfo image = spritePort->spriteImage(sprite);
  // An image kind unknown to the protocol is sent as Undefined and not cast to an invalid enum
  // value.
  out.set_type(image.present && game::CreateSprite::Type_IsValid(image.netKind)
                   ? game::CreateSprite::Type(image.netKind)
                   : game::CreateSprite::Undefined);
  out.set_nvid(image.present ? spritePort->imageNumber(sprite) : -1);
  // The army sits in the low three bits of the sprite flags, so it ranges from 0 to 7.
  out.set_army(std::int32_t(spritePort->spriteFlags(sprite) & 7u));
  if (SPRITE *target = spritePort->targetSprite(sprite)) {
    // Only a target that is synchronized and registered has a handle the receiver could look up.
    // The target's position is sent in either case.
    auto found = spriteInfos.find(target);
    if ((spritePort->spriteFlags(target) & NetSynchronizedBit) && found != spriteInfos.end())
      out.set_target_handle(found->second.handle);
    const NetSpriteState t = spritePort->spriteState(target);
    out.set_target_x(game_fields::position(t.x));
    out.set_target_y(game_fields::position(t.y));
    out.set_target_z(game_fields::position(t.z));
  }
}

void NetSpriteCollector::fillManSprite(game::ManSprite &out, SPRITE *man, std::uint32_t handle) {
  fillCreateSprite(*out.mutable_create_sprite(), man, handle);
  out.set_weapon_slot(std::uint32_t(spritePort->manInfo(man).weaponSlot));
}

// Adds to the man's update what a receiver needs to build him. Template hashes and weapon figures
// are not stored with the man; they are asked of the level script through hooks, by item.
void NetSpriteCollector::fillCreateManSprite(game::CreateManSprite &out, SPRITE *man, std::uint32_t handle) {
  fillManSprite(*out.mutable_man(), man, handle);
  const NetManInfo m = spritePort->manInfo(man);
  SCRIPT *script = spritePort->levelScript();
  out.set_character_hash(m.characterHash);
  out.set_legs_animation(m.legsAnimation);
  const auto weaponHook = [&](Hook hook, std::int32_t item) {
    return callHook(script, hook, hookInt(WeaponProxy), hookInt(item));
  };
  const auto droneHook = [&](Hook hook) { return callHook(script, hook, hookInt(DroneProxy), hookInt(m.droneHash)); };
  out.set_weapon_slot_0_hash(weaponHook(Hook::WeaponTemplateHash, m.slotItemIds[0]));
  out.set_weapon_slot_1_hash(weaponHook(Hook::WeaponTemplateHash, m.slotItemIds[1]));
  out.set_weapon_slot_2_hash(weaponHook(Hook::WeaponTemplateHash, m.slotItemIds[2]));
  out.set_weapon_slot_3_hash(weaponHook(Hook::WeaponTemplateHash, m.slotItemIds[3]));
  out.set_armor_hash(callHook(script, Hook::ArmorTemplateHash, hookInt(ArmorProxy), hookInt(m.armorHash)));
  out.set_helm_hash(callHook(script, Hook::ArmorTemplateHash, hookInt(ArmorProxy), hookInt(m.helmHash)));
  out.set_drone_hash(droneHook(Hook::DroneTemplateHash));
  // Figures of slots 0 to 3: radius, death push, min and max damage each.
  const auto figure = [&](Hook hook, std::size_t slot) { return weaponHook(hook, m.slotItemIds[slot]); };
  out.set_weapon0_damage_radius(figure(Hook::WeaponDamageRadius, 0));
  out.set_weapon0_death_push(figure(Hook::WeaponDeathPush, 0));
  out.set_weapon0_min_damage(figure(Hook::WeaponMinDamage, 0));
  out.set_weapon0_max_damage(figure(Hook::WeaponMaxDamage, 0));
  out.set_weapon1_damage_radius(figure(Hook::WeaponDamageRadius, 1));
  out.set_weapon1_death_push(figure(Hook::WeaponDeathPush, 1));
  out.set_weapon1_min_damage(figure(Hook::WeaponMinDamage, 1));
  out.set_weapon1_max_damage(figure(Hook::WeaponMaxDamage, 1));
  out.set_weapon2_damage_radius(figure(Hook::WeaponDamageRadius, 2));
  out.set_weapon2_death_push(figure(Hook::WeaponDeathPush, 2));
  out.set_weapon2_min_damage(figure(Hook::WeaponMinDamage, 2));
  out.set_weapon2_max_damage(figure(Hook::WeaponMaxDamage, 2));
  out.set_weapon3_damage_radius(figure(Hook::WeaponDamageRadius, 3));
  out.set_weapon3_death_push(figure(Hook::WeaponDeathPush, 3));
  out.set_weapon3_min_damage(figure(Hook::WeaponMinDamage, 3));
  out.set_weapon3_max_damage(figure(Hook::WeaponMaxDamage, 3));
  out.set_drone_damage_radius(droneHook(Hook::DroneDamageRadius));
  out.set_drone_death_push(droneHook(Hook::DroneDeathPush));
  out.set_drone_min_damage(droneHook(Hook::DroneMinDamage));
  out.set_drone_max_damage(droneHook(Hook::DroneMaxDamage));
}

// Sends the collected shared values in one reliable packet per participant, and clears them so
// that each batch goes out once.
void NetSpriteCollector::sendSharedValues(Session &session, const std::vector<std::uint8_t> &slots) {
  game::SyncKeyValues message;
  {
    // Held while the values are moved into the message and released before sending, so a writer
    // never waits for the network.
    std::lock_guard lock(sharedValuesMutex);
    if (sharedInts.empty() && sharedStrings.empty())
      return;
    for (const auto &[key, value] : sharedInts) {
      game::KeyValueInt *entry = message.add_key_value_ints();
      entry->set_key(key.c_str(), key.length());
      entry->set_value(value);
    }
    for (const auto &[key, value] : sharedStrings) {
      game::KeyValueString *entry = message.add_key_value_strings();
      entry->set_key(key.c_str(), key.length());
      entry->set_value(value.c_str(), value.length());
    }
    sharedInts.clear();
    sharedStrings.clear();
  }
  for (std::uint8_t participant : slots) {
    std::shared_ptr<Packet> packet = session.createPacket(SyncKeyValuesPacket, true);
    packInto(*packet, message);
    const std::size_t size = packet->ByteSizeLong();
    session.send(participant, packet);
    KLOG_DEBUG << "NetSpriteCollector::outTact SyncKeyValues send to: " << unsigned(participant)
               << ",  packet size = " << size << ",  key_value_ints size = " << message.key_value_ints_size();
  }
}

// One output step. Shared values go out on each call; the rest waits for TickPeriod, then fills
// one Tick per slot from the sprites, events, damages and notices, sends them, and finally clears
// what was sent.
void NetSpriteCollector::outTact() {
  Session *session = Session::instancePtr();
  if (gameMode == 0 || !isSessionActive() || !session)
    return;
  const std::uint32_t now = Session::clock();
  // Participants beyond the ninth get nothing (logged when the slots change).
  std::vector<std::uint8_t> connected = remoteParticipantsCopy();
  if (connected.size() > SlotCount)
    connected.resize(SlotCount);
  sendSharedValues(*session, connected);

  // If the clock runs backwards, the unsigned difference would wrap and open the gate at once.
  // Resetting makes it 0, and a full period passes first.
  if (now < lastOutTactTime)
    lastOutTactTime = now;
  if (now - lastOutTactTime < TickPeriod)
    return;
  // Compares whole seconds: from 1980 to 2030 the second changes from 1 to 2 and the count
  // restarts at 1, which handleTick takes as the sign to drop old damage records.
  if (now / 1000 > lastOutTactTime / 1000) {
    KLOG_DEBUG << "NetSpriteCollector::outTact tactsInSecond = " << tactsInSecond;
    tactsInSecond = 1;
  } else {
    ++tactsInSecond;
  }
  ++tickNumber;
  lastOutTactTime = now;
  // Events, damages and notices stay collected during a team wipe, as the clearing at the end is
  // not reached.
  if (isMultiplayerTeamWipe()) {
    KLOG_DEBUG << "NetSpriteCollector::outTact isMultiplayerTeamWipe skip sending info messages!";
    return;
  }

  // The slots must be current before requests are served, because the flags are set by slot
  // number. A copy is kept so that the indexes below hold through the whole tact.
  const std::vector<std::uint8_t> slots = syncSlots(remoteParticipantsCopy());
  serveParticipantRequests();
  balancingTact();
  const std::size_t n = slots.size();
  const std::uint32_t gameTime = spritePort->gameTime();
  KLOG_DEBUG << "NetSpriteCollector::outTact begin CurrentTime = " << gameTime << ",  timeFromStartup = " << now
             << ",  net sprites total = " << spriteInfos.size();

  std::array<game::Tick, SlotCount> ticks;
  std::array<std::uint32_t, SlotCount> far{};
  std::array<VECTOR, SlotCount> positions{};
  for (std::size_t k = 0; k < n; ++k) {
    game::SyncInfo *sync = ticks[k].mutable_sync_info();
    sync->set_current_time(gameTime);
    ticks[k].set_tick_num(tickNumber);
    VECTOR at{NoPosition, NoPosition, NoPosition};
    // The place from which sprites count as near: the participant's own sprite if there is one,
    // else the last known position.
    if (SPRITE *avatar = spritePort->participantSprite(slots[k])) {
      const NetSpriteState s = spritePort->spriteState(avatar);
      at = VECTOR{s.x, s.y, s.z};
    } else if (VECTOR known; spritePort->lastKnownPosition(slots[k], known)) {
      at = known;
    }
    positions[k] = at;
  }

  const std::uint8_t local = session->localIndex();
  std::uint32_t slowCount = 0, slowTaken = 0;
  // Sending may change the list (a sprite's events do not); walk a copy.
  std::vector<SPRITE *> order;
  order.reserve(std::size_t(netSprites.size()));
  for (int i = 0; i < netSprites.size(); ++i)
    order.push_back(netSprites[i]);
  for (SPRITE *sprite : order) {
    // Looked up again for each sprite of the copied list, as a sprite may have been unregistered
    // since the copy was made. Remote sprites are left to their owners.
    auto found = spriteInfos.find(sprite);
    if (!sprite || found == spriteInfos.end() || found->second.owner != local)
      continue;
    NetSpriteInfo &info = found->second;
    const NetSpriteState s = spritePort->spriteState(sprite);
    const VECTOR at{s.x, s.y, s.z};
    // Standing needs an earlier sending as well as an unchanged position, so a new sprite does not
    // count as standing in its first tact.
    info.standing = info.infoTime != 0 && !(at != info.lastPosition);
    info.lastPosition = at;
    sendSprite(sprite, found->second, now, ticks, far, positions, n, slowCount, slowTaken);
  }
  // Starts a new round once the last slow sprite was visited. With five of them and two per tact
  // the cursor goes 2, 4, 5 and then back to 0.
  if (slowUpdateCursor >= slowCount)
    slowUpdateCursor = 0;

  for (const auto &[handle, event] : spriteEvents) {
    game::BaseSprite entry;
    fillBaseSpriteFromEvent(entry, event, handle);
    // An offer concerns one participant, named in the code's second byte; the other events go to
    // each slot.
    if (eventKind(event.code) == game_fields::OfferOwnership) {
      const std::int32_t k = slotOf(eventParameter(event.code));
      if (k >= 0)
        *ticks[std::size_t(k)].add_base_sprites() = entry;
      continue;
    }
    for (std::size_t k = 0; k < n; ++k)
      *ticks[k].add_base_sprites() = entry;
  }

  for (std::size_t k = 0; k < n; ++k) {
    const std::uint8_t p = slots[k];
    game::Tick &tick = ticks[k];
    for (auto &[key, damage] : pendingDamages) {
      // Damages are keyed by the owner of the hit sprite and go to that owner alone. They stay in
      // the list until the owner names them in remove_damage_sprite_ids.
      if (key.owner != p || now - damage.lastSent < DamagePeriod)
        continue;
      damage.lastSent = now;
      game::DamagedSprite *entry = tick.add_damaged_sprites();
      entry->set_handle(damage.targetHandle);
      entry->set_damage_handle(key.handle);
      entry->set_pf_damage(game_fields::unsignedFixed(damage.damage));
      entry->set_damage_type(damage.damageType);
      entry->set_lasting_power(damage.lastingPower);
    }
    // Handles this participant mentioned but which are unknown here; it answers by creating those
    // sprites again.
    for (const NetKey &key : missingSprites)
      if (key.owner == p)
        tick.add_missing_sprite_ids(key.handle);
    // Acknowledges damages from this participant, which end the repeats on its side.
    for (const NetKey &key : damageAcks)
      if (key.owner == p)
        tick.add_remove_damage_sprite_ids(key.handle);
    if (!ownershipChanges.empty()) {
      game::Ownership ownership;
      for (const OwnershipChange &change : ownershipChanges) {
        // The previous owner knows the sprite as its own, so the old handle is enough. The others
        // have it under the previous owner and need that index too. It goes reliably, since the
        // list is cleared after this tact.
        if (change.previousOwner == p) {
          game::OwnershipRecieve *entry = ownership.add_recieved_ownerships();
          entry->set_handle(change.handle);
          entry->set_previous_handle(change.previousHandle);
        } else {
          game::OwnershipChange *entry = ownership.add_changed_ownerships();
          entry->set_handle(change.handle);
          entry->set_previous_handle(change.previousHandle);
          entry->set_previous_owner(change.previousOwner);
        }
      }
      std::shared_ptr<Packet> packet = session->createPacket(OwnershipPacket, true);
      packInto(*packet, ownership);
      session->send(p, packet);
    }
    for (const HandleCommand &command : handleCommands) {
      // The command's time is left alone here and changed after the loop, so that each participant
      // gets the command in the same tact.
      if (now <= command.time + HandleCommandPeriod)
        continue;
      game::OwnershipRecieve *entry = tick.add_recieved_ownerships();
      // The command number travels in the handle field, where applyOwnershipRecieve takes 1 and 2
      // as orders to die.
      entry->set_handle(command.command);
      entry->set_previous_handle(command.handle);
    }
    tick.mutable_sync_info()->set_latency(inLatency[p]);
    // Sent unreliably: a lost Tick is soon followed by a newer one, and damages are repeated until
    // acknowledged.
    std::shared_ptr<Packet> packet = session->createPacket(TickPacket, false);
    packInto(*packet, tick);
    const std::size_t size = packet->ByteSizeLong();
    session->send(p, packet);
    KLOG_DEBUG << "NetSpriteCollector::outTact Tick send to: " << unsigned(p) << ",  packet size = " << size
               << ",  missing ids = " << tick.missing_sprite_ids_size() << ",  create = " << tick.create_sprites_size()
               << ",  detailed = " << tick.detailed_sprites_size() << ",  base = " << tick.base_sprites_size()
               << ",  idle = " << tick.idle_handles_size() << ",  far = " << far[k]
               << ",  damaged_sprites = " << tick.damaged_sprites_size()
               << ",  remove damage ids = " << tick.remove_damage_sprite_ids_size();
  }

  // Cleared only now, after the last participant's packet was built from them.
  spriteEvents.clear();
  missingSprites.clear();
  damageAcks.clear();
  ownershipChanges.clear();
  for (auto it = handleCommands.begin(); it != handleCommands.end();) {
    // The same test as in the sending loop, with the same time, so exactly the commands just sent
    // are counted.
    if (now > it->time + HandleCommandPeriod) {
      ++it->sendCount;
      it->time = now;
      if (it->sendCount >= it->sendLimit) {
        it = handleCommands.erase(it);
        continue;
      }
    }
    ++it;
  }
  KLOG_DEBUG << "NetSpriteCollector::outTact end handleCommands.size() = " << handleCommands.size();
  callOutTactEnd();
}

// Calls a level-script function after the tact while outTactEndCalls lasts. A call is used up even
// if the level has no script or no such function.
void NetSpriteCollector::callOutTactEnd() {
  if (outTactEndCalls <= 0)
    return;
  --outTactEndCalls;
  SCRIPT *script = spritePort->levelScript();
  if (!script)
    return;
  static const STRING name("multiplayer_out_tact_END");
  // The last index is passed back in to assist the next lookup; -1 means that the function was not
  // found.
  outTactEndFunction = script->getFunctionIndexAssisted(name, outTactEndFunction, false);
  if (outTactEndFunction == -1)
    return;
  script->callFunction(outTactEndFunction, script::StackObject(0), script::StackObject(0), script::StackObject(0),
                       nullptr);
}

// Decides what each slot learns about one local sprite: a creation, a detailed entry, a base
// entry, an idle handle or nothing. The cases are tried from the largest entry to the smallest,
// and the larger ones return early because they contain the rest.
void NetSpriteCollector::sendSprite(SPRITE *sprite, NetSpriteInfo &info, std::uint32_t now,
                                    std::array<game::Tick, SlotCount> &ticks, std::array<std::uint32_t, SlotCount> &far,
                                    const std::array<VECTOR, SlotCount> &positions, std::size_t n,
                                    std::uint32_t &slowCount, std::uint32_t &slowTaken) {
  const std::uint32_t handle = info.handle;
  // An offer under way: it is repeated every 800 ms, and between offers the sprite is not sent. On
  // the visit after the fifth offer the handover is given up.
  if (info.handoverActive) {
    if (info.handoverRepeats >= OfferRepeats) {
      info.handoverActive = info.handoverRequested = false;
      info.handoverRepeats = 0;
      return;
    }
    if (now - info.handoverTime < OfferPeriod)
      return;
    // Target 3 adds 768 to the kind, so the low byte still holds the kind and the next byte gives
    // 3.
    pushSpriteEvent(sprite, game_fields::OfferOwnership + 256 * std::int32_t(info.handoverTarget), -1, 1);
    ++info.handoverRepeats;
    info.handoverTime = now;
  }
  // A request becomes active only here, so the first offer goes out in a later tact and the sprite
  // is sent normally in this one.
  info.handoverActive = info.handoverRequested;

  const NetImageInfo image = spritePort->spriteImage(sprite);
  const auto clearResend = [&info] {
    info.resendCreation.fill(false);
    info.resendAny = false;
  };

  if (image.classNumber == ManImageClass && sprite == spritePort->localMan()) {
    // The local man goes whole every tact.
    game::CreateManSprite created;
    game::ManSprite update;
    bool createdBuilt = false, updateBuilt = false;
    for (std::size_t k = 0; k < n; ++k) {
      // An infoTime of 0 marks a man not sent before, who is created in each slot; later only the
      // flagged slots get the creation and the others an update.
      if (info.infoTime == 0 || (info.resendAny && info.resendCreation[k])) {
        if (!createdBuilt)
          fillCreateManSprite(created, sprite, handle);
        createdBuilt = true;
        *ticks[k].add_create_man_sprites() = created;
      } else {
        if (!updateBuilt)
          fillManSprite(update, sprite, handle);
        updateBuilt = true;
        *ticks[k].add_man_sprites() = update;
      }
    }
    if (info.resendAny)
      clearResend();
    info.infoTime = now;
    return;
  }

  std::uint32_t period = DetailPeriod;
  if (image.behaviour1 & SlowUpdateBit) {
    ++slowCount;
    // Counting goes on for sprites that are not visited, as slowCount gives each its number in the
    // round and outTact needs the total. Those up to the cursor had their turn in earlier tacts.
    if (slowTaken >= SlowPerTact || slowCount <= slowUpdateCursor)
      return;
    ++slowTaken;
    slowUpdateCursor = slowCount;
    period = SlowDetailPeriod;
  }

  // Each kind of entry is built once from the sprite and copied into the other slots.
  game::CreateSprite create;
  game::DetailedSprite detailed;
  bool createBuilt = false, detailedBuilt = false;
  const auto addCreate = [&](std::size_t k) {
    if (!createBuilt)
      fillCreateSprite(create, sprite, handle);
    createBuilt = true;
    *ticks[k].add_create_sprites() = create;
  };
  const auto addDetailed = [&](std::size_t k) {
    if (!detailedBuilt)
      fillDetailedSprite(detailed, sprite, handle);
    detailedBuilt = true;
    *ticks[k].add_detailed_sprites() = detailed;
  };
  const std::uint32_t base = baseStateDigest(sprite);

  // A first sending creates the sprite in each slot and stores both digests, so the next tact
  // finds nothing changed and stays silent.
  if (info.infoTime == 0) {
    info.infoTime = now;
    info.detailedHash = detailedStateDigest(sprite);
    for (std::size_t k = 0; k < n; ++k) {
      info.sentBaseHash[k] = base;
      info.sentTime[k] = now;
      addCreate(k);
    }
    return;
  }
  if (info.resendAny) {
    info.infoTime = now;
    const std::uint32_t digest = detailedStateDigest(sprite);
    const bool changed = digest != info.detailedHash;
    info.detailedHash = digest;
    for (std::size_t k = 0; k < n; ++k) {
      info.sentBaseHash[k] = base;
      // A creation contains the detailed state, so a flagged slot needs no second entry; the
      // others get the detailed one if the digest changed.
      if (info.resendCreation[k]) {
        info.sentTime[k] = now;
        addCreate(k);
      } else if (changed) {
        info.sentTime[k] = now;
        addDetailed(k);
      }
    }
    clearResend();
    return;
  }
  // The time is renewed even if the digest is the same, so the next check is a full period away.
  // In that case the code goes on to the base state.
  if (now - info.infoTime >= period) {
    info.infoTime = now;
    const std::uint32_t digest = detailedStateDigest(sprite);
    if (digest != info.detailedHash) {
      info.detailedHash = digest;
      for (std::size_t k = 0; k < n; ++k) {
        info.sentBaseHash[k] = base;
        info.sentTime[k] = now;
        addDetailed(k);
      }
      return;
    }
  }

  const NetSpriteState s = spritePort->spriteState(sprite);
  std::array<bool, SlotCount> selected{}, stale{};
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t elapsed = now - info.sentTime[k];
    stale[k] = elapsed >= IdlePeriod;
    // Nothing new for this slot; it may still be due an idle handle.
    if (base == info.sentBaseHash[k])
      continue;
    const bool near = std::abs(s.x - positions[k].x) <= halfViewWidthExtended &&
                      std::abs((s.y - s.z) - positions[k].y) <= halfViewWidth;
    if (elapsed >= FarPeriod || near) {
      selected[k] = true;
      // The hash is stored only when the entry is sent, so a change held back from a distant
      // participant still counts as a change in the next tact.
      info.sentBaseHash[k] = base;
    } else {
      ++far[k];
    }
  }
  auto [first, last] = spriteEvents.equal_range(handle);
  for (auto it = first; it != last; ++it) {
    // Events with flag 1 need the sprite's base state beside them, even if it has not changed. The
    // first such event decides who gets it: the target of an offer, or each slot.
    if (it->second.flag != 1)
      continue;
    if (eventKind(it->second.code) == game_fields::OfferOwnership) {
      const std::int32_t k = slotOf(eventParameter(it->second.code));
      if (k >= 0 && std::size_t(k) < n)
        selected[std::size_t(k)] = true;
    } else {
      std::fill(selected.begin(), selected.begin() + std::ptrdiff_t(n), true);
    }
    break;
  }
  game::BaseSprite entry;
  bool built = false;
  for (std::size_t k = 0; k < n; ++k) {
    if (selected[k]) {
      if (!built)
        fillBaseSprite(entry, sprite, handle);
      built = true;
      *ticks[k].add_base_sprites() = entry;
      // Both kinds of news restart the idle wait, so a slot that just got an entry is not sent the
      // bare handle as well.
      info.sentTime[k] = now;
    } else if (stale[k]) {
      ticks[k].add_idle_handles()->set_handle(handle);
      info.sentTime[k] = now;
    }
  }
}

} // namespace multiplayer
