// The replication's input: late Ticks, the clock jump, latency, time-outs, the appliers, ownership,
// the join state and shared values, with packets from tools/packetwriter and from a second
// collector's output.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "script/pointer_storage.h"
#include "multiplayer/game_fields.h"
#include "net_sprite_fixture.h"
#include "script/script.h"
#include "script/script_format.h"
#include "scriptasm/script_asm.h"
#include "support/temp_dir.h"

namespace multiplayer_test {
namespace {

namespace fmt = script::format;
namespace pw = packetwriter;
using multiplayer::Message;
using multiplayer::NetKey;

// Participant 5 plays the remote side in these tests. Participant 6 is connected as well and shows
// that state is kept per sender; 9, used once, is not connected.
constexpr std::uint8_t Sender = 5;
// Startup time and map tick both begin here. The game clock begins at a tenth of it, 10000, so a
// value taken from the wrong clock shows up in the checks.
constexpr std::uint32_t InputStart = 100000;

// Builds a received message the way the network would deliver it: the fields go into an Any under
// the type name, the packet is serialized and then parsed again. The third packet field is false
// for kind 100, the Tick, and true for other kinds. The parse check is an EXPECT because an ASSERT
// cannot be used in a function that returns a value.
std::shared_ptr<Message> incoming(std::uint8_t sender, std::uint64_t kind, const std::string &name,
                                  const pw::Fields &fields) {
  auto message = std::make_shared<Message>();
  message->senderIndex = sender;
  EXPECT_TRUE(message->packet.ParseFromString(pw::serialize({kind, 0, kind != 100, pw::gameAny(name, fields)})));
  return message;
}

// A Tick of the sender's game time (none: no sync info) with entries added by the caller.
struct TickFields {
  // The time is 64 bits wide so that a test can send a value beyond the 32-bit signed range. With
  // the default of -1 no sync info is written, and the collector then reads the Tick's time as 0.
  explicit TickFields(std::int64_t current = -1, std::uint32_t latency = 0) {
    if (current >= 0)
      fields.message(pw::game::TickSyncInfo, pw::Fields()
                                                 .number(pw::game::SyncCurrentTime, std::uint64_t(current))
                                                 .number(pw::game::SyncLatency, latency));
  }
  // Returns the object itself so that entries can be chained on a temporary. That temporary ends
  // with the full expression, so a Tick to be used twice has to be copied into a named variable.
  TickFields &add(unsigned field, const pw::Fields &entry) {
    fields.message(field, entry);
    return *this;
  }
  pw::Fields fields;
};

// Packs four bytes into the direction word of a base entry: the sprite's own direction, an extra
// byte, a command and the command's parameter. For example word(64, 0, 0, 0) turns the sprite to
// 64, and word(0, 0, 3, Local) offers it to Local.
std::uint32_t word(std::uint8_t own, std::uint8_t extra, std::uint8_t command, std::uint8_t parameter) {
  return multiplayer::game_fields::composeDirection({own, extra, command, parameter});
}

class ReplicationInput : public NetSpriteTest {
protected:
  // Connects participants 5 and 6 and sets the game clock to 10000 with 9990 before it, a frame
  // step of 10 ms. Ticks with times below 10000 are therefore from the past, as normal ones are.
  ReplicationInput() {
    replicate({Sender, 6});
    setClock(InputStart / 10, InputStart / 10 - 10);
    fakeNow = InputStart;
    port.tick = InputStart;
  }
  // The time from startup and the map's tick counter together.
  void at(std::uint32_t now) {
    fakeNow = now;
    port.tick = now;
  }
  // Replaces the whole clock: the fields not set here go back to GameClock's defaults, so nothing
  // of an earlier clock jump carries over into the next step.
  void setClock(std::uint32_t game, std::uint32_t previous) {
    multiplayer::GameClock clock;
    clock.gameTime = game;
    clock.previousGameTime = previous;
    world.setClocks(clock);
  }
  void tick(const TickFields &t, std::uint8_t sender = Sender) {
    collector.handleTick(incoming(sender, 100, "Tick", t.fields));
  }
  // A remote sprite of the sender under the handle, made through a creation entry.
  FakeSprite &remote(std::uint32_t handle, std::int32_t x = 100, std::int32_t y = 200) {
    // The deque keeps references to its elements valid when it grows at the end. A vector could
    // move them, which would break both the returned reference and the pointers held by the pool
    // and the collector.
    sprites.emplace_back();
    FakeSprite &s = sprites.back();
    port.pool.push_back(&s);
    // Sends the creation at the sender's last known time. An equal time is not late, and
    // lastRemoteTime stays as it was, so a test can make a sprite at any point without disturbing
    // the order of its own Ticks.
    const std::uint32_t current = collector.lastRemoteTime[Sender];
    tick(TickFields(current).add(
        pw::game::TickCreateSprites,
        pw::createSprite(pw::detailedSprite(pw::baseSprite(handle, x, y, 0, 0), 0, 1, 5000), 0, 1, 0)));
    // Confirms that the creation took this sprite from the pool and filed it under the sender's
    // handle. Tests can then rely on the returned reference being the sprite the collector
    // updates.
    EXPECT_EQ(collector.findRemoteSprite(handle, Sender), sp(s));
    return s;
  }

