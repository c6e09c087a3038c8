// Map services: players and groups, participants and their positions, ground tests, hero weapons, the int table.
#include <set>
#include <vector>

#include "world/sprite/sprite_list.h"
#include "world/man/man.h"
#include "multiplayer/session.h"
#include "world/player/player.h"
#include "multiplayer/net_sprite_collector.h"
#include "script/script.h"
#include "support/ordered_collector.h"
#include "world/map/map_fixture.h"

namespace world_test {
namespace {

// Exercises the map's services for players, groups, participants, ground height and hero weapons.
// The fixture puts a recording player into each of the map's player slots; a test then sets state
// directly on the map, calls one service and reads the fields back. The sprites live on the stack,
// so tests hold a reference on those that get counted and take heroes out of the player slots
// before they go. Script-driven tests push their operands on the map's own script and run function
// 241 with a session alive.
class PlayerCallRecorder : public PLAYER {
public:
  bool setHero(SPRITE *sprite) override {
    heroes.push_back(sprite);
    return PLAYER::setHero(sprite);
  }
  std::vector<SPRITE *> heroes;
};

// A man that takes only the weapons it is given.
class ArmedMan : public MAN {
public:
  explicit ArmedMan(VID *image) : MAN(image, VECTOR{}, ANGLE(), nullptr) {}
  bool selectWeaponSlot(int slot) override {
    // Refused slots are recorded as well, so the list shows the whole search path and not just the
    // weapon that was taken in the end.
    tried.push_back(slot);
    return accepted.count(slot) != 0;
  }
  std::set<int> accepted;
  std::vector<int> tried;
};

class MapServices : public MapFixture {
protected:
  MapServices() {
    // The loop variable is a reference to the pointer: a plain copy would leave the map's own
    // slots unchanged.
    for (PLAYER *&player : map.players)
      player = new PlayerCallRecorder();
  }
  // The unchecked cast holds only because the constructor filled each slot with this type; a test
  // that puts a plain PLAYER into a slot must not call this.
  PlayerCallRecorder &player(int n) { return static_cast<PlayerCallRecorder &>(*map.players[n]); }
};

TEST_F(MapServices, PlayerNumbersWrapAtEight) {
  CommandSprite hero;
  // Its owner's reference: the player's own comes and goes on top of it.
  hero.noRef = 1;
  // 9 wraps to 9 - 8 = 1, so player 1 gets the hero and player 0 stays empty.
  EXPECT_TRUE(map.setPlayerHero(9, &hero));
  EXPECT_EQ(hero.noRef, 2);
  EXPECT_EQ(player(1).hero, &hero);
  EXPECT_EQ(player(0).hero, nullptr);
  // Forgetting clears the player's pointer and gives its reference back, 2 to 1. The owner's
  // reference keeps the count above zero, so the stack object is not deleted.
  map.forgetSprite(&hero);
  EXPECT_EQ(player(1).hero, nullptr);
  EXPECT_EQ(hero.noRef, 1);
  hero.noRef = 0;
}

TEST_F(MapServices, ForgottenSpriteLeavesGroupsAndEmptyGroupsGo) {
  CommandSprite a, b;
  // Each keeps its owner's reference, so leaving the groups never frees them.
  a.noRef = 1;
  b.noRef = 1;
  auto *first = new Group();
  auto *second = new Group();
  auto *third = new Group();
  // linkAfter puts a group right behind the head of a circular list, so linking in reverse gives
  // the order first, second, third.
  map.groups.linkAfter(third);
  map.groups.linkAfter(second);
  map.groups.linkAfter(first);
  // Sprite a is in first and third, b in second and third. Forgetting a therefore empties only the
  // first group; forgetting b then empties the other two.
  first->add(&a);
  second->add(&b);
  third->add(&a);
  third->add(&b);
  map.forgetSprite(&a);
  EXPECT_EQ(a.noRef, 1) << "one reference back per group that held it";
  EXPECT_EQ(map.groups.next, second) << "the emptied group went";
  EXPECT_EQ(second->next, third);
  EXPECT_EQ(third->next, &map.groups);
  // Null has to be accepted and must leave the two remaining groups as they are.
  map.forgetSprite(nullptr);
  map.forgetSprite(&b);
  EXPECT_EQ(b.noRef, 1);
  EXPECT_EQ(map.groups.next, &map.groups) << "both groups emptied and went";
}

TEST_F(MapServices, ParticipantSlotsAndPositions) {
  CommandSprite near, far;
  near.position = {100.0f, 100.0f, 5.0f};
  far.position = {5000.0f, 5000.0f, 0.0f};
  // The list translates slots to participant indexes: slots 0, 1 and 2 stand for 3, 7 and 9.
  // Setting a sprite takes the index, getting one takes the slot, so slot 0 below answers with the
  // sprite set for index 3.
  map.participantIndexes = {3, 7, 9};
  map.setParticipantSprite(3, &near);
  map.setParticipantSprite(7, &far);
  EXPECT_EQ(map.getParticipantSprite(0), &near);
  EXPECT_EQ(map.getParticipantSprite(2), nullptr) << "index 9 has no sprite";
  EXPECT_EQ(map.getParticipantSprite(3), nullptr) << "a slot equal to the count";

  map.netSyncActive = true;
  map.updateParticipantPositions();
  ASSERT_EQ(map.participantPositions.size(), 3u);
  EXPECT_EQ(map.participantPositions[0].z, 5.0f);
  EXPECT_EQ(map.participantPositions[2].x, -999999.0f) << "a participant without a sprite is never near";
  // Clearing the holder's pointer makes the sprite count as gone while participant 7 still has its
  // slot assigned.
  far.holder->sprite = nullptr;
  map.updateParticipantPositions();
  EXPECT_EQ(map.participantPositions[1].x, 5000.0f) << "a gone sprite keeps its last position";

  // The nearest participant stands at (100, 100). The first point is 1400 away on each axis and
  // passes, the second is 2100 away on each axis and fails, so the limit falls between them.
  EXPECT_TRUE(map.isNearParticipant(1500, 1500, 0));
  EXPECT_FALSE(map.isNearParticipant(-2000, -2000, 0));
  EXPECT_TRUE(map.isNearPlayer(110, 100, 20));
  EXPECT_FALSE(map.isNearPlayer(100, 100, 0)) << "radius 0 is never near";
  map.netSyncActive = false;
  EXPECT_FALSE(map.isNearPlayer(110, 100, 20)) << "participants count only in a replicating game";

  map.setParticipantSprite(3, nullptr);
  EXPECT_EQ(map.getParticipantSprite(0), nullptr);
}

// The session's script commands 24, 25 and 33 reach this map; a position beyond 255 is no slot.
TEST_F(MapServices, SessionCommandsReachTheMap) {
  multiplayer::Session session;
  CommandSprite near;
  map.participantIndexes = {3, 7};
  map.setParticipantSprite(7, &near);
  SCRIPT &script = *map.script;
  // Runs function 241 with four operands and checks that exactly one result is left. Popping it
  // empties the stack again, so a result left by one command cannot be mistaken for that of the
  // next.
  const auto command = [&](int sub, int a1) {
    for (int operand : {sub, a1, 0, 0})
      script.pushInt(operand);
    map.ExecFunc(241);
    EXPECT_EQ(script.operandStack().size(), 1) << sub;
    return script.popObject();
  };
  command(24, 0);
  EXPECT_TRUE(map.netDamageFlag);
  command(25, 0);
  EXPECT_FALSE(map.netDamageFlag);
  EXPECT_EQ(command(33, 1), &near);
  // 257 and -255 both become 1 when cut to eight bits, and slot 1 is occupied: a position narrowed
  // before the range check would return the sprite instead of null.
  EXPECT_EQ(command(33, 256 + 1), nullptr);
  EXPECT_EQ(command(33, -255), nullptr);
  EXPECT_EQ(command(33, 0), nullptr) << "index 3 has no sprite";
  map.setParticipantSprite(7, nullptr);
}

// The stun command (241, sub 50) asks the sprite registry whether a sprite came from another
// participant: then the event names that owner and travels on its own.
TEST_F(MapServices, StunNamesTheOwnerOfANetCreatedSprite) {
  multiplayer::Session session;
  session.onParticipantJoined({2, false, true});
  test_support::OrderedCollector collector(VECTOR2{1024.0f, 1024.0f});
  // The map is never handed the collector, so the test first makes sure that construction alone
  // made it the current instance.
  ASSERT_EQ(multiplayer::NetSpriteCollector::instancePtr(), &collector);
  CommandSprite theirs, mine;
  theirs.flags |= SPRITE::F_NET_CREATED;
  // The test holds one reference on each: the collector's release must not delete them.
  theirs.AddRef();
  mine.AddRef();
  // The foreign sprite brings its handle 44. The local one passes 0 and is given a handle by the
  // collector, which is why its event is looked up under 10.
  collector.registerSprite(&theirs, 44, 5);
  collector.registerSprite(&mine, 0, 2);
  SCRIPT &script = *map.script;
  for (SPRITE *sprite : {static_cast<SPRITE *>(&theirs), static_cast<SPRITE *>(&mine)}) {
    script.pushInt(50);
    script.pushObject(sprite);
    script.pushInt(3000);
    script.pushInt(0);
    map.ExecFunc(241);
  }
  // Unlike the queries in the test above, this command leaves no result on the stack.
  EXPECT_EQ(script.operandStack().size(), 0);
  ASSERT_EQ(collector.spriteEvents.size(), 2u);
  ASSERT_EQ(collector.spriteEvents.count(44), 1u);
  const multiplayer::SpriteEvent &theirsEvent = collector.spriteEvents.find(44)->second;
  EXPECT_EQ(theirsEvent.code, 30 * 256 + 8);
  EXPECT_EQ(theirsEvent.target, 5);
  // The flag is 0 for the sprite of another participant and 1 for the local one; the target is the
  // owner each was registered with.
  EXPECT_EQ(theirsEvent.flag, 0);
  ASSERT_EQ(collector.spriteEvents.count(10), 1u) << "the local sprite's first handle";
  const multiplayer::SpriteEvent &mineEvent = collector.spriteEvents.find(10)->second;
  EXPECT_EQ(mineEvent.target, 2);
  EXPECT_EQ(mineEvent.flag, 1);
  // The sprites are declared after the collector and so destroyed before it; unregistering keeps
  // it from holding pointers to dead objects.
  collector.unregisterSprite(&theirs);
  collector.unregisterSprite(&mine);
}

TEST_F(MapServices, LocalHeroStandsForTheLocalSlot) {
  multiplayer::Session session;
  session.onParticipantJoined({7, false, true});
  CommandSprite hero;
  hero.position = {40.0f, 30.0f, 0.0f};
  // No sprite is set for participant 7. Slot 1 has to take its position from the hero of player 0.
  player(0).hero = &hero;
  map.participantIndexes = {3, 7};
  map.netSyncActive = true;
  map.updateParticipantPositions();
  EXPECT_EQ(map.participantPositions[1].x, 40.0f);
  EXPECT_TRUE(map.isNearPlayer(45, 30, 10));
  player(0).hero = nullptr;
}

// The sound engine hears positional effects from the local hero's view position.
TEST_F(MapServices, TheSoundListenerIsTheLocalHeroInViewCoordinates) {
  sound::SoundWorld &world = map;
  VECTOR2 at{-1.0f, -1.0f};
  EXPECT_FALSE(world.heroViewPosition(at));
  CommandSprite hero;
  hero.position = {400.0f, 300.0f, 20.0f};
  player(0).hero = &hero;
  map.cameraX = 100.0f;
  map.cameraY = 50.0f;
  ASSERT_TRUE(world.heroViewPosition(at));
  // x is 400 - 100 = 300; y is 300 - 50 for the camera and another 20 less for the height, 230.
  EXPECT_FLOAT_EQ(at.x, 300.0f);
  EXPECT_FLOAT_EQ(at.y, 230.0f) << "the height lifts the point on screen";
  EXPECT_FLOAT_EQ(world.camera().x, 100.0f);
  player(0).hero = nullptr;
}

TEST_F(MapServices, BelowGroundClampsToTheGrid) {
  map.width = 64.0f;
  map.height = 32.0f;
  // The grids take their size from width and height, so those come first. 64 by 32 gives 8 columns
  // and 4 rows of 8 units, cells 0 to 31.
  map.createHeightGrids();
  ASSERT_EQ(map.gridColumns, 8);
  map.heightGrid[8] = 20;     // row 1, column 0
  map.maxHeightGrid[31] = 50; // the last cell
  const struct {
    VECTOR point;
    bool below;
  } cases[] = {{{-30.0f, 9.0f, 10.0f}, true},
               {{-30.0f, 9.0f, 20.0f}, false},
               {{3.0f, 3.0f, 1.0f}, false},
               {{900.0f, 900.0f, 40.0f}, true},
               {{63.0f, 31.0f, 50.0f}, false}};
  for (const auto &c : cases)
    EXPECT_EQ(map.isBelowGround(c.point), c.below) << c.point.x << "," << c.point.y << "," << c.point.z;
}

TEST_F(MapServices, HeroWeaponSwitchSkipsRefusedWeapons) {
  VID gun;
  gun.nVid = 15;
  // The linked image tells which weapon the hero holds. With number 15 the search starts from slot
  // 5: going back tries 4 first, going forward tries 6.
  map.vids[0]->linkVid = &gun;
  const struct {
    const char *name;
    std::set<int> accepted;
    int step;
    std::vector<int> tried;
  } cases[] = {
      {"BackOnceWhateverTheStep", {1, 2, 4}, -5, {4}}, {"BackPastRefused", {1}, -1, {4, 3, 2, 1}},
      {"ForwardPastRefused", {8}, 1, {6, 7, 8}},       {"ForwardTwice", {6, 9}, 2, {6, 7, 8, 9}},
      {"ForwardStopsAtTen", {}, 1, {6, 7, 8, 9, 10}},
  };
  for (const auto &c : cases) {
    ArmedMan hero(map.vids[0]);
    hero.accepted = c.accepted;
    player(0).hero = &hero;
    map.switchHeroWeapon(c.step);
    EXPECT_EQ(hero.tried, c.tried) << c.name;
    player(0).hero = nullptr;
  }
  // The gun is a local object, so the link is cut first. The last call then has neither hero nor
  // linked weapon and must simply return.
  map.vids[0]->linkVid = nullptr;
  map.switchHeroWeapon(1);
}

TEST_F(MapServices, IntPairsKeepTheFirstValue) {
  EXPECT_EQ(map.emplaceIntPair(4, 10).second, 10);
  // An existing key keeps its value, and the call hands back the stored pair instead of the one
  // offered.
  EXPECT_EQ(map.emplaceIntPair(4, 99).second, 10);
  EXPECT_EQ(map.intPairs.at(4), 10);
}

TEST_F(MapServices, MissingActionVariableIsLoggedAndZero) {
  EXPECT_EQ(map.script->GetVariableActionInt(3), 0);
  EXPECT_TRUE(log.has("SCRIPT Can't find variable \"Action3\"", core::LOG_ERROR));
  EXPECT_EQ(map.script->GetVariableActionInt(400), 0);
  EXPECT_TRUE(log.has("SCRIPT Can't find variable \"Action400\"", core::LOG_ERROR));
}

TEST(FontFileName, TrueTypeAndOpenTypeOnly) {
  EXPECT_TRUE(STRING("fonts\\main.ttf").isFontFileName());
  EXPECT_TRUE(STRING("a.otf").isFontFileName());
  EXPECT_FALSE(STRING("a.tga").isFontFileName());
}

} // namespace
} // namespace world_test
