// A participant who joins a running game catches up: the host sends the last joined the level's
// script state and the creations that must not be lost, reliably; every other local sprite is
// created again through the ordinary Tick.
#include "core/log.h"
#include "multiplayer/game_fields.h"
#include "multiplayer/message.h"
#include "multiplayer/net_sprite_collector.h"
#include "multiplayer/protocol/game/create_sprite.pb.h"
#include "multiplayer/protocol/game/sync_joined.pb.h"
#include "multiplayer/protocol/game/tick.pb.h"
#include "multiplayer/session.h"
#include "script/script.h"

namespace multiplayer {

namespace {

// Behaviour word 2: bit 8 its sprites carry a script state; bits 6 and 9 an important creation.
constexpr std::uint32_t ScriptStateBit = 1u << 8;
// Both bits are needed: the test compares the masked word with the whole mask, so an image with
// just one of them is left to the ordinary Tick.
constexpr std::uint32_t ImportantCreationBits = (1u << 6) | (1u << 9);
// handleSyncJoined reads the same number of counters; change both together.
constexpr std::uint32_t ActionVariables = 256;

} // namespace

// Runs from outTact after syncSlots, so that the flags set here land in the current slots. A
// joiner gets the level's state first, then has its slot flagged on the local sprites, and then
// gets the important creations.
void NetSpriteCollector::serveParticipantRequests() {
  Session *session = Session::instancePtr();
  // A join announced before the game starts waits for the start: the connected participants get
  // their slots only then, and the joiner catches up with the started game.
  if (!session || session->roomState() == detail::RoomState::Created)
    return;
  // Swapped out under the mutex and worked off without it, because syncJoinedPacketFor locks the
  // same mutex and calls level-script hooks.
  std::deque<std::uint8_t> joined, recreate;
  {
    std::lock_guard lock(mutex);
    if (joinedParticipants.empty() && recreateParticipants.empty())
      return;
    joined.swap(joinedParticipants);
    recreate.swap(recreateParticipants);
  }
  for (std::uint8_t p : joined) {
    syncJoinedPacketFor(p);
    // A joiner lacks the local sprites too, so it is also treated like a participant who asked for
    // their creation.
    recreate.push_back(p);
  }
  const std::uint8_t local = session->localIndex();
  for (std::uint8_t p : recreate) {
    // A participant without a slot gets no Ticks, so there is nothing to flag.
    const std::int32_t k = slotOf(p);
    if (k < 0)
      continue;
    for (auto &[sprite, info] : spriteInfos) {
      if (!sprite || info.owner != local)
        continue;
      info.resendCreation[std::size_t(k)] = true;
      info.resendAny = true;
    }
  }
  // Must follow the flagging: it sends only sprites flagged for the slot and clears those flags,
  // which keeps the ordinary Tick from creating them a second time.
  for (std::uint8_t p : joined)
    importantMissingCreationTickPacketFor(p);
}

// Visits the sprites whose image carries a script state. The host uses it to list them and the
// joiner to match them, so both sides choose by the same rule.
void NetSpriteCollector::forEachScriptStateSprite(const std::function<void(std::int32_t, SPRITE *)> &visit) {
  const std::int32_t images = spritePort->imageCount();
  std::vector<SPRITE *> found;
  // Image 0 is no filter word: it finds nothing.
  for (std::int32_t i = 1; i < images; ++i) {
    VID *image = spritePort->imageAt(i);
    if (!image || !(spritePort->imageInfo(image).behaviour2 & ScriptStateBit))
      continue;
    found.clear();
    // The sprites of one image are gathered before the first visit, so a visitor may delete the
    // sprite it is given, as handleSyncJoined does.
    spritePort->spritesOfImage(i, found);
    for (auto it = found.rbegin(); it != found.rend(); ++it)
      visit(i, *it);
  }
}

// Builds and reliably sends the state that handleSyncJoined reads on the other side. It sends
// nothing while no map exists.
void NetSpriteCollector::syncJoinedPacketFor(std::uint8_t participant) {
  Session *session = Session::instancePtr();
  if (!session || !spritePort->mapExists())
    return;
  std::shared_ptr<Packet> packet = session->createPacket(SyncJoinedPacket, true);
  game::SyncJoined message;
  SCRIPT *script = spritePort->levelScript();
  message.set_stage(callHook(script, Hook::SyncJoinedGetStage));
  message.set_is_boss_fight(callHook(script, Hook::SyncJoinedGetIsBossFight));
  message.set_is_doors_opened(callHook(script, Hook::SyncJoinedGetIsDoorsOpened));
  message.set_current_gamma(callHook(script, Hook::SyncJoinedGetCurrentGamma));
  message.set_respawn_point_number(callHook(script, Hook::SyncJoinedGetRespawnPointNumber));

  forEachScriptStateSprite([&](std::int32_t image, SPRITE *sprite) {
    const NetSpriteState s = spritePort->spriteState(sprite);
    game::MapScriptState *state = message.add_map_script_states();
    state->set_nvid(image);
    // The joiner compares these values for equality with its own, so both sides must convert
    // positions with the same function.
    state->set_x(game_fields::position(s.x));
    state->set_y(game_fields::position(s.y));
    state->set_z(game_fields::position(s.z));
    // One less than the number of pending actions: three pending actions are sent as 2, and none
    // as -1. The joiner passes the value on to RepeatActions.
    state->set_stack0(spritePort->pendingActionCount(sprite) - 1);
  });
  std::size_t creations = 0;
  {
    // Held only while the list is copied into the message; the hooks above and the sending below
    // run without it.
    std::lock_guard lock(mutex);
    for (const SyncCreationInfo &info : syncCreationInfoList) {
      game::CreationInfo *entry = message.add_creation_infos();
      entry->set_nvid(info.image);
      entry->set_x(game_fields::position(info.position.x));
      entry->set_y(game_fields::position(info.position.y));
      entry->set_z(game_fields::position(info.position.z));
      entry->set_direction(info.direction);
    }
    creations = syncCreationInfoList.size();
  }
  KLOG_DEBUG << "SYNC_BUILDED out syncCreationInfoList.size() = " << creations;
  for (std::uint32_t n = 0; n < ActionVariables; ++n)
    // A level declares only the action counters it uses; the others are sent as 0.
    message.add_action_n(script && script->HasVariableActionInt(n) ? script->GetVariableActionInt(n) : 0);
  packet->mutable_payload()->PackFrom(message);
  const std::size_t size = packet->ByteSizeLong();
  session->send(participant, packet);
  KLOG_DEBUG << "NetSpriteCollector::syncJoinedPacketFor send to: " << unsigned(participant)
             << ",  packet size = " << size << ",  map script states = " << message.map_script_states_size();
}

// Sends the flagged creations of important images in a reliable Tick, as the ordinary Tick may be
// lost. The other flagged sprites wait for sendSprite.
void NetSpriteCollector::importantMissingCreationTickPacketFor(std::uint8_t participant) {
  Session *session = Session::instancePtr();
  if (!session || !spritePort->mapExists())
    return;
  const std::int32_t k = slotOf(participant);
  if (k < 0) {
    KLOG_ERROR << "WARNING! importantMissingCreationTickPacketFor incorrect participantNumByIndex = " << k
               << ",  for participantIndex = " << unsigned(participant);
    return;
  }
  const std::uint32_t now = Session::clock();
  KLOG_DEBUG << "NetSpriteCollector::importantMissingCreationTickPacketFor begin CurrentTime = "
             << spritePort->gameTime() << ",  timeFromStartup = " << now
             << ",  net sprites total = " << spriteInfos.size();
  std::shared_ptr<Packet> packet = session->createPacket(TickPacket, true);
  game::Tick tick;
  const std::uint8_t local = session->localIndex();
  SPRITE *man = spritePort->localMan();
  const auto slot = std::size_t(k);
  for (int i = 0; i < netSprites.size(); ++i) {
    SPRITE *sprite = netSprites[i];
    auto found = spriteInfos.find(sprite);
    if (!sprite || found == spriteInfos.end() || found->second.owner != local)
      continue;
    NetSpriteInfo &info = found->second;
    const NetImageInfo image = spritePort->spriteImage(sprite);
    // The local man is left out because he needs a man creation with weapons and armour, which
    // sendSprite builds from the same flag.
    if ((image.classNumber == ManImageClass && sprite == man) || !info.resendAny || !info.resendCreation[slot] ||
        (image.behaviour2 & ImportantCreationBits) != ImportantCreationBits)
      continue;
    fillCreateSprite(*tick.add_create_sprites(), sprite, info.handle);
    // Only this slot is served, so the summary flag is worked out again. With slots 0 and 2
    // flagged, serving 2 leaves resendAny true for slot 0.
    info.resendCreation[slot] = false;
    info.resendAny =
        std::find(info.resendCreation.begin(), info.resendCreation.end(), true) != info.resendCreation.end();
  }
  packet->mutable_payload()->PackFrom(tick);
  const std::size_t size = packet->ByteSizeLong();
  session->send(participant, packet);
  KLOG_DEBUG << "NetSpriteCollector::importantMissingCreationTickPacketFor Reliable Tick send to: "
             << unsigned(participant) << ",  packet size = " << size << ",  create = " << tick.create_sprites_size()
             << ",  detailed = " << tick.detailed_sprites_size() << ",  base = " << tick.base_sprites_size()
             << ",  idle = " << tick.idle_handles_size();
}

} // namespace multiplayer
