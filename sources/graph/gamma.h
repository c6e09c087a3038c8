// Gamma: the engine's colour offset, a subtract word and an add word with one byte per channel.
#pragma once

#include <cstdint>

#include "graph/color.h"

struct Gamma {
  // Channels at bits 24 (alpha), 16 (red), 8 (green) and 0 (blue); a channel is non-zero in at
  // most one of the two words.
  std::uint32_t negative = 0;
  std::uint32_t positive = 0;

  Gamma() = default;
  Gamma(std::uint32_t negativeWord, std::uint32_t positiveWord) : negative(negativeWord), positive(positiveWord) {}
  // Signed channel values at bits 24, 16, 8 and 0 (or 16, 8 and 0), each clamped to 255.
  Gamma(int c3, int c2, int c1, int c0) {
    setChannel(24, c3);
    setChannel(16, c2);
    setChannel(8, c1);
    setChannel(0, c0);
  }
  Gamma(int c2, int c1, int c0) : Gamma(0, c2, c1, c0) {}
  // Unpacks the one-integer form: per byte, sign bit clear → −2 × magnitude, set → +2 × (127 − magnitude).
  explicit Gamma(int packed) {
    for (int shift = 0; shift < 32; shift += 8) {
      const std::uint32_t b = (std::uint32_t(packed) >> shift) & 0xFF;
      if (b & 0x80)
        positive |= (2 * (127 - (b & 0x7F))) << shift;
      else
        negative |= (2 * b) << shift;
    }
  }
  int pack() const {
    std::uint32_t packed = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const std::uint32_t p = (positive >> shift) & 0xFF;
      const std::uint32_t n = (negative >> shift) & 0xFF;
      packed |= (p != 0 ? (0x80 | (127 - (p >> 1))) : (n >> 1)) << shift;
    }
    return int(packed);
  }
  // Per channel trunc((b − a) × t + a), clamped.
  static Gamma lerp(const Gamma &a, const Gamma &b, float t) {
    Gamma result;
    for (int shift = 0; shift < 32; shift += 8) {
      const int from = a.channel(shift);
      result.setChannel(shift, int(float(b.channel(shift) - from) * t + float(from)));
    }
    return result;
  }

  // The signed value of the channel at bit `shift`.
  int channel(int shift) const {
    const int sub = int((negative >> shift) & 0xFF);
    return sub != 0 ? -sub : int((positive >> shift) & 0xFF);
  }
  // Sets the channel at bit `shift` from a signed value clamped to 255.
  void setChannel(int shift, int value) {
    const std::uint32_t mask = ~(0xFFu << shift);
    negative &= mask;
    positive &= mask;
    if (value < 0)
      negative |= std::uint32_t(value < -255 ? 255 : -value) << shift;
    else
      positive |= std::uint32_t(value > 255 ? 255 : value) << shift;
  }
  bool isZero() const { return negative == 0 && positive == 0; }

  // The colour offset applied to a colour: each colour channel c becomes
  // c × (256 − subtracted) / 256 + added, clamped; alpha is kept.
  static Color apply(const Gamma &gamma, const Color &colour) {
    if (gamma.isZero())
      return colour;
    std::uint32_t out = colour.argb & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
      const int c = int((colour.argb >> shift) & 0xFF);
      const int sub = int((gamma.negative >> shift) & 0xFF);
      const int add = int((gamma.positive >> shift) & 0xFF);
      out |= std::uint32_t(Color::clampByte(c * (256 - sub) / 256 + add)) << shift;
    }
    return Color(out);
  }

  // Channel-wise sum, each channel clamped to 255 and kept in the word of its sign.
  Gamma operator+(const Gamma &other) const {
    Gamma sum;
    for (int shift = 0; shift < 32; shift += 8)
      sum.setChannel(shift, channel(shift) + other.channel(shift));
    return sum;
  }
  // Channel-wise difference, clamped like every stored value.
  Gamma &operator-=(const Gamma &other) {
    for (int shift = 0; shift < 32; shift += 8)
      setChannel(shift, channel(shift) - other.channel(shift));
    return *this;
  }
  int getChannel24() const { return channel(24); }
  int getChannel16() const { return channel(16); }
  int getChannel8() const { return channel(8); }
  void setChannel24(int value) { setChannel(24, value); }
  bool operator==(const Gamma &other) const = default;
};