  std::deque<FakeSprite> sprites;
};

TEST_F(ReplicationInput, LateTicksOnlyCreate) {
  FakeSprite &s = remote(10);
  // Both Ticks carry time 8000 and the second still moves the sprite from 150 to 160, so the
  // lateness test is strictly "less than".
  tick(TickFields(8000).add(pw::game::TickBaseSprites, pw::baseSprite(10, 150, 200, 0, 0)));
  tick(TickFields(8000).add(pw::game::TickBaseSprites, pw::baseSprite(10, 160, 200, 0, 0)));
  EXPECT_FALSE(log.has("arrived late")) << "an equal time is not late";
  EXPECT_EQ(s.state.x, 160.0f);

  // The recovery Tick: no sync info, so time 0.
  FakeSprite fresh;
  port.pool.push_back(&fresh);
  // A value other than 0, so that the check below can tell that the late Tick still wrote its
  // latency, which is 0 without sync info.
  collector.outLatency[Sender] = 77;
  tick(TickFields()
           .add(pw::game::TickCreateSprites,
                pw::createSprite(pw::detailedSprite(pw::baseSprite(10, 999, 999, 0, 0), 0, 1, 5000), 0, 1, 0))
           .add(pw::game::TickCreateSprites,
                pw::createSprite(pw::detailedSprite(pw::baseSprite(11, 40, 50, 0, 0), 0, 1, 5000), 0, 1, 0)));
  EXPECT_TRUE(log.has("'Tick' packet will be discarded partly because it arrived late!  lastCurrentTime = 8000,  "
                      "Tick.current_time() = 0,  create_sprite = 2"));
  EXPECT_EQ(s.state.x, 160.0f) << "an existing sprite is not updated";
  EXPECT_EQ(collector.findRemoteSprite(11, Sender), sp(fresh)) << "a missing one is created";
  EXPECT_EQ(fresh.state.x, 40.0f);
  EXPECT_EQ(collector.outLatency[Sender], 0u);
  // The late Tick must not set the time back. With 0 stored here, later Ticks older than 8000
  // would pass as new ones.
  EXPECT_EQ(collector.lastRemoteTime[Sender], 8000u);
}

TEST_F(ReplicationInput, ATickFromTheFutureMovesTheClock) {
  struct Case {
    std::uint32_t game, previous, step;
  };
  // In the first case the frame step is 5000 - 4984 = 16 ms and has to survive the jump. In the
  // second both times are equal, so there is no step to keep and 10 ms is used instead.
  for (const Case c : {Case{5000, 4984, 16}, Case{5000, 5000, 10}}) {
    collector.lastRemoteTime[Sender] = 0;
    setClock(c.game, c.previous);
    log.clear();
    // Moves the startup time by 7 ms so that the clock's tick can be seen to come from it. In the
    // first case the jump gives game time 7000 with 6984 before it, and tick 100007 with 99991
    // before it.
    fakeNow = InputStart + 7;
    tick(TickFields(c.game + 2000));
    const multiplayer::GameClock clock = world.clocks();
    EXPECT_EQ(clock.gameTime, c.game + 2000);
    EXPECT_EQ(clock.previousGameTime, c.game + 2000 - c.step) << "the frame step stays";
    EXPECT_EQ(clock.pauseTime, c.game + 2000);
    EXPECT_EQ(clock.tick, InputStart + 7);
    EXPECT_EQ(clock.previousTick, InputStart + 7 - c.step);
    EXPECT_TRUE(log.has("WARNING: 'Tick' packet arrived from the future, force time jump delta = 2000 ms!"));
    EXPECT_TRUE(log.has("Current/Prev Time delta = " + std::to_string(c.step) + " ms"));
  }
  setClock(7000, 6990);
  // One more than the largest signed 32-bit value, 2147483648. Without the range check it would
  // count as a Tick from the future and drag the game clock along with it.
  tick(TickFields(std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1));
  EXPECT_EQ(world.clocks().gameTime, 7000u) << "no game time: dropped";
  EXPECT_TRUE(log.has("ERROR: 'Tick' from 5 dropped, current_time 2147483648", core::LOG_ERROR));
}

TEST_F(ReplicationInput, LatencySamplesAndTheirAverage) {
  // Script command 39 with 1 as its first argument turns the latency measuring on, as the
  // assertion below confirms. The two empty objects fill the remaining argument places.
  SCRIPT commands;
  commands.pushInt(39);
  commands.push(script::StackObject(1));
  commands.push(script::StackObject());
  commands.push(script::StackObject());
  session.handleScriptCommand(commands, {});
  ASSERT_TRUE(session.tickLatencyMeasure());

  setClock(3000, 2990);
  tick(TickFields(2900));
  EXPECT_EQ(collector.inLatency[Sender], 100u) << "measured";
  EXPECT_EQ(collector.latencySampleCount[Sender], 0u) << "no sample at game time 3000";
  // Game time 5100 minus Tick time 5000 gives 100 ms. As the first sample it becomes the average
  // directly, with no weighting.
  setClock(5100, 5090);
  tick(TickFields(5000));
  EXPECT_EQ(collector.averageInLatency[Sender], 100u) << "the first sample";
  // 5140 - 5100 = 40 ms. The old average counts 60 times against the new sample once: (40 + 6000)
  // / 61 is 99.02, cut to 99.
  setClock(5140, 5130);
  tick(TickFields(5100));
  EXPECT_EQ(collector.averageInLatency[Sender], 99u) << "(40 + 60 × 100) / 61";
  EXPECT_EQ(collector.latencySampleCount[Sender], 2u);
  // 7000 - 5500 is exactly 1500 ms, the first value that is refused. The measured latency and the
  // sample count stay as they were, but the Tick is still applied and the sender's time moves on
  // to 5500.
  setClock(7000, 6990);
  tick(TickFields(5500));
  EXPECT_EQ(collector.inLatency[Sender], 40u) << "1500 ms or more leaves it";
  EXPECT_EQ(collector.latencySampleCount[Sender], 2u);
  EXPECT_EQ(collector.lastRemoteTime[Sender], 5500u);

  // The movement step runs on the clock shifted by the excess only after 80 samples.
  FakeSprite &s = remote(10);
  commands.pushInt(39);
  commands.push(script::StackObject(0));
  commands.push(script::StackObject());
  commands.push(script::StackObject());
  session.handleScriptCommand(commands, {});
  // The average and the sample count are set by hand, one below the threshold and then at it. The
  // Ticks below have a latency of 8000 - 7870 = 130 ms, 30 above the average, hence the movement
  // at 8030 once there are 80 samples.
  collector.averageInLatency[Sender] = 100;
  collector.latencySampleCount[Sender] = 79;
  setClock(8000, 7990);
  tick(TickFields(7870).add(pw::game::TickBaseSprites, pw::baseSprite(10, 1, 2, 0, 0, 500)));
  collector.latencySampleCount[Sender] = 80;
  tick(TickFields(7870).add(pw::game::TickBaseSprites, pw::baseSprite(10, 2, 2, 0, 0, 500)));
  // The last three calls span both Ticks: the end of the first, then the position and movement of
  // the second. The clock is shifted just for the movement step and must be back at 8000
  // afterwards, or other users of the game time would see the jump.
  const std::vector<std::string> moves(s.calls.end() - 3, s.calls.end());
  EXPECT_EQ(moves, (std::vector<std::string>{"move at 8000", "position", "move at 8030"}));
  EXPECT_EQ(world.clocks().gameTime, 8000u) << "and back";
}

TEST_F(ReplicationInput, SilentRemoteSpritesTimeOut) {
  FakeSprite &silent = remote(10);
  FakeSprite &slow = remote(11);
  // Bit 28 of behaviour1 marks an image with slow updates and bit 9 of behaviour2 one with
  // repeated deaths. Either bit exempts the sprite from the time-out, however long its owner is
  // silent.
  slow.image.behaviour1 = 1u << 28;
  FakeSprite &repeating = remote(12);
  repeating.image.behaviour2 = 1u << 9;
  // Before game time 8000 nothing goes.
  at(InputStart + 6000);
  // The sprites were last heard of at InputStart, 6000 ms ago, which is beyond the 5000 ms limit.
  // The game time is 1 ms short of 8000, so that alone holds the time-out back.
  setClock(7999, 7989);
  tick(TickFields(7000));
  EXPECT_EQ(silent.deletes, 0);
  // A late Tick times nothing out.
  setClock(9000, 8990);
  // Time 10 lies before the sender's 7000, so this Tick is late. The game time now allows a
  // time-out, and the sprite's survival is due to the lateness alone; the next Tick, at 8990,
  // deletes it.
  tick(TickFields(10));
  EXPECT_EQ(silent.deletes, 0);
  tick(TickFields(8990));
  EXPECT_EQ(silent.deletes, 1);
  EXPECT_EQ(slow.deletes + repeating.deletes, 0) << "slow updates and repeated deaths stay";
  EXPECT_TRUE(log.has("deleteNetControlledSprite infoUpdateLimitTime = " + std::to_string(InputStart + 1000)));

  // Idle handles keep a sprite, and a handover counts as news.
  FakeSprite &idle = remote(13);
  FakeSprite mine;
  const std::uint32_t handle = collector.registerSprite(sp(mine), 0, Local);
  at(InputStart + 9010);
  // The idle entry names handle 13 without any data, and the ownership entry gives the local
  // sprite the sender's handle 40. Handle 13 was made at InputStart + 6000, so without the idle
  // entry it would have been silent for 7999 ms at the next check.
  tick(TickFields(8990)
           .add(pw::game::TickIdleHandles, pw::Fields().number(1, 13))
           .add(pw::game::TickRecievedOwnerships, pw::ownershipEntry(40, handle)));
  EXPECT_EQ(collector.findRemoteSprite(40, Sender), sp(mine)) << "handed to the sender";
  at(InputStart + 13999);
  tick(TickFields(8990));
  EXPECT_EQ(mine.deletes, 0) << "not within 5000 ms of the handover";
  EXPECT_EQ(idle.deletes, 0);
  at(InputStart + 14001);
  tick(TickFields(8990));
  EXPECT_EQ(mine.deletes, 1);
}

TEST_F(ReplicationInput, BaseEntries) {
  // Neither handle is known. An update for an unknown sprite normally records it as missing, so
  // that its creation can be asked for again; command 2 is the exception, so 31 leaves no record.
  tick(TickFields(5000)
           .add(pw::game::TickBaseSprites, pw::baseSprite(30, 1, 1, 0, word(0, 0, 0, 0)))
           .add(pw::game::TickBaseSprites, pw::baseSprite(31, 1, 1, 0, word(0, 0, 2, 0))));
  EXPECT_EQ(collector.missingSprites, (std::set<NetKey>{{Sender, 30}})) << "kind 2 makes no missing record";

  FakeSprite &s = remote(10);
  // Speeds travel in thousandths: 250 arrives as 0.25. The own direction byte, 64, becomes the
  // sprite's direction.
  tick(TickFields(6000).add(pw::game::TickBaseSprites, pw::baseSprite(10, 150, 210, 3, word(64, 0, 0, 0), 250)));
  EXPECT_EQ(s.state.x, 150.0f);
  EXPECT_EQ(s.state.speed, 0.25f);
  EXPECT_EQ(s.state.direction, 64);
  EXPECT_TRUE(s.flags & (1u << 24)) << "moving";
  // An older entry only runs its command.
  tick(TickFields(9000).add(pw::game::TickBaseSprites, pw::baseSprite(10, 170, 210, 3, 0)));
  // Two age checks are at work: one for the whole Tick against the sender's last time, one for
  // each sprite against its last entry. Clearing the sender's time lets the Tick of 8500 past the
  // first, so that the second, against 9000, is what keeps out x = 1 and speed 0.9.
  collector.lastRemoteTime[Sender] = 0;
  tick(TickFields(8500).add(pw::game::TickBaseSprites, pw::baseSprite(10, 1, 1, 0, word(0, 0, 5, 0), 900)));
  EXPECT_EQ(s.state.x, 170.0f);
  EXPECT_EQ(s.state.speed, 0.0f);
  // Kind 7 aims at speed × 5000 along byte 3.
  tick(TickFields(9100).add(pw::game::TickBaseSprites, pw::baseSprite(10, 170, 210, 3, word(0, 0, 7, 96), 2000)));
  EXPECT_EQ(s.targetPoint, (std::pair<int, float>{96, 10000.0f}));

  // Kind 3 hands the sprite to its parameter after the position and the movement step.
  FakeSprite &offered = remote(11);
  offered.flags |= multiplayer::NetSynchronizedBit;
  const int movesBefore = offered.moves;
  // The order matters: the entry's position and one movement step are applied while the sender
  // still owns the sprite, then Local takes over from x = 300. The change is recorded under the
  // old handle and the old owner, since that is the pair under which the sprite was known until
  // then.
  tick(TickFields(9200).add(pw::game::TickBaseSprites, pw::baseSprite(11, 300, 210, 0, word(0, 0, 3, Local))));
  EXPECT_EQ(offered.state.x, 300.0f);
  EXPECT_EQ(offered.moves, movesBefore + 1);
  EXPECT_EQ(collector.getSpriteOwner(sp(offered)), Local);
  ASSERT_EQ(collector.ownershipChanges.size(), 1u);
  EXPECT_EQ(collector.ownershipChanges.front().previousHandle, 11u);
  EXPECT_EQ(collector.ownershipChanges.front().previousOwner, Sender);
}

TEST_F(ReplicationInput, DetailedAndCreationEntries) {
  FakeSprite &s = remote(10);
  // A health above 0, so that the 0 of the next entry is a real change and calls SetHealth once.
  // The second entry repeats the 0 and must not call it again.
  s.state.health = 5.0f;
  const std::uint32_t healthSets = std::uint32_t(s.healthSets);
  tick(TickFields(6000).add(pw::game::TickDetailedSprites,
                            pw::detailedSprite(pw::baseSprite(10, 100, 200, 0, 0), 3, 2, 0)));
  EXPECT_EQ(s.state.health, 0.0f);
  EXPECT_EQ(std::uint32_t(s.healthSets), healthSets + 1);
  EXPECT_FALSE(s.flags & multiplayer::TargetableBit) << "vulnerability 2 is not targetable";
  EXPECT_EQ(s.animations.back(), 3);
  tick(TickFields(6100).add(pw::game::TickDetailedSprites,
                            pw::detailedSprite(pw::baseSprite(10, 100, 200, 0, 0), 3, 1, 0)));
  EXPECT_EQ(std::uint32_t(s.healthSets), healthSets + 1) << "no second SetHealth at 0";
  EXPECT_TRUE(s.flags & multiplayer::TargetableBit);

  FakeSprite nine, ten;
  // Replaces the pool, so the two creations below take these sprites in order. Their last argument
  // is the target handle: 10 is the sender's sprite made above, 9 names nothing.
  port.pool = {&nine, &ten};
  tick(TickFields(6200)
           .add(pw::game::TickCreateSprites,
                pw::createSprite(pw::detailedSprite(pw::baseSprite(20, 1, 1, 0, 0), 0, 1, 7500), 0, 1, 0, 9))
           .add(pw::game::TickCreateSprites,
                pw::createSprite(pw::detailedSprite(pw::baseSprite(21, 1, 1, 0, 0), 0, 1, 7500), 0, 1, 0, 10)));
  int aims = 0;
  // Each recorded action holds the sprite at index 0, the command at 1 and its argument at 2.
  // Counting the TargetGround commands shows how many of the creations found their target.
  for (const auto &action : port.actions)
    aims += action[1] == std::intptr_t(multiplayer::NetSpritePort::Command::TargetGround);
  EXPECT_EQ(aims, 1) << "only target handle 10 names a target";
  // Health is sent in thousandths too: 7500 is 7.5, and the maximum is cut to the whole number 7.
  EXPECT_EQ(nine.maxHealth, 7) << "its own maximum health";

  // A late creation of an existing sprite does nothing.
  const float x = s.state.x;
  tick(TickFields(10).add(pw::game::TickCreateSprites,
                          pw::createSprite(pw::detailedSprite(pw::baseSprite(10, 555, 1, 0, 0), 0, 1, 1), 0, 1, 0)));
  EXPECT_EQ(s.state.x, x);
}

TEST_F(ReplicationInput, DamagesHurtOnceAndAreAcknowledgedEachTime) {
  FakeSprite mine;
  const std::uint32_t handle = collector.registerSprite(sp(mine), 0, Local);
  // A named copy, because the same Tick is sent twice. Its time is equal the second time and so
  // not late, which means that the damage ids alone, 70 and 71, must stop the sprite from being
  // hurt again.
  const TickFields hit = TickFields(6000)
                             .add(pw::game::TickDamagedSprites, pw::damagedSprite(handle, 70, 2500))
                             .add(pw::game::TickDamagedSprites, pw::damagedSprite(handle, 71, 7900, 256));
  tick(hit);
  // The acknowledgement goes out for repeats as well. A sender that missed the first one would
  // otherwise go on repeating a damage that was applied long ago.
  EXPECT_EQ(collector.damageAcks.size(), 2u);
  collector.damageAcks.clear();
  tick(hit);
  EXPECT_EQ(collector.damageAcks.size(), 2u) << "acknowledged again";
  ASSERT_EQ(mine.damages.size(), 2u) << "hurt once each";
  EXPECT_EQ(mine.damages[0], (std::pair<float, int>{2.5f, 0}));
  // Flag word 256 has 1 in byte 1, so 7900 is passed as the integer 7 with a float of 0. Entry 70
  // has no flags and arrives as the float 2.5 with an integer of 0.
  EXPECT_EQ(mine.damages[1], (std::pair<float, int>{0.0f, 7})) << "byte 1: as a whole number";

  // The same damage id under two participants. Ids are unique just within one participant, so a
  // removal sent by 5 must leave the entry for 6 pending.
  collector.pendingDamages[NetKey{Sender, 90}] = {};
  collector.pendingDamages[NetKey{6, 90}] = {};
  tick(TickFields(6100).add(pw::game::TickRemoveDamageSpriteIds, pw::Fields().number(1, 90)));
  EXPECT_EQ(collector.pendingDamages.size(), 1u) << "the sender's repeat ends";
  EXPECT_EQ(collector.pendingDamages.count(NetKey{6, 90}), 1u);
}

TEST_F(ReplicationInput, MissingIdsAskForCreationsAgain) {
  FakeSprite mine;
  const std::uint32_t handle = collector.registerSprite(sp(mine), 0, Local);
  // Any value but 0, so that the reset to 0 further down can be seen.
  collector.spriteInfos.at(sp(mine)).infoTime = 5;
  // Gives each connected participant its slot in the sprite's info. Sender comes first in the
  // list, so its request for a new creation sets slot 0 and leaves the creation time alone.
  collector.syncSlots(collector.remoteParticipants);
  tick(TickFields(6000).add(pw::game::TickMissingSpriteIds, pw::Fields().packed(1, {handle})));
  EXPECT_TRUE(collector.spriteInfos.at(sp(mine)).resendCreation[0]);
  EXPECT_TRUE(collector.spriteInfos.at(sp(mine)).resendAny);
  // Participant 9 has no slot in which a resend could be noted. The creation time is reset
  // instead, which repeats the creation for everyone.
  tick(TickFields(6000).add(pw::game::TickMissingSpriteIds, pw::Fields().packed(1, {handle})), 9);
  EXPECT_EQ(collector.spriteInfos.at(sp(mine)).infoTime, 0u) << "not connected: created again for everyone";

  // At most 1024 missing records per Tick.
  TickFields many(6100);
  // 2000 idle handles without a sprite would each add a missing record. The set stops growing at
  // 1024, and the log gets one line for the Tick instead of 976.
  for (std::uint32_t h = 1000; h < 3000; ++h)
    many.add(pw::game::TickIdleHandles, pw::Fields().number(1, h));
  tick(many);
  EXPECT_EQ(collector.missingSprites.size(), 1024u);
  EXPECT_EQ(log.count("more than 1024 missing sprites in one Tick"), 1);
}

TEST_F(ReplicationInput, OwnershipMessages) {
  FakeSprite &dying = remote(10);
  FakeSprite mine;
  const std::uint32_t handle = collector.registerSprite(sp(mine), 0, Local);
  FakeSprite &third = remote(12);
  pw::Fields ownership;
  // An entry holds the new handle and then the previous one. In the received list a new handle of
  // 2 is no handle at all but a death notice for the sprite named second, while 5 is an ordinary
  // handle and starts a handover.
  ownership.message(pw::game::OwnershipRecieved, pw::ownershipEntry(2, 10));
  ownership.message(pw::game::OwnershipRecieved, pw::ownershipEntry(5, handle));
  // A changed entry also names the previous owner. This one moves the sender's sprite from handle
  // 12 to 44; the old handle must stop finding it, or two keys would lead to one sprite.
  ownership.message(pw::game::OwnershipChanged, pw::ownershipEntry(44, 12, Sender));
  ownership.message(pw::game::OwnershipChanged, pw::ownershipEntry(45, 99, Local));
  pw::Fields notice;
  notice.message(pw::game::OwnershipRecieved, pw::ownershipEntry(2, 10));
  // Participant 6 sends a notice for handle 10, which belongs to 5. The sprite is looked up under
  // the message's sender, so one participant cannot end another's sprite.
  collector.handleOwnership(incoming(6, 103, "Ownership", notice));
  EXPECT_TRUE(dying.animations.empty()) << "the death notice names the sender's own sprite: 6 has none";
  collector.handleOwnership(incoming(Sender, 103, "Ownership", ownership));
  EXPECT_EQ(dying.animations, std::vector<int>{16});
  EXPECT_EQ(collector.findRemoteSprite(5, Sender), sp(mine)) << "handle 5 hands the own sprite to the sender";
  EXPECT_TRUE(mine.flags & multiplayer::NetCreatedBit);
  EXPECT_EQ(mine.references, 2) << "one reference of the collector's";
  EXPECT_EQ(collector.findRemoteSprite(44, Sender), sp(third));
  EXPECT_EQ(collector.findRemoteSprite(12, Sender), nullptr);
  // The sender's Ticks now update it.
  tick(TickFields(6000).add(pw::game::TickBaseSprites, pw::baseSprite(5, 321, 1, 0, 0)));
  EXPECT_EQ(mine.state.x, 321.0f);

  auto broken = std::make_shared<Message>();
  broken->senderIndex = Sender;
  // The payload claims to be a Tick. Unpacking an Any compares the type name first, so it fails
  // before any bytes are parsed, and the handler must report that instead of applying an empty
  // message.
  broken->packet.mutable_payload()->set_type_url("type.googleapis.com/multiplayer.game.Tick");
  collector.handleOwnership(broken);
  EXPECT_TRUE(log.has("ERROR: Failed to unpack 'Ownership' packet!", core::LOG_ERROR));
}

TEST_F(ReplicationInput, JoinState) {
  network.lobby(0).host = Sender;
  loadScript([](scriptasm::Assembler &as) {
    as.action(0, as.intVariable("Action0", 0));
    as.action(255, as.intVariable("Action255", 0));
    as.function("multiplayer_sync_joined_SET_stage", {"stage"});
    as.slotOp(fmt::LOAD, "stage").slotOp(fmt::STORE, "Action0").statementEnd().pushInt(0).ret();
  });
  FakeSprite scriptImage, match, near, off;
  scriptImage.image.behaviour2 = 1u << 8;
  port.images = {nullptr, &scriptImage};
  // Places are compared as whole numbers with the fraction cut off: (100.9, 200.2) becomes (100,
  // 200) and matches, while 101.0 is already one too far. Rounding to the nearest number would get
  // the first one wrong.
  match.state = {100.9f, 200.2f, 0.0f};
  off.state = {101.0f, 200.0f, 0.0f};
  // Both sprites have image 1, which counts as a script image through bit 8 of behaviour2. Those
  // the host does not list at their place are deleted, which is the fate of the second one.
  port.spritesByImage[1] = {&match, &off};
  pw::Fields joined = pw::syncJoined(7, 300);
  joined.message(pw::game::JoinedMapScriptStates, pw::Fields()
                                                      .int32(pw::game::PlaceNvid, 1)
                                                      .int32(pw::game::PlaceX, 100)
                                                      .int32(pw::game::PlaceY, 200)
                                                      .int32(pw::game::PlaceLast, 4));
  // The last number of a creation info is its direction. 300 does not fit into a byte and arrives
  // as 300 - 256 = 44.
  joined.message(pw::game::JoinedCreationInfos, pw::Fields()
                                                    .int32(pw::game::PlaceNvid, 1)
                                                    .int32(pw::game::PlaceX, 5)
                                                    .int32(pw::game::PlaceY, 6)
                                                    .number(pw::game::PlaceLast, 300));

  // The same content is sent twice, first by a participant who is not the host. It has to leave
  // the script and the sprites untouched, or the checks after the host's message would prove
  // nothing.
  collector.handleSyncJoined(incoming(6, 102, "SyncJoined", joined));
  EXPECT_EQ(script.GetVariableActionInt(0), 0) << "only the host's is applied";
  EXPECT_TRUE(log.has("'SyncJoined' from 6 dropped"));

  collector.handleSyncJoined(incoming(Sender, 102, "SyncJoined", joined));
  EXPECT_EQ(script.GetVariableActionInt(255), 255 * 3) << "action values over the stage hook's";
  EXPECT_EQ(match.deletes, 0);
  EXPECT_EQ(off.deletes, 1) << "(101, 200) is no match for (100, 200)";
  bool synced = false;
  // Looks for the command that brings the matching sprite to the host's state: its address,
  // RepeatActions, and the 4 from the place entry as the argument.
  for (const auto &action : port.actions)
    synced |= action[0] == reinterpret_cast<std::intptr_t>(sp(match)) &&
              action[1] == std::intptr_t(multiplayer::NetSpritePort::Command::RepeatActions) && action[2] == 4;
  EXPECT_TRUE(synced);
  ASSERT_EQ(port.createdSprites.size(), 2u);
  EXPECT_EQ(port.createdSprites[1].position.x, 5.0f);
  EXPECT_EQ(port.createdSprites[1].direction, 44) << "the low byte";
  EXPECT_EQ(port.createdSprites[1].image, FakeSpritePort::image(scriptImage));
  EXPECT_EQ(port.createdSprites[0].image, FakeSpritePort::image(port.defaultImage)) << "image 4: the default";
  EXPECT_EQ(collector.syncCreationInfoList.size(), 2u) << "recorded although not made";
  EXPECT_TRUE(collector.recordCreations);
  EXPECT_TRUE(log.has("actionN = 2,"));
}

TEST_F(ReplicationInput, SharedValuesArriveWithinTheirKeys) {
  const std::string key = "temp.multiplayer.shared.k";
  collector.onSyncKeyValuesRecieved(
      incoming(Sender, 101, "SyncKeyValues",
               pw::syncKeyValues({{key, 1}, {key, 2}, {"multiplayer.session.active", 0}}, {{key, "text"}})));
  EXPECT_EQ(registry.getString(STRING(key.c_str()), ""), STRING("text")) << "ints first, then strings";
  collector.onSyncKeyValuesRecieved(
      incoming(Sender, 101, "SyncKeyValues", pw::syncKeyValues({{key, 1}, {key, 2}}, {})));
  EXPECT_EQ(registry.getInt(STRING(key.c_str()), 0), 2) << "the last duplicate wins";
  EXPECT_EQ(registry.getInt("multiplayer.session.active", 0), 1) << "outside the shared keys: refused";
  EXPECT_TRUE(log.has("Multiplayer: shared value refused: multiplayer.session.active"));
}

TEST_F(ReplicationInput, SharedKeysARoomCreatesAreBounded) {
  using Ledger = multiplayer::detail::SharedValueLedger;
  // Keys of one length: "temp.multiplayer.shared.k1000" and on.
  const auto key = [](const char *kind, std::size_t i) {
    // Starting at 1000 keeps the number at four digits for the indexes used here, so each key has
    // 29 characters and the byte sums below hold for all of them.
    return "temp.multiplayer.shared." + std::string(kind) + std::to_string(1000 + i);
  };
  const auto present = [&](const char *kind, std::size_t count) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i)
      n += registry.contains(STRING(key(kind, i).c_str())) ? 1 : 0;
    return n;
  };
  const auto send = [&](const std::vector<std::pair<std::string, std::int32_t>> &ints,
                        const std::vector<std::pair<std::string, std::string>> &texts) {
    collector.onSyncKeyValuesRecieved(incoming(Sender, 101, "SyncKeyValues", pw::syncKeyValues(ints, texts)));
  };

