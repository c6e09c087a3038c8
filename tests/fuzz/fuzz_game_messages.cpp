// libFuzzer target: the first byte picks the packet kind (100 to 103, modulo 4), the rest is its
// payload, parsed as that kind's game-state message; what parses goes through the receiver's
// decoders: direction words, fixed-point amounts and the shared-value rule.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "multiplayer/game_fields.h"
#include "multiplayer/protocol/game/ownership.pb.h"
#include "multiplayer/protocol/game/sync_joined.pb.h"
#include "multiplayer/protocol/game/sync_key_values.pb.h"
#include "multiplayer/protocol/game/tick.pb.h"

namespace {

namespace fields = multiplayer::game_fields;
namespace game = multiplayer::game;

// Parses the bytes after the first as one of four protobuf messages and, where parsing succeeds,
// reads the result. Tick and the shared values go through the game_fields helpers, while the other
// two kinds only have their entries counted. Tick takes the longest path, as its richer sprite
// entries reach decodeDetailed, which starts with decodeBase. Results are folded into this
// volatile counter so that the compiler cannot drop the calls as unused. It carries over between
// inputs and may wrap, which is well defined for an unsigned type.
volatile std::uint32_t sink;

void decodeBase(const game::BaseSprite &base) {
  const fields::DirectionWord word = fields::splitDirection(base.direction());
  sink = sink + fields::composeDirection(word) + word.command + word.parameter;
  // Only the sign of the sum reaches the counter. Converting the float itself to an unsigned
  // integer would be undefined for a negative or too large value.
  const float speeds = fields::fromSignedFixed(base.pf_speed()) + fields::fromSignedFixed(base.pf_zspeed());
  sink = sink + (speeds > 0.0f ? 1u : 0u);
}

void decodeDetailed(const game::DetailedSprite &detailed) {
  decodeBase(detailed.base());
  const float amounts = fields::fromUnsignedFixed(detailed.pf_hp()) + fields::fromUnsignedFixed(detailed.pf_armor()) +
                        fields::impulseFromFixed(detailed.pf_impulse_x()) +
                        fields::impulseFromFixed(detailed.pf_impulse_y()) +
                        fields::impulseFromFixed(detailed.pf_impulse_z());
  sink = sink + (amounts > 0.0f ? 1u : 0u);
}

void decodeTick(const game::Tick &tick) {
  for (const auto &base : tick.base_sprites())
    decodeBase(base);
  for (const auto &detailed : tick.detailed_sprites())
    decodeDetailed(detailed);
  // The two man lists nest differently: here the entry holds create_sprite directly, below it sits
  // one level deeper under man. A submessage absent from the payload reads as its default
  // instance, so the chains need no presence checks.
  for (const auto &man : tick.man_sprites())
    decodeDetailed(man.create_sprite().detailed());
  for (const auto &created : tick.create_sprites())
    decodeDetailed(created.detailed());
  for (const auto &man : tick.create_man_sprites())
    decodeDetailed(man.man().create_sprite().detailed());
  for (const auto &damage : tick.damaged_sprites())
    sink = sink + (fields::fromUnsignedFixed(damage.pf_damage()) > 1.0f ? 1u : 0u) + (damage.lasting_power() & 0xFFu);
}

void decodeSharedValues(const game::SyncKeyValues &values) {
  for (const auto &pair : values.key_value_ints())
    sink = sink + (fields::sharedKeyAllowed(pair.key()) ? 1u : 0u);
  // The && checks the text only for a pair whose key was allowed.
  for (const auto &pair : values.key_value_strings())
    sink = sink + (fields::sharedKeyAllowed(pair.key()) && fields::sharedTextAllowed(pair.value()) ? 1u : 0u);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1)
    return 0;
  const int length = int(size - 1);
  const std::uint8_t *payload = data + 1;
  // The remainder lets any first byte select a kind: 0 to 3 map to themselves, and 7 gives 3, the
  // default case.
  switch (data[0] % 4) {
  case 0: {
    game::Tick tick;
    if (tick.ParseFromArray(payload, length))
      decodeTick(tick);
    break;
  }
  case 1: {
    game::SyncKeyValues values;
    if (values.ParseFromArray(payload, length))
      decodeSharedValues(values);
    break;
  }
  case 2: {
    game::SyncJoined joined;
    if (joined.ParseFromArray(payload, length))
      sink = sink + std::uint32_t(joined.action_n_size()) + std::uint32_t(joined.creation_infos_size());
    break;
  }
  default: {
    game::Ownership ownership;
    if (ownership.ParseFromArray(payload, length))
      sink = sink + std::uint32_t(ownership.recieved_ownerships_size() + ownership.changed_ownerships_size());
    break;
  }
  }
  return 0;
}
