// Both state digests of 5,000 sprites read through the sprite port, against plain FNV-1a over the
// same fields read straight from memory (the goal: the digests within 1.5 × the plain hash).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench_compare.h"
#include "core/log.h"
#include "multiplayer/net_sprite_collector.h"

namespace {

constexpr int Sprites = 5000;

struct DigestSprite {
  multiplayer::NetSpriteState state;
};

// The vector is built once, on the first call, and is never resized afterwards, so the element
// addresses handed out as SPRITE pointers stay valid. Both benchmarks walk these same elements.
std::vector<DigestSprite> &sprites() {
  static std::vector<DigestSprite> all = [] {
    std::vector<DigestSprite> made(Sprites);
    for (int i = 0; i < Sprites; ++i) {
      multiplayer::NetSpriteState &s = made[std::size_t(i)].state;
      // This assigns the whole state, so it has to come before the single fields below or it would
      // reset them. The direction wraps at 256: sprite 300 gets 44.
      s = {float(i) * 1.5f, float(i % 97) * 3.25f, float(i % 3), std::uint8_t(i)};
      // One sprite in five has a link direction, the rest hold -1: sprite 10 gets 10, sprite 11
      // gets -1.
      s.linkDirection = i % 5 ? -1 : i % 256;
      s.speed = float(i % 7) * 0.1f;
      s.animation = i % 16;
      s.targetable = i % 2;
      s.health = float(i % 100);
      s.impulseX = float(i % 11) * 0.5f;
    }
    return made;
  }();
  return all;
}

class DigestPort : public multiplayer::NetSpritePort {
public:
  // The pointer is really a DigestSprite in disguise; no SPRITE object exists here, so nothing may
  // dereference it as one.
  multiplayer::NetSpriteState spriteState(SPRITE *s) override { return reinterpret_cast<DigestSprite *>(s)->state; }
};

void digests(benchmark::State &state) {
  DigestPort port;
  multiplayer::NetSpriteCollector collector(&port);
  std::uint32_t sum = 0;
  for (auto _ : state) {
    for (DigestSprite &s : sprites()) {
      SPRITE *sprite = reinterpret_cast<SPRITE *>(&s);
      // Folding both results into the sum keeps either digest from being dropped as unused.
      sum += collector.baseStateDigest(sprite) ^ collector.detailedStateDigest(sprite);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * Sprites);
}

// FNV-1a over every byte of the thirteen fields in a row, without combining.
std::uint32_t plainFnv(const multiplayer::NetSpriteState &s) {
  // Two fields share one word, the link direction starting at bit 8: sprite 10 gives 10 + 256 * 10
  // = 2570. A negative link direction hashes like 0.
  const std::uint32_t direction = s.direction + 256u * std::uint32_t(s.linkDirection < 0 ? 0 : s.linkDirection);
  const std::uint32_t targetable = s.targetable ? 1 : 0;
  const float floats[] = {s.x, s.y, s.z, s.speed, s.zspeed, s.health, s.armor, s.impulseX, s.impulseY, s.impulseZ};
  std::uint32_t h = 2166136261u;
  // Reads exactly four bytes, so each argument must point to a four-byte object; thirteen calls
  // hash 52 bytes.
  auto add = [&h](const void *value) {
    const auto *bytes = static_cast<const std::uint8_t *>(value);
    for (int i = 0; i < 4; ++i) {
      h ^= bytes[i];
      h *= 16777619u;
    }
  };
  for (const float &f : floats)
    add(&f);
  add(&direction);
  add(&s.animation);
  add(&targetable);
  return h;
}

void plain(benchmark::State &state) {
  std::uint32_t sum = 0;
  for (auto _ : state) {
    for (const DigestSprite &s : sprites())
      sum += plainFnv(s.state);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * Sprites);
}

} // namespace

int main(int argc, char **argv) {
  core::Logger::setDefaultLevel(core::LOG_NONE);
  bench_compare::compare("StateDigests", {{"digests", digests}}, {"plain_fnv1a", plain}, 5,
                         [](benchmark::internal::Benchmark *b) { b->MinTime(0.2)->Unit(benchmark::kMillisecond); });
  return bench_compare::run(argc, argv);
}