  // Keys: one packet of more new keys than a room may have, with a pair outside the shared keys.
  std::vector<std::pair<std::string, std::int32_t>> many;
  // 1029 new keys against a limit of 1024. The keys alone come to 29 × 1024 = 29696 bytes, so with
  // small integers as values the key bound is reached well before the 65536 bytes.
  for (std::size_t i = 0; i < Ledger::KeyLimit + 5; ++i)
    many.emplace_back(key("k", i), 1);
  many.emplace_back("temp.other", 1);
  send(many, {});
  EXPECT_EQ(present("k", Ledger::KeyLimit + 5), Ledger::KeyLimit);
  EXPECT_EQ(log.count("Multiplayer: shared value refused: "), 1) << "one record for the packet";
  // The log names the first refused key, here the one with index 1024, and then splits the six
  // refusals by reason: five over the bound and the one outside the shared prefix.
  EXPECT_TRUE(log.has("Multiplayer: shared value refused: " + key("k", Ledger::KeyLimit) +
                      " (6 of the packet from participant 5: 1 outside the shared values, 5 beyond the room's "
                      "1024 keys or 65536 bytes)"))
      << log.text();
  // Keys the room has still change; new ones from any sender stay out.
  send({{key("k", 0), 7}, {key("k", Ledger::KeyLimit + 9), 1}}, {{key("k", 1), "text"}});
  EXPECT_EQ(registry.getInt(STRING(key("k", 0).c_str()), 0), 7);
  EXPECT_EQ(registry.getString(STRING(key("k", 1).c_str()), ""), STRING("text"));
  EXPECT_FALSE(registry.contains(STRING(key("k", Ledger::KeyLimit + 9).c_str())));
  EXPECT_EQ(log.count("Multiplayer: shared value refused: "), 2);

