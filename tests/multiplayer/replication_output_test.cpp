// The replication's output against a recording session: cadence, shared values, the sprite pass,
// repeats, man entries, the join service, balancing and the slots that follow their participants.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "script/pointer_storage.h"
#include "multiplayer/game_fields.h"
#include "multiplayer/protocol/game/create_man_sprite.pb.h"
#include "net_sprite_fixture.h"
#include "script/script.h"
#include "script/script_format.h"
#include "scriptasm/script_asm.h"
#include "support/temp_dir.h"

namespace multiplayer_test {
namespace {

namespace fmt = script::format;
using multiplayer::NetKey;
using multiplayer::game::Tick;

// Base of the simulated clock in milliseconds. It is large enough that `T0 - 30000`, used for a
// clock that goes back, stays above zero in unsigned arithmetic.
constexpr std::uint32_t T0 = 100000;

// The command byte of a base entry's direction word.
std::uint32_t commandOf(const multiplayer::game::BaseSprite &base) { return (base.direction() >> 16) & 0xFFu; }

// Keeps the order and any repeats of the message, so comparing the result with a whole vector also
// checks that no handle came twice or out of turn.
std::vector<std::uint32_t> idleHandles(const Tick &tick) {
  std::vector<std::uint32_t> out;
  for (const auto &idle : tick.idle_handles())
    out.push_back(idle.handle());
  return out;
}

// Looks at the plain base entries only: a sprite that goes out as a creation, a man entry or an
// idle handle does not show up here.
std::vector<std::uint32_t> baseHandles(const Tick &tick) {
  std::vector<std::uint32_t> out;
  for (const auto &base : tick.base_sprites())
    out.push_back(base.handle());
  return out;
}

// Holds the helpers common to these tests and is also the base of the `Balancing` fixture below.
class ReplicationOutput : public NetSpriteTest {
protected:
  // A function answering a constant, or one of its two arguments (1 or 2).
  static void answer(scriptasm::Assembler &as, const std::string &name, std::int32_t value, int argument = 0) {
    // The parameter names are built from the function name, so each hook made with this helper has
    // its own pair.
    as.function(name, {name + "_a", name + "_b"});
    if (argument == 0)
      as.pushInt(value).ret();
    else
      as.slotOp(fmt::LOAD, name + (argument == 1 ? "_a" : "_b")).ret();
  }
  // Passes 0 for the handle and returns the one the collector gives, which the tests then look for
  // in the packets. `Balancing::own` passes its own handles instead.
  std::uint32_t add(FakeSprite &s, std::uint8_t owner = Local) { return collector.registerSprite(sp(s), 0, owner); }
  // What was sent to one participant since the last read, in order.
  std::vector<SentPacket> sentTo(std::uint8_t participant) {
    // `sent()` is read once and gives up its packets, so those for other participants are dropped
    // here. A test that needs both must call `sent()` itself and sort by `to`.
    std::vector<SentPacket> out;
    for (SentPacket &p : sent())
      if (p.to == participant)
        out.push_back(p);
    return out;
  }
};

// Walks one clock through the 50 ms gate. Each `sent()` or `ticks()` takes what the tact before it
// produced, so the reads must stay paired with the `outAt` calls.
TEST_F(ReplicationOutput, CadenceGatesTicksButNotSharedValues) {
  replicate({5});
  FakeSprite s;
  add(s);
  outAt(T0);
  auto first = sent();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].tick().tick_num(), 1u);
  EXPECT_FALSE(first[0].reliable);

  ASSERT_TRUE(collector.queueSharedInt("temp.multiplayer.shared.a", 1));
  outAt(T0 + 40);
  auto second = sent();
  ASSERT_EQ(second.size(), 1u) << "40 ms later only the shared values";
  EXPECT_EQ(second[0].kind(), multiplayer::SyncKeyValuesPacket);
  // The gate counts from the Tick at T0 and not from the shared values sent at T0 + 40: otherwise
  // only 10 ms would have passed and tick 2 would be missing.
  outAt(T0 + 50);
  ASSERT_EQ(ticks().at(5).tick_num(), 2u);

  // The clock drops from 100050 to 70000. Nothing goes out at 70000 or 70049, and tick 3 follows
  // at 70050, a full 50 ms after the step back.
  outAt(T0 - 30000);
  EXPECT_TRUE(sent().empty()) << "a clock that went back restarts the gate from now";
  outAt(T0 - 30000 + 49);
  EXPECT_TRUE(sent().empty());
  outAt(T0 - 30000 + 50);
  EXPECT_EQ(ticks().at(5).tick_num(), 3u);

  // During the wipe the Tick itself is held back but its number is used up: 4 is never sent, so
  // participant 5 sees 3 followed by 5.
  registry.setInt("temp.multiplayer.is.team.wipe", 1);
  ASSERT_TRUE(collector.queueSharedInt("temp.multiplayer.shared.b", 2));
  outAt(T0);
  auto wiped = sent();
  ASSERT_EQ(wiped.size(), 1u);
  EXPECT_EQ(wiped[0].kind(), multiplayer::SyncKeyValuesPacket) << "shared values go out during a wipe";
  EXPECT_EQ(collector.tickNumber, 4u) << "the tick number counts on";
  EXPECT_TRUE(log.has("NetSpriteCollector::outTact isMultiplayerTeamWipe skip sending info messages!"));
  registry.setInt("temp.multiplayer.is.team.wipe", 0);
  outAt(T0 + 50);
  EXPECT_EQ(ticks().at(5).tick_num(), 5u);

  // 450 ms have passed since the last Tick, so the cadence gate is open and cannot be the reason
  // for the silence.
  collector.gameMode = 0;
  outAt(T0 + 500);
  EXPECT_TRUE(sent().empty()) << "no game mode, no output";
}

