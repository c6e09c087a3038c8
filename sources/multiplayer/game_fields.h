// The numeric conventions of the game-state messages: truncated positions, fixed point times 1000,
// the direction word of a base entry, the stun command's code and the rule for shared values.
#pragma once

#include <cstdint>
#include <string_view>

namespace multiplayer::game_fields {

// Command kinds of the direction word (bits 16-23); the parameter rides in bits 24-31.
enum SpriteCommand : std::uint8_t {
  NoCommand = 0,
  DieWithAnimation15 = 1,
  DieWithAnimation16 = 2,
  OfferOwnership = 3,
  RemoveSprite = 4,
  InvulnerableOn = 5,
  InvulnerableOff = 6,
  AimAtTarget = 7,
  Stun = 8,
};

// Sender: truncated toward zero; NaN gives 0 and values beyond the field's range its limit.
std::int32_t position(float value);
// Sender: value × 1000 in single precision, then as `position` (pf_speed, pf_zspeed, pf_impulse_*).
std::int32_t signedFixed(float value);
// Sender: value × 1000 in single precision, truncated; negative values and NaN give 0 (pf_hp,
// pf_armor, pf_damage).
std::uint32_t unsignedFixed(float value);

// Receiver: the amounts back (speeds, health, armour, damage as value / 1000.0; impulse × 0.001).
float fromSignedFixed(std::int32_t value);
float fromUnsignedFixed(std::uint32_t value);
float impulseFromFixed(std::int32_t value);

// The four bytes of `BaseSprite.direction`.
struct DirectionWord {
  std::uint8_t own = 0;
  // The command's extra byte, or the linked part's direction.
  std::uint8_t extra = 0;
  std::uint8_t command = NoCommand;
  std::uint8_t parameter = 0;
};
std::uint32_t composeDirection(const DirectionWord &word);
DirectionWord splitDirection(std::uint32_t direction);
// A sprite event code (kind in its low byte, parameter in the next) as bytes 2 and 3 of the word.
inline std::uint32_t eventBits(std::int32_t code) { return (std::uint32_t(code) & 0xFFFFu) << 16; }

// The stun event's code: the time clamped to 0..25500 ms, in tenths of a second above the kind.
std::int32_t stunCode(std::int32_t milliseconds);

// Shared values travel only under this prefix, with keys of at most `SharedKeyLimit` bytes and
// string values of at most `SharedTextLimit` bytes, all valid UTF-8; sender and receiver agree.
inline constexpr std::string_view SharedKeyPrefix = "temp.multiplayer.shared.";
inline constexpr std::size_t SharedKeyLimit = 128;
inline constexpr std::size_t SharedTextLimit = 1024;
bool validUtf8(std::string_view text);
bool sharedKeyAllowed(std::string_view key);
bool sharedTextAllowed(std::string_view value);

} // namespace multiplayer::game_fields