  // Bytes: a new room starts again; texts of 1 KiB pass the byte bound before the key bound.
  session.openRoom({});
  const std::string kibibyte(1024, 'v');
  std::vector<std::pair<std::string, std::string>> texts;
  for (std::size_t i = 0; i < 70; ++i)
    texts.emplace_back(key("t", i), kibibyte);
  log.clear();
  send({}, texts);
  // Key and value both count: 29 + 1024 = 1053 bytes an entry, and 65536 / 1053 gives 62 whole
  // entries. That is far below 1024 keys, so the byte bound is the one that stops the rest of the
  // 70.
  const std::size_t entry = key("t", 10).size() + kibibyte.size();
  EXPECT_EQ(present("t", 70), Ledger::ByteLimit / entry);
  EXPECT_EQ(log.count("Multiplayer: shared value refused: "), 1);
  // A value of the room may shrink, which leaves room for another, but not grow past the bound.
  send({}, {{key("t", 0), "short"}});
  EXPECT_EQ(registry.getString(STRING(key("t", 0).c_str()), ""), STRING("short"));
  send({}, {{key("t", 100), kibibyte}});
  EXPECT_TRUE(registry.contains(STRING(key("t", 100).c_str())));
  send({}, {{key("t", 0), kibibyte}});
  EXPECT_EQ(registry.getString(STRING(key("t", 0).c_str()), ""), STRING("short"));
  EXPECT_EQ(log.count("Multiplayer: shared value refused: "), 2);
}

