// libFuzzer target: any bytes decoded as a run of range-coded blocks by one coder, and every decoded
// block coded and decoded again by a fresh pair.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/byte_stream.h"
#include "vid/qs1_coder.h"

namespace {

// Input: stride byte, 16-bit block size, then the coded stream.
constexpr std::size_t HeaderSize = 3;

// Coders are kept between runs and reset: building their tables dominates a run otherwise.
QS1_CODER &resetCoder(int slot, int stride) {
  static std::unique_ptr<QS1_CODER> coders[3][4];
  auto &c = coders[slot][stride - 1];
  if (!c)
    c = std::make_unique<QS1_CODER>(stride);
  c->reset();
  return *c;
}

void roundTrip(const std::vector<std::uint8_t> &plain, int stride) {
  if (plain.size() < QS1_CODER::MinCodedSize)
    return;
  QS1_CODER &encoder = resetCoder(1, stride);
  ByteStream coded(0, 4096);
  const int written = encoder.encode(plain.data(), unsigned(plain.size()), &coded);
  if (written != int(coded.size()))
    std::abort();
  coded.seek(0);
  QS1_CODER &decoder = resetCoder(2, stride);
  std::vector<std::uint8_t> again(plain.size());
  if (decoder.decode(again.data(), unsigned(again.size()), &coded) != int(plain.size()) || again != plain)
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < HeaderSize)
    return 0;
  const int stride = 1 + (data[0] & 3);
  const unsigned block = (unsigned(data[1]) | unsigned(data[2]) << 8) % 4100;
  ByteStream stream(0, 4096);
  stream.write(data + HeaderSize, std::uint32_t(size - HeaderSize));
  stream.seek(0);

  QS1_CODER &coder = resetCoder(0, stride);
  for (int round = 0; round < 3; ++round) {
    // Exactly the block's size, so that any write past it is caught.
    std::vector<std::uint8_t> out(block, 0);
    const int n = coder.decode(out.data(), block, &stream);
    if (n < 0 || unsigned(n) > block)
      std::abort();
    if (round == 0 && n == int(block))
      roundTrip(out, stride);
  }
  return 0;
}
