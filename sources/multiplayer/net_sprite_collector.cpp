/*
 * Keeps track of which participant owns a replicated sprite and under which handle, and turns
 * sprite state into entries to send. Session callbacks and three of the packet handlers just fill
 * lists and queues under `mutex`, to be worked through later, as balancingTact does with departed
 * participants. Registration ties sprite, owner and handle together in netSprites, spriteInfos and
 * spritesByKey, with remoteSprites added for copies of others' sprites, so these must change
 * together. For sending, digests summarise a sprite's state, and the fill methods merge it with
 * queued events. Shared values wait under a mutex of their own.
 */
#include "multiplayer/net_sprite_collector.h"

#include <cstring>
#include <filesystem>
#include <system_error>
#include <string_view>

#include "core/configuration.h"
#include "core/log.h"
#include "settings/registry.h"
#include "multiplayer/game_fields.h"
#include "multiplayer/message.h"
#include "multiplayer/protocol/game/base_sprite.pb.h"
#include "multiplayer/protocol/game/create_sprite.pb.h"
#include "multiplayer/session.h"
#include "multiplayer/session_private.h"

namespace multiplayer {

namespace {

// A view without a copy, valid as long as the text it was made from.
std::string_view collectorTextView(const STRING &text) { return {text.c_str(), text.length()}; }

// True means refused; the refusal is logged here, so callers just return.
bool collectorKeyRefused(const STRING &key) {
  if (game_fields::sharedKeyAllowed(collectorTextView(key)))
    return false;
  KLOG_WARNING << "Multiplayer: shared value refused: " << key;
  return true;
}

// The room exists: its game mode counts.
bool collectorRoomLive(const Session &session) {
  // In any other state the callers take 0 as the game mode.
  const detail::RoomState state = session.roomState();
  return state == detail::RoomState::Created || state == detail::RoomState::Started ||
         state == detail::RoomState::Closing;
}

// Without a lobby there is no known host, and 255 stands for none.
std::uint8_t collectorHostIndex(const Session &session) {
  detail::ISessionPrivate *client = session.lobby();
  return client ? client->hostIndex() : 255;
}

// The map's tick counter less a latency, 0 when the latency is the larger.
std::uint32_t collectorCorrectedTime(std::uint32_t tick, std::uint32_t latency) {
  // Tick 5000 with latency 120 gives 4880; tick 50 with the same latency gives 0, where a plain
  // unsigned subtraction would wrap to a huge time.
  return tick < latency ? 0 : tick - latency;
}

// Behaviour word 2: bit 6 the host, bits 0-5 a fixed participant; behaviour word 1 bit 28: by place.
constexpr std::uint32_t CollectorOwnerHostBit = 1u << 6;
// Each bit stands for the participant of that number; the lowest one set wins.
constexpr std::uint32_t CollectorOwnerFixedBits = 0x3Fu;
constexpr std::uint32_t CollectorOwnerByPlaceBit = 1u << 28;
// Sprites with this bit have their event codes 1 and 2 queued a second time as handle commands,
// see pushSpriteEvent.
constexpr std::uint32_t CollectorRepeatDeathBit = 1u << 9;

} // namespace

// The 32-bit FNV-1a hash, fed from the low byte up by shifting, so the result does not depend on
// the machine's byte order. Participants derive owners from it and must all get the same number.
std::uint32_t fnv1a(std::uint32_t value) {
  std::uint32_t h = 2166136261u;
  for (int i = 0; i < 4; ++i) {
    h ^= (value >> (8 * i)) & 0xFFu;
    h *= 16777619u;
  }
  return h;
}

std::uint32_t fnv1a(float value) {
  // Negative zero compares equal to zero but has other bits. Replacing it gives both the same
  // hash, so a sign change on zero is not seen as a new state.
  if (value == 0.0f)
    value = 0.0f;
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return fnv1a(bits);
}

// The first collector becomes the current one, and a further one leaves it in place. The game mode
// is read here because the room may already exist, in which case its creation event has passed.
NetSpriteCollector::NetSpriteCollector(NetSpritePort *port) : spritePort(port ? port : &defaultPort) {
  NetSpriteCollector *none = nullptr;
  current.compare_exchange_strong(none, this);
  if (Session *session = Session::instancePtr()) {
    gameMode = collectorRoomLive(*session) ? std::int32_t(session->gameMode()) : 0;
    listening = session->listeners().addListener(this);
  }
  readViewWidth(core::Configuration::fileName());
}

NetSpriteCollector::~NetSpriteCollector() {
  if (Session *session = Session::instancePtr()) {
    // The handlers hold a plain pointer to this object and must be gone before it is.
    for (std::uint64_t kind : HandledKinds)
      session->removePacketHandler(kind);
    if (listening)
      session->listeners().removeListener(this);
  }
  NetSpriteCollector *self = this;
  // Clears the current collector only if it is this one.
  current.compare_exchange_strong(self, nullptr);
}

// Derives the view widths from the configured maximum width, falling back to the default for a
// missing file, a missing key or a width out of range.
void NetSpriteCollector::readViewWidth(const STRING &configFile) {
  Profile profile;
  // A missing file is the default; only an existing one is read (and may report its faults).
  std::error_code error;
  const bool present = std::filesystem::is_regular_file(configFile.c_str(), error);
  const int maxWidth =
      present && profile.load(configFile) ? profile.getInt("graph", "MaxWidth", DefaultMaxWidth) : DefaultMaxWidth;
  // A width outside 1..65535 would overflow the scaled box: the default stands in.
  const int width = maxWidth >= 1 && maxWidth <= 65535 ? maxWidth : DefaultMaxWidth;
  if (width != maxWidth)
    KLOG_WARNING << "NetSpriteCollector: MaxWidth " << maxWidth << " out of range, " << DefaultMaxWidth << " used";
  // The extended width is a quarter larger and loses its fraction in integer arithmetic: 1366
  // gives 1707, and half of that is 853.5.
  viewWidthExtended = float(width * 125 / 100);
  viewWidth = float(width);
  halfViewWidthExtended = viewWidthExtended * 0.5f;
  halfViewWidth = viewWidth * 0.5f;
}

// Does nothing until multiplayer and the session are active; packetHandlersPending then keeps its
// value, so the registration can be tried again.
void NetSpriteCollector::registerPacketHandlers() {
  Session *session = Session::instancePtr();
  if (!spritePort->multiplayerActive() || !isSessionActive() || !session)
    return;
  session->addPacketHandler(TickPacket, [this](const std::shared_ptr<Message> &m) { queueTick(m); });
  session->addPacketHandler(SyncKeyValuesPacket,
                            [this](const std::shared_ptr<Message> &m) { onSyncKeyValuesRecieved(m); });
  session->addPacketHandler(SyncJoinedPacket, [this](const std::shared_ptr<Message> &m) { queueSyncJoined(m); });
  session->addPacketHandler(OwnershipPacket, [this](const std::shared_ptr<Message> &m) { queueOwnership(m); });
  // Comes after all four registrations, so that messages which arrived earlier find their handler.
  session->dispatchPendingMessages();
  packetHandlersPending = false;
}

// Stores the message and returns, leaving the work to the consumer of the queue; the shared
// pointer keeps the packet alive until then. The two methods below do the same for their queues.
void NetSpriteCollector::queueTick(const std::shared_ptr<Message> &message) {
  std::lock_guard lock(mutex);
  tickQueue.push_back(message);
}

void NetSpriteCollector::queueSyncJoined(const std::shared_ptr<Message> &message) {
  std::lock_guard lock(mutex);
  syncJoinedQueue.push_back(message);
}

void NetSpriteCollector::queueOwnership(const std::shared_ptr<Message> &message) {
  std::lock_guard lock(mutex);
  ownershipQueue.push_back(message);
}

// Without a registry the session counts as inactive.
bool NetSpriteCollector::isSessionActive() {
  core::Registry *store = core::Registry::instancePtr();
  return store && store->cache.getInt("multiplayer.session.active", 0) == 1;
}

// Here a missing registry means true, the opposite of the default for a missing key.
bool NetSpriteCollector::isMultiplayerTeamWipe() {
  core::Registry *store = core::Registry::instancePtr();
  return !store || store->getInt("temp.multiplayer.is.team.wipe", 0) == 1;
}

// Takes no lock; onParticipantJoined calls it with `mutex` held. Clearing the sample count also
// holds back balancing until the newcomer has delivered enough samples.
void NetSpriteCollector::resetParticipant(std::uint8_t index) {
  for (auto *array : {&averageInLatency, &latencySampleCount, &inLatency, &outLatency, &lastRemoteTime})
    (*array)[index] = 0;
}

void NetSpriteCollector::onSessionCreated(std::uint8_t /*flag*/) {
  if (Session *session = Session::instancePtr())
    gameMode = collectorRoomLive(*session) ? std::int32_t(session->gameMode()) : 0;
}

void NetSpriteCollector::onSessionOpened(bool started) {
  Session *session = Session::instancePtr();
  if (!session || !started)
    return;
  // Asked for before locking, so the mutex is not held during a call into the session.
  std::vector<std::uint8_t> online = session->onlineRemoteIndexes();
  std::lock_guard lock(mutex);
  remoteParticipants = std::move(online);
}

void NetSpriteCollector::onSessionClosed() {
  gameMode = 0;
  std::lock_guard lock(mutex);
  for (auto *array : {&averageInLatency, &latencySampleCount, &inLatency, &outLatency, &lastRemoteTime})
    for (auto &value : *array)
      value = 0;
}

// Puts a newcomer on one of two lists: joinedParticipants if we are the host and the lobby's
// stored value names this index, recreateParticipants in all other cases.
void NetSpriteCollector::onParticipantJoined(std::uint8_t index, bool /*local*/, bool /*localIsHost*/) {
  KLOG_DEBUG << "NetSpriteCollector::onParticipantJoined index = " << unsigned(index);
  Session *session = Session::instancePtr();
  if (!session)
    return;
  // In a running room the mode and the online list are refreshed first. This must stay ahead of
  // the lock below, because onSessionOpened takes the same mutex.
  if (session->roomState() == detail::RoomState::Started) {
    onSessionCreated(1);
    onSessionOpened(true);
  }
  detail::ISessionPrivate *client = session->lobby();
  const bool host = collectorHostIndex(*session) == session->localIndex();
  const bool lastJoined = client && client->storedRoomValue() == std::int32_t(index);
  std::lock_guard lock(mutex);
  resetParticipant(index);
  if (host && lastJoined)
    joinedParticipants.push_back(index);
  else
    recreateParticipants.push_back(index);
}

void NetSpriteCollector::onParticipantLeft(std::uint8_t index) {
  KLOG_DEBUG << "NetSpriteCollector::onParticipantLeft index = " << unsigned(index);
  Session *session = Session::instancePtr();
  if (session && session->roomState() == detail::RoomState::Started) {
    onSessionCreated(1);
    onSessionOpened(true);
  }
  std::lock_guard lock(mutex);
  // Damage handles are remembered per participant index. If they stayed, a later participant with
  // the same index could have new damage taken for a repeat.
  std::erase_if(appliedDamages, [index](const auto &entry) { return entry.first.owner == index; });
  // The sprites themselves are dealt with in balancingTact, outside this callback.
  leftParticipants.push_back(index);
}

void NetSpriteCollector::onHostChanged(std::uint8_t oldHostIndex, std::uint8_t newHostIndex) {
  KLOG_DEBUG << "NetSpriteCollector::onHostChanged aOldHostIndex = " << unsigned(oldHostIndex)
             << ",  aNewHostIndex = " << unsigned(newHostIndex);
}

std::vector<std::uint8_t> NetSpriteCollector::remoteParticipantsCopy() {
  std::lock_guard lock(mutex);
  return remoteParticipants;
}

std::uint32_t NetSpriteCollector::tryRegisterSprite(SPRITE *sprite, std::uint32_t handle, std::uint8_t owner) {
  return spritePort->multiplayerActive() ? registerSprite(sprite, handle, owner) : 0;
}

// Enters a sprite under its owner and handle and returns the handle in force. For the local owner
// the passed handle is replaced by a newly acquired one; for others the sender's handle is kept,
// as their entries refer to it.
std::uint32_t NetSpriteCollector::registerSprite(SPRITE *sprite, std::uint32_t handle, std::uint8_t owner) {
  if (!sprite)
    return 0;
  // Only a sprite new to the list gains the collector's reference: one release balances it.
  if (netSprites.indexOf(sprite) == -1) {
    spritePort->retainSprite(sprite);
    netSprites.add(sprite);
  }
  Session *session = Session::instancePtr();
  if (session && owner == session->localIndex())
    handle = spriteHandles.acquireHandle();
  spriteInfos.try_emplace(sprite, owner, handle);
  spritesByKey.try_emplace(NetKey{owner, handle}, sprite);
  return handle;
}

// Undoes registerSprite. A null or unknown sprite is harmless, and the list is searched even if
// there was no info.
void NetSpriteCollector::unregisterSprite(SPRITE *sprite) {
  auto found = spriteInfos.find(sprite);
  if (found != spriteInfos.end()) {
    const NetKey key{found->second.owner, found->second.handle};
    Session *session = Session::instancePtr();
    const bool local = session && key.owner == session->localIndex();
    if (!local && sprite) {
      auto remote = remoteSprites.find(key);
      if (remote != remoteSprites.end()) {
        remoteSprites.erase(remote);
        // Needs the sprite's info for owner and handle, so it must run before that is erased
        // below.
        dropPendingDamagesOf(sprite);
      }
    }
    spritesByKey.erase(key);
    spriteInfos.erase(sprite);
  }
  if (!sprite)
    return;
  const int position = netSprites.indexOf(sprite);
  if (position == -1)
    return;
  netSprites.removeAt(position);
  // Comes last, since this may be the final reference and the sprite pointer is the key for the
  // steps above.
  spritePort->releaseSprite(sprite);
}

// Removes damage still waiting for this sprite; owner and handle must both match, as different
// owners may use the same handle number.
void NetSpriteCollector::dropPendingDamagesOf(SPRITE *sprite) {
  auto found = spriteInfos.find(sprite);
  if (found == spriteInfos.end())
    return;
  const NetSpriteInfo &info = found->second;
  std::erase_if(pendingDamages, [&info](const auto &entry) {
    return entry.first.owner == info.owner && entry.second.targetHandle == info.handle;
  });
}

// The first registration under a key stays. Its times are set back by the sender's latency, to
// when the information was sent instead of when it arrived.
void NetSpriteCollector::registerRemoteSprite(SPRITE *sprite, std::uint32_t handle, std::uint8_t owner) {
  if (!sprite)
    return;
  const NetKey key{owner, handle};
  if (remoteSprites.count(key))
    return;
  const std::uint32_t t = collectorCorrectedTime(spritePort->tickCounter(), inLatency[owner]);
  remoteSprites.emplace(key, RemoteSpriteEntry{sprite, 0, t, t});
}

// Creates the local copy of another's sprite and registers it in both tables. Null means no image
// or a failed creation, and nothing is registered then.
SPRITE *NetSpriteCollector::createRemoteSprite(VID *image, const game::CreateSprite &entry, std::uint8_t owner) {
  if (!image)
    return nullptr;
  const game::BaseSprite &base = entry.detailed().base();
  const VECTOR position{float(base.x()), float(base.y()), float(base.z())};
  // A nonzero army goes in as it is; army 0 becomes 1 in game mode 1 and stays 0 in other modes.
  const std::uint32_t flagWord = entry.army() != 0 ? std::uint32_t(entry.army()) : gameMode == 1 ? 1u : 0u;
  SPRITE *sprite = spritePort->createNetSprite(image, position, std::uint8_t(base.direction() & 0xFFu), flagWord);
  if (!sprite)
    return nullptr;
  spritePort->registerNetSprite(sprite, base.handle(), owner);
  // The copy's extension value marks it as another's until a takeover restores the image's.
  spritePort->spriteAction(sprite, NetSpritePort::Command::SetLifetime, 999999, 0, 0);
  registerRemoteSprite(sprite, base.handle(), owner);
  return sprite;
}

// Completes a takeover by the local participant; a change to anyone else is ignored, as is one
// without a session or between equal owners.
void NetSpriteCollector::changeOwnership(SPRITE *sprite, std::uint32_t previousHandle, std::uint8_t previousOwner,
                                         std::uint8_t newOwner) {
  Session *session = Session::instancePtr();
  if (!sprite || previousOwner == newOwner || !session || newOwner != session->localIndex())
    return;
  std::uint32_t newHandle = 0;
  if (spritePort->spriteFlags(sprite) & NetCreatedBit) {
    // Unregistering drops the collector's reference: hold one until it is registered again.
    spritePort->retainSprite(sprite);
    if (spritePort->spriteFlags(sprite) & NetSynchronizedBit)
      spritePort->setNetSynchronized(sprite, false);
    // The mark of a copy is removed between switching synchronisation off and on, so that the
    // sprite comes back as one of our own, with a new handle.
    spritePort->setSpriteFlags(sprite, spritePort->spriteFlags(sprite) & ~NetCreatedBit);
    newHandle = spritePort->setNetSynchronized(sprite, true);
    spritePort->setInvulnerable(sprite, false);
    spritePort->restoreExtensionValue(sprite);
    spritePort->releaseSprite(sprite);
  }
  // Recorded even for a sprite without the mark, in which case the new handle is 0.
  ownershipChanges.push_back(OwnershipChange{newHandle, previousHandle, previousOwner});
  auto found = spriteInfos.find(sprite);
  if (found == spriteInfos.end())
    return;
  NetSpriteInfo &info = found->second;
  info.infoTime = collectorCorrectedTime(spritePort->tickCounter(), inLatency[previousOwner]);
  info.detailedHash = detailedStateDigest(sprite);
  // The present state is entered as already sent to each slot, so later comparisons start from the
  // state at the takeover.
  const std::uint32_t base = baseStateDigest(sprite);
  // The game loop's slots: balancing calls this under `mutex`.
  for (std::size_t k = 0; k < slotParticipants.size(); ++k) {
    info.sentTime[k] = info.infoTime;
    info.sentBaseHash[k] = base;
  }
}

// Searches spritesByKey under our own index; without a session there is no such index and the
// result is null.
SPRITE *NetSpriteCollector::findLocalSprite(std::uint32_t handle) {
  Session *session = Session::instancePtr();
  if (!session)
    return nullptr;
  auto found = spritesByKey.find(NetKey{session->localIndex(), handle});
  return found == spritesByKey.end() ? nullptr : found->second;
}

// Searches the copies alone, so a handle of our own is not found here.
SPRITE *NetSpriteCollector::findRemoteSprite(std::uint32_t handle, std::uint8_t owner) {
  auto found = remoteSprites.find(NetKey{owner, handle});
  return found == remoteSprites.end() ? nullptr : found->second.sprite;
}

std::int32_t NetSpriteCollector::getSpriteOwner(SPRITE *sprite) const {
  auto found = spriteInfos.find(sprite);
  return found == spriteInfos.end() ? -1 : found->second.owner;
}

bool NetSpriteCollector::isNetCreated(SPRITE *sprite) {
  return sprite && (spritePort->spriteFlags(sprite) & NetCreatedBit);
}

// Decides from the image whether a sprite about to exist belongs to someone else. The host bit
// goes before a fixed participant, and that before the place; an image with none of them is nobody
// else's.
bool NetSpriteCollector::ownedByOtherParticipant(VID *image, const VECTOR &position,
                                                 const std::vector<std::uint8_t> &participants) {
  const NetImageInfo info = spritePort->imageInfo(image);
  Session *session = Session::instancePtr();
  std::uint32_t owner = 0;
  if (info.behaviour2 & CollectorOwnerHostBit) {
    owner = session ? collectorHostIndex(*session) : 255;
  } else if (info.behaviour2 & CollectorOwnerFixedBits) {
    // The lowest set bit is the index: 0b0100 gives 2. The branch condition rules out zero, for
    // which the builtin is undefined.
    owner = std::uint32_t(__builtin_ctz(info.behaviour2 & CollectorOwnerFixedBits));
  } else if (info.behaviour1 & CollectorOwnerByPlaceBit) {
    // Without participants the local one owns the sprite.
    if (participants.empty())
      return false;
    // The place is reduced to the sum of its coordinates, so (1, 2, 3) and (3, 2, 1) have the same
    // owner. Participants agree on it only if their lists hold the same indexes in the same order.
    const float s = (position.x + position.y) + position.z;
    owner = participants[fnv1a(s) % participants.size()];
  } else {
    return false;
  }
  const std::uint32_t local = session ? session->localIndex() : 255;
  return owner != local;
}

// Stops a sprite and has the script end its weapon flames before it dies or changes hands. Other
// sprites are just stopped.
void NetSpriteCollector::resetSpriteForHandover(SPRITE *sprite, std::uint8_t participant) {
  if (!sprite)
    return;
  NetSpritePort &sprites = port();
  sprites.stopForHandover(sprite);
  const NetImageInfo image = sprites.spriteImage(sprite);
  constexpr std::int32_t ManClass = 7;
  constexpr std::uint8_t DroneKind = 32;
  constexpr std::int32_t DroneSlot = 100;
  // Only the participant's own man has flames in slots 0 to 3; another sprite of the same class
  // does not touch them.
  if (image.classNumber == ManClass && sprites.participantSprite(participant) == sprite) {
    for (std::int32_t slot = 0; slot < 4; ++slot)
      callHook(Hook::OpponentWeaponFlameDeinit, hookInt(slot), hookInt(participant), hookSprite(sprite));
    return;
  }
  if (image.netKind == DroneKind)
    callHook(Hook::OpponentWeaponFlameDeinit, hookInt(DroneSlot), hookInt(participant), hookSprite(sprite));
}

// Stores an event with the sprite's present place and direction, so that it can still be sent by
// fillBaseSpriteFromEvent without asking the sprite. Sprites that are not registered have no
// handle and are ignored.
void NetSpriteCollector::pushSpriteEvent(SPRITE *sprite, std::int32_t code, std::int32_t target, std::uint8_t flag) {
  auto found = spriteInfos.find(sprite);
  if (found == spriteInfos.end())
    return;
  const std::uint32_t handle = found->second.handle;
  const NetSpriteState state = spritePort->spriteState(sprite);
  spriteEvents.emplace(handle, SpriteEvent{handle, state.x, state.y, state.z, state.direction, code, target, flag});
  if ((code == 1 || code == 2) && (spritePort->spriteImage(sprite).behaviour2 & CollectorRepeatDeathBit))
    handleCommands.push_back(
        HandleCommand{handle, std::uint32_t(code), spritePort->tickCounter(), 0, HandleCommandLimit});
}

void NetSpriteCollector::addSyncCreationInfo(const SyncCreationInfo &info) { syncCreationInfoList.push_back(info); }

// A sprite marked as standing is reported with zero speeds. Digest and entry both read the state
// through here, so what is compared is also what is sent.
NetSpriteState NetSpriteCollector::replicatedState(SPRITE *sprite) {
  NetSpriteState s = spritePort->spriteState(sprite);
  if (auto found = spriteInfos.find(sprite); found != spriteInfos.end() && found->second.standing)
    s.speed = s.zspeed = 0.0f;
  return s;
}

// Sums up the state of a base entry in one number, cheap to compare with the last one sent.
std::uint32_t NetSpriteCollector::baseStateDigest(SPRITE *sprite) {
  if (!sprite)
    return 0;
  const NetSpriteState s = replicatedState(sprite);
  const std::uint32_t link = s.linkDirection < 0 ? 0u : std::uint32_t(s.linkDirection);
  std::uint32_t seed = 0;
  seed = combineHash(seed, fnv1a(s.x));
  seed = combineHash(seed, fnv1a(s.y));
  seed = combineHash(seed, fnv1a(s.z));
  // Both directions share one word: direction 10 and link 2 give 522. A missing link counts as 0
  // and so looks the same as link 0.
  seed = combineHash(seed, fnv1a(std::uint32_t(s.direction) + 256u * link));
  seed = combineHash(seed, fnv1a(s.speed));
  return combineHash(seed, fnv1a(s.zspeed));
}

// Covers the fields a detailed entry adds. Speeds are not among them, so the raw state is enough.
std::uint32_t NetSpriteCollector::detailedStateDigest(SPRITE *sprite) {
  if (!sprite)
    return 0;
  const NetSpriteState s = spritePort->spriteState(sprite);
  std::uint32_t seed = 0;
  seed = combineHash(seed, fnv1a(std::uint32_t(s.animation)));
  seed = combineHash(seed, fnv1a(std::uint32_t(s.targetable ? 1 : 0)));
  seed = combineHash(seed, fnv1a(s.health));
  seed = combineHash(seed, fnv1a(s.armor));
  seed = combineHash(seed, fnv1a(s.impulseX));
  seed = combineHash(seed, fnv1a(s.impulseY));
  return combineHash(seed, fnv1a(s.impulseZ));
}

// Writes a sprite's state and at most one waiting event into an entry. The direction word holds
// the own direction in bits 0 to 7, a link direction or event target in bits 8 to 15, the command
// from bit 16 and its parameter from bit 24.
void NetSpriteCollector::fillBaseSprite(game::BaseSprite &out, SPRITE *sprite, std::uint32_t handle) {
  const NetSpriteState s = replicatedState(sprite);
  out.set_handle(handle);
  out.set_x(game_fields::position(s.x));
  out.set_y(game_fields::position(s.y));
  out.set_z(game_fields::position(s.z));
  out.set_pf_speed(game_fields::signedFixed(s.speed));
  out.set_pf_zspeed(game_fields::signedFixed(s.zspeed));
  std::uint32_t word = s.direction;
  bool rode = false;
  if (!spriteEvents.empty()) {
    auto [first, last] = spriteEvents.equal_range(handle);
    for (auto it = first; it != last; ++it) {
      if (it->second.flag != 1)
        continue;
      // Copied because erasing invalidates the iterator. Further events of this handle wait for a
      // later entry, as the word has room for one command.
      const SpriteEvent event = it->second;
      spriteEvents.erase(it);
      word += game_fields::eventBits(event.code);
      rode = true;
      if (event.target != -1) {
        // An event's target takes the byte of the link direction, so the method ends here before
        // the link is added.
        out.set_direction(word + ((std::uint32_t(event.target) & 0xFFu) << 8));
        return;
      }
      break;
    }
  }
  // Aim uses the command bits too and is therefore sent only when no event rides along. A
  // direction of 64 goes into the top byte; a negative one means there is no target.
  if (!rode && spritePort->spriteImage(sprite).aims) {
    const std::int32_t aim = spritePort->targetDirection(sprite);
    if (aim >= 0)
      word += (std::uint32_t(game_fields::AimAtTarget) << 16) + ((std::uint32_t(aim) & 0xFFu) << 24);
  }
  if (s.linkDirection >= 0)
    word += (std::uint32_t(s.linkDirection) & 0xFFu) << 8;
  out.set_direction(word);
}

// Builds an entry from the event alone, with the place stored when it was pushed and zero speeds,
// so no sprite is needed.
void NetSpriteCollector::fillBaseSpriteFromEvent(game::BaseSprite &out, const SpriteEvent &event,
                                                 std::uint32_t handle) {
  out.set_handle(handle);
  out.set_x(game_fields::position(event.x));
  out.set_y(game_fields::position(event.y));
  out.set_z(game_fields::position(event.z));
  std::uint32_t word = event.direction + game_fields::eventBits(event.code);
  if (event.target != -1)
    word += (std::uint32_t(event.target) & 0xFFu) << 8;
  out.set_direction(word);
  out.set_pf_speed(0);
  out.set_pf_zspeed(0);
}

// False means the key was refused and nothing is queued. The separate mutex keeps callers from
// waiting on the packet queues.
bool NetSpriteCollector::queueSharedInt(const STRING &key, std::int32_t value) {
  if (collectorKeyRefused(key))
    return false;
  std::lock_guard lock(sharedValuesMutex);
  sharedInts.emplace(key, value);
  return true;
}

bool NetSpriteCollector::queueSharedString(const STRING &key, const STRING &value) {
  if (collectorKeyRefused(key))
    return false;
  // Text values are checked as well as their keys; the log names the key and leaves the value out.
  if (!game_fields::sharedTextAllowed(collectorTextView(value))) {
    KLOG_WARNING << "Multiplayer: shared value refused: " << key;
    return false;
  }
  std::lock_guard lock(sharedValuesMutex);
  sharedStrings.emplace(key, value);
  return true;
}

} // namespace multiplayer
