// Tests of the colour value operations and of a colour offset applied to a colour.
#include <gtest/gtest.h>

#include "graph/color.h"
#include "graph/gamma.h"

// Out-of-range arguments stop at the nearer end instead of wrapping: 300 gives 0xFF, -5 gives
// 0x00, and 256 and 1000 both give 0xFF.
TEST(ColorOps, FromARGBClampsEachArgument) {
  EXPECT_EQ(Color::fromARGB(255, 16, 32, 64).argb, 0xFF102040u);
  EXPECT_EQ(Color::fromARGB(300, -5, 256, 1000).argb, 0xFF00FFFFu);
}

// Doubling blue 0x80 passes the top and stops at 0xFF. Alpha comes out as 0xFF whatever the input
// held, and a negative factor acts like zero.
TEST(ColorOps, ScaledMultipliesTheColourAndIsOpaque) {
  EXPECT_EQ(Color(0x10204080u).scaled(2).argb, 0xFF4080FFu);
  EXPECT_EQ(Color(0x00010203u).scaled(0).argb, 0xFF000000u);
  EXPECT_EQ(Color(0x00010203u).scaled(-3).argb, 0xFF000000u);
}

TEST(ColorOps, AddSaturateClampsChannelsAndDropsAlpha) {
  EXPECT_EQ(Color(0xFF10F080u).addSaturate(Color(0xFF203090u)).argb, 0x0030FFFFu);
}

// A negative channel scales the colour rather than being subtracted: under -128, 64 falls to 32,
// not 0. A positive channel is added and stops at 255. In the two-word rows the first word darkens
// and the second brightens.
TEST(GammaApply, OffsetsEachColourChannelAndKeepsAlpha) {
  struct Row {
    const char *name;
    Gamma gamma;
    std::uint32_t colour, expected;
  };
  for (const Row &row : {
           Row{"zero offset returns the colour", Gamma{}, 0x12345678u, 0x12345678u},
           Row{"subtract halves", Gamma(0x00808080u, 0u), 0x80FF4001u, 0x807F2000u},
           Row{"add clamps", Gamma(0u, 0x00010203u), 0x01FFFE10u, 0x01FFFF13u},
           Row{"mixed channels", Gamma(-64, 0, 100), 0xFF808080u, 0xFF6080E4u},
           Row{"alpha byte of the offset is ignored", Gamma(0xFF000000u, 0x00000001u), 0x7F000000u, 0x7F000001u},
       })
    EXPECT_EQ(Gamma::apply(row.gamma, Color(row.colour)).argb, row.expected) << row.name;
}