TEST_F(ReplicationOutput, SharedValuesGoInKeyOrderWithTheirFirstValue) {
  replicate({5, 6});
  ASSERT_TRUE(collector.queueSharedInt("temp.multiplayer.shared.b", 1));
  ASSERT_TRUE(collector.queueSharedInt("temp.multiplayer.shared.a", 2));
  // Queueing a key again still returns true, although its new value 3 is dropped in favour of the
  // 1 already waiting.
  ASSERT_TRUE(collector.queueSharedInt("temp.multiplayer.shared.b", 3));
  ASSERT_TRUE(collector.queueSharedString("temp.multiplayer.shared.t", "x"));
  outAt(T0);
  std::vector<std::uint8_t> to;
  for (const SentPacket &p : sent()) {
    if (p.kind() != multiplayer::SyncKeyValuesPacket)
      continue;
    // Collected in sending order, so the comparison after the loop checks both who got a packet
    // and in which order.
    to.push_back(p.to);
    EXPECT_TRUE(p.reliable);
    const auto values = p.as<multiplayer::game::SyncKeyValues>();
    ASSERT_EQ(values.key_value_ints_size(), 2);
    EXPECT_EQ(values.key_value_ints(0).key(), "temp.multiplayer.shared.a");
    EXPECT_EQ(values.key_value_ints(0).value(), 2);
    EXPECT_EQ(values.key_value_ints(1).key(), "temp.multiplayer.shared.b");
    EXPECT_EQ(values.key_value_ints(1).value(), 1) << "the first value queued wins";
    ASSERT_EQ(values.key_value_strings_size(), 1);
    EXPECT_EQ(values.key_value_strings(0).value(), "x");
  }
  EXPECT_EQ(to, (std::vector<std::uint8_t>{5, 6})) << "one per participant, in list order";

  // The tact empties the queue even without receivers, so a value queued now does not reach
  // somebody who connects later.
  replicate({});
  ASSERT_TRUE(collector.queueSharedInt("temp.multiplayer.shared.c", 1));
  outAt(T0 + 100);
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(collector.sharedInts.empty()) << "with nobody connected they are dropped";
}

// Checks the figures of a creation first, then lets 1600 ms pass with nothing changing to see when
// idle handles appear.
TEST_F(ReplicationOutput, NewSpritesAreCreatedAndUnchangedOnesIdleEvery750ms) {
  replicate({5, 6});
  FakeSprite s, other;
  s.state = {10.5f, 20.0f, 0.0f, 64};
  // The `pf_` fields carry thousandths as whole numbers: 50.0 becomes 50000 and an impulse of -2.5
  // becomes -2500.
  s.state.health = 50.0f;
  s.state.impulseX = -2.5f;
  s.imageNumber = 33;
  s.image.netKind = 32;
  s.flags = 3;
  FakeSprite target;
  target.flags = multiplayer::NetSynchronizedBit;
  // Target coordinates go out as whole numbers cut towards zero, so 7.9 is expected as 7 and not
  // 8.
  target.state = {7.9f, -8.0f, 1.0f, 0};
  s.target = &target;
  const std::uint32_t handle = add(s);
  // The target is registered after the sprite that aims at it. Its handle is still found, because
  // the creation is filled in at the output tact and not at registration.
  const std::uint32_t targetHandle = add(target);
  // Registered as owned by participant 5, so it must not be sent on from here: two creations are
  // expected, not three.
  add(other, 5);
  outAt(T0);
  auto t = ticks();
  for (std::uint8_t p : {5, 6}) {
    ASSERT_EQ(t[p].create_sprites_size(), 2) << unsigned(p) << ": the local sprites only";
    const auto &create = t[p].create_sprites(0);
    EXPECT_EQ(create.detailed().base().handle(), handle);
    EXPECT_EQ(create.detailed().pf_hp(), 50000u);
    EXPECT_EQ(create.detailed().pf_impulse_x(), -2500);
    EXPECT_EQ(create.nvid(), 33);
    EXPECT_EQ(create.type(), multiplayer::game::CreateSprite::Drone);
    EXPECT_EQ(create.army(), 3);
    EXPECT_EQ(create.target_handle(), targetHandle);
    EXPECT_EQ(create.target_x(), 7);
    EXPECT_EQ(create.target_y(), -8);
    EXPECT_EQ(t[p].sync_info().current_time(), 3000u);
  }
  int idles = 0;
  // The creation at T0 counts as a send, so the idle handles fall at T0 + 750 and T0 + 1500. Two
  // moments for two participants make the 4 counted below.
  for (std::uint32_t at = T0 + 50; at <= T0 + 1600; at += 50) {
    outAt(at);
    t = ticks();
    for (std::uint8_t p : {5, 6}) {
      if (!t[p].idle_handles_size())
        continue;
      ++idles;
      EXPECT_TRUE(at == T0 + 750 || at == T0 + 1500) << at;
      EXPECT_EQ(t[p].idle_handles_size(), 2);
    }
  }
  EXPECT_EQ(idles, 4) << "one idle handle per slot every 750 ms";
}

