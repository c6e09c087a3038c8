// The replication's input: the queued Tick, SyncJoined and Ownership packets applied on the game
// loop, the clock kept level with the most advanced sender, latency averages, remote sprites timed
// out, and the shared values written where they arrive.
#include <algorithm>
#include <limits>
#include <string_view>

#include "core/log.h"
#include "settings/registry.h"
#include "multiplayer/game_fields.h"
#include "multiplayer/message.h"
#include "multiplayer/net_sprite_collector.h"
#include "multiplayer/protocol/game/base_sprite.pb.h"
#include "multiplayer/protocol/game/create_man_sprite.pb.h"
#include "multiplayer/protocol/game/create_sprite.pb.h"
#include "multiplayer/protocol/game/damaged_sprite.pb.h"
#include "multiplayer/protocol/game/detailed_sprite.pb.h"
#include "multiplayer/protocol/game/man_sprite.pb.h"
#include "multiplayer/protocol/game/ownership.pb.h"
#include "multiplayer/protocol/game/sync_joined.pb.h"
#include "multiplayer/protocol/game/sync_key_values.pb.h"
#include "multiplayer/protocol/game/tick.pb.h"
#include "multiplayer/session.h"
#include "multiplayer/session_private.h"
#include "multiplayer/world_port.h"
#include "script/script.h"

