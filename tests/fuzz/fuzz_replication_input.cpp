// libFuzzer target: the first byte picks the packet (modulo 4: Tick, Ownership, SyncJoined,
// SyncKeyValues), the second is its sender, the rest its payload. The packet goes through the net
// sprite collector's `handleTick`, `handleOwnership`, `handleSyncJoined` or `onSyncKeyValuesRecieved`
// on a small map: local and remote sprites, images, a game clock, a settings store in memory.
// Each SyncKeyValues meets a new room in the store kept from input to input; what it leaves there may
// never pass the room's bounds, and is gone once the next room is entered.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "settings/memory_registry_p.h"
#include "settings/registry.h"
#include "multiplayer/game_fields.h"
#include "multiplayer/message.h"
#include "multiplayer/net_sprite_collector.h"
#include "multiplayer/protocol/game/sync_key_values.pb.h"
#include "multiplayer/session.h"
#include "multiplayer/world_port.h"
#include "support/net_sprite_doubles.h"

namespace {

using multiplayer::NetImageInfo;
using multiplayer::NetSpriteState;

struct MapSprite : test::NetSpriteDouble {
  std::int32_t number = 0;
};

constexpr std::size_t PoolSize = 64;
constexpr std::uint8_t Local = 2;

// The map: images 0 to 3 (image 1 carries script states), sprites handed out from a pool.
class MapPort : public test::NetSpriteDoublePort<MapSprite> {
public:
  MapPort() {
    tick = 100000;
    localIndex = Local;
    images[1].image.behaviour2 = 1u << 8;
    images[2].image.behaviour1 = 1u << 28;
    images[3].image.classNumber = multiplayer::ManImageClass;
  }
  void reset() {
    for (MapSprite &s : pool)
      s = MapSprite{};
    next = 0;
  }
  SPRITE *createNetSprite(VID *image, const VECTOR &at, std::uint8_t direction, std::uint32_t) override {
    if (next >= pool.size())
      return nullptr;
    MapSprite &s = pool[next++];
    s.state.x = at.x;
    s.state.y = at.y;
    s.state.z = at.z;
    s.state.direction = direction;
    s.image = reinterpret_cast<MapSprite *>(image)->image;
    s.number = std::int32_t(reinterpret_cast<MapSprite *>(image) - images.data());
    return sprite(s);
  }
  std::int32_t imageCount() override { return std::int32_t(images.size()); }
  VID *imageAt(std::int32_t number) override {
    return number > 0 && number < imageCount() ? reinterpret_cast<VID *>(&images[std::size_t(number)]) : nullptr;
  }
  VID *imageOrDefault(std::int32_t number) override {
    VID *image = imageAt(number);
    return image ? image : reinterpret_cast<VID *>(&images[0]);
  }
  void spritesOfImage(std::int32_t number, std::vector<SPRITE *> &out) override {
    for (std::size_t i = 0; i < next; ++i)
      if (pool[i].number == number)
        out.push_back(sprite(pool[i]));
  }
  std::int32_t recordIndex(std::int32_t category, std::int32_t hash) override {
    return category == 13 && hash == 777 ? 0 : -1;
  }

  std::array<MapSprite, 4> images;
  std::array<MapSprite, PoolSize> pool;
  std::size_t next = 0;
};

class World : public multiplayer::WorldPort {
public:
  void postTask(std::shared_ptr<script::ScriptRunner>) override {}
  std::uint32_t sharedGameTime() const override { return clock.gameTime; }
  multiplayer::GameClock clocks() const override { return clock; }
  void setClocks(const multiplayer::GameClock &c) override { clock = c; }
  multiplayer::GameClock clock;
};

struct Fixture {
  Fixture() {
    core::Logger::setDefaultLevel(core::LOG_NONE);
    registry.setInt("multiplayer.session.active", 1);
    session.onParticipantJoined({Local, false, true});
    multiplayer::setWorldPort(&world);
  }
  core::Registry registry{[](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); }};
  multiplayer::Session session;
  World world;
  MapPort port;
  // Every shared key found in the store after a SyncKeyValues, with the size of its value.
  std::map<std::string, std::size_t> sharedSeen;
};

