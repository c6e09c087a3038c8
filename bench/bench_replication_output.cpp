// The replication's output over ten seconds of 60 Hz frames: 300 local sprites, 60 of them moving
// near two peers. Reports the wire bytes per second per peer (goal: at most 80 KB/s) beside the same
// scene sent whole (every sprite's creation entry) in every Tick, and the time the output takes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/log.h"
#include "settings/memory_registry_p.h"
#include "settings/registry.h"
#include "multiplayer/message.h"
#include "multiplayer/net_sprite_collector.h"
#include "multiplayer/packet_codec.h"
#include "multiplayer/protocol/game/create_sprite.pb.h"
#include "multiplayer/protocol/game/tick.pb.h"
#include "multiplayer/session.h"
#include "support/fake_lobby.h"

namespace {

constexpr int Sprites = 300;
constexpr int Moving = 60;
constexpr int Frames = 600;
// 600 frames / 60.0 = 10 seconds of simulated time, however long the run really takes.
constexpr double Seconds = Frames / 60.0;
constexpr std::uint8_t Local = 0;
const std::vector<std::uint8_t> Peers{1, 2};

// Simulated milliseconds, moved on by Scene::run alone. The session reads them through benchClock,
// so its timing follows the frames and not the speed of the machine.
std::uint32_t benchNow = 100000;
std::uint32_t benchClock() { return benchNow; }

struct SceneSprite {
  multiplayer::NetSpriteState state;
};

// Answers the collector's questions from SceneSprite objects passed as SPRITE pointers; no real
// SPRITE exists. Every participant gets the same avatar at (500, 500), so both peers look at the
// scene from one spot.
class ScenePort : public multiplayer::NetSpritePort {
public:
  multiplayer::NetSpriteState spriteState(SPRITE *s) override { return of(s).state; }
  multiplayer::NetImageInfo spriteImage(SPRITE *) override { return {true, 0, 0, false}; }
  SPRITE *participantSprite(std::uint8_t) override { return reinterpret_cast<SPRITE *>(&avatar); }
  std::int32_t imageNumber(SPRITE *) override { return 12; }
  static SceneSprite &of(SPRITE *s) { return *reinterpret_cast<SceneSprite *>(s); }
  SceneSprite avatar{{500.0f, 500.0f, 0.0f}};
};

// Holds everything one run needs. The registry and network are members, so they exist before the
// constructor body makes the session, and the clock is replaced before that too.
struct Scene {
  Scene() {
    multiplayer::Session::clock = &benchClock;
    session = std::make_unique<multiplayer::Session>();
    session->onParticipantJoined({Local, true, true});
    registry.setInt("multiplayer.session.active", 1);
    collector = std::make_unique<multiplayer::NetSpriteCollector>(&port);
    collector->gameMode = 2;
    collector->remoteParticipants = Peers;
    // Resized before registration, since the collector receives the addresses of these elements.
    sprites.resize(Sprites);
    for (int i = 0; i < Sprites; ++i) {
      SceneSprite &s = sprites[std::size_t(i)];
      // The moving ones around the peers' avatar, the others anywhere on the map.
      s.state = i < Moving ? multiplayer::NetSpriteState{400.0f + float(i) * 3.0f, 450.0f, 0.0f, std::uint8_t(i)}
                           : multiplayer::NetSpriteState{float(i * 7919 % 4000), float(i * 104729 % 3000), float(i % 3),
                                                         std::uint8_t(i * 37)};
      s.state.health = float(20 + i % 80);
      s.state.animation = i % 4;
      collector->registerSprite(reinterpret_cast<SPRITE *>(&s), 0, Local);
    }
  }
  ~Scene() {
    // The collector goes first, then the session; the normal clock returns only when no session is
    // left that could read the simulated one.
    collector.reset();
    session.reset();
    multiplayer::Session::clock = &utils::timeFromStartup;
  }

  // Runs the frames; the wire bytes each peer was sent.
  std::uint64_t run() {
    for (int frame = 0; frame < Frames; ++frame) {
      // Multiplying before dividing keeps rounding errors from adding up: frames 1, 2 and 3 fall
      // at 16, 33 and 50 ms.
      benchNow = 100000 + std::uint32_t(frame * 1000 / 60);
      for (int i = 0; i < Moving; ++i) {
        multiplayer::NetSpriteState &s = sprites[std::size_t(i)].state;
        // Sixty frames forward and sixty back, 90 units each way, so the sprites stay near the
        // avatar and end the 600 frames where they began. 1.5 units at 60 frames a second is the
        // 90 set as speed.
        s.x += frame % 120 < 60 ? 1.5f : -1.5f;
        s.speed = 90.0f;
      }
      collector->outTact();
    }
    // Bytes are counted only once sending has finished; otherwise packets still waiting would be
    // left out.
    session->waitUntilSent();
    std::uint64_t bytes = 0;
    for (const auto &sent : network.lobby(0).sent())
      bytes += sent.bytes.size();
    // The sum covers the packets to all peers, so this is the average for one.
    return bytes / Peers.size();
  }

  // The wire bytes of one Tick with every sprite's creation entry.
  std::uint64_t wholeTickBytes() {
    multiplayer::game::Tick tick;
    for (SceneSprite &s : sprites) {
      SPRITE *sprite = reinterpret_cast<SPRITE *>(&s);
      collector->fillCreateSprite(*tick.add_create_sprites(), sprite, collector->spriteInfos.at(sprite).handle);
    }
    multiplayer::Packet packet;
    packet.set_kind(multiplayer::TickPacket);
    packet.mutable_payload()->PackFrom(tick);
    // The whole scene goes through the packet serializer with compression, so that its size is
    // compared in compressed form.
    multiplayer::detail::PacketWithCompressionSerializer serializer;
    serializer.serialize(packet);
    return serializer.data.size();
  }

  core::Registry registry{[](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); }};
  test::FakeLobbyNetwork network{false};
  std::unique_ptr<multiplayer::Session> session;
  ScenePort port;
  std::unique_ptr<multiplayer::NetSpriteCollector> collector;
  std::vector<SceneSprite> sprites;
};

void replicationOutput(benchmark::State &state) {
  std::uint64_t perPeer = 0;
  std::uint64_t whole = 0;
  for (auto _ : state) {
    // Building the scene, measuring the whole Tick and tearing down stay outside the timing; only
    // run is timed, including its wait for the sender.
    state.PauseTiming();
    auto scene = std::make_unique<Scene>();
    state.ResumeTiming();
    perPeer = scene->run();
    state.PauseTiming();
    whole = scene->wholeTickBytes();
    scene.reset();
    state.ResumeTiming();
  }
  // 800,000 bytes over the ten seconds give 80 KB/s, with 1 KB taken as 1000 bytes. The value
  // comes from the last iteration.
  state.counters["wire_KB_per_s_per_peer"] = double(perPeer) / Seconds / 1000.0;
  // One whole Tick is scaled by 20 Ticks a second: 4,000 bytes would give 80 KB/s.
  state.counters["whole_scene_KB_per_s_per_peer"] = double(whole) * 20.0 / 1000.0;
  state.counters["frames"] = Frames;
}

BENCHMARK(replicationOutput)->Unit(benchmark::kMillisecond)->MinTime(0.5);

} // namespace

int main(int argc, char **argv) {
  core::Logger::setDefaultLevel(core::LOG_NONE);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
