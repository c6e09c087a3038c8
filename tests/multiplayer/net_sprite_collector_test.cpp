// The net sprite collector: handles and keys, owners of new sprites, state digests, sprite events,
// base entries, the session glue and the configured near box.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "iniwriter/ini_writer.h"
#include "multiplayer/net_sprite_collector.h"
#include "multiplayer/protocol/game/base_sprite.pb.h"
#include "multiplayer/protocol/game/create_sprite.pb.h"
#include "net_sprite_fixture.h"
#include "support/temp_dir.h"

namespace {

using multiplayer::NetImageInfo;
using multiplayer::NetKey;
using multiplayer::NetSpriteCollector;
using multiplayer::NetSpriteState;
using multiplayer::SpriteEvent;
using multiplayer_test::FakeSprite;
using multiplayer_test::FakeSpritePort;

// Drives a collector over sprites that exist just as addresses, with participant 2 as the local
// one. A test sets fields on a `FakeSprite`, hands its address over through `sp`, and then reads
// the collector's own tables and what the port recorded, so a call is checked from both sides.
// State builds up within a test: handles count on, queues fill and the clock stays at 5000, so the
// order of the calls is part of what is checked. Two tests at the end do without this fixture,
// because they need a collector without a session or a settings store.
class NetSpriteCollectorTest : public multiplayer_test::NetSpriteTest {};

// Local handles come from a counter that moves forward, while a remote sprite keeps the handle its
// owner gave it. The two cannot clash because the lookup key joins the owner's index with the
// handle.
TEST_F(NetSpriteCollectorTest, HandlesCountFromTenAndAreNeverReused) {
  FakeSprite a, b, c, remote, other;
  EXPECT_EQ(collector.registerSprite(sp(a), 77, Local), 10u) << "the given handle is ignored locally";
  EXPECT_EQ(collector.registerSprite(sp(b), 0, Local), 11u);
  // Leaves a gap on purpose: the counter has already passed 11, so the next sprite gets 12 and a
  // later lookup of 11 finds nothing instead of a different sprite.
  collector.unregisterSprite(sp(b));
  EXPECT_EQ(collector.registerSprite(sp(c), 0, Local), 12u) << "11 is not handed out again";
  EXPECT_EQ(collector.registerSprite(sp(remote), 44, 5), 44u) << "a remote owner's handle is kept";
  // A second sprite under the key {5, 44} still gets 44 back, but the key goes on leading to the
  // first one.
  EXPECT_EQ(collector.registerSprite(sp(other), 44, 5), 44u);
  EXPECT_EQ(collector.spritesByKey.at(NetKey{5, 44}), sp(remote)) << "a present key stays";
  EXPECT_EQ(collector.damageHandles.acquireHandle(), 10u) << "damage handles count apart";
  EXPECT_EQ(collector.damageHandles.acquireHandle(), 11u);
  EXPECT_EQ(collector.findLocalSprite(10), sp(a));
  EXPECT_EQ(collector.findLocalSprite(11), nullptr);
  EXPECT_EQ(collector.getSpriteOwner(sp(remote)), 5);
  // -1 stands for no owner, since 0 is a usable participant index.
  EXPECT_EQ(collector.getSpriteOwner(sp(b)), -1);

  // With the flag off the result is 0, which cannot be mistaken for a handle because local ones
  // start at 10. The reference count must stay at 1: a reference taken here would have no record
  // to release it.
  port.active = false;
  FakeSprite off;
  EXPECT_EQ(collector.tryRegisterSprite(sp(off), 0, Local), 0u) << "nothing without the multiplayer flag";
  EXPECT_EQ(off.references, 1);
}

// The collector holds one reference per registered sprite, not per call. A fake starts at 1, so 2
// means held and 1 means let go.
TEST_F(NetSpriteCollectorTest, OneReferenceWhateverTheRegistrationsReleasedWithTheRecords) {
  FakeSprite twice, dying;
  collector.registerSprite(sp(twice), 30, 5);
  collector.registerSprite(sp(twice), 30, 5);
  EXPECT_EQ(twice.references, 2) << "registering again adds no reference";
  EXPECT_EQ(collector.netSprites.size(), 1);
  collector.unregisterSprite(sp(twice));
  EXPECT_EQ(twice.references, 1) << "one release balances the registrations";

  collector.registerSprite(sp(dying), 31, 5);
  // Goes through both ways of registering, so the single unregister below has to empty every table
  // that is checked afterwards.
  collector.registerRemoteSprite(sp(dying), 31, 5);
  // Both damages come from participant 5 and differ in the target handle, 31 against 32. Dropping
  // sprite 31 must therefore pick by target and not by the participant in the key.
  collector.pendingDamages[NetKey{5, 10}] = {0, 31, 2.0f, 0, 0};
  collector.pendingDamages[NetKey{5, 11}] = {0, 32, 2.0f, 0, 0};
  collector.unregisterSprite(sp(dying));
  EXPECT_EQ(dying.references, 1) << "the reference goes with the records, also for a sprite that is being destroyed";
  // Without a record this has to do nothing; another release would bring the count to 0.
  collector.unregisterSprite(sp(dying));
  EXPECT_EQ(dying.references, 1) << "a sprite no longer registered is released no more";
  EXPECT_EQ(collector.netSprites.indexOf(sp(dying)), -1);
  EXPECT_TRUE(collector.spriteInfos.empty());
  EXPECT_TRUE(collector.spritesByKey.empty());
  EXPECT_TRUE(collector.remoteSprites.empty());
  ASSERT_EQ(collector.pendingDamages.size(), 1u) << "only the dropped sprite's damages go";
  EXPECT_EQ(collector.pendingDamages.begin()->second.targetHandle, 32u);
}

// The answer says whether somebody other than participant 2 owns a new sprite. Bits of the image's
// second behaviour word are tried first, then the choice by place that bit 28 of the first word
// asks for.
TEST_F(NetSpriteCollectorTest, OwnersOfNewSprites) {
  // The host must differ from the local index 2. In the first case bit 2 alone would answer false,
  // so true proves that the host bit was taken.
  network.lobby(0).host = 4;
  struct Case {
    const char *name;
    std::uint32_t behaviour1, behaviour2;
    bool other;
  };
  const Case cases[] = {
      {"host bit wins over bit 2", 0, (1u << 6) | (1u << 2), true},
      {"bits 1 and 3 give participant 1", 0, (1u << 1) | (1u << 3), true},
      {"bit 2 names the local participant", 0, 1u << 2, false},
      {"no bit: local", 0, 0, false},
  };
  for (const Case &c : cases) {
    FakeSprite image;
    image.image = {true, c.behaviour1, c.behaviour2, false};
    EXPECT_EQ(collector.ownedByOtherParticipant(FakeSpritePort::image(image), VECTOR{1, 2, 0}, {2, 4}), c.other)
        << c.name;
  }

  FakeSprite byPlace;
  // The second behaviour word stays 0, so none of the bits tried above can decide and the place
  // has to.
  byPlace.image = {true, 1u << 28, 0, false};
  VID *image = FakeSpritePort::image(byPlace);
  EXPECT_FALSE(collector.ownedByOtherParticipant(image, VECTOR{1, 2, 0}, {})) << "no participants: local";
  const std::vector<std::uint8_t> many{0, 1, 2, 3, 4, 5, 6};
  int others = 0;
  // 27 places, from 0 to 39 in steps of 1.5. Swapping x and y must not change the owner, because
  // the choice hashes the sum of the coordinates: 3 + 2.5 and 2.5 + 3 are both 5.5.
  for (float x = 0.0f; x < 40.0f; x += 1.5f) {
    const bool a = collector.ownedByOtherParticipant(image, VECTOR{x, 2.5f, 0.0f}, many);
    EXPECT_EQ(a, collector.ownedByOtherParticipant(image, VECTOR{2.5f, x, 0.0f}, many)) << x;
    others += a;
  }
  EXPECT_GT(others, 0) << "the place spreads sprites over the participants";
  // The sum's sign of zero does not change the owner.
  EXPECT_EQ(multiplayer::fnv1a(-0.0f), multiplayer::fnv1a(0.0f));
  // With two participants the owner is the hash modulo 2, so one flipped low bit would hand the
  // sprite to the other one.
  const std::vector<std::uint8_t> pair{Local, 7};
  // Three negative zeros add up to -0.0, which equals +0.0 but has another sign bit. A hash over
  // the raw bits would differ, so the sign has to be dropped first.
  EXPECT_EQ(collector.ownedByOtherParticipant(image, VECTOR{-0.0f, -0.0f, -0.0f}, pair),
            collector.ownedByOtherParticipant(image, VECTOR{0.0f, 0.0f, 0.0f}, pair));
  // 0x4B95F515 is odd, so the remainder is 1 and the second entry, 7, is chosen. That is not the
  // local index 2, hence the true below.
  EXPECT_EQ(multiplayer::fnv1a(0.0f) % 2, 1u) << "+0.0 picks participant 7 of the pair";
  EXPECT_TRUE(collector.ownedByOtherParticipant(image, VECTOR{-0.0f, -0.0f, -0.0f}, pair));
}

// Literal values pin the digests themselves. Comparing two digests made by the same code would not
// notice a change in how they are computed.
TEST_F(NetSpriteCollectorTest, DigestsFollowTheirFields) {
  EXPECT_EQ(multiplayer::fnv1a(4.0f), 0x8A592555u);
  EXPECT_EQ(multiplayer::fnv1a(0.0f), 0x4B95F515u);
  FakeSprite s;
  s.state.x = 10.0f;
  s.state.y = 20.0f;
  s.state.direction = 64;
  EXPECT_EQ(collector.baseStateDigest(sp(s)), 0xF1B4E264u);
  EXPECT_EQ(collector.baseStateDigest(nullptr), 0u);

  // A copy of `s` that differs in nothing but the sign of its zero z.
  FakeSprite negative = s;
  negative.state.z = -0.0f;
  EXPECT_EQ(collector.baseStateDigest(sp(negative)), 0xF1B4E264u) << "-0.0 counts as +0.0";

  // Taken before health changes, so the comparison below has health as its single difference.
  const std::uint32_t detailed = collector.detailedStateDigest(sp(s));
  s.state.health = 50.0f;
  EXPECT_NE(collector.detailedStateDigest(sp(s)), detailed) << "health is a detailed field";
  EXPECT_EQ(collector.baseStateDigest(sp(s)), 0xF1B4E264u) << "and not a base one";
  // Health is still 50 here, but the line above showed that the base digest ignores it, so the
  // change comes from the link direction alone.
  s.state.linkDirection = 3;
  EXPECT_NE(collector.baseStateDigest(sp(s)), 0xF1B4E264u) << "the linked part turns the base digest";
}

TEST_F(NetSpriteCollectorTest, EventsAndHandleCommands) {
  FakeSprite stranger, plain, repeating;
  collector.pushSpriteEvent(sp(stranger), 1, -1, 1);
  EXPECT_TRUE(collector.spriteEvents.empty()) << "no record, nothing";

  // Bit 9 of the second behaviour word asks for the command to be repeated. `plain` lacks it, so
  // its event is queued without a handle command.
  repeating.image.behaviour2 = 1u << 9;
  repeating.state = {3.5f, 4.5f, 1.0f, 9};
  // Registration order fixes the handles used below: `plain` gets 10 and `repeating` gets 11.
  collector.registerSprite(sp(plain), 0, Local);
  collector.registerSprite(sp(repeating), 0, Local);
  collector.pushSpriteEvent(sp(plain), 1, -1, 1);
  EXPECT_TRUE(collector.handleCommands.empty()) << "the image asks for no repeats";
  // Still queued as an event, as the first entry of handle 11 shows further down; just the
  // repeated command is left out.
  collector.pushSpriteEvent(sp(repeating), 257, -1, 1);
  EXPECT_TRUE(collector.handleCommands.empty()) << "257 is no death code";
  collector.pushSpriteEvent(sp(repeating), 2, -1, 1);
  ASSERT_EQ(collector.handleCommands.size(), 1u);
  const multiplayer::HandleCommand &command = collector.handleCommands.front();
  EXPECT_EQ(command.handle, 11u);
  EXPECT_EQ(command.command, 2u);
  // The clock's time when the event was pushed. The command starts with no sends made and a limit
  // of 8.
  EXPECT_EQ(command.time, 5000u);
  EXPECT_EQ(command.sendCount, 0);
  EXPECT_EQ(command.sendLimit, 8);

  // Looks at handle 11 alone, so the event of `plain` under handle 10 does not count.
  auto [first, last] = collector.spriteEvents.equal_range(11);
  ASSERT_EQ(std::distance(first, last), 2);
  EXPECT_EQ(first->second.code, 257) << "events of a handle keep their order";
  // An event carries its own position and direction beside the code, which lets
  // `fillBaseSpriteFromEvent` build an entry without the sprite.
  EXPECT_EQ(first->second.x, 3.5f);
  EXPECT_EQ(first->second.direction, 9);
  EXPECT_EQ(std::next(first)->second.code, 2);
}

// A base entry's word from a sprite: bytes own direction, extra, command, parameter.
TEST_F(NetSpriteCollectorTest, BaseEntries) {
  FakeSprite s;
  // The fractions show the rounding: coordinates are cut towards zero, so 10.7 gives 10 and -3.9
  // gives -3, where rounding down would give -4.
  s.state = {10.7f, -3.9f, 0.0f, 64};
  s.state.speed = 0.25f;
  const std::uint32_t handle = collector.registerSprite(sp(s), 0, Local);
  multiplayer::game::BaseSprite out;
  collector.fillBaseSprite(out, sp(s), handle);
  EXPECT_EQ(out.x(), 10);
  EXPECT_EQ(out.y(), -3);
  EXPECT_EQ(out.z(), 0);
  // Speeds travel as whole thousandths: 0.25 * 1000 = 250.
  EXPECT_EQ(out.pf_speed(), 250);
  EXPECT_EQ(out.direction(), 64u);

  s.state.linkDirection = 200;
  // The same code is pushed twice, first with flag 0 and then with flag 1. An entry takes along an
  // event with flag 1, so the first has to stay queued although it is older.
  collector.pushSpriteEvent(sp(s), 3 + 4 * 256, 5, 0);
  collector.pushSpriteEvent(sp(s), 3 + 4 * 256, -1, 1);
  collector.fillBaseSprite(out, sp(s), handle);
  // 64 + 200 * 256 + 3 * 65536 + 4 * 16777216. The code 3 + 4 * 256 splits into command 3 and
  // parameter 4, and with target -1 the extra byte is the link direction 200.
  EXPECT_EQ(out.direction(), 67356736u);
  ASSERT_EQ(collector.spriteEvents.size(), 1u) << "the riding event is consumed";
  EXPECT_EQ(collector.spriteEvents.begin()->second.flag, 0) << "flag 0 is never taken";
  // No event is left to ride along, so the command and parameter bytes fall back to 0 while the
  // link direction stays.
  collector.fillBaseSprite(out, sp(s), handle);
  EXPECT_EQ(out.direction(), 64u + 200u * 256u);
  EXPECT_EQ(collector.spriteEvents.size(), 1u);

  // A target of 0 or more takes the extra byte, so 5 stands where 200 was. Code 8 is below 256 and
  // leaves the parameter at 0.
  collector.pushSpriteEvent(sp(s), 8, 5, 1);
  collector.fillBaseSprite(out, sp(s), handle);
  EXPECT_EQ(out.direction(), 64u + 5u * 256u + 8u * 65536u) << "a target instead of the link direction";

  // An aiming image without an event to carry fills the free bytes with command 7 and the target
  // direction 33.
  s.image.aims = true;
  s.targetDirection = 33;
  collector.fillBaseSprite(out, sp(s), handle);
  EXPECT_EQ(out.direction(), 64u + 200u * 256u + 7u * 65536u + 33u * 16777216u);
  // There is one command byte, so the event's code 5 displaces command 7. The parameter must drop
  // to 0 too, or 33 would be read as belonging to code 5.
  collector.pushSpriteEvent(sp(s), 5, -1, 1);
  collector.fillBaseSprite(out, sp(s), handle);
  EXPECT_EQ(out.direction(), 64u + 200u * 256u + 5u * 65536u) << "a riding event replaces the aim";

  // In order: handle, position, direction, code, target, flag. The flag is 0, so an event that no
  // sprite entry takes along can still be turned into an entry here.
  const SpriteEvent event{handle, 10.7f, -3.9f, 2.2f, 64, 3 + 4 * 256, 5, 0};
  multiplayer::game::BaseSprite fromEvent;
  NetSpriteCollector::fillBaseSpriteFromEvent(fromEvent, event, 99);
  // The handle passed in wins over the one stored in the event, which is 10.
  EXPECT_EQ(fromEvent.handle(), 99u);
  EXPECT_EQ(fromEvent.x(), 10);
  EXPECT_EQ(fromEvent.y(), -3);
  EXPECT_EQ(fromEvent.z(), 2);
  EXPECT_EQ(fromEvent.direction(), 64u + 5u * 256u + 3u * 65536u + 4u * 16777216u);
  // An event has no speeds to give, so both stay 0.
  EXPECT_EQ(fromEvent.pf_speed(), 0);
  EXPECT_EQ(fromEvent.pf_zspeed(), 0);
}

TEST_F(NetSpriteCollectorTest, RemoteSpritesAreMadeFromTheirEntries) {
  FakeSprite image, copy;
  multiplayer::game::CreateSprite entry;
  multiplayer::game::BaseSprite *base = entry.mutable_detailed()->mutable_base();
  base->set_handle(44);
  base->set_x(-12);
  base->set_y(30);
  base->set_z(2);
  // The word worked out in `BaseEntries`. Its low byte is 64, and that byte alone becomes the
  // direction of the new sprite.
  base->set_direction(67356736);
  EXPECT_EQ(collector.createRemoteSprite(nullptr, entry, 5), nullptr) << "no image";
  // `made` is still null, so the port creates nothing. The collector must pass that on without
  // leaving a record for a sprite that does not exist.
  EXPECT_EQ(collector.createRemoteSprite(FakeSpritePort::image(image), entry, 5), nullptr) << "the map made none";
  EXPECT_TRUE(collector.remoteSprites.empty());

  port.made = sp(copy);
  collector.gameMode = 1;
  // Remote times are set back by the sender's latency: 5000 - 1200 = 3800.
  collector.inLatency[5] = 1200;
  EXPECT_EQ(collector.createRemoteSprite(FakeSpritePort::image(image), entry, 5), sp(copy));
  EXPECT_EQ(port.created.position.x, -12.0f);
  EXPECT_EQ(port.created.position.y, 30.0f);
  EXPECT_EQ(port.created.position.z, 2.0f);
  EXPECT_EQ(port.created.direction, 64) << "the low byte of the word";
  EXPECT_EQ(port.created.flagWord, 1u) << "army 0 in a deathmatch";
  EXPECT_EQ(collector.findRemoteSprite(44, 5), sp(copy));
  EXPECT_EQ(collector.spritesByKey.at(NetKey{5, 44}), sp(copy)) << "registered under the owner's handle";
  EXPECT_EQ(collector.remoteSprites.at(NetKey{5, 44}).detailedTime, 3800u) << "the tick less the latency";
  EXPECT_EQ(collector.remoteSprites.at(NetKey{5, 44}).lastRemoteTime, 0u);
  // Exactly one action follows the creation: it sets the lifetime to 999999.
  ASSERT_EQ(port.actions.size(), 1u);
  EXPECT_EQ(port.actions[0], (std::vector<std::intptr_t>{
                                 reinterpret_cast<std::intptr_t>(sp(copy)),
                                 std::intptr_t(multiplayer::NetSpritePort::Command::SetLifetime), 999999, 0, 0}));

  // Outside mode 1 the army goes into the flag word as it is, so 3 stays 3.
  entry.set_army(3);
  collector.gameMode = 2;
  // A new handle is needed, because the key {5, 44} already belongs to the first copy.
  base->set_handle(45);
  FakeSprite second;
  port.made = sp(second);
  // 5000 - 9000 in unsigned arithmetic would wrap to 4294963296, a time far ahead, so the result
  // has to stop at 0.
  collector.inLatency[5] = 9000;
  collector.createRemoteSprite(FakeSpritePort::image(image), entry, 5);
  EXPECT_EQ(port.created.flagWord, 3u);
  EXPECT_EQ(collector.remoteSprites.at(NetKey{5, 45}).infoTime, 0u) << "a latency above the tick gives 0";
}

TEST_F(NetSpriteCollectorTest, PacketHandlersWaitForTheSwitches) {
  // The packets arrive while no handlers are registered, so the session has to keep them, in
  // order, until the last step.
  for (std::uint32_t time : {1u, 2u, 3u})
    deliver(session, 5, packetwriter::serialize({100, time, false, packetwriter::pingAny(time)}));
  port.active = false;
  // The setting is on, so the missing multiplayer flag alone holds the registration back.
  registry.setInt("multiplayer.session.active", 1);
  collector.registerPacketHandlers();
  EXPECT_TRUE(collector.packetHandlersPending) << "no multiplayer flag";
  port.active = true;
  registry.setInt("multiplayer.session.active", 0);
  registry.setInt("temp.cache.multiplayer.session.active", 0);
  collector.registerPacketHandlers();
  EXPECT_TRUE(collector.packetHandlersPending) << "the session is not active";
  EXPECT_TRUE(collector.tickQueue.empty());

  // `multiplayer.session.active` is still 0 here, so the cached setting is enough by itself.
  registry.setInt("temp.cache.multiplayer.session.active", 1);
  collector.registerPacketHandlers();
  EXPECT_FALSE(collector.packetHandlersPending);
  ASSERT_EQ(collector.tickQueue.size(), 3u) << "packets that came first are handed over";
  for (std::uint32_t i = 0; i < 3; ++i)
    EXPECT_EQ(collector.tickQueue[i]->packet.time(), i + 1);
}

TEST_F(NetSpriteCollectorTest, JoinsAndLeaves) {
  // Starts from empty queues, so the contents checked below come from this test's joins alone.
  collector.joinedParticipants.clear();
  collector.recreateParticipants.clear();
  test::FakeLobby &lobby = network.lobby(0);
  // The lobby names 6 as the last to join. That keeps 7 out of `joinedParticipants`, though it is
  // still queued in `recreateParticipants`.
  lobby.lastJoined = 6;
  collector.inLatency[6] = 40;
  // An entry of an uninvolved index, to show that a join clears one index and closing the session
  // clears them all.
  collector.lastRemoteTime[200] = 9;
  collector.onParticipantJoined(6, false, false);
  EXPECT_TRUE(collector.joinedParticipants.empty()) << "not the host";
  lobby.host = Local;
  collector.onParticipantJoined(6, false, true);
  collector.onParticipantJoined(7, false, true);
  EXPECT_EQ(collector.joinedParticipants, std::deque<std::uint8_t>{6}) << "the last-joined index";
  EXPECT_EQ(collector.recreateParticipants, (std::deque<std::uint8_t>{6, 7}));
  EXPECT_EQ(collector.inLatency[6], 0u) << "a joining index starts afresh";
  EXPECT_EQ(collector.lastRemoteTime[200], 9u) << "index 200 has its own entries";

  // Participant 6 has two entries, and handle 10 occurs under 6 and 7. Leaving must therefore
  // match on the participant and take both of 6's entries, whatever their handles.
  collector.appliedDamages = {{NetKey{6, 10}, 1}, {NetKey{7, 10}, 2}, {NetKey{6, 11}, 3}};
  collector.onParticipantLeft(6);
  EXPECT_EQ(collector.appliedDamages.size(), 1u);
  EXPECT_EQ(collector.appliedDamages.count(NetKey{7, 10}), 1u);
  EXPECT_EQ(collector.leftParticipants, std::vector<std::uint8_t>{6});
  collector.onSessionClosed();
  EXPECT_EQ(collector.lastRemoteTime[200], 0u) << "closing zeroes every index";
  EXPECT_EQ(collector.gameMode, 0);
  EXPECT_TRUE(log.has("NetSpriteCollector::onParticipantLeft index = 6"));
}

TEST(NetSpriteCollectorAlone, NoSessionOrStoreMeansNoReplication) {
  FakeSpritePort port;
  // Built without a fixture, so no store and no session exist yet.
  NetSpriteCollector collector(&port);
  EXPECT_FALSE(collector.isSessionActive()) << "no settings store";
  // True without a store, but false below with a store that lacks the key: the fallback depends on
  // whether there is a store at all.
  EXPECT_TRUE(collector.isMultiplayerTeamWipe()) << "no settings store";
  {
    // The collector is never handed the registry, so it has to find it by itself for as long as
    // this block lasts.
    core::Registry registry{[](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); }};
    registry.setInt("multiplayer.session.active", 1);
    EXPECT_TRUE(collector.isSessionActive());
    EXPECT_FALSE(collector.isMultiplayerTeamWipe());
    collector.registerPacketHandlers();
    // The setting is on by now, so the missing session is what keeps the handlers pending.
    EXPECT_TRUE(collector.packetHandlersPending) << "no session";
  }
}

