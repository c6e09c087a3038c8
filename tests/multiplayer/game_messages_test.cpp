// The game-state messages on the wire and their numeric conventions: golden encodings, packed and
// unpacked numbers, UTF-8 text, the field conversions, the direction word and the shared-value rule.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <google/protobuf/any.pb.h>
#include <google/protobuf/descriptor.h>

#include "multiplayer/game_fields.h"
#include "multiplayer/protocol/game/create_man_sprite.pb.h"
#include "multiplayer/protocol/game/ownership.pb.h"
#include "multiplayer/protocol/game/sync_joined.pb.h"
#include "multiplayer/protocol/game/sync_key_values.pb.h"
#include "multiplayer/protocol/game/tick.pb.h"
#include "packetwriter/packet_writer.h"

namespace {

namespace fields = multiplayer::game_fields;
namespace game = multiplayer::game;
namespace pw = packetwriter;

// Any identifies its content by the prefix type.googleapis.com/ plus the full message name, so
// renaming the package or the message would break receivers. The hand-written packer must build
// the same URL from the short name.
TEST(GameMessages, TickPacksUnderItsFullName) {
  game::Tick tick;
  google::protobuf::Any any;
  any.PackFrom(tick);
  EXPECT_EQ(any.type_url(), "type.googleapis.com/multiplayer.game.Tick");
  EXPECT_EQ(pw::gameAny("Tick", pw::Fields()).typeUrl, any.type_url());
}

TEST(GameMessages, BaseSpriteGoldenEncoding) {
  game::BaseSprite base;
  base.set_handle(10);
  base.set_x(-1);
  base.set_direction(67356736);
  // Read as tag and varint pairs: 08 is field 1 with 10; 10 is field 2 with −1, which a plain
  // int32 sends sign-extended in ten bytes; 28 is field 5 with the direction in four bytes. Fields
  // 3 and 4 are zero and therefore absent, which gives 2 + 11 + 5 = 18 bytes.
  const std::string golden("\x08\x0a\x10\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01\x28\xc0\x90\x8f\x20", 18);
  EXPECT_EQ(base.SerializeAsString(), golden);
  EXPECT_EQ(pw::baseSprite(10, -1, 0, 0, 67356736).bytes(), golden) << "the writer agrees field by field";
}

// A protobuf parser must accept a repeated number field in both forms, whichever the sender
// picked. The values 10, 300 and 70000 take one, two and three varint bytes, so a packed reader
// that assumed a fixed width would fail.
TEST(GameMessages, RepeatedNumbersParsePackedAndUnpacked) {
  pw::Fields packed, unpacked;
  packed.packed(pw::game::TickMissingSpriteIds, {10, 300, 70000}).packed(pw::game::TickRemoveDamageSpriteIds, {11});
  unpacked.unpacked(pw::game::TickMissingSpriteIds, {10, 300, 70000})
      .unpacked(pw::game::TickRemoveDamageSpriteIds, {11});
  for (const pw::Fields *form : {&packed, &unpacked}) {
    game::Tick tick;
    ASSERT_TRUE(tick.ParseFromString(form->bytes()));
    ASSERT_EQ(tick.missing_sprite_ids_size(), 3);
    EXPECT_EQ(tick.missing_sprite_ids(2), 70000u);
    ASSERT_EQ(tick.remove_damage_sprite_ids_size(), 1);
    EXPECT_EQ(tick.remove_damage_sprite_ids(0), 11u);
  }
  // Reading is lenient but writing is not: the serializer's output has to match the packed bytes
  // exactly.
  game::Tick written;
  written.add_missing_sprite_ids(10);
  written.add_missing_sprite_ids(300);
  written.add_missing_sprite_ids(70000);
  pw::Fields expected;
  expected.packed(pw::game::TickMissingSpriteIds, {10, 300, 70000});
  EXPECT_EQ(written.SerializeAsString(), expected.bytes()) << "the sender writes them packed";
}

// C3 opens a two-byte sequence and 28 cannot continue it. A proto3 string field rejects that, and
// the failure spreads outwards: one bad string loses the whole SyncKeyValues, including its valid
// int entry.
TEST(GameMessages, InvalidUtf8FailsTheWholeMessage) {
  pw::Fields bad;
  bad.text(pw::game::KeyValueKey, "temp.multiplayer.shared.x").text(pw::game::KeyValueValue, "\xC3\x28");
  game::KeyValueString pair;
  EXPECT_FALSE(pair.ParseFromString(bad.bytes()));
  game::SyncKeyValues values;
  EXPECT_FALSE(values.ParseFromString(
      pw::syncKeyValues({{"temp.multiplayer.shared.a", 1}}, {{"temp.multiplayer.shared.x", "\xC3\x28"}}).bytes()));
  // Parsing clears the message first, so nothing from the failed attempt above can add to the
  // count of 1 below.
  EXPECT_TRUE(values.ParseFromString(
      pw::syncKeyValues({{"temp.multiplayer.shared.a", -1}}, {{"temp.multiplayer.shared.x", "caf\xC3\xA9"}}).bytes()));
  ASSERT_EQ(values.key_value_ints_size(), 1);
  EXPECT_EQ(values.key_value_ints(0).value(), -1);
  EXPECT_EQ(values.key_value_strings(0).value(), "caf\xC3\xA9");
}

// Feeds the scenes of the test writer to the generated classes, so that other tests can rely on
// them. The fixed-point fields carry thousandths: 12500 stands for 12.5 and −250 for −0.25.
TEST(GameMessages, WriterScenesParse) {
  game::Tick tick;
  ASSERT_TRUE(tick.ParseFromString(pw::tickScene(7, 3500, 10).bytes()));
  EXPECT_EQ(tick.tick_num(), 7u);
  EXPECT_EQ(tick.sync_info().current_time(), 3500u);
  EXPECT_EQ(tick.base_sprites_size(), 8);
  // An assertion, not an expectation, because the next lines index into the list and must not run
  // on a shorter one.
  ASSERT_EQ(tick.detailed_sprites_size(), 2);
  EXPECT_EQ(tick.detailed_sprites(0).base().handle(), 14u);
  EXPECT_EQ(tick.detailed_sprites(0).pf_hp(), 12500u);
  EXPECT_EQ(tick.base_sprites(0).pf_zspeed(), -250);

  game::SyncJoined joined;
  ASSERT_TRUE(joined.ParseFromString(pw::syncJoined(3, 300).bytes()));
  EXPECT_EQ(joined.stage(), 3);
  EXPECT_EQ(joined.action_n_size(), 300) << "the format takes more than 256; the receiver stores 256";
  // The writer fills entry i with 3 × i, so the last of 300 holds 3 × 299 = 897. This shows that
  // entries beyond 256 arrive in order and are not merely counted.
  EXPECT_EQ(joined.action_n(299), 897);
  EXPECT_EQ(joined.map_script_states(0).stack0(), 2);
  EXPECT_EQ(joined.creation_infos(0).direction(), 2u);

  pw::Fields entries;
  entries.message(pw::game::OwnershipRecieved, pw::ownershipEntry(12, 40))
      .message(pw::game::OwnershipChanged, pw::ownershipEntry(13, 50, 2));
  game::Ownership ownership;
  ASSERT_TRUE(ownership.ParseFromString(entries.bytes()));
  EXPECT_EQ(ownership.recieved_ownerships(0).previous_handle(), 40u);
  EXPECT_EQ(ownership.changed_ownerships(0).previous_owner(), 2u);
}

// A tick that carries only sprites to create has no sync_info. Reading through the missing
// submessage is allowed and gives the default instance with zeros, so a receiver that must tell
// "no clock" from "clock at 0" has to ask has_sync_info.
TEST(GameMessages, RecoveryTickReadsZeroClock) {
  pw::Fields recovery;
  recovery.message(pw::game::TickCreateSprites,
                   pw::createSprite(pw::detailedSprite(pw::baseSprite(12, 5, 5, 0, 0), 0, 1, 1000), 32, 7, 2, 9));
  game::Tick tick;
  ASSERT_TRUE(tick.ParseFromString(recovery.bytes()));
  EXPECT_FALSE(tick.has_sync_info());
  EXPECT_EQ(tick.sync_info().current_time(), 0u);
  EXPECT_EQ(tick.sync_info().latency(), 0u);
  EXPECT_EQ(tick.tick_num(), 0u);
  ASSERT_EQ(tick.create_sprites_size(), 1);
  EXPECT_EQ(tick.create_sprites(0).type(), game::CreateSprite::Drone);
  EXPECT_EQ(tick.create_sprites(0).target_handle(), 9u);
}

// The layout tables: ManSprite skips field 2; the figures of CreateManSprite rise from 11 to 30 in
// groups of radius, death push, minimum and maximum damage for slots 0 to 3 and the drone.
TEST(GameMessages, FieldNumbersFollowTheTables) {
  // Checks the schema through its descriptor, since a renumbered field would still compile and
  // would only break against peers that use the old numbers.
  const auto *man = game::ManSprite::descriptor();
  EXPECT_EQ(man->FindFieldByNumber(2), nullptr);
  EXPECT_EQ(man->FindFieldByNumber(3)->name(), "weapon_slot");
  const auto *creation = game::CreateManSprite::descriptor();
  const char *const groups[] = {"weapon0", "weapon1", "weapon2", "weapon3", "drone"};
  const char *const figures[] = {"damage_radius", "death_push", "min_damage", "max_damage"};
  int number = 11;
  for (const char *group : groups)
    for (const char *figure : figures) {
      // Group g and figure f sit at 11 + 4g + f: weapon2_min_damage is 11 + 8 + 2 = 21, and
      // drone_max_damage is 11 + 16 + 3 = 30. The order of both name arrays is therefore part of
      // the check.
      const auto *field = creation->FindFieldByNumber(number++);
      ASSERT_NE(field, nullptr);
      EXPECT_EQ(field->name(), std::string(group) + "_" + figure);
    }
  // The loop covers 20 of the 30 fields. The totals here catch an added or removed field that the
  // loop would not see.
  EXPECT_EQ(creation->field_count(), 30);
  EXPECT_EQ(game::Tick::descriptor()->field_count(), 13);
  EXPECT_EQ(game::Tick::descriptor()->FindFieldByNumber(10)->name(), "recieved_ownerships");
}

// Holds the converter as a function pointer, so that positions and thousandths can share one
// table.
struct SignedCase {
  const char *what;
  std::int32_t (*convert)(float);
  float value;
  std::int32_t wire;
};

// Truncation goes towards zero, so −0.9 becomes 0 and −1.9 becomes −1, where rounding down would
// give −1 and −2. The fixed form multiplies by 1000 first: 0.0004 becomes 0.4 and then 0. Casting
// a NaN or an out-of-range float to an integer is undefined in C++, so these must be caught before
// the cast: NaN gives 0 and the rest stop at the int32 limits.
TEST(GameFields, SignedConversionsTruncateAndSaturate) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const SignedCase cases[] = {
      {"position -0.9", fields::position, -0.9f, 0},
      {"position -1.9", fields::position, -1.9f, -1},
      {"position 10.7", fields::position, 10.7f, 10},
      {"position 1e12", fields::position, 1e12f, 2147483647},
      {"position -1e12", fields::position, -1e12f, std::numeric_limits<std::int32_t>::min()},
      {"position NaN", fields::position, nan, 0},
      {"speed 2.5", fields::signedFixed, 2.5f, 2500},
      {"impulse -0.25", fields::signedFixed, -0.25f, -250},
      {"speed -3.9", fields::signedFixed, -3.9f, -3900},
      {"speed 0.0004", fields::signedFixed, 0.0004f, 0},
      {"speed 1e12", fields::signedFixed, 1e12f, 2147483647},
      {"speed -inf", fields::signedFixed, -std::numeric_limits<float>::infinity(),
       std::numeric_limits<std::int32_t>::min()},
      {"speed NaN", fields::signedFixed, nan, 0},
  };
  for (const SignedCase &c : cases)
    EXPECT_EQ(c.convert(c.value), c.wire) << c.what;
}