TEST_F(ReplicationInput, TheSharedKeysOfARoomLeaveTheStoreWhenTheNextRoomOpens) {
  // One store through several rooms, each sent as many new 1 KiB values as it may keep, and a key
  // holding an integer and a text together.
  constexpr std::size_t Rooms = 4, Texts = 70;
  const auto key = [](std::size_t room, std::size_t i) {
    return "temp.multiplayer.shared.r" + std::to_string(room) + "k" + std::to_string(1000 + i);
  };
  // A key that holds an integer and a text at once. Both have to go when the next room opens; if
  // one stayed, the key would still be found in the store.
  const auto both = [](std::size_t room) { return "temp.multiplayer.shared.both" + std::to_string(room); };
  const auto present = [&](std::size_t room) {
    std::size_t n = registry.contains(STRING(both(room).c_str())) ? 1 : 0;
    for (std::size_t i = 0; i < Texts; ++i)
      n += registry.contains(STRING(key(room, i).c_str())) ? 1 : 0;
    return n;
  };
  const std::string kibibyte(1024, 'v');
  std::size_t kept = 0;
  for (std::size_t room = 0; room < Rooms; ++room) {
    SCOPED_TRACE(room);
    session.openRoom({});
    session.onCreate(2);
    // Checked after the room has been opened and its message handled, but before it gets values of
    // its own. The first room has no predecessor to look at.
    if (room > 0) {
      EXPECT_EQ(present(room - 1), 0u) << "the last room's keys are gone";
    }
    collector.onSyncKeyValuesRecieved(
        incoming(Sender, 101, "SyncKeyValues", pw::syncKeyValues({{both(room), 1}}, {{both(room), "x"}})));
    std::vector<std::pair<std::string, std::string>> texts;
    for (std::size_t i = 0; i < Texts; ++i)
      texts.emplace_back(key(room, i), kibibyte);
    collector.onSyncKeyValuesRecieved(incoming(Sender, 101, "SyncKeyValues", pw::syncKeyValues({}, texts)));
    // The first room sets the measure. If a later one kept fewer, the byte count of its
    // predecessor would not have been given back.
    if (room == 0)
      kept = present(room);
    EXPECT_EQ(present(room), kept) << "each room keeps as many as the first";
    std::size_t stored = 0;
    // Adds up what is left of every room so far. Equal to one room's share, it shows that the
    // store does not grow from room to room.
    for (std::size_t r = 0; r <= room; ++r)
      stored += present(r);
    EXPECT_EQ(stored, kept) << "the store holds one room's keys";
    // Until then the room's values stay readable, also after it closed (a rejoin finds them).
    session.closeRoom();
    EXPECT_EQ(present(room), kept);
  }
  // Guards the comparisons above, which would also hold if nothing were stored at all. About 62
  // texts of 1 KiB fit within the byte bound, so a count above 60 means that the rooms were really
  // filled.
  EXPECT_GT(kept, 60u);
}