TEST(NetSpriteCollectorConfig, MaxWidthSetsTheNearBox) {
  test::TempDir folder;
  struct Case {
    const char *name;
    std::string text;
    // The expected width: 1.25 times the configured one with the fraction dropped, so 801 * 1.25 =
    // 1001.25 gives 1001. The fallback is 1920 * 1.25 = 2400.
    float extended;
  };
  const Case cases[] = {
      {"plain", iniwriter::IniWriter().section("graph").key("MaxWidth", "1000").text(), 1250.0f},
      {"win. wins", iniwriter::IniWriter().section("graph").key("MaxWidth", "1000").key("win.MaxWidth", "801").text(),
       1001.0f},
      {"none", iniwriter::IniWriter().section("graph").key("Other", "5").text(), 2400.0f},
      {"zero", iniwriter::IniWriter().section("graph").key("MaxWidth", "0").text(), 2400.0f},
      {"too wide", iniwriter::IniWriter().section("graph").key("MaxWidth", "65536").text(), 2400.0f},
  };
  // One collector reads all the cases. After 1001 the file without the key must give 2400 again,
  // so a failed read has to restore the default and not keep the last width.
  NetSpriteCollector collector;
  for (const Case &c : cases) {
    const auto path = folder.write("game.cfg", c.text);
    collector.readViewWidth(STRING(path.string().c_str()));
    EXPECT_EQ(collector.viewWidthExtended, c.extended) << c.name;
    // The half is taken after the fraction was dropped and keeps its own: 1001 gives 500.5.
    EXPECT_EQ(collector.halfViewWidthExtended, c.extended * 0.5f) << c.name;
  }
  collector.readViewWidth(STRING((folder / "missing.cfg").string().c_str()));
  EXPECT_EQ(collector.viewWidthExtended, 2400.0f);
  EXPECT_EQ(collector.viewWidth, 1920.0f);
}

} // namespace