// Same scale of 1000, but the lower limit is 0: −5 does not wrap round to a huge number. The upper
// limit is the full uint32 range, twice as far as for the signed form.
TEST(GameFields, UnsignedConversionsTruncateAndSaturate) {
  const struct {
    float value;
    std::uint32_t wire;
  } cases[] = {
      {0.0004f, 0},
      {12.5f, 12500},
      {0.25f, 250},
      {-5.0f, 0},
      {-0.0f, 0},
      {1e12f, 4294967295u},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {std::numeric_limits<float>::infinity(), 4294967295u},
  };
  for (const auto &c : cases)
    EXPECT_EQ(fields::unsignedFixed(c.value), c.wire) << c.value;
}

// Exact comparison works because −0.25, 2.5 and 12.5 have exact binary forms. The largest unsigned
// value comes back as about 4294967.3; read as signed it would have been −0.001.
TEST(GameFields, ReceiverScalesBack) {
  EXPECT_EQ(fields::impulseFromFixed(fields::signedFixed(-0.25f)), -0.25f);
  EXPECT_EQ(fields::fromSignedFixed(2500), 2.5f);
  EXPECT_EQ(fields::fromUnsignedFixed(12500), 12.5f);
  EXPECT_EQ(fields::fromUnsignedFixed(4294967295u), float(4294967295u / 1000.0)) << "no sign on the way back";
}

