// Tests of the range coder: raw and coded blocks, round trips, frozen vectors, the model's schedule
// and damaged streams.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/byte_stream.h"
#include "support/log_capture.h"
#include "vid/qs1_coder.h"
#include "korvane_build_paths.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each call gives a coder with models in their starting state. Encoding and decoding through
// separate calls therefore agree only if both sides learn the same things from the same bytes.
std::unique_ptr<QS1_CODER> coder(int stride = 1) { return std::make_unique<QS1_CODER>(stride); }

// Reads the stream from its start wherever the last write left the position, and rewinds it
// afterwards so the caller can read it again.
Bytes contents(ByteStream &stream) {
  Bytes out(stream.size());
  stream.seek(0);
  stream.read(out.data(), std::uint32_t(out.size()));
  stream.seek(0);
  return out;
}

std::unique_ptr<ByteStream> streamOf(const Bytes &bytes) {
  auto stream = std::make_unique<ByteStream>(std::uint32_t(bytes.size()), 4096);
  stream->write(bytes.data(), std::uint32_t(bytes.size()));
  // Writing leaves the position behind the data, so without this rewind a decoder would start at
  // the end and find nothing.
  stream->seek(0);
  return stream;
}

// The block goes into a stream of its own, but the models belong to the caller's coder and keep
// what this block taught them. Passing the same coder twice can therefore give different bytes for
// the same input.
Bytes encoded(QS1_CODER &c, const Bytes &plain, int *result = nullptr) {
  ByteStream out(0, 4096);
  const int n = c.encode(plain.data(), unsigned(plain.size()), &out);
  if (result)
    *result = n;
  return contents(out);
}

// Values run from 0 to alphabet - 1, so alphabet must lie between 1 and 256 for the cast to keep
// them. A small alphabet repeats its values often and pulls the model away from its flat start.
Bytes randomBytes(std::mt19937 &rng, std::size_t size, int alphabet) {
  std::uniform_int_distribution<int> pick(0, alphabet - 1);
  Bytes out(size);
  for (auto &b : out)
    b = std::uint8_t(pick(rng));
  return out;
}

// A file that cannot be opened gives an empty vector and no error, so callers have to check for
// that themselves.
Bytes readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string dataPath(const std::string &name) { return std::string(KORVANE_SOURCE_DIR) + "/tests/vid/data/" + name; }

} // namespace

TEST(RangeCoderBlocks, BlocksBelowTenBytesAreStoredRaw) {
  const Bytes nine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  int result = 0;
  auto enc = coder();
  EXPECT_EQ(encoded(*enc, nine, &result), nine);
  EXPECT_EQ(result, 9);

  auto in = streamOf(nine);
  Bytes out(9, 0);
  // The raw block has no header to tell it apart: its first byte is 1, which a coded block would
  // be refused for. The decoder goes by the requested size of 9, so that size has to be the one
  // the encoder was given.
  EXPECT_EQ(coder()->decode(out.data(), 9, in.get()), 9);
  EXPECT_EQ(out, nine);

  // A short stream delivers what it has.
  auto shortStream = streamOf({7, 7, 7});
  EXPECT_EQ(coder()->decode(out.data(), 9, shortStream.get()), 3);
}

TEST(RangeCoderBlocks, TenBytesAreCodedBehindAZeroHeader) {
  const Bytes ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  int result = 0;
  auto enc = coder();
  const Bytes coded = encoded(*enc, ten, &result);
  ASSERT_FALSE(coded.empty());
  // The zero is the mark the decoder insists on before it reads a coded block; any other first
  // byte makes it give up, as the damage tests below show.
  EXPECT_EQ(coded[0], 0);
  EXPECT_EQ(result, int(coded.size()));
  // The last three bytes repeat the byte count.
  EXPECT_EQ(coded[coded.size() - 1], std::uint8_t(coded.size()));

  auto in = streamOf(coded);
  Bytes out(10, 0);
  EXPECT_EQ(coder()->decode(out.data(), 10, in.get()), 10);
  EXPECT_EQ(out, ten);
  // The position must end exactly behind the block, because the next block of the same stream
  // starts there without any marker to search for.
  EXPECT_EQ(in->tell(), in->size()); // the flush bytes are read away
}

TEST(RangeCoderBlocks, NothingToDoGivesZero) {
  Bytes out(16, 0);
  auto in = streamOf({0, 1, 2});
  // The size of 16 would take the coded path and 0 asks for nothing, so a missing stream and an
  // empty request are each tried alone. Both give 0 and not an error value.
  EXPECT_EQ(coder()->decode(out.data(), 16, nullptr), 0);
  EXPECT_EQ(coder()->decode(out.data(), 0, in.get()), 0);
  EXPECT_EQ(coder()->encode(out.data(), 16, nullptr), 0);
  // Strides below 1 are raised to 1 when the coder is built.
  EXPECT_EQ(coder(0)->stride, 1);
  EXPECT_EQ(coder(-4)->stride, 1);
}