TEST_F(ReplicationInput, TheSharedValuesOfARoomStayOnlyInThatRoom) {
  // A room's values, then one more room message: the same room keeps them (a rejoin finds them), any
  // other room starts without them, however it was entered.
  struct Case {
    const char *name;
    bool leaveFirst;
    const char *rejoin; // the room a rejoin asks for, if one does
    const char *named;  // the room the lobby's message names
    // Whether the three values of room-a should still be there after the second message.
    bool kept;
  } cases[] = {
      {"a later message of the room", false, nullptr, "room-a", true},
      {"a later message naming no room", false, nullptr, "", true},
      {"another room while in one", false, nullptr, "room-b", false},
      {"a rejoin of the room", true, "room-a", "room-a", true},
      {"a rejoin whose message names no room", true, "room-a", "", true},
      {"a rejoin of another room", true, "room-b", "room-b", false},
      {"the room again after leaving it", true, nullptr, "room-a", true},
      {"another room after leaving", true, nullptr, "room-b", false},
      {"a room naming none after leaving", true, nullptr, "", false},
  };
  test::FakeLobby &lobby = network.lobby(0);
  lobby.lobbyOpen = true;
  const auto key = [](int i) { return "temp.multiplayer.shared.stay" + std::to_string(i); };
  const auto present = [&] {
    int n = 0;
    for (int i = 0; i < 3; ++i)
      n += registry.contains(STRING(key(i).c_str()));
    return n;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts in room-a with three fresh values, one integer and two texts. The keys are
    // the same in every case, so the count is asserted before the steps that differ.
    session.openRoom({});
    lobby.setRoom("room-a");
    session.onCreate(2);
    collector.onSyncKeyValuesRecieved(
        incoming(Sender, 101, "SyncKeyValues", pw::syncKeyValues({{key(0), 1}}, {{key(1), "x"}, {key(2), "y"}})));
    ASSERT_EQ(present(), 3);
    if (c.leaveFirst)
      session.closeRoom();
    if (c.rejoin) {
      ASSERT_TRUE(session.rejoinRoom(c.rejoin));
    }
    // An empty name tells nothing by itself, so the room is known from what went before: staying
    // in the room or rejoining room-a keeps the values, while entering without a rejoin after
    // leaving counts as another room and drops them.
    lobby.setRoom(c.named);
    session.onCreate(2);
    EXPECT_EQ(present(), c.kept ? 3 : 0);
    // The session's own record must agree with the store. Values that stayed in the store without
    // being counted would escape the room's bounds.
    EXPECT_EQ(session.sharedValues().keyCount(), c.kept ? 3u : 0u);
    session.closeRoom();
  }
}