// The sprite moves before every tact. Participant 5 has an avatar beside it, while 6 was last
// known about 4900 units away, so the same change is near for one and far for the other.
TEST_F(ReplicationOutput, FarChangesWaitUntilNearOrAPauseOf1000ms) {
  replicate({5, 6});
  FakeSprite s, nearAvatar;
  nearAvatar.state = {100.0f, 100.0f, 0.0f};
  port.avatars[5] = sp(nearAvatar);
  port.lastKnown[6] = VECTOR{5000.0f, 100.0f, 0.0f};
  s.state = {100.0f, 100.0f, 0.0f};
  const std::uint32_t handle = add(s);
  outAt(T0);
  ticks();
  // Fourteen tacts reach T0 + 700, just short of the 750 ms at which participant 6 is due an idle
  // handle.
  for (int i = 1; i <= 14; ++i) {
    s.state.x += 1.0f;
    outAt(T0 + 50 * std::uint32_t(i));
    auto t = ticks();
    EXPECT_EQ(baseHandles(t[5]), std::vector<std::uint32_t>{handle}) << i;
    EXPECT_TRUE(t[6].base_sprites().empty()) << i;
  }
  // The change held back from participant 6 is counted as `far` in the log line, neither sent nor
  // reported as idle.
  EXPECT_TRUE(log.has("NetSpriteCollector::outTact Tick send to: 6,  packet size = ")) << log.text();
  EXPECT_TRUE(log.has(",  idle = 0,  far = 1,  damaged_sprites = 0"));
  s.state.x += 1.0f;
  outAt(T0 + 750);
  auto t = ticks();
  EXPECT_EQ(idleHandles(t[6]), std::vector<std::uint32_t>{handle}) << "far: an idle handle every 750 ms";
  // A pause of the output tacts lets 1000 ms pass.
  s.state.x += 1.0f;
  // 1000 ms after the idle handle of T0 + 750. With tacts every 50 ms the next idle handle would
  // have come first, at T0 + 1500, so the test has to jump.
  outAt(T0 + 1750);
  t = ticks();
  EXPECT_EQ(baseHandles(t[6]), std::vector<std::uint32_t>{handle});
  // Near participant 6 now.
  port.lastKnown[6] = VECTOR{s.state.x, 100.0f, 0.0f};
  s.state.x += 1.0f;
  // Only 50 ms after the last send to participant 6, so neither the 750 ms nor the 1000 ms limit
  // can explain the entry: its new position does.
  outAt(T0 + 1800);
  t = ticks();
  EXPECT_EQ(baseHandles(t[6]), std::vector<std::uint32_t>{handle}) << "near: at once";
}

// A sprite held where it stands by what it presses against keeps its speed and turns to and fro: its copies would
// walk on at that speed and never be set back. It goes out standing while it stands on one spot from one output
// tact to the next, and with its speed again once it moves.
TEST_F(ReplicationOutput, ASpriteHeldOnOneSpotGoesOutStanding) {
  replicate({5});
  FakeSprite avatar, s;
  // Avatar and sprite both start from the default position, so the sprite counts as near and its
  // changes are not delayed by distance.
  port.avatars[5] = sp(avatar);
  s.state.speed = 0.055f;
  s.state.direction = 3;
  const std::uint32_t handle = add(s);
  outAt(T0);
  ASSERT_EQ(ticks().at(5).create_sprites_size(), 1);
  // Moving between two output tacts is what makes the speed go out: 0.055 is sent as 55
  // thousandths.
  s.state.x += 1.0f;
  outAt(T0 + 50);
  Tick t = ticks().at(5);
  ASSERT_EQ(t.base_sprites_size(), 1);
  EXPECT_EQ(t.base_sprites(0).pf_speed(), 55) << "moving: its speed";
  // Held: the same spot at every output tact, while it turns between them.
  s.state.direction = 253;
  // The position equals that of T0 + 50 and only the direction differs. The turn is enough for an
  // entry, but its speed is replaced by 0.
  outAt(T0 + 100);
  t = ticks().at(5);
  ASSERT_EQ(baseHandles(t), std::vector<std::uint32_t>{handle}) << "the change goes out";
  EXPECT_EQ(t.base_sprites(0).pf_speed(), 0) << "standing, whatever its speed";
  // Neither direction nor position has changed since, and the sprite's own speed, still 0.055,
  // must not count as a difference from the 0 that was sent.
  outAt(T0 + 150);
  EXPECT_TRUE(baseHandles(ticks().at(5)).empty()) << "still standing: nothing new";
  s.state.x += 1.0f;
  outAt(T0 + 200);
  t = ticks().at(5);
  ASSERT_EQ(baseHandles(t), std::vector<std::uint32_t>{handle});
  EXPECT_EQ(t.base_sprites(0).pf_speed(), 55) << "moving again";
}

// An ordinary sprite standing still would give nothing but an idle handle every 750 ms. The man in
// `port.man` gets an entry in every Tick instead.
TEST_F(ReplicationOutput, TheLocalManGoesEveryTact) {
  replicate({5, 6});
  FakeSprite man;
  man.image.classNumber = multiplayer::ManImageClass;
  man.man.weaponSlot = 2;
  port.man = sp(man);
  add(man);
  outAt(T0);
  auto t = ticks();
  ASSERT_EQ(t[5].create_man_sprites_size(), 1);
  ASSERT_EQ(t[6].create_man_sprites_size(), 1);
  EXPECT_EQ(t[5].create_man_sprites(0).man().weapon_slot(), 2u);
  for (std::uint32_t at = T0 + 50; at <= T0 + 200; at += 50) {
    outAt(at);
    t = ticks();
    EXPECT_EQ(t[5].man_sprites_size(), 1) << "standing still, every tact";
    EXPECT_EQ(t[6].man_sprites_size(), 1);
    EXPECT_EQ(t[5].create_man_sprites_size(), 0);
  }
  // `resendCreation` is indexed by slot, not by participant number: in the list {5, 6} slot 1
  // belongs to 6. `resendAny` is set along with it, and the tact clears it once the creation has
  // gone out.
  collector.spriteInfos.at(sp(man)).resendCreation[1] = true;
  collector.spriteInfos.at(sp(man)).resendAny = true;
  outAt(T0 + 250);
  t = ticks();
  EXPECT_EQ(t[5].man_sprites_size(), 1);
  EXPECT_EQ(t[6].create_man_sprites_size(), 1) << "created again for the flagged slot";
  EXPECT_FALSE(collector.spriteInfos.at(sp(man)).resendAny);
}

