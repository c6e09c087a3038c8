// Applying a received Tick of 300 base entries to 300 remote sprites (unpacking included) against
// only parsing the same packet's Tick (the goal: applying within 5 × parsing).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench_compare.h"
#include "core/log.h"
#include "multiplayer/message.h"
#include "multiplayer/net_sprite_collector.h"
#include "multiplayer/protocol/game/base_sprite.pb.h"
#include "multiplayer/protocol/game/tick.pb.h"
#include "multiplayer/world_port.h"
#include "packetwriter/packet_writer.h"
#include "support/net_sprite_doubles.h"

namespace {

constexpr int Sprites = 300;
// The same index goes into the messages as their sender and into the sprite registrations; the two
// must agree.
constexpr std::uint8_t Sender = 5;

using RemoteSprite = test::NetSpriteDouble;
using ApplyPort = test::NetSpriteDoublePort<RemoteSprite>;

// A world whose clock moves only when setClocks is called. Script runners posted to it are
// dropped, so no script work enters the figures.
class BenchWorld : public multiplayer::WorldPort {
public:
  void postTask(std::shared_ptr<script::ScriptRunner>) override {}
  std::uint32_t sharedGameTime() const override { return clock.gameTime; }
  multiplayer::GameClock clocks() const override { return clock; }
  void setClocks(const multiplayer::GameClock &c) override { clock = c; }
  multiplayer::GameClock clock{9000, 8984, 100000, 99984, 9000};
};

// Two Ticks of the same time whose sprites stand in turns at two places.
std::array<std::shared_ptr<multiplayer::Message>, 2> ticks() {
  std::array<std::shared_ptr<multiplayer::Message>, 2> out;
  for (int turn = 0; turn < 2; ++turn) {
    packetwriter::Fields tick;
    tick.message(packetwriter::game::TickSyncInfo, packetwriter::Fields().number(1, 8990).number(2, 30));
    // Entry i carries handle 10 + i, the handle apply registers for sprite i. For i = 3 that is
    // handle 13, with 24 as its first coordinate in one Tick and 25 in the other.
    for (int i = 0; i < Sprites; ++i)
      tick.message(packetwriter::game::TickBaseSprites,
                   packetwriter::baseSprite(std::uint32_t(10 + i), i * 8 + turn, 400 - i, 0, std::uint32_t(i * 7 % 256),
                                            turn ? 1500 : 0));
    auto message = std::make_shared<multiplayer::Message>();
    message->senderIndex = Sender;
    // The packet is written to bytes and parsed back once, ahead of the timing. Its payload stays
    // a packed Any, so unpacking the Tick is left to the timed loops of both benchmarks.
    message->packet.ParseFromString(packetwriter::serialize({100, 0, false, packetwriter::gameAny("Tick", tick)}));
    out[std::size_t(turn)] = message;
  }
  return out;
}

void apply(benchmark::State &state) {
  BenchWorld world;
  // The port is set globally but points at a local object, so it has to be cleared before this
  // function returns.
  multiplayer::setWorldPort(&world);
  ApplyPort port;
  port.tick = 100000;
  multiplayer::NetSpriteCollector collector(&port);
  // Port and collector refer to each other; the collector takes the port when constructed, so the
  // link back can only be set afterwards.
  port.collector = &collector;
  // Sized once, because the collector is given the elements' addresses; growing the vector later
  // would leave those pointers dangling.
  std::vector<RemoteSprite> sprites(Sprites);
  for (int i = 0; i < Sprites; ++i) {
    SPRITE *s = reinterpret_cast<SPRITE *>(&sprites[std::size_t(i)]);
    collector.registerSprite(s, std::uint32_t(10 + i), Sender);
    collector.registerRemoteSprite(s, std::uint32_t(10 + i), Sender);
  }
  const auto packets = ticks();
  int turn = 0;
  for (auto _ : state) {
    collector.handleTick(packets[std::size_t(turn)]);
    // Flips between 0 and 1, so consecutive Ticks differ and the sprites get new positions each
    // time instead of the ones they already have.
    turn ^= 1;
  }
  benchmark::DoNotOptimize(sprites.data());
  multiplayer::setWorldPort(nullptr);
  state.SetItemsProcessed(state.iterations() * Sprites);
}

void parse(benchmark::State &state) {
  const auto packets = ticks();
  int turn = 0;
  std::uint32_t sum = 0;
  for (auto _ : state) {
    // A fresh Tick for each iteration, so building and freeing its 300 entries is part of the
    // measured cost.
    multiplayer::game::Tick tick;
    packets[std::size_t(turn)]->packet.payload().UnpackTo(&tick);
    sum += std::uint32_t(tick.base_sprites_size());
    turn ^= 1;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * Sprites);
}

} // namespace

int main(int argc, char **argv) {
  core::Logger::setDefaultLevel(core::LOG_NONE);
  bench_compare::compare("ApplyTick", {{"apply", apply}}, {"parse", parse}, 5,
                         [](benchmark::internal::Benchmark *b) { b->MinTime(0.2)->Unit(benchmark::kMicrosecond); });
  return bench_compare::run(argc, argv);
}
