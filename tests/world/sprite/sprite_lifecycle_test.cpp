// Sprite construction, destruction and the forgetting of sprites that go away.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/pointer_storage.h"
#include "core/weak_holder.h"
#include "world/map/map.h"
#include "script/script.h"
#include "scriptasm/script_asm.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "vid/vid.h"
#include "vid/weapon_record.h"
#include "world/map/world_doubles.h"

namespace {

using FactorySprite = core::WeakController<SPRITE, SPRITE, VID *, VECTOR, ANGLE, SPRITE *>;

// A registry whose kind lists hold every registered sprite.
class TestCollector : public SPRITE_COLLECTOR {
public:
  TestCollector() : SPRITE_COLLECTOR(VECTOR2{1024.0f, 768.0f}) {}
  // The count is read before the base call, so a reference that the base adds for the registry
  // does not show in it.
  void AddSprite(SPRITE *sprite) override {
    referencesAtRegistration = sprite->noRef;
    SPRITE_COLLECTOR::AddSprite(sprite);
    members.push_back(sprite);
  }
  void RemoveSprite(SPRITE *sprite) override {
    SPRITE_COLLECTOR::RemoveSprite(sprite);
    std::erase(members, sprite);
  }
  // Goes from the last member to the first and checks the index again before each visit, because a
  // visit may end sprites and shrink the list. With three members, if the visit at index 2 takes
  // out two of them, index 1 is skipped and index 0 is still visited.
  void ForEachInKindLists(const std::function<void(SPRITE *)> &visit) override {
    for (std::size_t i = members.size(); i-- > 0;)
      if (i < members.size())
        visit(members[i]);
  }
  int registered() const { return int(members.size()); }

  // Plain pointers that own nothing: an entry stays valid just until RemoveSprite takes it out.
  std::vector<SPRITE *> members;
  // Stays -1 until a sprite registers, then holds the count of the latest one, so a test that
  // makes several sprites sees the last.
  int referencesAtRegistration = -1;
};

// Puts a fresh registry in place for each test and ends it before the images. Tests can use a
// local record, image or hook through the global pointers, as long as nothing reads them after the
// local is gone.
class SpriteLife : public ::testing::Test {
protected:
  // The members are already built when this body runs, so the map exists before the registry is
  // installed, and the image can point at the fixture's weapon record.
  SpriteLife() {
    MAP::collector = new TestCollector();
    weapon.army = 0;
    image.weapon = &weapon;
    image.fileName = "units\\tank.vid";
  }
  ~SpriteLife() override {
    // The registry's sprites go while their images still live.
    delete MAP::collector;
    MAP::collector = nullptr;
    // These two are global and outlive the fixture. Left set, the next test's sprites would be
    // built from a record or through a hook that this test put there.
    SPRITE::linkMaker = nullptr;
    spriteLoadRecord = nullptr;
  }
  // The cast holds only while the registry is the one installed by the constructor; a test that
  // swaps MAP::collector for another type must not call this.
  TestCollector &collector() { return static_cast<TestCollector &>(*MAP::collector); }
  // The registry's way to end a sprite: queued, then deleted after the sprite pass.
  void destroy(SPRITE *sprite) {
    collector().QueueDelete(sprite);
    collector().FlushDeleteQueue();
  }
  int errors() const { return log.count("", core::LOG_ERROR); }
  // A registered sprite that tells when it is gone.
  std::pair<SPRITE *, std::shared_ptr<core::WeakHolder<SPRITE>>> made(VID *v, SPRITE *creator = nullptr) {
    // The holder is shared, so it outlives the sprite. A test can ask it whether the sprite is
    // gone without touching the freed pointer.
    auto *sprite = new FactorySprite(v, VECTOR{40, 50, 0}, ANGLE(), creator);
    return {sprite, sprite->getWeakHolder()};
  }