// Twenty sprites spread over ten tacts make two per tact: tact 3, for example, visits entries 6
// and 7 in the order of registration.
TEST_F(ReplicationOutput, TwentySlowUpdateSpritesAreEachVisitedEveryTenthTact) {
  replicate({5});
  // Sized once and never grown, because the collector knows the sprites by address and a
  // reallocation would move them.
  std::vector<FakeSprite> slow(20);
  std::vector<std::uint32_t> handles;
  FakeSprite avatar;
  port.avatars[5] = sp(avatar);
  for (FakeSprite &s : slow) {
    // This bit of `behaviour1` puts a sprite into the slow round. Without it all twenty would be
    // created in the first tact.
    s.image.behaviour1 = 1u << 28;
    handles.push_back(add(s));
  }
  for (std::uint32_t i = 0; i < 10; ++i) {
    outAt(T0 + 50 * i);
    const Tick t = ticks().at(5);
    ASSERT_EQ(t.create_sprites_size(), 2) << i;
    EXPECT_EQ(t.create_sprites(0).detailed().base().handle(), handles[2 * i]);
    EXPECT_EQ(t.create_sprites(1).detailed().base().handle(), handles[2 * i + 1]);
  }
  // All of them change at once, yet each change waits for its sprite's turn. The second round
  // begins where the first did, so the handles come back in registration order.
  for (FakeSprite &s : slow)
    s.state.x += 5.0f;
  std::vector<std::uint32_t> seen;
  // The second visit comes 500 ms after the first, before the 750 ms of an idle handle, so only
  // base entries are to be expected.
  for (std::uint32_t i = 10; i < 20; ++i) {
    outAt(T0 + 50 * i);
    const auto handlesNow = baseHandles(ticks().at(5));
    EXPECT_EQ(handlesNow.size(), 2u) << i;
    seen.insert(seen.end(), handlesNow.begin(), handlesNow.end());
  }
  EXPECT_EQ(seen, handles) << "two per tact, round robin";
}

// Runs three kinds of repeated message over the same 6 seconds, each with its own interval and its
// own way of ending, and notes the times at which each appears.
TEST_F(ReplicationOutput, DamagesDeathNoticesAndOffersRepeat) {
  replicate({5, 6});
  FakeSprite dying, offered;
  dying.image.behaviour2 = 1u << 9;
  const std::uint32_t dyingHandle = add(dying);
  const std::uint32_t offeredHandle = add(offered);
  outAt(T0);
  ticks();
  // The key holds the receiving participant and the damage handle. Of the values, 44 is the sprite
  // hit, 2.5 the damage, sent as 2500, then 3 the type and 257 the lasting power.
  collector.pendingDamages[NetKey{5, 77}] = {0, 44, 2.5f, 3, 257};
  port.tick = T0;
  collector.pushSpriteEvent(sp(dying), 1, -1, 1);
  multiplayer::NetSpriteInfo &info = collector.spriteInfos.at(sp(offered));
  // Sets by hand the request and target that `balancingTact` also sets when it offers a sprite.
  info.handoverRequested = true;
  info.handoverTarget = 6;
  info.handoverTime = T0;
  // The command is in the low byte and the participant in the next one: 3 + 256 * 6 is offer
  // command 3 for participant 6.
  collector.pushSpriteEvent(sp(offered), 3 + 256 * 6, -1, 1);

  std::vector<std::uint32_t> damageTimes, noticeTimes, offerTimes;
  for (std::uint32_t at = T0 + 50; at <= T0 + 6000; at += 50) {
    // Clearing the list stands for the acknowledgement. The last send was at 850 and the next
    // would be due at 1050, so it ends after five.
    if (at == T0 + 1000)
      collector.pendingDamages.clear();
    outAt(at);
    auto t = ticks();
    if (t[5].damaged_sprites_size()) {
      damageTimes.push_back(at - T0);
      const auto &d = t[5].damaged_sprites(0);
      EXPECT_EQ(d.handle(), 44u);
      EXPECT_EQ(d.damage_handle(), 77u);
      EXPECT_EQ(d.pf_damage(), 2500u);
      EXPECT_EQ(d.damage_type(), 3u);
      EXPECT_EQ(d.lasting_power(), 257u);
    }
    EXPECT_EQ(t[6].damaged_sprites_size(), 0) << "aimed at 5 only";
    // A death notice travels as a received ownership: `handle` holds 1 and `previous_handle` names
    // the dying sprite.
    for (const auto &notice : t[6].recieved_ownerships()) {
      EXPECT_EQ(notice.handle(), 1u);
      EXPECT_EQ(notice.previous_handle(), dyingHandle);
      noticeTimes.push_back(at - T0);
    }
    // Other base entries for the same sprite may appear, so only those carrying command 3 count as
    // offers.
    for (const auto &base : t[6].base_sprites())
      if (base.handle() == offeredHandle && commandOf(base) == 3)
        offerTimes.push_back(at - T0);
    for (const auto &base : t[5].base_sprites())
      EXPECT_NE(commandOf(base), 3u) << "the offer goes to its participant only";
  }
  EXPECT_EQ(damageTimes, (std::vector<std::uint32_t>{50, 250, 450, 650, 850})) << "every 200 ms until acknowledged";
  // With tacts every 50 ms the steps are 650 ms: when exactly 600 ms have passed nothing goes out
  // yet, so the tact after it sends. Eight steps end at 5200, and the command is then dropped.
  EXPECT_EQ(noticeTimes, (std::vector<std::uint32_t>{650, 1300, 1950, 2600, 3250, 3900, 4550, 5200}))
      << "every 600 ms, eight times";
  EXPECT_TRUE(collector.handleCommands.empty());
  // The first repeat is due 800 ms after `handoverTime`, which is T0, and not after the first send
  // at 50. Here exactly 800 ms is enough. After the fifth repeat the offer lapses and both
  // handover flags are cleared.
  EXPECT_EQ(offerTimes, (std::vector<std::uint32_t>{50, 800, 1600, 2400, 3200, 4000}))
      << "the offer, then five repeats every 800 ms";
  EXPECT_FALSE(info.handoverActive);
  EXPECT_FALSE(info.handoverRequested);
}