struct RoundTripCase {
  const char *name;
  int stride;
  int alphabet; // distinct byte values in the input
};

class RangeCoderRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RangeCoderRoundTrip, RandomBuffersComeBack) {
  // Each case gets its own repeatable data, for example seed 12345 + 14 + 3 = 12362 for stride 2
  // with 3 values. The stride is made unsigned before the multiplication because 0x7FFFFFFF * 7
  // would overflow an int.
  std::mt19937 rng(12345u + unsigned(GetParam().stride) * 7u + unsigned(GetParam().alphabet));
  std::uniform_int_distribution<std::size_t> sizes(10, 4096);
  for (int round = 0; round < 40; ++round) {
    // The first two rounds pin the smallest coded sizes, 10 and 11. The random sizes start at 10
    // as well, so no round falls into the raw path.
    const std::size_t size = round == 0 ? 10 : round == 1 ? 11 : sizes(rng);
    const Bytes plain = randomBytes(rng, size, GetParam().alphabet);
    auto enc = coder(GetParam().stride);
    int written = 0;
    const Bytes coded = encoded(*enc, plain, &written);
    ASSERT_EQ(written, int(coded.size()));
    auto in = streamOf(coded);
    Bytes out(size, 0xEE);
    EXPECT_EQ(coder(GetParam().stride)->decode(out.data(), unsigned(size), in.get()), int(size)) << "size " << size;
    EXPECT_EQ(out, plain) << "size " << size;
    EXPECT_EQ(in->tell(), in->size());
  }
}

// The loaders keep one coder for all frames of an image: the models carry over between blocks.
TEST_P(RangeCoderRoundTrip, BlocksInSequenceShareTheModels) {
  std::mt19937 rng(99u + unsigned(GetParam().stride));
  std::vector<Bytes> blocks;
  // The 9 puts a raw block between coded ones. It must neither disturb the models nor shift the
  // position at which the 2000 byte block begins.
  for (std::size_t size : {10u, 300u, 9u, 2000u, 57u})
    blocks.push_back(randomBytes(rng, size, GetParam().alphabet));
  auto enc = coder(GetParam().stride);
  ByteStream stream(0, 4096);
  for (const Bytes &b : blocks)
    enc->encode(b.data(), unsigned(b.size()), &stream);
  stream.seek(0);
  auto dec = coder(GetParam().stride);
  // The decoder is told each size and has to meet the blocks in the order they were encoded. A
  // skipped or swapped block would leave its models different from those the encoder had at that
  // point.
  for (const Bytes &b : blocks) {
    Bytes out(b.size(), 0);
    EXPECT_EQ(dec->decode(out.data(), unsigned(out.size()), &stream), int(b.size()));
    EXPECT_EQ(out, b);
  }
  EXPECT_EQ(stream.tell(), stream.size());
}

TEST_P(RangeCoderRoundTrip, ResetForgetsEarlierBlocks) {
  std::mt19937 rng(17u + unsigned(GetParam().stride));
  const Bytes first = randomBytes(rng, 900, GetParam().alphabet);
  const Bytes second = randomBytes(rng, 700, GetParam().alphabet);
  auto used = coder(GetParam().stride);
  // Only the training of the models matters here; the coded bytes are dropped.
  encoded(*used, first);
  used->reset();
  auto fresh = coder(GetParam().stride);
  // Comparing coded bytes is stricter than a round trip: a frequency left over from the first
  // block would change the output even if a decoder with the same leftovers could still read it.
  EXPECT_EQ(encoded(*used, second), encoded(*fresh, second));
}

// Stride 16 is longer than the 10 byte block of the first round, and the largest int is longer
// than every block, so position arithmetic with the stride is tried at its limit. The names become
// parts of the test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Strides, RangeCoderRoundTrip,
                         testing::Values(RoundTripCase{"Stride1Bytes", 1, 256}, RoundTripCase{"Stride1Few", 1, 4},
                                         RoundTripCase{"Stride2Bytes", 2, 256}, RoundTripCase{"Stride2Few", 2, 3},
                                         RoundTripCase{"Stride3Few", 3, 5}, RoundTripCase{"StrideBeyondBlock", 16, 7},
                                         RoundTripCase{"HugeStride", 0x7FFFFFFF, 256}),
                         [](const auto &info) { return std::string(info.param.name); });