TEST(GameFields, DirectionWord) {
  // The word is four bytes, lowest first: own 64, extra 200, command 3, parameter 4. That is 64 +
  // 200 × 256 + 3 × 65536 + 4 × 16777216 = 67356736.
  const fields::DirectionWord word = fields::splitDirection(67356736);
  EXPECT_EQ(word.own, 64);
  EXPECT_EQ(word.extra, 200);
  EXPECT_EQ(word.command, fields::OfferOwnership);
  EXPECT_EQ(word.parameter, 4);
  EXPECT_EQ(fields::composeDirection(word), 67356736u);
  // An event code is command + parameter × 256, here 1027, and eventBits moves it into the upper
  // half. The shifts bind tighter than the bitwise or, so no brackets are needed.
  EXPECT_EQ(64u | 200u << 8 | fields::eventBits(3 + 4 * 256), 67356736u);
  // The stun time travels in tenths of a second, clamped to one byte.
  const struct {
    std::int32_t ms;
    std::uint8_t parameter;
  } stuns[] = {{30000, 255}, {25500, 255}, {-7, 0}, {99, 0}, {150, 1}, {2000, 20}};
  for (const auto &stun : stuns) {
    // Takes the full path from milliseconds to event code to word and back. 150 ms is cut to 1
    // tenth, 99 ms to 0, and 30000 ms would be 300 tenths, so it stops at 255; 25500 ms is the
    // longest time that fits exactly.
    const fields::DirectionWord stunned = fields::splitDirection(fields::eventBits(fields::stunCode(stun.ms)));
    EXPECT_EQ(stunned.command, fields::Stun) << stun.ms;
    EXPECT_EQ(stunned.parameter, stun.parameter) << stun.ms;
  }
}