TEST_F(ReplicationOutput, OwnershipChangesGoReliablyToEveryone) {
  replicate({5, 6});
  // New handle 30, previous handle 12, previous owner 5.
  collector.ownershipChanges.push_back({30, 12, 5});
  outAt(T0);
  int found = 0;
  for (const SentPacket &p : sent()) {
    if (p.kind() != multiplayer::OwnershipPacket)
      continue;
    ++found;
    EXPECT_TRUE(p.reliable);
    const auto ownership = p.as<multiplayer::game::Ownership>();
    // The previous owner is told which of its handles, 12, has become 30. Everybody else gets the
    // change with the previous owner named, since a handle alone does not tell whose sprite it
    // was.
    if (p.to == 5) {
      ASSERT_EQ(ownership.recieved_ownerships_size(), 1);
      EXPECT_EQ(ownership.recieved_ownerships(0).handle(), 30u);
      EXPECT_EQ(ownership.recieved_ownerships(0).previous_handle(), 12u);
      EXPECT_EQ(ownership.changed_ownerships_size(), 0);
    } else {
      ASSERT_EQ(ownership.changed_ownerships_size(), 1);
      EXPECT_EQ(ownership.changed_ownerships(0).previous_owner(), 5u);
      EXPECT_EQ(ownership.recieved_ownerships_size(), 0);
    }
  }
  EXPECT_EQ(found, 2);
  EXPECT_TRUE(collector.ownershipChanges.empty());
}

TEST_F(ReplicationOutput, ManCreationTakesItsFiguresFromTheHooks) {
  replicate({5});
  FakeSprite man;
  man.image.classNumber = multiplayer::ManImageClass;
  // In order: weapon slot, character hash, legs animation, four weapon hashes, then the armour,
  // helm and drone hashes. All differ, so a mixed-up field shows in the checks.
  man.man = {1, 901, 4, {11, 12, 13, 14}, 21, 22, 23};
  port.man = sp(man);
  const std::uint32_t handle = add(man);
  multiplayer::game::CreateManSprite out;
  collector.fillCreateManSprite(out, sp(man), handle);
  EXPECT_EQ(out.character_hash(), 901);
  EXPECT_EQ(out.legs_animation(), 4);
  EXPECT_EQ(out.armor_hash(), -1) << "no script: the missing values";
  EXPECT_EQ(out.helm_hash(), -1);
  EXPECT_EQ(out.drone_hash(), 0);
  EXPECT_EQ(out.weapon_slot_2_hash(), 0);

  loadScript([](scriptasm::Assembler &as) {
    // Most hooks hand back one of their arguments, so the filled field shows what the collector
    // passed: argument 2 is the template hash, argument 1 the leading number.
    answer(as, "weapon_template_hash_GET_for_proxy", 0, 2);
    answer(as, "armor_template_hash_GET_for_proxy", 0, 2);
    answer(as, "drone_template_hash_GET_for_proxy", 0, 2);
    answer(as, "weapon_damage_radius_GET_for_proxy", 0, 1);
    answer(as, "weapon_max_damage_GET_for_proxy", 0, 2);
    answer(as, "drone_death_push_GET_for_proxy", 0, 1);
    answer(as, "drone_max_damage_GET_for_proxy", 77);
  });
  // Empties the message so that the checks below cannot be met by values left from the first call.
  out.Clear();
  collector.fillCreateManSprite(out, sp(man), handle);
  EXPECT_EQ(out.weapon_slot_0_hash(), 11);
  EXPECT_EQ(out.weapon_slot_3_hash(), 14);
  EXPECT_EQ(out.armor_hash(), 21);
  EXPECT_EQ(out.helm_hash(), 22) << "the armour hook for the helm";
  EXPECT_EQ(out.drone_hash(), 23);
  EXPECT_EQ(out.weapon1_damage_radius(), 1) << "weapon hooks get 1 first";
  // Weapons count from 0, so `weapon2` is the third hash, 13. No hook for the minimum damage is
  // defined, which gives 0 and not an error.
  EXPECT_EQ(out.weapon2_max_damage(), 13);
  EXPECT_EQ(out.weapon2_min_damage(), 0) << "missing";
  EXPECT_EQ(out.drone_death_push(), 17) << "drone hooks get 17 first";
  EXPECT_EQ(out.drone_max_damage(), 77);
  EXPECT_EQ(out.man().weapon_slot(), 1u);
}

TEST_F(ReplicationOutput, TheEndHookRunsInAsManyTactsAsAsked) {
  replicate({5});
  loadScript([](scriptasm::Assembler &as) {
    // Binds the variable to action number 7, through which the test reads the count back after the
    // tacts.
    as.action(7, as.intVariable("Action7", 0));
    as.function("multiplayer_out_tact_END", {"x", "y", "z"});
    as.slotOp(fmt::PRE_INCREMENT, "Action7").statementEnd().pushInt(0).ret();
  });
  // Four tacts follow but only two calls are asked for: the counter goes down to 0 and stays
  // there, and the hook is not run again.
  collector.outTactEndCalls = 2;
  for (std::uint32_t i = 0; i < 4; ++i)
    outAt(T0 + 50 * i);
  EXPECT_EQ(script.GetVariableActionInt(7), 2);
  EXPECT_EQ(collector.outTactEndCalls, 0);
}

