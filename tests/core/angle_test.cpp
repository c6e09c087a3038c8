// ANGLE: the integer vector-to-byte rotation, float rounding, the tables and isBetween.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "core/angle.h"
#include "core/vector.h"

namespace {

// Pins exact bytes, including where the integer rotation is off the ideal one: (1000, 0) gives 65
// although a quarter turn is 64, and (0, 0) gives 133. The out value starts at 7, which is not in
// the table, so a missing write through the pointer shows up. A null pointer must leave the return
// value the same.
TEST(AngleFromDelta, Table) {
  struct Case {
    int dx;
    int dy;
    unsigned char byte;
  } cases[] = {
      {1000, 0, 65},      {0, 1000, 127},      {-1000, 0, 193}, {0, -1000, 1}, {1000, 1000, 96}, {1000, -1000, 32},
      {-1000, 1000, 160}, {-1000, -1000, 224}, {3, 4, 104},     {1, 0, 59},    {0, 0, 133},
  };
  for (const Case &c : cases) {
    unsigned char out = 7;
    EXPECT_EQ(ANGLE::fromDelta(c.dx, c.dy, &out), c.byte) << c.dx << "," << c.dy;
    EXPECT_EQ(out, c.byte);
    EXPECT_EQ(ANGLE::fromDelta(c.dx, c.dy, nullptr), c.byte);
  }
}

TEST(AngleFromDelta, StaysNearTheTrueDirectionAndSurvivesExtremes) {
  for (int deg = 0; deg < 360; deg += 5) {
    const double r = deg * M_PI / 180.0;
    // Sine goes to dx and negated cosine to dy, so byte 0 points along negative y and byte 64
    // along positive x.
    const int dx = static_cast<int>(std::lround(100000 * std::sin(r)));
    const int dy = static_cast<int>(std::lround(-100000 * std::cos(r)));
    const int expected = static_cast<int>(std::lround(deg * 256.0 / 360.0)) & 255;
    const int got = ANGLE::fromDelta(dx, dy);
    // Signed distance around the circle, so values on both sides of 0 count as close: got 255 and
    // expected 1 give (254 + 128) & 255 = 126, then 126 - 128 = -2, a distance of 2.
    const int diff = std::abs(((got - expected + 128) & 255) - 128);
    EXPECT_LE(diff, 2) << deg;
  }
  // Arithmetic wraps instead of overflowing; only determinism matters here.
  EXPECT_EQ(ANGLE::fromDelta(INT_MIN, INT_MIN), ANGLE::fromDelta(INT_MIN, INT_MIN));
  ANGLE::fromDelta(INT_MAX, INT_MIN);
  ANGLE::fromDelta(INT_MIN, INT_MAX);
}

TEST(AngleFromFloats, RoundsHalvesAwayFromZero) {
  EXPECT_EQ(ANGLE(0.5f, -0.5f).value, ANGLE::fromDelta(1, -1));
  EXPECT_EQ(ANGLE(0.49f, 0.49f).value, ANGLE::fromDelta(0, 0));
  EXPECT_EQ(ANGLE(2.5f, -2.5f).value, ANGLE::fromDelta(3, -3));
  EXPECT_EQ(ANGLE(2.4f, 0.0f).value, ANGLE::fromDelta(2, 0));
  // The largest float below one half. Rounding by adding 0.5f would reach 1.0f in float arithmetic
  // and wrongly give 1.
  EXPECT_EQ(ANGLE(0.49999997f, 0.0f).value, ANGLE::fromDelta(0, 0));
  EXPECT_EQ(ANGLE(-1.5f, 2.5f).value, ANGLE::fromDelta(-2, 3));
  EXPECT_EQ(ANGLE(VECTOR{3.2f, 3.7f, 99.0f}).value, ANGLE::fromDelta(3, 4));
  // A float too large for int saturates at INT_MAX, and NaN counts as 0.
  EXPECT_EQ(ANGLE(1e30f, NAN).value, ANGLE::fromDelta(INT_MAX, 0));
}

// Compares bits because == treats 0.0f and -0.0f as equal; the axis entries must hold a positive
// zero.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(AngleTables, ExactAxesAndCloseElsewhere) {
  struct Axis {
    unsigned char at;
    float sine;
    float cosine;
  } axes[] = {{0, 0.0f, 1.0f}, {64, 1.0f, 0.0f}, {128, 0.0f, -1.0f}, {192, -1.0f, 0.0f}};
  for (const Axis &a : axes) {
    EXPECT_TRUE(sameBits(ANGLE(a.at).sin(), a.sine)) << int(a.at);
    EXPECT_TRUE(sameBits(ANGLE(a.at).cos(), a.cosine)) << int(a.at);
  }
  for (int i = 0; i < 256; ++i) {
    const double t = 2.0 * M_PI * i / 256.0;
    const float s = ANGLE(static_cast<unsigned char>(i)).sin();
    const float c = ANGLE(static_cast<unsigned char>(i)).cos();
    // Allows one float step at the size of the true value. The extra 1e-12 is needed where the
    // double sine is not quite zero, as at i = 128, while the table holds exactly 0.
    EXPECT_LE(std::fabs(s - std::sin(t)),
              std::nextafter(std::fabs(float(std::sin(t))), 2.0f) - std::fabs(float(std::sin(t))) + 1e-12)
        << i;
    EXPECT_LE(std::fabs(c - std::cos(t)),
              std::nextafter(std::fabs(float(std::cos(t))), 2.0f) - std::fabs(float(std::cos(t))) + 1e-12)
        << i;
    EXPECT_TRUE(sameBits(s, ANGLE::sineTable[i]));
  }
}

// The range is cut off at 0 and 255: center 250 with delta 10 accepts 240 to 255 but not 0 to 4.
// Both ends are inclusive.
TEST(AngleIsBetween, NoWrapAround) {
  struct Case {
    int center;
    int delta;
    int from;
    int to;
  } cases[] = {{250, 10, 240, 255}, {5, 10, 0, 15}, {0, 0, 0, 0}, {128, 127, 1, 255}};
  for (const Case &c : cases) {
    for (int v = 0; v < 256; ++v) {
      EXPECT_EQ(ANGLE(static_cast<unsigned char>(v)).isBetween(ANGLE(static_cast<unsigned char>(c.center)), c.delta),
                v >= c.from && v <= c.to)
          << "center " << c.center << " delta " << c.delta << " value " << v;
    }
  }
}

// Results are reduced to one byte: 250 + 10 = 260 becomes 4, 3 - 10 = -7 becomes 249, and 200 +
// 100 = 300 becomes 44.
TEST(AngleArithmetic, WrapsModulo256) {
  EXPECT_EQ((ANGLE(250) + ANGLE(10)).value, 4);
  EXPECT_EQ((ANGLE(3) - ANGLE(10)).value, 249);
  ANGLE a(200);
  a += ANGLE(100);
  EXPECT_EQ(a.value, 44);
  a -= ANGLE(45);
  EXPECT_EQ(a.value, 255);
}

} // namespace