  // Declared first and so destroyed last: messages written while the map, the image and the
  // storage are torn down still find the capture in place.
  test::LogCapture log{core::LOG_DEBUG};
  core::PointerStorage storage;
  MAP map{nullptr};
  WeaponRecord weapon;
  VID image;
};

// One mix of army sources. An empty optional means that the source is absent, while the two weapon
// armies are set in every case, so the expected number shows which source won.
struct ArmyCase {
  const char *name;
  std::optional<std::uint32_t> recordArmy;
  std::optional<int> creatorArmy;
  int ownWeaponArmy;
  int linkWeaponArmy;
  int weaponNo;
  int expected;
};

class ConstructorArmy : public SpriteLife, public ::testing::WithParamInterface<ArmyCase> {};

// The load record wins over the creator, and the creator over the weapons. Without either, the
// image's own weapon decides if the weapon number is not zero, else the link image's weapon. Only
// the low three bits count: 0x0D gives army 5 and 9 gives army 1.
TEST_P(ConstructorArmy, FromRecordCreatorOrWeapon) {
  const ArmyCase &c = GetParam();
  weapon.army = c.ownWeaponArmy;
  image.weaponNo = c.weaponNo;
  VID linkImage;
  WeaponRecord linkWeapon;
  linkWeapon.army = c.linkWeaponArmy;
  linkImage.weapon = &linkWeapon;
  linkImage.state |= imageBit(ImageState::NoSpawn); // no link sprite is made of it
  image.linkVid = &linkImage;
  // A sprite built directly like this is not registered and does not use the test's image, so the
  // counts of one below speak of the made sprite alone.
  SPRITE creator(VECTOR{}, ANGLE(), nullptr);
  // The army sits in the low bits of the flags. Or-ing it in gives the wanted number because the
  // creator starts in army 0; over another army the bits would mix.
  if (c.creatorArmy)
    creator.flags |= std::uint32_t(*c.creatorArmy);
  SpriteLoadRecord record;
  if (c.recordArmy) {
    record.army = *c.recordArmy;
    spriteLoadRecord = &record;
  }

  auto [sprite, holder] = made(&image, c.creatorArmy ? &creator : nullptr);
  // The record is a local behind a global pointer, so the pointer is cleared as soon as the
  // constructor has read it.
  spriteLoadRecord = nullptr;
  EXPECT_EQ(sprite->army(), c.expected);
  // The count is kept on the image, one slot per army. It must be taken from the same slot at the
  // end, which is why the zero is checked at the same index after the sprite is destroyed.
  EXPECT_EQ(image.armyCount[c.expected], 1);
  EXPECT_EQ(collector().referencesAtRegistration, 1) << "the creator's reference comes before the registry's";
  EXPECT_EQ(collector().registered(), 1);
  EXPECT_EQ(sprite->flags2 & SPRITE::F2_PROBE, 0u);
  destroy(sprite);
  EXPECT_EQ(holder->sprite, nullptr);
  EXPECT_EQ(image.armyCount[c.expected], 0) << "counted out again";
  EXPECT_EQ(collector().registered(), 0);
  EXPECT_EQ(errors(), 0) << log.text();
}

INSTANTIATE_TEST_SUITE_P(Sources, ConstructorArmy,
                         ::testing::Values(ArmyCase{"LoadRecordLowBits", 0x0Du, 2, 6, 7, 1, 5},
                                           ArmyCase{"Creator", {}, 3, 6, 7, 1, 3},
                                           ArmyCase{"OwnWeapon", {}, {}, 4, 7, 1, 4},
                                           ArmyCase{"OwnWeaponLowBits", {}, {}, 9, 7, 1, 1},
                                           ArmyCase{"LinkWeaponWithoutWeaponNumber", {}, {}, 4, 6, 0, 6}),
                         [](const auto &info) { return std::string(info.param.name); });

struct EmptyNameCase {
  const char *fileName;
  bool empty;
};

class ConstructorEmptyName : public SpriteLife, public ::testing::WithParamInterface<EmptyNameCase> {};

// The mark lands on the image, which all its sprites share, and it is there once one sprite has
// been made. A folder in front of the name does not matter, but "empty" with another extension is
// not enough.
TEST_P(ConstructorEmptyName, MarksInvisibleImages) {
  image.fileName = GetParam().fileName;
  auto [sprite, holder] = made(&image);
  EXPECT_EQ(image.stateBit(ImageState::Empty), GetParam().empty);
  destroy(sprite);
}

INSTANTIATE_TEST_SUITE_P(Names, ConstructorEmptyName,
                         ::testing::Values(EmptyNameCase{"data\\empty.vid", true}, EmptyNameCase{"emptfast.vid", true},
                                           EmptyNameCase{"fx\\empty_fastest.vid", true},
                                           EmptyNameCase{"emptslow.vid", true}, EmptyNameCase{"tank.vid", false},
                                           EmptyNameCase{"empty.png", false}));

// Frame counts for animations 0, 2, 14 and 15, the ones that sway the choice, followed by the
// animation expected at the start.
struct StartCase {
  const char *name;
  int frames0, frames2, frames14, frames15;
  bool loading;
  int animation;
};

class ConstructorStart : public SpriteLife, public ::testing::WithParamInterface<StartCase> {};

// Animation 14 is taken if it has frames, even when 15 has some too, but not while the map loads.
// Animation 15 is taken when it alone has frames; frames in animation 2 are enough to fall back to
// 0.
TEST_P(ConstructorStart, AnimationAndItsFrameRange) {
  const StartCase &c = GetParam();
  image.noAnimCadr[0] = std::int16_t(c.frames0);
  image.noAnimCadr[2] = std::int16_t(c.frames2);
  image.noAnimCadr[14] = std::int16_t(c.frames14);
  image.noAnimCadr[15] = std::int16_t(c.frames15);
  // Animations 0, 14 and 15 start at different frames, so a range taken from the wrong animation
  // shows up. With four frames each, animation 14 runs from 20 to 23 and animation 15 from 30 to
  // 33.
  const std::int16_t first[] = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20, 30, 0};
  for (int a = 0; a < VID::AnimCount; ++a) {
    image.animFirstCadr[a] = first[a];
    image.animCadrCount[a] = 4;
  }
  map.loading = c.loading;
  auto [sprite, holder] = made(&image);
  EXPECT_EQ(sprite->animation, c.animation);
  EXPECT_EQ(sprite->firstFrame, first[c.animation]);
  EXPECT_EQ(sprite->lastFrame, first[c.animation] + 3) << "first frame plus the count at every engine version";
  EXPECT_EQ(sprite->frame, first[c.animation]) << "no random start frame for images with options bit 24";
  map.loading = false;
  destroy(sprite);
}