// Pairs a plain input with the file holding its expected coded bytes. A change made alike to
// encoder and decoder would pass the round trips but fail against these files.
struct GoldenCase {
  const char *file;
  int stride;
  Bytes plain;
};

// The first 36 bytes of every context are coded with the flat starting model (8 bits each); the
// longer vectors reach the rescales, the carry and the pending 0xFF bytes.
std::vector<GoldenCase> goldenCases() {
  // These are 33 bytes, so with stride 1 the text ends before the first rescale at 36.
  Bytes text;
  for (char c : std::string("abracadabra, abracadabra; cadabra"))
    text.push_back(std::uint8_t(c));
  // The values repeat every seven bytes as 0, 4, 3, 4, 0, 5, 5, so 1, 2 and 6 never occur and the
  // frequencies become lopsided.
  Bytes skewed(1000);
  for (std::size_t i = 0; i < skewed.size(); ++i)
    skewed[i] = std::uint8_t((i * i + 3 * i) % 7);
  // Even positions cycle through 0 to 4 and odd ones hold 200 or 201, since a square modulo 3 is
  // never 2. With stride 2 the two kinds of position have nothing in common.
  Bytes pairs(800);
  for (std::size_t i = 0; i < pairs.size(); ++i)
    pairs[i] = std::uint8_t(i % 2 == 0 ? (i / 2) % 5 : 200 + (i * i) % 3);
  return {
      {"qs1_text_stride1.bin", 1, text}, {"qs1_skewed_stride1.bin", 1, skewed}, {"qs1_pairs_stride2.bin", 2, pairs}};
}

TEST(RangeCoderGolden, FrozenVectorsEncodeAndDecodeBitForBit) {
  for (const GoldenCase &g : goldenCases()) {
    SCOPED_TRACE(g.file);
    const Bytes frozen = readFile(dataPath(g.file));
    ASSERT_FALSE(frozen.empty()) << "missing " << dataPath(g.file);
    auto enc = coder(g.stride);
    EXPECT_EQ(encoded(*enc, g.plain), frozen);
    // Decoding starts from the file and not from the bytes just encoded, so a fault on one side
    // does not hide the state of the other.
    auto in = streamOf(frozen);
    Bytes out(g.plain.size(), 0);
    EXPECT_EQ(coder(g.stride)->decode(out.data(), unsigned(out.size()), in.get()), int(g.plain.size()));
    EXPECT_EQ(out, g.plain);
  }
}

TEST(RangeCoderModel, FreshModelFollowsItsRescaleSchedule) {
  QSMODEL model;
  // The starting frequencies add up to 2281, which leaves 4096 - 2281 = 1815 to collect in 36
  // updates. That is 50 each with 15 over, hence 21 updates of 50 followed by 15 of 51.
  EXPECT_EQ(model.rescale, 36);
  EXPECT_EQ(model.incr, 50);
  EXPECT_EQ(model.nextleft, 15);
  EXPECT_EQ(model.left, 21);
  EXPECT_EQ(model.cf[0], 0);
  EXPECT_EQ(model.cf[257], 4096);

  // 21 updates at 50, then 15 at 51: the collected total is back at 4096.
  int collected = 0;
  for (int i = 0; i < 257; ++i)
    collected += model.newf[i];
  // All updates go to one symbol, so the growth of its count is the increment itself.
  for (int i = 0; i < 36; ++i) {
    const int before = model.newf[7];
    ASSERT_TRUE(model.update(7));
    EXPECT_EQ(model.newf[7] - before, i < 21 ? 50 : 51) << "update " << i + 1;
    EXPECT_EQ(model.rescale, 36);
  }
  collected += 21 * 50 + 15 * 51;
  EXPECT_EQ(collected, 4096);
  ASSERT_TRUE(model.update(7)); // the 37th update rescales first
  EXPECT_EQ(model.rescale, 72);

  // Each full rescale (interval and debt both used up) doubles the interval up to 2000.
  std::vector<int> intervals = {72};
  // The limit of 20000 ends the loop if the interval stops growing. The eighth value needs 72 +
  // 144 + 288 + 576 + 1152 + 2000 + 2000 = 6232 finished updates, well below it.
  for (int i = 0; intervals.size() < 8 && i < 20000; ++i) {
    // This has to be read before the update, which refills both counters. An empty left with
    // nextleft still set is only the step to the larger increment and not a full rescale.
    const bool full = model.left <= 0 && model.nextleft == 0;
    ASSERT_TRUE(model.update(i % 2 ? 200 : 3));
    if (full)
      intervals.push_back(model.rescale);
  }
  EXPECT_EQ(intervals, (std::vector<int>{72, 144, 288, 576, 1152, 2000, 2000, 2000}));
}

