// Gamma: the engine's colour offset, a subtract word and an add word with one byte per channel.
#pragma once

#include <cstdint>

struct Gamma {
  // Channels at bits 24 (alpha), 16 (red), 8 (green) and 0 (blue); a channel is non-zero in at
  // most one of the two words.
  std::uint32_t negative = 0;
  std::uint32_t positive = 0;

  Gamma() = default;
  Gamma(std::uint32_t negativeWord, std::uint32_t positiveWord) : negative(negativeWord), positive(positiveWord) {}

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

  // Channel-wise sum, each channel clamped to 255 and kept in the word of its sign.
  Gamma operator+(const Gamma &other) const {
    Gamma sum;
    for (int shift = 0; shift < 32; shift += 8)
      sum.setChannel(shift, channel(shift) + other.channel(shift));
    return sum;
  }
  bool operator==(const Gamma &other) const = default;
};