TEST_F(ReplicationInput, TheWipeDropsTheQueues) {
  port.active = true;
  collector.registerPacketHandlers();
  collector.queueTick(incoming(Sender, 100, "Tick", TickFields(6000).fields));
  collector.queueOwnership(incoming(Sender, 103, "Ownership", pw::Fields()));
  // Set while a Tick and an ownership message wait in their queues. The next inTact must discard
  // them rather than hold them until the flag is cleared.
  registry.setInt("temp.multiplayer.is.team.wipe", 1);
  collector.inTact();
  EXPECT_TRUE(log.has("NetSpriteCollector::inTact isMultiplayerTeamWipe all info messages ignored!"));
  registry.setInt("temp.multiplayer.is.team.wipe", 0);
  collector.inTact();
  EXPECT_EQ(collector.lastRemoteTime[Sender], 0u) << "never applied later";
  EXPECT_TRUE(collector.tickQueue.empty());
  // The same Tick again with the flag cleared. That it is applied now shows that the queue works
  // and that the 0 above came from the discarding.
  collector.queueTick(incoming(Sender, 100, "Tick", TickFields(6000).fields));
  collector.inTact();
  EXPECT_EQ(collector.lastRemoteTime[Sender], 6000u);
}

TEST_F(ReplicationInput, TheImageOfANetTypeComesFromTheLevelScriptOrStays) {
  const std::string missing = "SCRIPT Can't find function \"multiplayer_sprite_nvid_for_net_type_GET\"";
  FakeSprite own, chosen;
  // The creations below name image 3, which is the own one. The script function answers 5, the
  // chosen one, so the created image tells which of the two decided.
  port.images = {nullptr, nullptr, nullptr, &own, nullptr, &chosen};
  struct Case {
    const char *name;
    bool withFunction;
    std::uint32_t type;
    FakeSprite *image;
    int missingLines;
  };
  const Case cases[] = {
      {"no function: the entry's image stays and the lookup is reported", false, 10, &own, 1},
      {"no function, no net type: nothing is looked up", false, 0, &own, 0},
      {"the function answers the image", true, 10, &chosen, 0},
      {"no net type: the function is not asked", true, 0, &own, 0},
  };
  // The pool and the collector keep pointers to these sprites, and the deque does not move its
  // elements when it grows.
  std::deque<FakeSprite> made;
  std::uint32_t handle = 10;
  for (const Case &c : cases) {
    // Loads a new script for each case, so that a function defined for one is not found in the
    // next.
    loadScript([&c](scriptasm::Assembler &as) {
      as.function("main");
      as.pushInt(0).ret();
      if (c.withFunction) {
        as.function("multiplayer_sprite_nvid_for_net_type_GET", {"type", "sender", "nvid"});
        as.pushInt(5).ret();
      }
    });
    log.clear();
    port.pool.push_back(&made.emplace_back());
    // Each case uses a new handle, since a creation for a sprite that already exists would make
    // none and leave the image of the case before in place.
    tick(TickFields(6000).add(
        pw::game::TickCreateSprites,
        pw::createSprite(pw::detailedSprite(pw::baseSprite(handle++, 1, 1, 0, 0), 0, 1, 1000), c.type, 3, 0)));
    EXPECT_EQ(port.created.image, FakeSpritePort::image(*c.image)) << c.name;
    EXPECT_EQ(log.count(missing), c.missingLines) << c.name;
  }
}

TEST_F(ReplicationInput, RemoteSpritesPerSenderAreBounded) {
  // Made at full size before any address is taken, so the pointers in the pool stay valid. One
  // sprite more than the limit is enough to see the refusal.
  std::vector<FakeSprite> many(multiplayer::NetSpriteCollector::RemoteSpriteLimit + 1);
  TickFields creations(6000);
  for (std::size_t i = 0; i < many.size(); ++i) {
    port.pool.push_back(&many[i]);
    creations.add(
        pw::game::TickCreateSprites,
        pw::createSprite(pw::detailedSprite(pw::baseSprite(10 + std::uint32_t(i), 1, 1, 0, 0), 0, 1, 1), 0, 1, 0));
  }
  tick(creations);
  EXPECT_EQ(collector.remoteSprites.size(), multiplayer::NetSpriteCollector::RemoteSpriteLimit);
  EXPECT_EQ(log.count("more than 4096 remote sprites from participant 5 refused"), 1);
}

TEST_F(ReplicationInput, AppliedDamagesAndCreationInfosAreBounded) {
  // Fills the sender's share with times that rise with the id, which makes id 1000 the oldest.
  // Participant 6 gets an entry with time 1, older still, to show that the oldest is sought among
  // the sender's entries alone.
  for (std::uint32_t i = 0; i < multiplayer::NetSpriteCollector::AppliedDamageLimit; ++i)
    collector.appliedDamages[NetKey{Sender, 1000 + i}] = InputStart + i;
  collector.appliedDamages[NetKey{6, 1}] = 1;
  // No sprite was made for handle 10, yet the damage is recorded as applied. The new entry takes
  // the place of id 1000, so the total is the sender's limit plus the one entry of participant 6.
  tick(TickFields(6000).add(pw::game::TickDamagedSprites, pw::damagedSprite(10, 99, 1000)));
  EXPECT_EQ(collector.appliedDamages.size(), multiplayer::NetSpriteCollector::AppliedDamageLimit + 1);
  EXPECT_EQ(collector.appliedDamages.count(NetKey{Sender, 1000}), 0u) << "the oldest of the sender's went";
  EXPECT_EQ(collector.appliedDamages.count(NetKey{Sender, 99}), 1u);
  EXPECT_EQ(collector.appliedDamages.count(NetKey{6, 1}), 1u) << "another sender's stay";

  network.lobby(0).host = Sender;
  pw::Fields joined = pw::syncJoined(1, 0);
  // 4100 infos against a limit of 4096. The limit holds for the sprites made and for the recorded
  // list alike, and the surplus is reported in a single line.
  for (int i = 0; i < 4100; ++i)
    joined.message(pw::game::JoinedCreationInfos, pw::Fields().int32(pw::game::PlaceX, i));
  collector.handleSyncJoined(incoming(Sender, 102, "SyncJoined", joined));
  EXPECT_EQ(port.createdSprites.size(), multiplayer::NetSpriteCollector::CreationInfoLimit);
  EXPECT_EQ(collector.syncCreationInfoList.size(), multiplayer::NetSpriteCollector::CreationInfoLimit);
  EXPECT_EQ(log.count("more than 4096 creation infos in one 'SyncJoined' from participant 5 refused"), 1);
}

