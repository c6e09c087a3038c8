// Compressing one peer packet of 1.3 KB as the session's sender does (one serializer kept for all
// packets, its deflate stream reset between them) against making a fresh deflate stream per packet.
// Goal: at most 40 µs per packet for the reused stream.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "bench_compare.h"
#include "multiplayer/packet_codec.h"
#include "multiplayer/protocol/packet.pb.h"

namespace {

// A packet shaped like a game-state message: sprite records of handles, positions and directions.
multiplayer::Packet tickLikePacket() {
  std::string records;
  for (std::uint32_t i = 0; records.size() < 1280; ++i) {
    const std::uint32_t fields[] = {10 + i, 1000 + i * 37 % 700, 2000 + i * 53 % 900, i * 29 % 256, 100000 - i * 7};
    for (std::uint32_t f = 0; f < 5; ++f) {
      records += char(0x08 + f * 8);
      for (std::uint32_t v = fields[f];; v >>= 7) {
        records += char(v >= 0x80 ? (v & 0x7F) | 0x80 : v);
        if (v < 0x80)
          break;
      }
    }
  }
  multiplayer::Packet packet;
  packet.set_kind(100);
  packet.set_time(123456);
  packet.mutable_payload()->set_type_url("type.googleapis.com/multiplayer.game.Tick");
  packet.mutable_payload()->set_value(records);
  return packet;
}

void reused(benchmark::State &state) {
  const multiplayer::Packet packet = tickLikePacket();
  multiplayer::detail::PacketWithCompressionSerializer serializer;
  for (auto _ : state) {
    serializer.serialize(packet);
    benchmark::DoNotOptimize(serializer.data.data());
  }
  state.counters["bytes"] = double(packet.ByteSizeLong());
  state.counters["wire"] = double(serializer.data.size());
  state.SetItemsProcessed(state.iterations());
}

void fresh(benchmark::State &state) {
  const multiplayer::Packet packet = tickLikePacket();
  std::vector<std::uint8_t> data, out;
  for (auto _ : state) {
    data.resize(packet.ByteSizeLong());
    packet.SerializeToArray(data.data(), int(data.size()));
    z_stream stream{};
    deflateInit(&stream, 1);
    out.resize(4 + deflateBound(&stream, uLong(data.size())));
    stream.next_in = data.data();
    stream.avail_in = uInt(data.size());
    stream.next_out = out.data() + 4;
    stream.avail_out = uInt(out.size() - 4);
    deflate(&stream, Z_FINISH);
    out.resize(4 + stream.total_out);
    deflateEnd(&stream);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}

} // namespace

int main(int argc, char **argv) {
  bench_compare::compare("Compress", {{"reused", reused}}, {"fresh", fresh}, 3,
                         [](benchmark::internal::Benchmark *b) { b->Unit(benchmark::kMicrosecond); });
  return bench_compare::run(argc, argv);
}