// The join service on the host: SyncJoined, then the important creations reliably, then the rest.
TEST_F(ReplicationOutput, AJoinerCatchesUp) {
  replicate({5, 6});
  network.lobby(0).host = Local;
  network.lobby(0).lastJoined = 6;
  loadScript([](scriptasm::Assembler &as) {
    // Only the first and last of the 256 action variables exist, so both ends of the copied range
    // are checked and those between must read as 0.
    as.action(0, as.intVariable("Action0", 5));
    as.action(255, as.intVariable("Action255", 9));
    answer(as, "multiplayer_sync_joined_GET_stage", 3);
    answer(as, "multiplayer_sync_joined_GET_respawn_point_number", 4);
  });
  FakeSprite important, plain, scripted, bare, scriptImage;
  // The two bits together make this sprite one of the important ones that go out reliably; `plain`
  // has neither.
  important.image.behaviour2 = (1u << 6) | (1u << 9);
  const std::uint32_t importantHandle = add(important);
  const std::uint32_t plainHandle = add(plain);
  scriptImage.image.behaviour2 = 1u << 8;
  // The position in the list is the image number, so this image is number 2, the same key as in
  // `spritesByImage` and the `nvid` expected later.
  port.images = {nullptr, nullptr, &scriptImage};
  scripted.state = {10.9f, 20.0f, 1.0f};
  scripted.pendingActions = 3;
  bare.state = {-5.5f, 1.0f, 0.0f};
  port.spritesByImage[2] = {&scripted, &bare};
  collector.syncCreationInfoList.push_back({4, VECTOR{1.5f, 2.5f, 3.5f}, 9});
  // Both sprites are created for participant 6 here and the packets thrown away. What follows
  // after the join is therefore a second creation, caused by the join alone.
  outAt(T0);
  sent();

  // The call only queues the joiner; the packets come from the next output tact.
  collector.onParticipantJoined(6, false, true);
  ASSERT_EQ(collector.joinedParticipants, std::deque<std::uint8_t>{6});
  outAt(T0 + 50);
  const std::vector<SentPacket> toJoiner = sentTo(6);
  ASSERT_EQ(toJoiner.size(), 3u);
  EXPECT_EQ(toJoiner[0].kind(), multiplayer::SyncJoinedPacket);
  EXPECT_TRUE(toJoiner[0].reliable);
  const auto joined = toJoiner[0].as<multiplayer::game::SyncJoined>();
  EXPECT_EQ(joined.stage(), 3);
  EXPECT_EQ(joined.is_boss_fight(), 0);
  EXPECT_EQ(joined.respawn_point_number(), 4);
  ASSERT_EQ(joined.action_n_size(), 256);
  EXPECT_EQ(joined.action_n(0), 5);
  EXPECT_EQ(joined.action_n(1), 0) << "a missing variable gives 0";
  EXPECT_EQ(joined.action_n(255), 9);
  // The list is walked backwards, so `bare` comes before `scripted`. Coordinates are cut towards
  // zero: -5.5 gives -5 and 10.9 gives 10.
  ASSERT_EQ(joined.map_script_states_size(), 2);
  EXPECT_EQ(joined.map_script_states(0).x(), -5) << "from the last found to the first";
  EXPECT_EQ(joined.map_script_states(0).stack0(), -1) << "no extension block";
  EXPECT_EQ(joined.map_script_states(1).nvid(), 2);
  EXPECT_EQ(joined.map_script_states(1).x(), 10);
  EXPECT_EQ(joined.map_script_states(1).stack0(), 2);
  ASSERT_EQ(joined.creation_infos_size(), 1);
  EXPECT_EQ(joined.creation_infos(0).z(), 3);
  EXPECT_EQ(joined.creation_infos(0).direction(), 9u);
  EXPECT_FALSE(joined.has_sync_info());

  EXPECT_EQ(toJoiner[1].kind(), multiplayer::TickPacket);
  EXPECT_TRUE(toJoiner[1].reliable);
  const Tick reliable = toJoiner[1].tick();
  ASSERT_EQ(reliable.create_sprites_size(), 1);
  EXPECT_EQ(reliable.create_sprites(0).detailed().base().handle(), importantHandle);
  // The reliable Tick carries number 0 and stands outside the count of the regular ones.
  EXPECT_EQ(reliable.tick_num(), 0u);
  EXPECT_FALSE(toJoiner[2].reliable);
  const Tick rest = toJoiner[2].tick();
  ASSERT_EQ(rest.create_sprites_size(), 1);
  EXPECT_EQ(rest.create_sprites(0).detailed().base().handle(), plainHandle);
}

TEST_F(ReplicationOutput, OnlyTheHostSendsTheJoinStateAndOnlyToConnectedJoiners) {
  replicate({5, 6});
  FakeSprite important;
  important.image.behaviour2 = (1u << 6) | (1u << 9);
  add(important);
  outAt(T0);
  sent();
  network.lobby(0).host = 5;
  network.lobby(0).lastJoined = 6;
  // Participant 5 is the host now. The important sprite still has to reach the joiner, but in the
  // ordinary unreliable Tick.
  collector.onParticipantJoined(6, false, false);
  outAt(T0 + 50);
  auto packets = sent();
  ASSERT_EQ(packets.size(), 2u) << "not the host: one Tick each";
  for (const SentPacket &p : packets)
    EXPECT_FALSE(p.reliable);

  // A joiner not yet connected: the join state, no creations.
  collector.joinedParticipants.push_back(7);
  // Participant 7 was put into the queue directly, past `onParticipantJoined`. It gets the join
  // state although 5 is still the host: whoever is in the queue is served.
  outAt(T0 + 100);
  int joinStates = 0;
  for (const SentPacket &p : sent()) {
    joinStates += p.kind() == multiplayer::SyncJoinedPacket && p.to == 7;
    EXPECT_FALSE(p.kind() == multiplayer::TickPacket && p.reliable);
  }
  EXPECT_EQ(joinStates, 1);
  EXPECT_TRUE(log.has("WARNING! importantMissingCreationTickPacketFor incorrect participantNumByIndex = -1,  for "
                      "participantIndex = 7",
                      core::LOG_ERROR));

  // Without a map neither packet, but the flags.
  port.map = false;
  collector.joinedParticipants.push_back(6);
  outAt(T0 + 150);
  auto t = ticks();
  // Serving the queue still marks the sprites for a new creation, for participant 6 only, so its
  // regular Tick carries the important sprite and that of 5 has none.
  EXPECT_EQ(t[6].create_sprites_size(), 1);
  EXPECT_EQ(t[5].create_sprites_size(), 0);
}