// A remote man: nothing without his character record; with it the hooks run in their order.
TEST_F(ReplicationInput, RemoteMen) {
  loadScript([](scriptasm::Assembler &as) {
    const char *hooks[] = {"multiplayer_opponent_armor_LOAD",
                           "multiplayer_opponent_default_tors_index_GET",
                           "multiplayer_opponent_helm_LOAD",
                           "multiplayer_opponent_character_INIT",
                           "multiplayer_opponent_character_LOAD",
                           "multiplayer_opponent_weapon_flame_INIT",
                           "multiplayer_opponent_weapon_max_damage_SET",
                           "multiplayer_opponent_drone_flame_INIT",
                           "multiplayer_opponent_weapon_SELECT"};
    as.action(0, as.intVariable("Action0", 0));
    for (int i = 0; i < 9; ++i)
      as.action(i + 1, as.intVariable("Action" + std::to_string(i + 1), 0));
    for (int i = 0; i < 9; ++i) {
      as.function(hooks[i], {std::string(hooks[i]) + "_a", std::string(hooks[i]) + "_b", std::string(hooks[i]) + "_c"});
      // Action0 counts the calls. Each hook raises it and stores the result in its own action, so
      // a hook that runs twice keeps the number of its last call.
      as.slotOp(fmt::PRE_INCREMENT, "Action0").statementEnd();
      as.slotOp(fmt::LOAD, "Action0").slotOp(fmt::STORE, "Action" + std::to_string(i + 1)).statementEnd();
      // The second hook's answer is 8, which must turn up as the last number of "attach 2 52 8" in
      // the calls below.
      as.pushInt(i == 1 ? 8 : 0).ret();
    }
  });
  const pw::Fields creation =
      pw::createSprite(pw::detailedSprite(pw::baseSprite(10, 1, 1, 0, 0), 0, 1, 80000), 0, 3, 0);
  pw::Fields man;
  man.message(pw::game::CreateManMan,
              pw::Fields().message(pw::game::ManCreateSprite, creation).number(pw::game::ManWeaponSlot, 1));
  man.int32(pw::game::CreateManCharacterHash, 777).int32(pw::game::CreateManLegsAnimation, 2);
  man.int32(pw::game::CreateManWeaponSlot0Hash, 31).int32(8, 41).int32(9, 51).int32(pw::game::CreateManDroneHash, 61);
  // No record is known yet for character hash 777. The entry is dropped whole, and no missing
  // record is made either, so its creation is not asked for again.
  tick(TickFields(6000).add(pw::game::TickCreateManSprites, man));
  EXPECT_TRUE(collector.remoteSprites.empty()) << "an unknown character creates nothing";
  EXPECT_TRUE(collector.missingSprites.empty());

  FakeSprite legs, body;
  port.images = {nullptr, nullptr, nullptr, &legs};
  // Maps a table and a hash to a record: character 777 is record 4 of table 13. Field 432 of that
  // record at index 2, the legs animation, gives image 3. In the same way hash 41 leads to record
  // 6 of table 40, whose field 23 is the armour of 12.
  port.records = {{{13, 777}, 4}, {{40, 41}, 6}, {{41, 51}, 9}, {{39, 31}, 2}};
  port.fields = {{{13, 4, 432, 2}, 3}, {{40, 6, 23, 0}, 12}, {{40, 6, 54, 0}, 1}};
  port.pool.push_back(&body);
  tick(TickFields(6000).add(pw::game::TickCreateManSprites, man));
  EXPECT_EQ(collector.findRemoteSprite(10, Sender), sp(body));
  EXPECT_EQ(port.avatars[Sender], sp(body)) << "the sender's participant sprite";
  EXPECT_EQ(port.created.image, FakeSpritePort::image(legs)) << "field 432 at the legs animation";
  // The weapon SET hooks run for slot 0 and again for the drone.
  const int order[] = {1, 2, 3, 4, 5, 6, 9, 8, 10};
  for (int i = 1; i <= 9; ++i)
    EXPECT_EQ(script.GetVariableActionInt(unsigned(i)), order[i - 1]) << "hook " << i;
  // Record 4 and health 80000 / 1000 appear as "man 4 80". Slot 0 has weapon record 2 and slot 1
  // has none, shown as -1. The movement comes last, at the fixture's game time of 10000, when the
  // man is complete.
  EXPECT_EQ(body.calls, (std::vector<std::string>{"man 4 80", "armour 12", "legs 1", "attach 2 52 8", "attach 0 41 9",
                                                  "weapons 2 -1", "equip 1", "move at 10000"}));
}

TEST_F(ReplicationInput, ASecondCollectorFollowsTheFirstOnesOutput) {
  // The first collector's Ticks, relabelled as the sender's.
  FakeSpritePort senderPort;
  // A second collector with a port of its own plays the sending side. Its output goes through the
  // real writing code, so this test notices when the writer and the reader of a Tick stop
  // agreeing.
  multiplayer::NetSpriteCollector first(&senderPort);
  senderPort.collector = &first;
  first.gameMode = 2;
  first.remoteParticipants = {6};
  FakeSprite a, b;
  senderPort.avatars[6] = sp(a);
  a.state = {10.0f, 20.0f, 0.0f, 64};
  a.state.health = 30.0f;
  b.state = {-40.0f, 5.0f, 2.0f};
  first.registerSprite(sp(a), 0, Local);
  first.registerSprite(sp(b), 0, Local);
  FakeSprite copyA, copyB;
  // Creations take sprites from the pool in order, so the copies match the originals just as long
  // as the first collector sends a before b, the order in which they were registered.
  port.pool = {&copyA, &copyB};
  for (std::uint32_t i = 0; i < 4; ++i) {
    at(InputStart + 50 * i);
    // The sender's game time runs from 6000 to 6150 while the receiver's clock stays at 10000, so
    // no Tick seems to come from the future. In the four rounds a moves from x = 10 to 22.
    senderPort.game = 6000 + 50 * i;
    a.state.x += 3.0f;
    first.outTact();
    for (SentPacket &p : sent()) {
      if (p.kind() != multiplayer::TickPacket)
        continue;
      auto message = std::make_shared<Message>();
      // Relabelled as participant 5, the packet is handled as a remote one and its sprites are
      // filed under the sender's handles.
      message->senderIndex = Sender;
      message->packet = p.packet;
      collector.handleTick(message);
    }
  }
  EXPECT_EQ(copyA.state.x, a.state.x);
  EXPECT_EQ(copyA.state.health, 30.0f);
  EXPECT_EQ(copyA.state.direction, 64);
  EXPECT_EQ(copyB.state.z, 2.0f);
  EXPECT_EQ(collector.remoteSprites.size(), 2u);
  // No update arrived for a sprite that had not been created before, so the first collector sent
  // each creation ahead of the updates that depend on it.
  EXPECT_TRUE(collector.missingSprites.empty());
}

} // namespace
} // namespace multiplayer_test