// The shared keys of the packet that the store now holds stay within the room's bounds.
void checkSharedValues(Fixture &fixture, const multiplayer::Message &message) {
  multiplayer::game::SyncKeyValues values;
  if (!message.packet.payload().UnpackTo(&values))
    return;
  auto &seen = fixture.sharedSeen;
  for (const auto &entry : values.key_value_ints())
    if (multiplayer::game_fields::sharedKeyAllowed(entry.key()) && fixture.registry.contains(entry.key().c_str()))
      seen[entry.key()] = multiplayer::detail::SharedValueLedger::IntSize;
  // A text counts where it landed (an integer under the same name reads back as its digits).
  for (const auto &entry : values.key_value_strings())
    if (multiplayer::game_fields::sharedKeyAllowed(entry.key()) &&
        fixture.registry.getString(entry.key().c_str(), "") == STRING(entry.value().c_str()) &&
        fixture.registry.contains(entry.key().c_str()))
      seen[entry.key()] = entry.value().size();
  std::size_t bytes = 0;
  for (const auto &[key, size] : seen)
    bytes += key.size() + size;
  if (seen.size() > multiplayer::detail::SharedValueLedger::KeyLimit ||
      bytes > multiplayer::detail::SharedValueLedger::ByteLimit)
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static Fixture fixture;
  if (size < 2)
    return 0;
  MapPort &port = fixture.port;
  port.reset();
  fixture.world.clock = multiplayer::GameClock{9000, 8990, 100000, 99990, 9000};
  multiplayer::NetSpriteCollector collector(&port);
  port.collector = &collector;
  collector.gameMode = 2;
  collector.remoteParticipants = {5, 255};
  collector.syncSlots(collector.remoteParticipants);
  // The small map: two local sprites, a remote one of participant 5 and one of the sender.
  for (std::size_t i = 0; i < 4; ++i) {
    MapSprite &s = port.pool[port.next++];
    s.state = NetSpriteState{float(i) * 10.0f, 5.0f, 0.0f};
    s.image = port.images[i].image;
    s.number = std::int32_t(i);
    if (i < 2)
      collector.registerSprite(MapPort::sprite(s), 0, Local);
    else
      port.registerNetSprite(MapPort::sprite(s), std::uint32_t(10 + i), i == 2 ? 5 : data[1]);
    if (i >= 2)
      collector.registerRemoteSprite(MapPort::sprite(s), std::uint32_t(10 + i), i == 2 ? 5 : data[1]);
  }

  auto message = std::make_shared<multiplayer::Message>();
  message->senderIndex = data[1];
  message->localIndex = Local;
  static const char *const types[] = {"Tick", "Ownership", "SyncJoined", "SyncKeyValues"};
  const std::uint8_t which = data[0] % 4;
  message->packet.set_kind(which == 0 ? 100 : which == 1 ? 103 : which == 2 ? 102 : 101);
  message->packet.mutable_payload()->set_type_url(std::string("type.googleapis.com/multiplayer.game.") + types[which]);
  message->packet.mutable_payload()->set_value(reinterpret_cast<const char *>(data + 2), size - 2);
  switch (which) {
  case 0: collector.handleTick(message); break;
  case 1: collector.handleOwnership(message); break;
  case 2: collector.handleSyncJoined(message); break;
  default:
    // A new room in the store the earlier inputs left, opened or sent by the lobby unasked (the
    // sender's low bit chooses): the last room's shared keys are gone.
    if (data[1] & 1) {
      fixture.session.closeRoom();
      fixture.session.onCreate(2);
    } else {
      fixture.session.openRoom({});
    }
    fixture.session.onParticipantJoined({Local, false, true});
    for (const auto &seen : fixture.sharedSeen)
      if (fixture.registry.contains(seen.first.c_str()))
        __builtin_trap();
    fixture.sharedSeen.clear();
    collector.onSyncKeyValuesRecieved(message);
    checkSharedValues(fixture, *message);
    break;
  }
  // A second Tick applies on what the first one left.
  if (which == 0)
    collector.handleTick(message);
  return 0;
}