INSTANTIATE_TEST_SUITE_P(Images, ConstructorStart,
                         ::testing::Values(StartCase{"DyingOnly", 0, 0, 0, 4, false, 15},
                                           StartCase{"SpecialFirst", 4, 0, 4, 4, false, 14},
                                           StartCase{"SpecialFirstWhileLoading", 4, 0, 4, 0, true, 0},
                                           StartCase{"WalkingFramesKeepDying", 0, 4, 0, 4, false, 0},
                                           StartCase{"Plain", 4, 0, 0, 0, false, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// Makes a sprite with a link twice from the same image, first in army 2 and then in army 0. The
// second round also shows that the block on clicking belongs to the sprite and does not stick to
// the image.
TEST_F(SpriteLife, ArmyColouredImagesAreClickableOnlyInArmyZero) {
  image.options |= imageBit(ImageOption::InterfaceFrame);
  VID linkImage;
  linkImage.weapon = &weapon;
  image.linkVid = &linkImage;
  // The link is made as an ordinary registered sprite, so the final count of zero covers the links
  // as well as their owners.
  SPRITE::linkMaker = [](VID *v, const VECTOR &p, ANGLE d) -> SPRITE * { return new FactorySprite(v, p, d, nullptr); };
  for (std::uint32_t army : {2u, 0u}) {
    SpriteLoadRecord record;
    record.army = army;
    spriteLoadRecord = &record;
    auto [sprite, holder] = made(&image);
    spriteLoadRecord = nullptr;
    ASSERT_NE(sprite->link, nullptr) << "its own link is made";
    EXPECT_EQ(sprite->link->uplink, sprite);
    EXPECT_EQ(sprite->link->army(), int(army)) << "the link serves the same army";
    const bool blocked = army != 0;
    EXPECT_EQ((sprite->flags & SPRITE::F_NOT_CLICKABLE) != 0, blocked) << "army " << army;
    EXPECT_EQ((sprite->link->flags & SPRITE::F_NOT_CLICKABLE) != 0, blocked) << "link of army " << army;
    // Taken before the owner is destroyed, since the link can no longer be reached through the
    // owner afterwards.
    auto linkHolder = sprite->link->getWeakHolder();
    destroy(sprite);
    EXPECT_EQ(linkHolder->sprite, nullptr) << "the link goes with its owner";
  }
  EXPECT_EQ(collector().registered(), 0);
  EXPECT_EQ(errors(), 0) << log.text();
}

// The first sprite reads the record and resets its network mark; the second is made without a
// record and must get neither the extra block nor the flag.
TEST_F(SpriteLife, LoadRecordGivesScaleAndNetworkOrigin) {
  SpriteLoadRecord record;
  record.scale = VECTOR{2.0f, 1.0f, 1.0f};
  record.netCreated = 1;
  spriteLoadRecord = &record;
  auto [sprite, holder] = made(&image);
  spriteLoadRecord = nullptr;
  ASSERT_NE(sprite->extData, nullptr) << "a scaled record needs the block";
  EXPECT_EQ(sprite->GetScale().x, 2.0f);
  EXPECT_NE(sprite->flags & SPRITE::F_NET_CREATED, 0u);
  EXPECT_EQ(record.netCreated, 0) << "taken once";

  auto [plain, plainHolder] = made(&image);
  EXPECT_EQ(plain->extData, nullptr);
  EXPECT_EQ(plain->flags & SPRITE::F_NET_CREATED, 0u);
  destroy(plain);
  destroy(sprite);
}

// Runs the same destruction twice, and only the registry's deletingAll flag differs: normally the
// bound function is called once, and while everything is being deleted it is not called at all.
TEST_F(SpriteLife, DestroyedEventUnlessTheWholeMapGoes) {
  world_test::Calls calls;
  auto *script = new world_test::RecordingScript(calls);
  script->functions = {"F7_17"};
  // The map owns the script from here on, so the raw pointer must not be deleted by the test.
  map.script.reset(script);
  // The value is an index into the script's function list, so 0 binds event 17 to "F7_17".
  image.scriptEvents[17] = 0;
  for (bool clearing : {false, true}) {
    calls.clear();
    collector().deletingAll = clearing;
    auto [sprite, holder] = made(&image);
    destroy(sprite);
    EXPECT_EQ(calls, clearing ? world_test::Calls{} : world_test::Calls{"F7_17"}) << "clearing " << clearing;
  }
}

// A sprite built with this constructor counts towards its image's army but stays out of the
// registry and holds no references. The test therefore deletes it itself instead of queueing it.
TEST_F(SpriteLife, ProbesAreNeverRegistered) {
  image.options2 |= imageBit(ImageOption2::TurnsIntoChild15);
  auto *probe = new SPRITE(VECTOR{7, 8, 9}, ANGLE(32), &image);
  EXPECT_NE(probe->flags2 & SPRITE::F2_PROBE, 0u);
  EXPECT_EQ(probe->flags2 & SPRITE::F2_TURN_TO_ATTACKER, 0u) << "options2 bit 24 keeps it from turning";
  EXPECT_EQ(probe->flags, SPRITE::F_TARGETABLE | SPRITE::F_SPAWNING);
  EXPECT_EQ(probe->noRef, 0);
  EXPECT_EQ(probe->direction.value, 32);
  EXPECT_EQ(collector().registered(), 0);
  EXPECT_EQ(image.armyCount[0], 1);
  delete probe;
  EXPECT_EQ(image.armyCount[0], 0);
  EXPECT_EQ(log.count("", -1), 0) << "a probe goes silently";

  // Without an image the sprite falls back to the shared default one. That image lacks the option
  // set above, so here the turning flag is present.
  auto *plain = new SPRITE(VECTOR{}, ANGLE(), nullptr);
  EXPECT_EQ(plain->vid, SPRITE::defaultVid());
  EXPECT_NE(plain->flags2 & SPRITE::F2_TURN_TO_ATTACKER, 0u);
  delete plain;
}

TEST_F(SpriteLife, RegisteredSpriteDeletedWithoutReferencesIsReported) {
  auto [sprite, holder] = made(&image);
  // Wipes the count by hand without releasing anything, then deletes past the queue. A probe with
  // a count of zero goes silently, but a registered sprite in that state is an error.
  sprite->noRef = 0;
  delete sprite;
  EXPECT_EQ(log.count("Reference count zero before delete 0,  nvid = -1  layer = 16   anim = 0", core::LOG_ERROR), 1)
      << log.text();
}

// A replicated sprite that ends while the replication holds it (a hero at the end of the game, a replica
// at the end of its dying animation) takes the collector's reference along: no count is left behind.
TEST_F(SpriteLife, ARegisteredNetSpriteEndsWithoutAReferenceLeft) {
  // The two flags are always opposite: the first round has the tact started and the net sync off,
  // the second the reverse. The sprite must leave cleanly in both.
  for (const bool started : {true, false}) {
    collector().inTactStarted = started;
    map.netSyncActive = !started;
    auto [sprite, holder] = made(&image);
    sprite->flags |= SPRITE::F_NET_SYNC;
    // Entered in the replication list before it is destroyed, so its end has to clear both the
    // list entry and the info kept beside it.
    collector().registerSprite(sprite, 12, 1);
    ASSERT_EQ(collector().netSprites.indexOf(sprite), 0);
    destroy(sprite);
    EXPECT_EQ(holder->sprite, nullptr);
    EXPECT_EQ(collector().netSprites.size(), 0);
    EXPECT_TRUE(collector().spriteInfos.empty());
    EXPECT_EQ(errors(), 0) << "in tact " << started << ": " << log.text();
  }
  // The second round leaves the flag on, so it is switched off before the fixture takes the map
  // and registry down.
  map.netSyncActive = false;
}

TEST_F(SpriteLife, QueuedSpriteDeletedElsewhereLeavesTheQueue) {
  auto [sprite, holder] = made(&image);
  collector().QueueDelete(sprite);
  // Deleted directly while the queue still names it, so the destructor side has to take the entry
  // out. The flush below would otherwise delete freed memory.
  delete sprite;
  EXPECT_TRUE(collector().deleteQueue.empty()) << "the deletion pass would free it twice";
  collector().FlushDeleteQueue();
}

// Three sprites hung one under the other: first → second → third.
class LinkChain : public SpriteLife {
protected:
  // A new link goes in right under its owner and pushes the present one down. Attaching the third
  // sprite and then the second to the first therefore gives first, second, third.
  LinkChain() {
    for (int i = 0; i < 3; ++i) {
      auto [sprite, holder] = made(&image);
      sprites.push_back(sprite);
      holders.push_back(holder);
    }
    sprites[0]->AttachLink(sprites[2]);
    sprites[0]->AttachLink(sprites[1]);
  }
  // Asks the holder, because the pointer in sprites keeps its old value after the sprite has been
  // freed.
  bool alive(int i) const { return holders[std::size_t(i)]->sprite != nullptr; }

  std::vector<SPRITE *> sprites;
  std::vector<std::shared_ptr<core::WeakHolder<SPRITE>>> holders;
};

TEST_F(LinkChain, TheWholeChainDiesWithItsTop) {
  ASSERT_EQ(sprites[1]->link, sprites[2]);
  ASSERT_EQ(sprites[2]->uplink, sprites[1]);
  EXPECT_EQ(image.armyCount[0], 3);
  destroy(sprites[0]);
  EXPECT_FALSE(alive(0));
  EXPECT_FALSE(alive(1));
  EXPECT_FALSE(alive(2));
  EXPECT_EQ(image.armyCount[0], 0);
  EXPECT_EQ(collector().registered(), 0);
  EXPECT_EQ(errors(), 0) << log.text();
}

// Destruction runs down the chain, not up: the second takes the third with it, while the first
// lives on. Its link must be null by then, or destroying it afterwards would reach a freed sprite.
TEST_F(LinkChain, TheMiddleTakesTheLastAndUnhooksFromTheFirst) {
  destroy(sprites[1]);
  EXPECT_TRUE(alive(0));
  EXPECT_FALSE(alive(1));
  EXPECT_FALSE(alive(2));
  EXPECT_EQ(sprites[0]->link, nullptr);
  EXPECT_EQ(image.armyCount[0], 1);
  destroy(sprites[0]);
  EXPECT_EQ(errors(), 0) << log.text();
}

// Assembles a tiny level script, loads it from a file and gives a sprite script slot 3. That slot
// goes with action 113, whose variable starts at 4 and must read 5 after one sprite is gone.
TEST_F(SpriteLife, ScriptSlotRaisesItsActionVariable) {
  scriptasm::Assembler as;
  const int variable = as.intVariable("Action113", 4);
  as.action(113, variable);
  as.function("main");
  as.ret();
  const scriptasm::Bytes bytes = as.bytes();
  ASSERT_TRUE(as.error().empty()) << as.error();
  test::TempDir folder;
  const auto path = folder.write("level.lgd", std::string(bytes.begin(), bytes.end()));
  ASSERT_TRUE(map.script->Load(STRING(path.string().c_str())));

  auto [sprite, holder] = made(&image);
  // A plain sprite has no extra block, so the accessor has to make one before the slot can be
  // written.
  sprite->GetExtData()->scriptSlot = 3;
  destroy(sprite);
  EXPECT_EQ(map.script->GetVariableActionInt(113), 5);
  EXPECT_EQ(errors(), 0) << log.text();
}

// State of an attacker when its target disappears, and what is left of its move mode, goal and
// timer.
struct GoalCase {
  const char *name;
  int mode;
  int animation;
  bool shotMade;
  int modeAfter;
  bool probeGoal;
  std::uint32_t timerAfter;
};

class GoneGoal : public SpriteLife, public ::testing::WithParamInterface<GoalCase> {};

// In mode 3 before the shot, the attacker goes to mode 4 and aims at a probe left where the target
// stood. After the shot, or in mode 1 or 18, it drops to mode 0 without a goal. Mode 18 also has
// its timer cleared; the others keep 500.
TEST_P(GoneGoal, AttackGoesOnAtTheSpotOrStops) {
  const GoalCase &c = GetParam();
  auto [attacker, attackerHolder] = made(&image);
  auto *target = new FactorySprite(&image, VECTOR{300, 200, 5}, ANGLE(), nullptr);
  // Measured instead of assumed, so the check below sees just the one reference added by the goal.
  const int registryReferences = target->noRef;
  attacker->SetMoveMode(c.mode, target);
  ASSERT_EQ(target->noRef, registryReferences + 1) << "the attacker's goal holds one";
  // Timer and animation are written after SetMoveMode, so whatever that call stored in them does
  // not affect the case.
  attacker->timer = 500;
  attacker->animation = c.animation;
  if (c.shotMade)
    attacker->flags2 |= SPRITE::F2_SHOT_MADE;

  collector().QueueDelete(target);
  collector().FlushDeleteQueue();

  EXPECT_EQ(attacker->moveMode(), c.modeAfter);
  EXPECT_EQ(attacker->timer, c.timerAfter);
  if (c.probeGoal) {
    ASSERT_NE(attacker->goal, nullptr);
    EXPECT_TRUE(attacker->goal->IsProbe());
    EXPECT_EQ(attacker->goal->position.x, 300.0f);
    EXPECT_EQ(attacker->goal->position.y, 200.0f);
    // The attacker's goal is the probe's one holder.
    EXPECT_EQ(attacker->goal->noRef, 1);
  } else {
    EXPECT_EQ(attacker->goal, nullptr);
  }
  destroy(attacker);
  EXPECT_EQ(errors(), 0) << log.text();
}

INSTANTIATE_TEST_SUITE_P(Moments, GoneGoal,
                         ::testing::Values(GoalCase{"AttackBeforeTheShot", 3, 8, false, 4, true, 500},
                                           GoalCase{"AttackAfterTheShot", 3, 8, true, 0, false, 500},
                                           GoalCase{"Walking", 1, 0, false, 0, false, 500},
                                           GoalCase{"TimedWait", 18, 0, false, 0, false, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// A command is made harmless by setting its number to 255 and its first parameter to -1; the other
// two parameters stay. The sprite's handle counts only in the parameter that the command uses for
// a sprite, so an equal number elsewhere is left alone.
TEST_F(SpriteLife, QueuedCommandsNamingTheGoneSpriteBecomeHarmless) {
  auto [owner, ownerHolder] = made(&image);
  auto [gone, goneHolder] = made(&image);
  auto [other, otherHolder] = made(&image);
  // Commands carry these integer handles, not pointers, so the removal has to work out which
  // sprite each handle stands for.
  const int g = storage.acquire<SPRITE>(gone);
  const int o = storage.acquire<SPRITE>(other);
  SpriteExtData *ext = owner->GetExtData();
  struct Row {
    int list;
    ACT before;
    ACT after;
  };
  // The restore, attack and move-to-sprite commands name a sprite in their first parameter, the
  // list copy in its second, and the move to a point in none. The 0x100 bit does not hide a
  // command, and the unknown handle 999 changes nothing.
  const Row rows[] = {
      {0, {ACT_RESTORE_MOVE, g, 7, 8}, {255, -1, 7, 8}},
      {1, {0x100 | ACT_RESTORE_MOVE, g, 0, 0}, {255, -1, 0, 0}},
      {2, {ACT_COPY_LISTS, 3, g, 0}, {255, -1, g, 0}},
      {3, {ACT_COPY_LISTS, g, 4, 0}, {ACT_COPY_LISTS, g, 4, 0}},
      {0, {ACT_ATTACK_SPRITE, g, 0, 0}, {255, -1, 0, 0}},
      {1, {ACT_MOVE_TO_SPRITE, g, 1, 2}, {255, -1, 1, 2}},
      {2, {ACT_RESTORE_MOVE, o, 0, 0}, {ACT_RESTORE_MOVE, o, 0, 0}},
      {3, {ACT_MOVE_TO_POINT, g, 0, 0}, {ACT_MOVE_TO_POINT, g, 0, 0}},
      {0, {ACT_RESTORE_MOVE, 999, 0, 0}, {ACT_RESTORE_MOVE, 999, 0, 0}},
  };
  for (const Row &row : rows)
    ext->lists[row.list].append(row.before);
  // Called directly while the sprite still lives, which tests the cleaning of the lists apart from
  // the rest of the destruction.
  owner->RemoveReference(gone);
  int at[4] = {};
  for (const Row &row : rows) {
    // Each list has its own read position, and the rows are walked in the order they were
    // appended. List 0 received rows 0, 4 and 8, so these are found at its positions 0, 1 and 2.
    const ACT &act = ext->lists[row.list][at[row.list]++];
    EXPECT_EQ(act.cmd, row.after.cmd) << "command " << row.before.cmd << " in list " << row.list;
    EXPECT_EQ(act.p1, row.after.p1) << "command " << row.before.cmd << " in list " << row.list;
    EXPECT_EQ(act.p2, row.after.p2);
    EXPECT_EQ(act.p3, row.after.p3);
  }
  destroy(gone);
  EXPECT_EQ(storage.find(g), nullptr) << "the gone sprite's handle is forgotten";
  EXPECT_NE(storage.find(o), nullptr);
  destroy(owner);
  destroy(other);
}

} // namespace