TEST(GameFields, SharedValueRule) {
  // The prefix has 24 characters, so 104 more reach the limit of 128 exactly, and the row with one
  // extra "k" is the first length refused.
  const std::string longKey = "temp.multiplayer.shared." + std::string(104, 'k');
  const struct {
    std::string key;
    bool allowed;
  } keys[] = {
      {"temp.multiplayer.shared.score", true},
      {longKey, true},
      {longKey + "k", false},
      {"temp.lobby.uri", false},
      {"multiplayer.session.active", false},
      {"scrambled.gold", false},
      {"temp.multiplayer.sharedX", false},
      {"TEMP.multiplayer.shared.a", false},
      {"temp.multiplayer.shared.\xC3\x28", false},
  };
  // The prefix must match in full, with its last dot and in lower case, which keeps other settings
  // out of the shared set. A right prefix is not enough if the rest is invalid UTF-8.
  for (const auto &k : keys)
    EXPECT_EQ(fields::sharedKeyAllowed(k.key), k.allowed) << k.key;
  EXPECT_EQ(longKey.size(), 128u);
  // Lengths are tried on both sides of the limit, 1024 and 1025. The refused byte strings are, in
  // turn, a bad continuation, an overlong form, a surrogate, a code point above U+10FFFF and a
  // sequence cut short, so a check of lead bytes alone would not pass.
  const struct {
    std::string value;
    bool allowed;
  } texts[] = {
      {"", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {std::string(1024, 'v'), true},
      {std::string(1025, 'v'), false},
      {"\xC3\x28", false},
      {"\xC0\xAF", false},
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
      {"abc\xE2\x82", false},
  };
  // PrintToString escapes the bytes, as some of these values are not valid text and would garble
  // the failure message.
  for (const auto &t : texts)
    EXPECT_EQ(fields::sharedTextAllowed(t.value), t.allowed) << ::testing::PrintToString(t.value);
}

} // namespace