// A join announced before the game starts (the room only created) waits for the start, when the
// joiner has its slot: then it is served in full, without the warning of a joiner not connected.
TEST_F(ReplicationOutput, AJoinBeforeTheStartWaitsForTheStart) {
  registry.setString("temp.multiplayer.room.payloads.gameMode", "cooperative");
  network.lobby(0).host = Local;
  network.lobby(0).lastJoined = 6;
  session.onCreate(1);
  ASSERT_EQ(session.roomState(), multiplayer::detail::RoomState::Created);
  // No participant has a slot yet, so serving the join now would end in the error checked in the
  // test above.
  replicate({});
  FakeSprite important;
  important.image.behaviour2 = (1u << 6) | (1u << 9);
  const std::uint32_t importantHandle = add(important);
  collector.onParticipantJoined(6, false, true);
  // Two tacts, the second 50 ms later, show that the waiting join survives repeated output and is
  // not used up by the first.
  outAt(T0);
  outAt(T0 + 50);
  EXPECT_TRUE(sentTo(6).empty());
  EXPECT_EQ(collector.joinedParticipants, std::deque<std::uint8_t>{6}) << "the join waits";

  session.localPlayerReady();
  session.tact();
  ASSERT_EQ(session.roomState(), multiplayer::detail::RoomState::Started);
  // The start gives the connected participants their slots.
  collector.remoteParticipants = {6};
  // The room has started and 6 has its slot, so the same tact sends the join state and the
  // creations and takes 6 off the queue.
  outAt(T0 + 100);
  const std::vector<SentPacket> toJoiner = sentTo(6);
  ASSERT_EQ(toJoiner.size(), 3u);
  EXPECT_EQ(toJoiner[0].kind(), multiplayer::SyncJoinedPacket);
  EXPECT_TRUE(toJoiner[1].reliable);
  const Tick reliable = toJoiner[1].tick();
  ASSERT_EQ(reliable.create_sprites_size(), 1);
  EXPECT_EQ(reliable.create_sprites(0).detailed().base().handle(), importantHandle);
  EXPECT_FALSE(toJoiner[2].reliable);
  EXPECT_TRUE(collector.joinedParticipants.empty());
  EXPECT_FALSE(log.has("importantMissingCreationTickPacketFor incorrect")) << log.text();
}

// Calls `balancingTact` directly instead of going through `outAt`, with participant 5 as the only
// other player, so averages are taken over two.
class Balancing : public ReplicationOutput {
protected:
  Balancing() {
    replicate({5});
    // The slots are matched to the participants by hand, as no output tact runs before the
    // balancing.
    collector.syncSlots(collector.remoteParticipants);
    // Indexed by participant number, not by slot. 90 samples are just enough; with 89 the
    // balancing is skipped.
    collector.latencySampleCount[5] = 90;
    port.draw = [](std::uint32_t) { return 0u; };
  }
  // Handles run from 100 in every call, so two owners may hold the same handle; they are told
  // apart by the owner. It overwrites `behaviour2`, so a test must set other bits there after the
  // call.
  void own(std::vector<FakeSprite> &sprites, std::uint8_t owner, bool balanceable) {
    for (FakeSprite &s : sprites) {
      s.image.behaviour2 = balanceable ? 1u << 7 : 0u;
      if (owner != Local)
        s.flags = multiplayer::NetSynchronizedBit | multiplayer::NetCreatedBit;
      collector.registerSprite(sp(s), 100 + std::uint32_t(&s - sprites.data()), owner);
    }
  }
  // Counts a sprite only when it is both requested and aimed at participant 5; the flag adds 1 or
  // 0.
  int offered() {
    int n = 0;
    for (const auto &[sprite, info] : collector.spriteInfos)
      n += info.handoverRequested && info.handoverTarget == 5;
    return n;
  }
};

// 40 sprites against none over two players give an average of 20, so 20 are to be handed over. A
// draw of 0 accepts every candidate until that number is reached.
TEST_F(Balancing, TheHostOffersItsExcess) {
  network.lobby(0).host = Local;
  std::vector<FakeSprite> mine(40);
  own(mine, Local, true);
  fakeNow = T0;
  collector.balancingTact();
  EXPECT_TRUE(log.has("balancing - required"));
  EXPECT_EQ(offered(), 20) << "average 20: at most 20 offers";
  // Each offer also queues one sprite event, through which it is sent.
  EXPECT_EQ(collector.spriteEvents.size(), 20u);
  EXPECT_EQ(collector.lastBalancingTime, T0);

  // A draw past the shortfall passes a sprite over.
  std::vector<FakeSprite> more(40);
  for (auto &[sprite, info] : collector.spriteInfos)
    info.handoverRequested = false;
  // Both tables are emptied together, since the new sprites take the handles 100 to 139 again
  // under the same owner.
  collector.spriteInfos.clear();
  collector.spritesByKey.clear();
  own(more, Local, true);
  port.draw = [](std::uint32_t max) { return max; };
  fakeNow = T0 + 2000;
  collector.balancingTact();
  EXPECT_EQ(offered(), 0);
}

// 45 of 60 sprites is 15 above the average of 30, which is still not enough for a guest to offer
// anything.
TEST_F(Balancing, AGuestNeedsAClearerExcess) {
  network.lobby(0).host = 5;
  std::vector<FakeSprite> mine(45), theirs(15);
  own(mine, Local, true);
  // Not balanceable, but these 15 still count towards the total of 60.
  own(theirs, 5, false);
  fakeNow = T0;
  collector.balancingTact();
  EXPECT_TRUE(log.has("BalancingTact: Total net sprites count = 60,  local count = 45,  average per user = 30,  "
                      "balancing - not needed"))
      << log.text();
  EXPECT_EQ(offered(), 0);
}