TEST(RangeCoderModel, FrequenciesNeverReachZero) {
  QSMODEL model;
  for (int i = 0; i < 20000; ++i)
    ASSERT_TRUE(model.update(42));
  // A symbol's range runs from cf[s] to cf[s + 1]. An empty range could not be coded, so the 256
  // symbols that were never updated must each keep at least one of the 4096 slots.
  for (int s = 0; s < 257; ++s)
    EXPECT_GT(model.cf[s + 1], model.cf[s]) << "symbol " << s;
  EXPECT_EQ(model.symbolOf(4095), 256);
  EXPECT_EQ(model.symbolOf(0), 0);
}

TEST(RangeCoderDamage, NonZeroHeaderLeavesTheOutputUntouched) {
  auto enc = coder();
  Bytes coded = encoded(*enc, Bytes(32, 9));
  coded[0] = 1;
  auto in = streamOf(coded);
  // The fill value shows that the refused block wrote nothing, not even zeros.
  Bytes out(32, 0xAA);
  EXPECT_EQ(coder()->decode(out.data(), 32, in.get()), 0);
  EXPECT_EQ(out, Bytes(32, 0xAA));
}

TEST(RangeCoderDamage, OverlongStreamStopsAtTheBlockEnd) {
  struct Row {
    const char *name;
    int stride;
  };
  for (const Row &row : {Row{"stride 1", 1}, Row{"stride 2", 2}}) {
    SCOPED_TRACE(row.name);
    Bytes plain(40);
    for (std::size_t i = 0; i < plain.size(); ++i)
      plain[i] = std::uint8_t(i * 3);
    // The encoder uses stride 1 for both rows. With a decoder of stride 2 the models no longer
    // match, so that row checks only the count, the message and the guard byte.
    auto enc = coder(1);
    auto in = streamOf(encoded(*enc, plain));
    Bytes out(21, 0xAA); // room for 20, one guard byte
    testing::internal::CaptureStderr();
    const int n = coder(row.stride)->decode(out.data(), 20, in.get());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "!!!ERROR!!! decode");
    EXPECT_EQ(n, 20);
    EXPECT_EQ(out[20], 0xAA);
    if (row.stride == 1) {
      EXPECT_EQ(Bytes(out.begin(), out.begin() + 20), Bytes(plain.begin(), plain.begin() + 20));
    }
  }
}

TEST(RangeCoderDamage, TruncatedAndGarbageStreamsStayInsideTheBlock) {
  std::mt19937 rng(7);
  auto enc = coder();
  const Bytes plain = randomBytes(rng, 500, 256);
  Bytes coded = encoded(*enc, plain);
  coded.resize(coded.size() / 2);
  for (int round = 0; round < 50; ++round) {
    // Round 0 is a real block cut in half, the others are noise of 1 to 600 bytes. The minimum of
    // 1 also makes the write to the first byte valid.
    Bytes stream = round == 0 ? coded : randomBytes(rng, 1 + rng() % 600, 256);
    // Without the zero header nearly all the noise would be refused at once and never reach the
    // decoding loop.
    stream[0] = 0;
    auto in = streamOf(stream);
    Bytes out(501, 0x5A);
    testing::internal::CaptureStderr();
    const int n = coder(1 + round % 3)->decode(out.data(), 500, in.get());
    testing::internal::GetCapturedStderr();
    EXPECT_GE(n, 0);
    EXPECT_LE(n, 500);
    EXPECT_EQ(out[500], 0x5A);
  }
}

TEST(RangeCoderDamage, ModelThatDoesNotAddUpFailsTheDecode) {
  std::mt19937 rng(3);
  const Bytes plain = randomBytes(rng, 200, 256);
  auto enc = coder();
  const Bytes coded = encoded(*enc, plain);

  auto dec = coder();
  // Emptying both counters makes the very first update a full rescale. The counts then add up to
  // 2281 + 3 = 2284 and not to 4096, which the rescale has to notice.
  dec->models[0].newf[5] += 3;
  dec->models[0].left = 0; // the first symbol's update rescales
  dec->models[0].nextleft = 0;
  test::LogCapture log;
  auto in = streamOf(coded);
  Bytes out(200, 0);
  EXPECT_EQ(dec->decode(out.data(), 200, in.get()), 0);
  EXPECT_TRUE(log.has("BUG: rescaling left", core::LOG_ERROR));
  EXPECT_TRUE(log.has("total frequency"));

  // The broken model was set back to a sound state: a fresh coder pair works again after reset.
  dec->reset();
  // The failed decode has already moved through the first stream, so the same bytes are offered
  // again from the start.
  auto again = streamOf(coded);
  EXPECT_EQ(dec->decode(out.data(), 200, again.get()), 200);
  EXPECT_EQ(out, plain);
}
