// Speed of the base types: STRING appends, hashing and splitting; ByteStream writes and reads.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/byte_stream.h"
#include "core/bytestring.h"

namespace {

// Each iteration starts from an empty string, so whatever growth the 256 appends cause is part of
// the figure, as is the string's destruction.
void StringAppend(benchmark::State &state) {
  const std::string piece(static_cast<std::size_t>(state.range(0)), 'a');
  for (auto _ : state) {
    STRING s;
    for (int i = 0; i < 256; ++i) {
      s.append(piece.data(), static_cast<unsigned>(piece.size()));
    }
    benchmark::DoNotOptimize(s.c_str());
  }
  // With pieces of 16 bytes, one iteration counts 256 * 16 = 4096 bytes.
  state.SetBytesProcessed(state.iterations() * 256 * state.range(0));
}
BENCHMARK(StringAppend)->Arg(1)->Arg(16)->Arg(256);

void StringHash(benchmark::State &state) {
  const STRING s(std::string(static_cast<std::size_t>(state.range(0)), 'k').c_str());
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.hash());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(StringHash)->Arg(16)->Arg(1024);

// The 200 fields are joined once, outside the timed loop, and the text ends in a comma. No byte or
// item count is set, so the result is time per split.
void StringSplit(benchmark::State &state) {
  std::string text;
  for (int i = 0; i < 200; ++i) {
    text += "field" + std::to_string(i) + ",";
  }
  const STRING s(text.c_str());
  const STRING comma(",");
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.split(comma));
  }
}
BENCHMARK(StringSplit);

void ByteStreamWriteRead(benchmark::State &state) {
  const std::vector<char> chunk(static_cast<std::size_t>(state.range(0)), 'x');
  std::vector<char> back(chunk.size());
  for (auto _ : state) {
    ByteStream stream(1024, 65536);
    for (int i = 0; i < 64; ++i) {
      stream.write(chunk.data(), static_cast<std::uint32_t>(chunk.size()));
    }
    // The reads must start over at the first byte written, not where the last write ended.
    stream.seek(0);
    for (int i = 0; i < 64; ++i) {
      stream.read(back.data(), static_cast<std::uint32_t>(back.size()));
    }
    benchmark::DoNotOptimize(back.data());
  }
  // The factor 2 counts each byte once written and once read: 2 * 64 * 16 = 2048 for 16-byte
  // chunks.
  state.SetBytesProcessed(state.iterations() * 2 * 64 * state.range(0));
}
BENCHMARK(ByteStreamWriteRead)->Arg(16)->Arg(4096)->Arg(100000);

} // namespace