TEST_F(Balancing, WaitsForNinetyLatencySamples) {
  network.lobby(0).host = Local;
  std::vector<FakeSprite> mine(40);
  own(mine, Local, true);
  collector.latencySampleCount[5] = 89;
  fakeNow = T0;
  collector.balancingTact();
  EXPECT_TRUE(log.has("BalancingTact: Skiped! AverageInLatency not yet calculated for user = 5"));
  // A skipped round leaves the time untouched, so it does not count as a balancing that was done.
  EXPECT_EQ(collector.lastBalancingTime, 0u);
  EXPECT_EQ(offered(), 0);
}

TEST_F(Balancing, ADepartedParticipantsSpritesEndOrPassToTheHost) {
  // The sprites of both rounds live until the end of the test, so the second round cannot get
  // addresses the collector saw in the first.
  std::vector<FakeSprite> runs[2] = {std::vector<FakeSprite>(4), std::vector<FakeSprite>(4)};
  // The guest round has to come first: the log is not emptied in between, and the host's line
  // would otherwise be found in the guest round as well.
  for (bool host : {false, true}) {
    SCOPED_TRACE(host ? "host" : "guest");
    collector.ownershipChanges.clear();
    network.lobby(0).host = host ? Local : 6;
    std::vector<FakeSprite> &theirs = runs[host];
    theirs[0].image.classNumber = multiplayer::ManImageClass;
    theirs[1].image.netKind = multiplayer::DroneNetKind;
    own(theirs, 5, false);
    // Set after `own`, which would have overwritten it. It makes the third sprite end with its
    // owner, like the man and the drone before it; only the fourth can live on.
    theirs[2].image.behaviour2 = 1u << 17;
    collector.leftParticipants = {5};
    fakeNow = T0;
    collector.balancingTact();
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(theirs[std::size_t(i)].animations, std::vector<int>{15}) << i;
      EXPECT_EQ(theirs[std::size_t(i)].references, 1) << i << ": the collector's reference went, no other";
      EXPECT_EQ(collector.getSpriteOwner(sp(theirs[std::size_t(i)])), -1) << i << ": no longer replicated";
    }
    EXPECT_TRUE(theirs[3].animations.empty());
    // The host takes the fourth sprite over and queues one ownership change to announce it. A
    // guest leaves it under participant 5 and announces nothing.
    EXPECT_EQ(collector.getSpriteOwner(sp(theirs[3])), host ? Local : 5);
    EXPECT_EQ(collector.ownershipChanges.size(), host ? 1u : 0u);
    EXPECT_EQ(log.has("NetSpriteCollector::balancingTact obtain control for net controled = 1,  killed ally net "
                      "controled = 3"),
              host);
    EXPECT_TRUE(collector.leftParticipants.empty());
    // Frees the fourth sprite's entry. After the guest round it is still held under owner 5 with
    // handle 103, which the next round registers again.
    collector.unregisterSprite(sp(theirs[3]));
  }
}

// Participant 6 starts in the second slot and moves to the first when 5 leaves. Its send times and
// pending changes must move with it.
TEST_F(ReplicationOutput, SlotStateFollowsItsParticipant) {
  replicate({5, 6});
  FakeSprite s, nearSix;
  nearSix.state = {100.0f, 100.0f, 0.0f};
  port.avatars[6] = sp(nearSix);
  s.state = {100.0f, 100.0f, 0.0f};
  const std::uint32_t handle = add(s);
  outAt(T0);
  ticks();
  s.state.x += 1.0f;
  outAt(T0 + 50);
  auto t = ticks();
  EXPECT_EQ(baseHandles(t[6]), std::vector<std::uint32_t>{handle});
  EXPECT_TRUE(t[5].base_sprites().empty()) << "far from 5";

  collector.remoteParticipants = {6};
  // Had 6 taken over the slot of 5, whose last send was at T0, an idle handle would come at T0 +
  // 750, inside this loop.
  for (std::uint32_t at = T0 + 100; at < T0 + 800; at += 50) {
    outAt(at);
    t = ticks();
    EXPECT_TRUE(t[6].base_sprites().empty()) << at;
    EXPECT_TRUE(t[6].idle_handles().empty()) << at << ": 6 keeps its own send time";
  }
  // 750 ms after the entry that participant 6 itself got at T0 + 50.
  outAt(T0 + 800);
  EXPECT_EQ(idleHandles(ticks()[6]), std::vector<std::uint32_t>{handle});

  // Participant 7 takes the second slot, once used by 6, without a call of `onParticipantJoined`.
  collector.remoteParticipants = {6, 7};
  outAt(T0 + 850);
  t = ticks();
  EXPECT_EQ(baseHandles(t[7]), std::vector<std::uint32_t>{handle}) << "a new slot starts cleared";
  EXPECT_TRUE(t[6].base_sprites().empty());
}

// There are nine slots, given out in list order, so participant 10, the last of ten, is left
// without one.
TEST_F(ReplicationOutput, ATenthParticipantGetsNothing) {
  replicate({0, 1, 3, 4, 5, 6, 7, 8, 9, 10});
  ASSERT_TRUE(collector.queueSharedInt("temp.multiplayer.shared.a", 1));
  // With a shared value, an ownership change and a Tick all due, the count below covers every kind
  // of packet that 10 could wrongly get.
  collector.ownershipChanges.push_back({30, 12, 5});
  outAt(T0);
  int toTenth = 0, ticksSent = 0;
  for (const SentPacket &p : sent()) {
    toTenth += p.to == 10;
    ticksSent += p.kind() == multiplayer::TickPacket;
  }
  EXPECT_EQ(toTenth, 0);
  EXPECT_EQ(ticksSent, 9);
  EXPECT_TRUE(log.has("NetSpriteCollector: no slot for participant 10", core::LOG_ERROR));
}

} // namespace
} // namespace multiplayer_test