namespace multiplayer {

namespace {

// Changes the local world from what other participants send. inTact empties the packet queues and
// applies ownership first, then joins, then Ticks. A Tick first settles the clock and the sender's
// latency, then passes its entries to the apply methods, and finally silent remote sprites are
// removed. Remote sprites are found by owner and handle, so handovers must be applied before the
// entries that use the new handle. A handle that matches nothing goes into missingSprites, which
// the output sends back to the owner as a request to create the sprite again. Shared values bypass
// the queues and go straight to the registry under the ledger's hold.
constexpr std::uint32_t LatencyLimit = 1500;
// Both the local game time and the sender's time must be past this before a sample enters the
// average, so the first three seconds of a game leave no mark on it.
constexpr std::uint32_t LatencyStartTime = 3000;
// Must stay well above the 200 ms at which the output repeats an unacknowledged damage, or a
// repeat could arrive after its record was already dropped.
constexpr std::uint32_t AppliedDamageKeep = 10000;
// A remote sprite without news for this long is deleted. Its owner sends an idle notice after
// about 750 ms of silence, so several notices in a row may be lost before the sprite goes.
constexpr std::uint32_t InfoTimeout = 5000;
// Below this game time the timeout is switched off.
constexpr std::uint32_t TimeoutStartTime = 8000;
// Stands in for the length of a frame when the clock shows no difference between the current and
// the previous game time.
constexpr std::uint32_t DefaultFrameStep = 10;
// A sender's game time above this is no game time.
constexpr std::uint32_t RemoteTimeLimit = std::uint32_t(std::numeric_limits<std::int32_t>::max());
// Images whose sprites are never timed out: slow-update kinds, repeated death commands.
constexpr std::uint32_t NeverTimedOut1 = 1u << 28;
constexpr std::uint32_t NeverTimedOut2 = 1u << 9;
// Set by the ownership commands: handle 1 gives animation 15, handle 2 gives 16.
constexpr std::int32_t DyingAnimation15 = 15;
constexpr std::int32_t DyingAnimation16 = 16;

// Returns a copy: a change to it reaches the world only through inputSetClocks.
GameClock inputClocks() {
  GameClock clock;
  withWorld([&](WorldPort &port) { clock = port.clocks(); });
  return clock;
}

void inputSetClocks(const GameClock &clock) {
  withWorld([&](WorldPort &port) { port.setClocks(clock); });
}

} // namespace

// The local tick less the sender's latency, about when the news was sent. With tick 5000 and
// latency 120 it gives 4880; with tick 50 it gives 0, since the unsigned subtraction would
// otherwise wrap to a huge time and the sprite would never look old.
std::uint32_t NetSpriteCollector::correctedNow(std::uint8_t sender) {
  const std::uint32_t tick = spritePort->tickCounter();
  return tick < inLatency[sender] ? 0 : tick - inLatency[sender];
}

// Logs a reached limit once per inTact, which clears boundsLogged. The bit names the limit and not
// the sender, so a second sender who hits the same limit in that tact is not logged. A new limit
// needs a bit of its own; 1, 2, 4 and 8 are taken.
void NetSpriteCollector::boundReached(std::uint32_t bit, const char *what, std::uint8_t sender) {
  if (boundsLogged & bit)
    return;
  boundsLogged |= bit;
  KLOG_WARNING << "NetSpriteCollector: " << what << " from participant " << unsigned(sender) << " refused";
}

// Notes a handle the sender mentioned but which has no sprite here; outTact returns it to that
// sender, who then flags the sprite for creation. The counter starts again with each applied Tick
// and also counts a handle that was already noted.
void NetSpriteCollector::makeMissing(std::uint8_t sender, std::uint32_t handle) {
  if (missingThisTick >= MissingPerTickLimit) {
    boundReached(1u, "more than 1024 missing sprites in one Tick", sender);
    return;
  }
  ++missingThisTick;
  missingSprites.insert(NetKey{sender, handle});
}

// Counts the sender's entries as the range between its own handle 0 and the next owner's handle 0,
// which needs NetKey to sort by owner before handle. For sender 255 the next owner wraps to 0, so
// the end of the map closes the range instead.
bool NetSpriteCollector::roomForRemoteSprite(std::uint8_t sender) {
  auto first = remoteSprites.lower_bound(NetKey{sender, 0});
  auto last = remoteSprites.lower_bound(NetKey{std::uint8_t(sender + 1), 0});
  const auto count = std::size_t(std::distance(first, sender == 255 ? remoteSprites.end() : last));
  if (count < RemoteSpriteLimit)
    return true;
  boundReached(2u, "more than 4096 remote sprites", sender);
  return false;
}

// Records when a damage was applied. An owner at the limit loses its oldest record and the new one
// still goes in, so a flood from one participant cannot push out the records of another.
void NetSpriteCollector::recordAppliedDamage(const NetKey &key, std::uint32_t now) {
  std::lock_guard lock(mutex);
  std::size_t count = 0;
  auto oldest = appliedDamages.end();
  // Starts at the owner's first possible key and stops at the next owner, finding both the count
  // and the earliest time in one pass.
  for (auto it = appliedDamages.lower_bound(NetKey{key.owner, 0});
       it != appliedDamages.end() && it->first.owner == key.owner; ++it) {
    ++count;
    if (oldest == appliedDamages.end() || it->second < oldest->second)
      oldest = it;
  }
  if (count >= AppliedDamageLimit && oldest != appliedDamages.end()) {
    boundReached(4u, "more than 4096 applied damages", key.owner);
    appliedDamages.erase(oldest);
  }
  appliedDamages[key] = now;
}

// One input step of the game loop. It does nothing outside an active multiplayer session, so
// packets then stay in their queues.
void NetSpriteCollector::inTact() {
  if (!spritePort->multiplayerActive() || !isSessionActive())
    return;
  KLOG_DEBUG << "NetSpriteCollector::inTact begin";
  if (packetHandlersPending)
    registerPacketHandlers();
  inTactStarted = true;
  // The slots must match the current participants before a Tick is applied, because
  // applyRemoteTick marks missing sprites for the sender's slot.
  syncSlots(remoteParticipantsCopy());
  boundsLogged = 0;
  // The queues are taken under the mutex and applied without it: the appliers make sprites and run
  // level-script hooks, which may come back to the collector.
  std::deque<std::shared_ptr<Message>> ticks, joins, ownerships;
  {
    std::lock_guard lock(mutex);
    ticks.swap(tickQueue);
    joins.swap(syncJoinedQueue);
    ownerships.swap(ownershipQueue);
  }
  // The queues are already emptied here, so what arrived up to a team wipe is dropped and not
  // applied later.
  if (isMultiplayerTeamWipe()) {
    KLOG_DEBUG << "NetSpriteCollector::inTact isMultiplayerTeamWipe all info messages ignored!";
  } else {
    // Ownership goes first: the Ticks behind it may name a sprite by its new owner and handle,
    // which would be reported missing before the handover.
    for (const auto &message : ownerships)
      handleOwnership(message);
    for (const auto &message : joins)
      handleSyncJoined(message);
    for (const auto &message : ticks)
      handleTick(message);
  }
  KLOG_DEBUG << "NetSpriteCollector::inTact end";
}

// Applies one Tick: checks it, pulls the clock forward if the sender is ahead, updates the
// latencies, and then applies the entries. A Tick that cannot be unpacked or has an impossible
// time is dropped before it changes anything.
void NetSpriteCollector::handleTick(const std::shared_ptr<Message> &message) {
  if (!message)
    return;
  const std::uint8_t sender = message->senderIndex;
  const std::uint32_t now = Session::clock();
  GameClock clock = inputClocks();
  KLOG_DEBUG << "Got 'Tick' from " << unsigned(sender) << ",  CurrentTime = " << clock.gameTime
             << ",  timeFromStartup = " << now;
  game::Tick tick;
  if (!message->packet.payload().UnpackTo(&tick)) {
    KLOG_ERROR << "ERROR: Failed to unpack 'Tick' packet!";
    return;
  }
  const std::uint32_t cur = tick.sync_info().current_time();
  if (cur > RemoteTimeLimit) {
    KLOG_ERROR << "ERROR: 'Tick' from " << unsigned(sender) << " dropped, current_time " << cur << " is above "
               << RemoteTimeLimit;
    return;
  }
  // Late means older than a Tick already seen from the same sender, such as time 7950 after 8000.
  // It is not dropped whole, since its ownership changes, acknowledgements and requests still
  // count.
  const bool late = lastRemoteTime[sender] > cur;
  if (late)
    KLOG_DEBUG << "'Tick' packet will be discarded partly because it arrived late!  lastCurrentTime = "
               << lastRemoteTime[sender].load() << ",  Tick.current_time() = " << cur
               << ",  create_sprite = " << tick.create_sprites_size();
  const std::uint32_t now2 = Session::clock();
  // tactsInSecond is 1 only in the first output tact of a second, which keeps this sweep rare. At
  // 12000 ms it removes the records made before 2000; the check on now2 keeps the subtraction from
  // wrapping early on.
  if (tactsInSecond == 1 && now2 > AppliedDamageKeep) {
    std::lock_guard lock(mutex);
    std::erase_if(appliedDamages, [limit = now2 - AppliedDamageKeep](const auto &e) { return e.second < limit; });
  }
  // The clock only jumps forward, to the sender's time. The frame length is kept across the jump:
  // with game time 5000, previous 4984 and a Tick at 5100, the step is 16 and the previous time
  // becomes 5084, so the next frame does not see a 116 ms step.
  if (clock.gameTime < cur) {
    const std::uint32_t delta = cur - clock.gameTime;
    const std::uint32_t step =
        clock.gameTime > clock.previousGameTime ? clock.gameTime - clock.previousGameTime : DefaultFrameStep;
    KLOG_DEBUG << "WARNING: 'Tick' packet arrived from the future, force time jump delta = " << delta
               << " ms!  CurrentTime = " << clock.gameTime << " ms,  Tick.current_time() = " << cur << " ms"
               << ",  Current/Prev Time delta = " << step << " ms";
    clock.gameTime += delta;
    clock.pauseTime = clock.gameTime;
    clock.tick = now;
    clock.previousGameTime = clock.gameTime >= step ? clock.gameTime - step : 0;
    clock.previousTick = now >= step ? now - step : 0;
    inputSetClocks(clock);
  }
  if (!late) {
    lastRemoteTime[sender] = cur;
    // Cannot wrap, because the jump above has already raised the game time to at least the
    // sender's. With game time 9040 and a Tick at 9000 the latency is 40; 1500 or more is ignored
    // and the last value stays.
    const std::uint32_t d = clock.gameTime - cur;
    if (d < LatencyLimit) {
      inLatency[sender] = d;
      Session *session = Session::instancePtr();
      if (clock.gameTime > LatencyStartTime && cur > LatencyStartTime && (!session || session->tickLatencyMeasure())) {
        ++latencySampleCount[sender];
        // A running mean in which the new sample weighs 1 in 61: average 100 and sample 161 give
        // (161 + 6000) / 61 = 101. An average of 0 counts as not yet started and takes the sample
        // as it is.
        averageInLatency[sender] = averageInLatency[sender] == 0 ? d : (d + 60 * averageInLatency[sender]) / 61;
      }
    }
  }
  // The sender's own measure of how late our Ticks reach it, which its outTact copies from its
  // inLatency.
  outLatency[sender] = tick.sync_info().latency();
  KLOG_DEBUG << "'Tick' participant " << unsigned(sender) << ",  remoteTime = " << cur
             << ",  averageInLatency = " << averageInLatency[sender].load()
             << ",  inLatency = " << inLatency[sender].load() << ",  outLatency = " << outLatency[sender].load()
             << ",  packet size = " << message->packet.ByteSizeLong();
  KLOG_DEBUG << "'Tick' create_man = " << tick.create_man_sprites_size()
             << ",  create_sprites = " << tick.create_sprites_size() << ",  man = " << tick.man_sprites_size()
             << ",  detailed = " << tick.detailed_sprites_size() << ",  base = " << tick.base_sprites_size()
             << ",  idle = " << tick.idle_handles_size();
  KLOG_DEBUG << "'Tick' ownership recieved = " << tick.recieved_ownerships_size()
             << ",  ownership changed = " << tick.changed_ownerships_size()
             << ",  damaged = " << tick.damaged_sprites_size()
             << ",  missing_sprite_ids = " << tick.missing_sprite_ids_size()
             << ",  remove_damage = " << tick.remove_damage_sprite_ids_size();
  applyRemoteTick(tick, sender, cur, late, now2);
  if (!late)
    timeOutRemoteSprites(now);
}

// Applies the entries in a fixed order: handovers, creations, states, then damages and requests. A
// sprite handed over by this Tick is thus known under its new key when the idle handles are looked
// up.
void NetSpriteCollector::applyRemoteTick(const game::Tick &tick, std::uint8_t sender, std::uint32_t remoteTime,
                                         bool late, std::uint32_t now) {
  missingThisTick = 0;
  for (const auto &entry : tick.recieved_ownerships())
    applyOwnershipRecieve(entry, sender);
  for (const auto &entry : tick.changed_ownerships())
    applyOwnershipChange(entry.handle(), entry.previous_handle(), entry.previous_owner(), sender);
  for (const auto &entry : tick.create_man_sprites())
    applyCreateManSprite(entry, sender, remoteTime, late);
  for (const auto &entry : tick.create_sprites())
    applyCreateSprite(entry, sender, remoteTime, nullptr, late);
  for (const auto &entry : tick.man_sprites()) {
    // A late Tick holds an outdated state of the man, so only the commands in its base part are
    // applied.
    if (late)
      applyBaseCommands(entry.create_sprite().detailed().base(), sender, nullptr);
    else
      applyManSprite(entry, sender, remoteTime, nullptr);
  }
  for (const auto &entry : tick.detailed_sprites())
    applyDetailedSprite(entry, sender, remoteTime, nullptr, false);
  for (const auto &entry : tick.base_sprites())
    applyBaseSprite(entry, sender, remoteTime, nullptr, false);
  // An idle handle says that the sprite lives on unchanged. It only renews the time that the
  // timeout looks at, or has the sprite reported missing if it is unknown here.
  for (const auto &entry : tick.idle_handles()) {
    auto found = remoteSprites.find(NetKey{sender, entry.handle()});
    if (found != remoteSprites.end() && found->second.sprite)
      found->second.infoTime = correctedNow(sender);
    else
      makeMissing(sender, entry.handle());
  }
  for (const auto &entry : tick.damaged_sprites())
    applyDamagedSprite(entry, sender, now);
  // The sender lacks these sprites of ours. The owner check matters because handles are unique
  // only together with their owner.
  if (tick.missing_sprite_ids_size()) {
    Session *session = Session::instancePtr();
    const std::uint8_t local = session ? session->localIndex() : 255;
    const std::int32_t k = slotOf(sender);
    for (std::uint32_t id : tick.missing_sprite_ids()) {
      for (int i = 0; i < netSprites.size(); ++i) {
        auto found = spriteInfos.find(netSprites[i]);
        if (found == spriteInfos.end() || found->second.handle != id || found->second.owner != local)
          continue;
        if (k >= 0) {
          found->second.resendCreation[std::size_t(k)] = true;
          found->second.resendAny = true;
        } else {
          // Without a slot there is no flag to set for the sender. An infoTime of 0 makes
          // sendSprite treat the sprite as new and send its creation to each slot.
          found->second.infoTime = 0;
        }
        break;
      }
    }
  }
  // The sender has acknowledged these damages; until they are erased here, outTact keeps repeating
  // them.
  for (std::uint32_t id : tick.remove_damage_sprite_ids())
    pendingDamages.erase(NetKey{sender, id});
}

// Removes remote sprites that have had no news for five seconds. At 12000 the limit is 7000: an
// infoTime of 6999 expires and 7000 stays. A limit of 0 lets nothing expire, as no unsigned time
// lies below it.
void NetSpriteCollector::timeOutRemoteSprites(std::uint32_t now) {
  std::uint32_t limit = now >= InfoTimeout ? now - InfoTimeout : 0;
  if (inputClocks().gameTime < TimeoutStartTime)
    limit = 0;
  // Collected first and deleted afterwards, since deleting a sprite may change remoteSprites while
  // it is being walked.
  std::vector<std::pair<NetKey, SPRITE *>> expired;
  for (const auto &[key, entry] : remoteSprites) {
    if (!entry.sprite || entry.infoTime >= limit)
      continue;
    const NetImageInfo image = spritePort->spriteImage(entry.sprite);
    if ((image.behaviour1 & NeverTimedOut1) || (image.behaviour2 & NeverTimedOut2))
      continue;
    expired.emplace_back(key, entry.sprite);
  }
  for (const auto &[key, sprite] : expired) {
    KLOG_DEBUG << "deleteNetControlledSprite infoUpdateLimitTime = " << limit << "  ANI_DEATH  "
               << ",  nvid = " << spritePort->imageNumber(sprite)
               << "  it.first.participantIndex = " << unsigned(key.owner) << "  it.first.handle = " << key.handle;
    resetSpriteForHandover(sprite, key.owner);
    spritePort->deleteSprite(sprite);
  }
}

void NetSpriteCollector::handleOwnership(const std::shared_ptr<Message> &message) {
  if (!message)
    return;
  game::Ownership ownership;
  if (!message->packet.payload().UnpackTo(&ownership)) {
    KLOG_ERROR << "ERROR: Failed to unpack 'Ownership' packet!";
    return;
  }
  const std::uint8_t sender = message->senderIndex;
  KLOG_DEBUG << "Got 'Ownership' from " << unsigned(sender)
             << ",  ownership recieved = " << ownership.recieved_ownerships_size()
             << ",  ownership changed = " << ownership.changed_ownerships_size()
             << ",  packet size = " << message->packet.ByteSizeLong();
  for (const auto &entry : ownership.recieved_ownerships())
    applyOwnershipRecieve(entry, sender);
  for (const auto &entry : ownership.changed_ownerships())
    applyOwnershipChange(entry.handle(), entry.previous_handle(), entry.previous_owner(), sender);
}

// A third participant took over a sprite: it is looked up under its old owner and handle and moved
// to the sender's. Owners above 255 are refused, since the cast would turn 256 into participant 0.
void NetSpriteCollector::applyOwnershipChange(std::uint32_t handle, std::uint32_t previousHandle,
                                              std::uint32_t previousOwner, std::uint8_t sender) {
  if (previousOwner > 255)
    return;
  if (SPRITE *sprite = findRemoteSprite(previousHandle, std::uint8_t(previousOwner)))
    transferToRemoteOwner(sprite, handle, sender);
}

// Carries two meanings. Handle 1 or 2 is a command to let the sender's own sprite die; any other
// handle is the sender's new name for a sprite of ours that it has taken over.
void NetSpriteCollector::applyOwnershipRecieve(const game::OwnershipRecieve &entry, std::uint8_t sender) {
  if (entry.handle() == 1 || entry.handle() == 2) {
    SPRITE *sprite = findRemoteSprite(entry.previous_handle(), sender);
    if (!sprite)
      return;
    resetSpriteForHandover(sprite, sender);
    spritePort->changeAnimation(sprite, entry.handle() == 1 ? DyingAnimation15 : DyingAnimation16);
    return;
  }
  transferToRemoteOwner(findLocalSprite(entry.previous_handle()), entry.handle(), sender);
}

// Moves a sprite to a new remote owner and handle. Null is accepted, so callers may pass on a
// failed lookup.
void NetSpriteCollector::transferToRemoteOwner(SPRITE *sprite, std::uint32_t handle, std::uint8_t owner) {
  if (!sprite)
    return;
  // Unregistering drops the collector's reference: hold one until the sprite is registered again.
  spritePort->retainSprite(sprite);
  unregisterSprite(sprite);
  spritePort->setSpriteFlags(sprite, spritePort->spriteFlags(sprite) | NetCreatedBit);
  spritePort->prepareForNet(sprite);
  if (!(spritePort->spriteFlags(sprite) & NetSynchronizedBit)) {
    spritePort->setSpriteFlags(sprite, spritePort->spriteFlags(sprite) | NetSynchronizedBit);
    tryRegisterSprite(sprite, handle, owner);
  }
  registerSprite(sprite, handle, owner);
  spritePort->spriteAction(sprite, NetSpritePort::Command::SetLifetime, 999999, 0, 0);
  registerRemoteSprite(sprite, handle, owner);
  // The time starts afresh, so the new owner has the full timeout to send its first news.
  auto found = remoteSprites.find(NetKey{owner, handle});
  if (found != remoteSprites.end())
    found->second.infoTime = correctedNow(owner);
  spritePort->releaseSprite(sprite);
}

// Brings a joiner to the host's state: script values, sprites with a script state, recorded
// creations and action counters.
void NetSpriteCollector::handleSyncJoined(const std::shared_ptr<Message> &message) {
  if (!message)
    return;
  game::SyncJoined joined;
  if (!message->packet.payload().UnpackTo(&joined)) {
    KLOG_ERROR << "ERROR: Failed to unpack 'SyncJoined' packet!";
    return;
  }
  const std::uint8_t sender = message->senderIndex;
  Session *session = Session::instancePtr();
  detail::ISessionPrivate *client = session ? session->lobby() : nullptr;
  const std::uint8_t host = client ? client->hostIndex() : 255;
  // Only the room's host speaks for the game's state.
  if (sender != host) {
    KLOG_WARNING << "NetSpriteCollector: 'SyncJoined' from " << unsigned(sender) << " dropped, the host is "
                 << unsigned(host);
    return;
  }
  SCRIPT *script = spritePort->levelScript();
  callHook(script, Hook::SyncJoinedSetStage, hookInt(joined.stage()));
  callHook(script, Hook::SyncJoinedSetIsBossFight, hookInt(joined.is_boss_fight()));
  callHook(script, Hook::SyncJoinedSetIsDoorsOpened, hookInt(joined.is_doors_opened()));
  callHook(script, Hook::SyncJoinedSetCurrentGamma, hookInt(joined.current_gamma()));
  callHook(script, Hook::SyncJoinedSetRespawnPointNumber, hookInt(joined.respawn_point_number()));

  int synced = 0, deleted = 0;
  // Pairs local sprites with the host's list by image and position, compared in the same converted
  // form the host sent. A match repeats the actions given by stack0; a sprite without a match is
  // deleted.
  forEachScriptStateSprite([&](std::int32_t image, SPRITE *sprite) {
    const NetSpriteState s = spritePort->spriteState(sprite);
    for (const auto &state : joined.map_script_states()) {
      if (state.nvid() == image && state.x() == game_fields::position(s.x) && state.y() == game_fields::position(s.y) &&
          state.z() == game_fields::position(s.z)) {
        spritePort->spriteAction(sprite, NetSpritePort::Command::RepeatActions, state.stack0(), 0, 0);
        ++synced;
        return;
      }
    }
    spritePort->deleteSprite(sprite);
    ++deleted;
  });

  // Recording is off while the host's creations are replayed, because each one is added to the
  // list by hand below.
  recordCreations = false;
  KLOG_DEBUG << "SYNC_BUILDED in creation_infos.size() = " << joined.creation_infos_size();
  if (std::size_t(joined.creation_infos_size()) > CreationInfoLimit)
    boundReached(8u, "more than 4096 creation infos in one 'SyncJoined'", sender);
  int made = 0;
  for (const auto &info : joined.creation_infos()) {
    if (std::size_t(made++) >= CreationInfoLimit)
      break;
    const VECTOR at{float(info.x()), float(info.y()), float(info.z())};
    const auto direction = std::uint8_t(info.direction() & 0xFFu);
    spritePort->createSprite(spritePort->imageOrDefault(info.nvid()), at, direction);
    // Locked only after createSprite has returned, as creating a sprite may call back into the
    // collector. The image number is stored as received, not the default that may have replaced
    // it.
    std::lock_guard lock(mutex);
    addSyncCreationInfo(SyncCreationInfo{info.nvid(), at, direction});
  }
  recordCreations = true;

  int actions = 0;
  for (int i = 0; i < joined.action_n_size() && i < 256; ++i) {
    // The index in the list is the number of the counter. The host sends 0 for counters it does
    // not declare, and those this level lacks are skipped here.
    if (!script || !script->HasVariableActionInt(unsigned(i)))
      continue;
    script->SetVariableActionInt(unsigned(i), joined.action_n(i));
    ++actions;
  }
  KLOG_DEBUG << "Got 'SyncJoined' from " << unsigned(sender) << ",  host index = " << unsigned(host)
             << ",  map script states = " << joined.map_script_states_size() << ",  total synced = " << synced
             << ",  total deleted = " << deleted << ",  actionN = " << actions
             << ",  packet size = " << message->packet.ByteSizeLong();
}

// Writes received shared values to the registry. Each pair must pass the key rule and then the
// ledger; a refused pair does not stop the rest of the packet.
void NetSpriteCollector::onSyncKeyValuesRecieved(const std::shared_ptr<Message> &message) {
  if (!message)
    return;
  KLOG_DEBUG << "Got 'SyncKeyValues' from " << unsigned(message->senderIndex);
  game::SyncKeyValues values;
  if (!message->packet.payload().UnpackTo(&values)) {
    KLOG_ERROR << "ERROR: Failed to unpack 'SyncKeyValues' packet!";
    return;
  }
  core::Registry *store = core::Registry::instancePtr();
  Session *session = Session::instancePtr();
  // Values come only through a room, which bounds what they may create.
  if (!store || !session)
    return;
  detail::SharedValueLedger &ledger = session->sharedValues();
  // Only the shared keys travel, within the room's bounds; the pairs refused are told in one record
  // per packet, the others are written.
  std::size_t outsideRule = 0, beyondBound = 0;
  // Points into the unpacked message, which outlives the log record at the end.
  const std::string *firstRefused = nullptr;
  const auto refuse = [&](const std::string &key, std::size_t &count) {
    ++count;
    if (!firstRefused)
      firstRefused = &key;
  };
  {
    // Held over both loops, so that admitting a key and writing its value are one step for other
    // users of the ledger.
    const auto hold = ledger.hold();
    for (const auto &entry : values.key_value_ints()) {
      if (!game_fields::sharedKeyAllowed(entry.key()))
        refuse(entry.key(), outsideRule);
      else if (!ledger.admit(entry.key(), detail::SharedValueLedger::IntSize))
        refuse(entry.key(), beyondBound);
      else
        store->setInt(STRING(entry.key().c_str()), entry.value());
    }
    for (const auto &entry : values.key_value_strings()) {
      if (!game_fields::sharedKeyAllowed(entry.key()) || !game_fields::sharedTextAllowed(entry.value()))
        refuse(entry.key(), outsideRule);
      else if (!ledger.admit(entry.key(), entry.value().size()))
        refuse(entry.key(), beyondBound);
      else
        store->setString(STRING(entry.key().c_str()), STRING(entry.value().c_str()));
    }
  }
  if (firstRefused) {
    // The key as far as a shared key may go, cut at a character's start.
    std::size_t shown = std::min(firstRefused->size(), game_fields::SharedKeyLimit);
    // Bytes of the form 10xxxxxx continue a UTF-8 character. If the cut falls on one, it moves
    // back to the character's first byte, which is then left out as well.
    while (shown > 0 && shown < firstRefused->size() && (std::uint8_t((*firstRefused)[shown]) & 0xC0u) == 0x80u)
      --shown;
    KLOG_WARNING << "Multiplayer: shared value refused: " << std::string_view(*firstRefused).substr(0, shown)
                 << " (" << (outsideRule + beyondBound) << " of the packet from participant "
                 << unsigned(message->senderIndex) << ": " << outsideRule << " outside the shared values, "
                 << beyondBound << " beyond the room's " << detail::SharedValueLedger::KeyLimit << " keys or "
                 << detail::SharedValueLedger::ByteLimit << " bytes)";
  }
}

} // namespace multiplayer
