// One Tick of 200 sprite entries: built through the generated messages with the sender's field
// conversions and serialized (the output tact's work per recipient), and parsed with the receiver's
// decoders applied (the input tact's work per received Tick). Items are entries.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "multiplayer/game_fields.h"
#include "multiplayer/protocol/game/tick.pb.h"
#include "packetwriter/packet_writer.h"

namespace {

namespace fields = multiplayer::game_fields;
constexpr int Entries = 200;

void BuildTick(benchmark::State &state) {
  std::string bytes;
  for (auto _ : state) {
    multiplayer::game::Tick tick;
    tick.mutable_sync_info()->set_current_time(35000);
    tick.set_tick_num(700);
    for (int i = 0; i < Entries; ++i) {
      multiplayer::game::BaseSprite *base = tick.add_base_sprites();
      base->set_handle(std::uint32_t(10 + i));
      base->set_x(fields::position(100.7f + float(i) * 7.3f));
      base->set_y(fields::position(-50.2f + float(i) * 3.1f));
      base->set_z(fields::position(float(i % 4)));
      base->set_direction(fields::composeDirection({std::uint8_t(i * 37), std::uint8_t(i), 0, 0}));
      base->set_pf_speed(fields::signedFixed(2.5f));
      base->set_pf_zspeed(fields::signedFixed(-0.25f));
    }
    tick.SerializeToString(&bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["bytes"] = double(bytes.size());
  state.SetItemsProcessed(state.iterations() * Entries);
}
BENCHMARK(BuildTick);

void ParseTick(benchmark::State &state) {
  const std::string bytes = packetwriter::tickScene(700, 35000, Entries).bytes();
  multiplayer::game::Tick tick;
  for (auto _ : state) {
    if (!tick.ParseFromString(bytes))
      state.SkipWithError("the scene does not parse");
    float sum = 0.0f;
    for (const auto &base : tick.base_sprites())
      sum += fields::fromSignedFixed(base.pf_speed()) + float(fields::splitDirection(base.direction()).own);
    for (const auto &detailed : tick.detailed_sprites())
      sum += fields::fromUnsignedFixed(detailed.pf_hp());
    benchmark::DoNotOptimize(sum);
  }
  state.counters["bytes"] = double(bytes.size());
  state.SetItemsProcessed(state.iterations() * Entries);
}
BENCHMARK(ParseTick);

} // namespace
