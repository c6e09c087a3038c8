// The colour offset: clamped channels, the packed one-integer form, sums, differences and blends.
#include <gtest/gtest.h>

#include "graph/gamma.h"

namespace {

// Expected channel values from the highest byte to the lowest, the order in which the four-value
// constructor takes them.
struct Channels {
  int c3, c2, c1, c0;
};

Channels channelsOf(const Gamma &g) { return {g.channel(24), g.channel(16), g.channel(8), g.channel(0)}; }

// The row label is added to each check, as a failure inside this helper would otherwise not show
// which row it came from.
void expectChannels(const Gamma &g, Channels want, const char *row) {
  const Channels got = channelsOf(g);
  EXPECT_EQ(got.c3, want.c3) << row;
  EXPECT_EQ(got.c2, want.c2) << row;
  EXPECT_EQ(got.c1, want.c1) << row;
  EXPECT_EQ(got.c0, want.c0) << row;
}

// Negative channels are kept as magnitudes in their own word, so -300 becomes 0xFF in `negative`
// and 0 in `positive`.
TEST(Gamma, StoredValuesAreClampedAndKeptInTheWordOfTheirSign) {
  const Gamma g(300, -300, 0, 5);
  expectChannels(g, {255, -255, 0, 5}, "four values");
  EXPECT_EQ(g.negative, 0x00FF0000u);
  EXPECT_EQ(g.positive, 0xFF000005u);
  expectChannels(Gamma(7, -8, 9), {0, 7, -8, 9}, "three values leave channel 3 at 0");
}

// Each channel takes one byte: a negative value is stored as half its magnitude, a positive one as
// 0x80 | (127 - value / 2). So 5 gives 0x80 | 125 = 0xFD and unpacks to 4.
TEST(Gamma, PackedForm) {
  struct Row {
    const char *name;
    int value;
    std::uint32_t packedByte;
    int unpacked;
  };
  for (const Row &row :
       {Row{"plus five loses its lowest bit", 5, 0xFD, 4}, Row{"minus five", -5, 0x02, -4}, Row{"zero", 0, 0x00, 0},
        Row{"plus two", 2, 0xFE, 2}, Row{"minus 254", -254, 0x7F, -254}, Row{"plus 254", 254, 0x80, 254}}) {
    const int packed = Gamma(0, 0, 0, row.value).pack();
    EXPECT_EQ(std::uint32_t(packed), row.packedByte) << row.name;
    EXPECT_EQ(Gamma(packed).channel(0), row.unpacked) << row.name;
  }
  expectChannels(Gamma(int(0xFFFFFFFFu)), {0, 0, 0, 0}, "all bytes 0xFF");
  expectChannels(Gamma(0), {0, 0, 0, 0}, "zero");
  expectChannels(Gamma(int(0x01FE7F80u)), {-2, 2, -254, 254}, "one byte per channel");
}

// Clamping applies to the result: 200 + 100 stops at 255 and -200 - 100 at -255.
TEST(Gamma, ArithmeticClampsPerChannel) {
  struct Row {
    const char *name;
    int a, b, sum, difference;
  };
  for (const Row &row : {Row{"sum past the top", 200, 100, 255, 100}, Row{"mixed signs", -200, 100, -100, -255},
                         Row{"both negative", -200, -100, -255, -100}}) {
    const Gamma a(row.a, 0, 0, row.a);
    const Gamma b(row.b, 0, 0, row.b);
    expectChannels(a + b, {row.sum, 0, 0, row.sum}, row.name);
    Gamma d = a;
    d -= b;
    expectChannels(d, {row.difference, 0, 0, row.difference}, row.name);
  }
}

// The factor itself is not limited: 2.0 carries 10 towards 20 on to 30.
TEST(Gamma, LerpTruncatesTowardZero) {
  EXPECT_EQ(Gamma::lerp(Gamma(0, 0, 0, 0), Gamma(0, 0, 0, 255), 0.5f).channel(0), 127);
  EXPECT_EQ(Gamma::lerp(Gamma(0, 0, 0, 0), Gamma(0, 0, 0, -255), 0.5f).channel(0), -127);
  EXPECT_EQ(Gamma::lerp(Gamma(0, 0, 0, 10), Gamma(0, 0, 0, 20), 2.0f).channel(0), 30);
}

// Setting a channel must clear its byte in the word of the opposite sign, or the old -255 would
// remain beside the new 9.
TEST(Gamma, ChannelAccessors) {
  Gamma g(1, -2, 3, 4);
  EXPECT_EQ(g.getChannel24(), 1);
  EXPECT_EQ(g.getChannel16(), -2);
  EXPECT_EQ(g.getChannel8(), 3);
  g.setChannel24(-400);
  expectChannels(g, {-255, -2, 3, 4}, "channel 3 set alone, clamped");
  g.setChannel24(9);
  EXPECT_EQ(g.negative >> 24, 0u) << "the other word's byte is cleared";
  EXPECT_EQ(g.getChannel24(), 9);
}

} // namespace
