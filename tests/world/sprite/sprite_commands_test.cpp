// The sprite command protocol: the dispatch, the taking of listed commands and the commands with steps.
#include <string>

#include "world/sprite/command_fixture.h"
#include "equipment/kind_table.h"
#include "equipment/quest.h"
#include "equipment/storage.h"
#include "script/script.h"

namespace {

using namespace command_test;

// The three share one command and differ only in the first parameter, so a comparison shows which
// entry ran and in what order.
const ACT A{ACT_SET_ANIMATION, 5, 0, 0};
const ACT B{ACT_SET_ANIMATION, 6, 0, 0};
const ACT C{ACT_SET_ANIMATION, 7, 0, 0};
const ACT Mark{ACT_MARKER, 0, 0, 0};

// Entries are pushed in the order given, so the last one in the braces ends on top of the list and
// is the first to be taken.
void fill(SPRITE &s, int list, const std::vector<ACT> &acts) {
  for (const ACT &a : acts)
    s.PushAction(list, a.cmd, a.p1, a.p2, a.p3);
}

// The commands each of `tacts` calls of the list step ran, one group per call.
std::vector<std::vector<ACT>> run(Actor &a, int tacts) {
  // Taking the record after every call keeps the tacts apart. An empty group means that nothing
  // ran in that tact, which the tests use to tell waiting from finishing early.
  std::vector<std::vector<ACT>> out;
  for (int i = 0; i < tacts; ++i) {
    a.TakeListedActions();
    out.push_back(a.take());
  }
  return out;
}

using Dispatch = CommandTest;

// 0x0123 has the low byte 0x23 = 35, the build command. The upper bits stay free to carry data, as
// the saved move further down does.
TEST_F(Dispatch, OnlyTheLowByteSelects) {
  Actor &a = actor();
  EXPECT_EQ(a.Action(0x0123, 9, 0, 0), 0);
  EXPECT_TRUE(log.has("ACT_BUILD_UNIT: Invalid parameter: 9", core::LOG_ERROR)) << "ACT_BUILD_UNIT ran";
}

// The waits 77 and 79 are among these codes: the list step handles them, and sending them straight
// to Action is an error. For 0x1234 the low byte 52 selects, but the message prints the whole
// value, 4660.
TEST_F(Dispatch, CodesWithoutRowAreReported) {
  const int codes[] = {43, 73,  77,  79,  0,   8,   10,  31,  36,  42,  52,  64,
                       82, 117, 125, 133, 142, 161, 199, 223, 245, 248, 255, 0x1234};
  Actor &a = actor();
  for (int code : codes) {
    SCOPED_TRACE(code);
    test::LogCapture one{core::LOG_DEBUG};
    EXPECT_EQ(a.Action(code, 1, 2, 3), 0);
    EXPECT_EQ(one.count("Unexpected action: " + std::to_string(code) + ",  nVid = 1", core::LOG_ERROR), 1);
  }
  // A refused code must not end up in the list either, where it would be tried again.
  EXPECT_TRUE(a.GetActionList(0).isEmpty());
}

// The table and the dispatch agree: every code the table gives the base class is answered, every other one is
// reported. Each code runs on a fresh sprite with zero parameters.
TEST_F(Dispatch, TheTableNamesWhatTheBaseAnswers) {
  int answered = 0;
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    const SpriteCommandRow *row = findSpriteCommand(code);
    const bool base = spriteCommandOwner(code) == SpriteCommandOwner::Sprite;
    EXPECT_EQ(base, row && row->owner == SpriteCommandOwner::Sprite);
    test::LogCapture one{core::LOG_DEBUG};
    // A new actor is made for every code because some commands change, queue or relink the sprite
    // they run on, which would colour the codes after it.
    actor().Action(code, 0, 0, 0);
    // A code with a row for another class is still reported here: having a row is not enough, its
    // owner must be the base class.
    EXPECT_EQ(one.count("Unexpected action: " + std::to_string(code) + ",  nVid = 1", core::LOG_ERROR), base ? 0 : 1)
        << (row ? row->name : "no row");
    answered += base ? 1 : 0;
  }
  // This number has to follow the table: giving the base class a new command, or taking one away,
  // changes it.
  EXPECT_EQ(answered, 141) << "rows of the acting and the accessor commands";
}

TEST_F(Dispatch, ClassQueriesAnswerQuietly) {
  Actor &a = actor();
  for (int code : {ACT_CLASS_QUERY_114, ACT_CLASS_QUERY_153, ACT_CLASS_QUERY_200, ACT_CLASS_QUERY_228})
    EXPECT_EQ(a.Action(code, 0, 0, 0), 0) << code;
  EXPECT_EQ(a.Action(ACT_CLASS_QUERY_160, 0, 0, 0), -1);
  // The empty search text matches every line, so this asserts that no error at all was logged.
  EXPECT_EQ(log.count("", core::LOG_ERROR), 0) << log.find("");
}

using Lists = CommandTest;

TEST_F(Lists, MarkerOnTopKeepsTheListWaiting) {
  Actor &a = actor();
  fill(a, 0, {A, B, Mark});
  for (const auto &ran : run(a, 6))
    EXPECT_TRUE(ran.empty());
  EXPECT_EQ(a.GetActionList(0).size(), 3);
}

// The top entry is taken first and at most one runs per tact: B, then A. The marker then stops the
// list and is not removed, so whatever lies below it stays put.
TEST_F(Lists, EntriesAboveTheMarkerRunTopFirstOnePerTact) {
  Actor &a = actor();
  fill(a, 0, {Mark, A, B});
  const std::vector<std::vector<ACT>> expected{{B}, {A}, {}, {}, {}};
  EXPECT_EQ(run(a, 5), expected);
  EXPECT_EQ(entries(a.GetActionList(0)), std::vector<ACT>{Mark});
}

TEST_F(Lists, BlockedListLeavesTheOthersRunning) {
  Actor &a = actor();
  // Starting at 3 makes list 0 the next in turn. It is blocked, as variable 4 reads 0 and not 1,
  // but still uses up tacts 1, 4 and 6. Lists 1 and 2 run in tacts 2, 3 and 5, and empty lists are
  // passed over without costing a tact.
  a.GetExtData()->currentList = 3;
  fill(a, 0, {A, ACT{ACT_WHILE_NOT_SCRIPT_VAR, 4, 1, 0}});
  fill(a, 1, {C, B});
  fill(a, 2, {C});
  const std::vector<std::vector<ACT>> expected{{}, {B}, {C}, {}, {C}, {}};
  EXPECT_EQ(run(a, 6), expected);
  EXPECT_EQ(a.GetActionList(0).size(), 2) << "the wait stays on top";
}

// The distance is measured from (0, 0), not from the actor at (500, 300). The hero starts 100
// away, outside the limit of 50, and moves to about 31.6. A wait that ends costs no tact: A runs
// in the same call.
TEST_F(Lists, HeroNearEndsTheWaitInTheSameTact) {
  Actor &a = actor();
  Actor &hero = actor(VECTOR{100.0f, 0.0f, 0.0f}, 2);
  map.players[0]->hero = &hero;
  fill(a, 0, {A, ACT{ACT_WHILE_NOT_HERO_NEAR, 0, 0, 50}});
  EXPECT_EQ(run(a, 2), (std::vector<std::vector<ACT>>{{}, {}}));
  hero.position = VECTOR{30.0f, 10.0f, 0.0f};
  EXPECT_EQ(run(a, 1), (std::vector<std::vector<ACT>>{{A}}));
  // The hero is a local actor of this test, so the shared player must not keep pointing to it.
  map.players[0]->hero = nullptr;
}

TEST_F(Lists, QuestWaitHoldsWhileAQuestHasNotBegun) {
  Actor &a = actor();
  fill(a, 0, {A, ACT{ACT_WHILE_NOT_QUEST, 9, 1, 2}});
  run(a, 3);
  EXPECT_EQ(log.count("Invalid quest number"), 0) << "a quest without records reads as not begun";
  EXPECT_EQ(a.GetActionList(0).size(), 2);
}

// The wait names quest 5, step 1 and status 2. Both steps need records first, because the status
// can be set only on a recorded quest.
TEST_F(Lists, QuestWaitEndsAtTheStatus) {
  equipment::Storage records;
  for (int step : {0, 1})
    equipment::insertEquipment(119, 49, equipment::Quest::makeStepKey(5, step));
  Actor &a = actor();
  fill(a, 0, {A, ACT{ACT_WHILE_NOT_QUEST, 5, 1, 2}});
  EXPECT_EQ(run(a, 1), (std::vector<std::vector<ACT>>{{}}));
  ASSERT_TRUE(rules.setQuestStatus(5, 1, 2));
  EXPECT_EQ(run(a, 1), (std::vector<std::vector<ACT>>{{A}}));
}

// The awaited value is 0, which is also what a variable reads without a script, so the wait is
// over at once and A runs in the first tact.
TEST_F(Lists, ScriptVariableWaitEndsAtTheValue) {
  Actor &a = actor();
  fill(a, 0, {A, ACT{ACT_WHILE_NOT_SCRIPT_VAR, 4, 0, 0}});
  EXPECT_EQ(run(a, 1), (std::vector<std::vector<ACT>>{{A}})) << "no script reads as 0";
}

// With the repeat at the bottom, its count of 2 brings back the two entries that ran above it. The
// repeat takes a tact of its own, giving a cycle of three.
TEST_F(Lists, RepeatFromTheBottomLoopsForEver) {
  Actor &a = actor();
  const ACT repeat{ACT_REPEAT_ACTIONS, 2, 0, 0};
  fill(a, 0, {repeat, A, B});
  const std::vector<std::vector<ACT>> expected{{B}, {A}, {repeat}, {B}, {A}, {repeat}, {B}};
  EXPECT_EQ(run(a, 7), expected);
}

TEST_F(Lists, RepeatOnTopRunsTheRestOnce) {
  Actor &a = actor();
  const ACT repeat{ACT_REPEAT_ACTIONS, 1, 0, 0};
  fill(a, 0, {A, B, repeat});
  const std::vector<std::vector<ACT>> expected{{repeat}, {B}, {A}, {}, {}};
  EXPECT_EQ(run(a, 5), expected);
}

// A huge count must not enlarge the list: it still has 2 slots afterwards. The repeat stays on top
// and runs again, so A below it is not reached.
TEST_F(Lists, RepeatPastTheHeldEntriesInventsNone) {
  Actor &a = actor();
  const ACT repeat{ACT_REPEAT_ACTIONS, 1000000000, 0, 0};
  fill(a, 0, {A, repeat});
  const std::vector<std::vector<ACT>> expected{{repeat}, {repeat}};
  EXPECT_EQ(run(a, 2), expected);
  EXPECT_EQ(a.GetActionList(0).slots(), 2);
}

// The parameter -1 means the sprite itself. It is only queued, so the actor can still be examined
// here, but the false result tells the caller to do nothing more with it this tact. The destroy
// entry is used up and A remains.
TEST_F(Lists, DestroyFromAListEndsTheTact) {
  Actor &a = actor();
  fill(a, 0, {A, ACT{ACT_DESTROY_UNIT, -1, 0, 0}});
  EXPECT_FALSE(a.TakeListedActions());
  EXPECT_TRUE(a.take().empty());
  EXPECT_EQ(collector().deleteQueue.count(&a), 1u);
  EXPECT_EQ(a.GetActionList(0).size(), 1);
}

// Command numbers 3 and 4 are themselves the animations to set. The upper entry goes first, so 3
// comes before 4.
TEST_F(Lists, AnimationEntriesChangeTheAnimation) {
  Actor &a = actor();
  fill(a, 0, {ACT{4, 0, 0, 0}, ACT{3, 7, 0, 0}});
  run(a, 2);
  EXPECT_EQ(a.animations, (std::vector<int>{3, 4})) << "an unloaded image number means the sprite itself";
}

using BuildUnit = CommandTest;

TEST_F(BuildUnit, OccupiedPlaceWaitsAndBuildsLater) {
  vid(3).spriteClass = image_class::Unit;
  Actor &a = actor();
  Actor &other = actor(VECTOR{0.0f, 0.0f, 0.0f}, 2);
  collector().blocker = &other;
  EXPECT_EQ(a.Action(ACT_BUILD_UNIT, 3, 0, 0), 0);
  // The failed build is put back with a wait of 200 above it, so the pause is taken first and the
  // same build is tried again afterwards.
  EXPECT_EQ(entries(a.GetActionList(0)), (std::vector<ACT>{ACT{ACT_BUILD_UNIT, 3, 0, 0}, ACT{ACT_WAIT, 200, 0, 0}}));
  a.take();
  collector().blocker = nullptr;
  EXPECT_EQ(run(a, 1), (std::vector<std::vector<ACT>>{{ACT{ACT_WAIT, 200, 0, 0}}}));
  EXPECT_EQ(a.moveMode(), 18);
  a.SetMoveMode(0, nullptr); // the wait is over
  // With the wait ended and the blocker gone, this call takes the build that was put back; the
  // unit appears at the builder's own point because both offsets are 0.
  a.TakeListedActions();
  int built = 0;
  for (SPRITE *s : collector().live())
    built += s->vid == &vid(3) && s->position.x == 500.0f && s->position.y == 300.0f;
  EXPECT_EQ(built, 1);
}

struct PlaceCase {
  const char *name;
  int p2, p3;
  float minX, maxX, minY, maxY;
};

class BuildPlace : public CommandTest, public ::testing::WithParamInterface<PlaceCase> {};

// A positive offset is an absolute coordinate. A negative one allows a random distance around the
// builder, up to its size less the image's half size, and zero means the builder's own point.
TEST_P(BuildPlace, OffsetsAreAbsoluteOrRandomAroundTheBuilder) {
  const PlaceCase &c = GetParam();
  vid(3).halfSize[0] = 12.0f;
  vid(3).halfSize[1] = 8.0f;
  Actor &a = actor();
  // Random places are drawn repeatedly, since one build could land inside the limits by chance.
  for (int i = 0; i < 20; ++i) {
    a.Action(ACT_BUILD_UNIT, 3, c.p2, c.p3);
    for (SPRITE *s : collector().live())
      if (s->vid == &vid(3)) {
        EXPECT_GE(s->position.x, c.minX);
        EXPECT_LE(s->position.x, c.maxX);
        EXPECT_GE(s->position.y, c.minY);
        EXPECT_LE(s->position.y, c.maxY);
        // Sprites are queued here and destroyed after the loop, so none goes while the others are
        // being looked at, and the next round sees only its own build.
        collector().QueueDelete(s);
      }
    collector().FlushDeleteQueue();
  }
}

// With half sizes 12 and 8, a y offset of -50 gives 300 ± (50 - 8), that is 258 to 342, and an x
// offset of -20 gives 500 ± (20 - 12), that is 492 to 508. Offsets of -12 and -8 leave no distance
// at all.
INSTANTIATE_TEST_SUITE_P(Offsets, BuildPlace,
                         ::testing::Values(PlaceCase{"OwnPoint", 0, 0, 500, 500, 300, 300},
                                           PlaceCase{"AbsoluteXRandomY", 100, -50, 100, 100, 258, 342},
                                           PlaceCase{"WithinHalfSizeIsOwnPoint", -12, -8, 500, 500, 300, 300},
                                           PlaceCase{"RandomXAbsoluteY", -20, 40, 492, 508, 40, 40}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(BuildUnit, BadImageIsReported) {
  Actor &a = actor();
  for (int p1 : {9999, -2, 7}) {
    test::LogCapture one{core::LOG_DEBUG};
    a.Action(ACT_BUILD_UNIT, p1, 0, 0);
    EXPECT_TRUE(one.has("ACT_BUILD_UNIT: Invalid parameter: " + std::to_string(p1), core::LOG_ERROR)) << p1;
  }
  // The one live sprite is the builder, so a refused build leaves nothing half made behind.
  EXPECT_EQ(collector().live().size(), 1u);
}

// The copy starts at the bottom and stops at the marker, so the new unit gets A and B in the same
// order, while neither the marker nor C above it is handed over.
TEST_F(BuildUnit, NewUnitTakesListZeroUpToTheMarker) {
  Actor &a = actor();
  fill(a, 0, {A, B, Mark, C});
  a.Action(ACT_BUILD_UNIT, 3, 0, 0);
  SPRITE *made = nullptr;
  for (SPRITE *s : collector().live())
    if (s->vid == &vid(3))
      made = s;
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(entries(made->GetActionList(0)), (std::vector<ACT>{A, B}));
}

using Commands = CommandTest;

TEST_F(Commands, ChangeOfImage) {
  Actor &a = actor();
  a.animations.clear();
  a.Action(ACT_CHANGE_VID, 1, -1, -1);
  EXPECT_TRUE(a.animations.empty()) << "the current image changes nothing";
  vid(2).animCadrCount[0] = 4;
  a.Action(ACT_CHANGE_VID, 2, 3, -1);
  EXPECT_EQ(a.vid, &vid(2));
  // The per-image army count moves with the sprite, from 1 to 0 on the old image and from 0 to 1
  // on the new. Setting the image pointer alone would leave both wrong.
  EXPECT_EQ(vid(1).armyCount[0], 0);
  EXPECT_EQ(vid(2).armyCount[0], 1);
  EXPECT_EQ(a.lastFrame, 3);
  EXPECT_EQ(a.animations, std::vector<int>{3});
  EXPECT_EQ(collector().live(), std::vector<SPRITE *>{&a}) << "registered again";
}

TEST_F(Commands, ExcludedAndClickable) {
  Actor &a = actor();
  a.Action(ACT_SET_EXCLUDED, 1, 1, 1);
  EXPECT_NE(a.flags & SPRITE::F_NOT_CLICKABLE, 0u);
  EXPECT_NE(a.flags & SPRITE::F_NO_GRID, 0u);
  a.Action(ACT_SET_EXCLUDED, 0, 0, 0);
  EXPECT_EQ(a.flags & (SPRITE::F_NOT_CLICKABLE | SPRITE::F_NO_GRID), 0u);
}

// Two chains are joined: top over old, and own over below. Hanging own under top gives top, own,
// below, old, so the sprite that was displaced is appended at the end and not lost.
TEST_F(Commands, UplinkHangsBelowAndKeepsTheOldLink) {
  Actor &top = actor();
  Actor &old = actor();
  Actor &own = actor();
  Actor &below = actor();
  top.AttachLink(&old);
  own.AttachLink(&below);
  own.Action(ACT_SET_UPLINK, 0, handleOf(&top), 0);
  EXPECT_EQ(top.link, &own);
  EXPECT_EQ(own.uplink, &top);
  EXPECT_EQ(below.link, &old) << "the old link hangs below the chain's end";
  EXPECT_EQ(old.uplink, &below);
  // The handle -1 names no sprite, so own is taken off top and an error is logged. What hangs
  // below own stays with it, which is why old still belongs to its chain afterwards.
  own.Action(ACT_SET_UPLINK, 1, -1, 0);
  EXPECT_EQ(top.link, nullptr);
  EXPECT_EQ(own.uplink, nullptr);
  EXPECT_TRUE(log.has("ACT_SET_UPLINK   x = 500,  y = 300,  z = 0", core::LOG_ERROR));
  // A sprite of the own chain as uplink would close a ring.
  own.Action(ACT_SET_UPLINK, 0, handleOf(&old), 0);
  EXPECT_EQ(own.uplink, nullptr);
  // Each sprite is deleted on its own by the fixture.
  for (SPRITE *s : {static_cast<SPRITE *>(&top), static_cast<SPRITE *>(&old), static_cast<SPRITE *>(&own),
                    static_cast<SPRITE *>(&below)})
    s->link = s->uplink = nullptr;
}

// The mode travels in the upper bits of the command: 8 * 256 added to the restore code. The saved
// entry holds its own reference to the target, so the target cannot lose its last one while the
// move is only stored.
TEST_F(Commands, SavedMoveIsRestoredAndItsReferenceGivenBack) {
  Actor &a = actor();
  Actor &target = actor(VECTOR{}, 2);
  a.SetMoveMode(8, &target);
  const int refs = target.noRef;
  a.Action(ACT_SAVE_MOVE, 0, 0, 0);
  EXPECT_EQ(target.noRef, refs + 1);
  const ACT saved = a.GetActionList(0)[0];
  EXPECT_EQ(saved.cmd, ACT_RESTORE_MOVE + 8 * 256);
  a.SetMoveMode(0, nullptr);
  a.Action(saved.cmd, saved.p1, saved.p2, saved.p3);
  EXPECT_EQ(a.moveMode(), 8);
  EXPECT_EQ(a.goal, &target);
  // Restoring adds the goal's reference and gives back the saved entry's, so the count ends where
  // it was before saving.
  EXPECT_EQ(target.noRef, refs);
  a.SetMoveMode(0, nullptr);
}

// With both coordinates 0 every sprite of image 2 is queued; with 3 and 4 only the one standing at
// that point. The queue is emptied by hand in between so that the second result is not mixed with
// the first.
TEST_F(Commands, DestroyEverySpriteOfAnImage) {
  Actor &a = actor();
  Actor &b = actor(VECTOR{1, 2, 0}, 2);
  Actor &c = actor(VECTOR{3, 4, 0}, 2);
  a.Action(ACT_DESTROY_UNIT, 2, 0, 0);
  EXPECT_EQ(collector().deleteQueue, (std::set<SPRITE *>{&b, &c}));
  collector().deleteQueue.clear();
  a.Action(ACT_DESTROY_UNIT, 2, 3, 4);
  EXPECT_EQ(collector().deleteQueue, (std::set<SPRITE *>{&c}));
  a.Action(ACT_DESTROY_UNIT, 77, 0, 0);
  EXPECT_TRUE(log.has("ACT_DESTROY_UNIT: Invalid parameter: 77", core::LOG_ERROR));
}

TEST_F(Commands, RefusedQuestStatusIsReported) {
  equipment::Storage records;
  equipment::insertEquipment(119, 49, equipment::Quest::makeStepKey(1, 0));
  Actor &a = actor(VECTOR{12.7f, 8.2f, 0.0f});
  a.Action(ACT_SET_QUEST_STATUS, 1, 0, 3);
  EXPECT_EQ(rules.getQuestStatus(1, 0), 3);
  a.Action(ACT_SET_QUEST_STATUS, 9, 1, 3);
  // The message names quest and step as 9_1 and cuts the position to whole numbers: 12.7 becomes
  // 12 and 8.2 becomes 8.
  EXPECT_TRUE(log.has("Invalid quest number 9_1! sprite[1](12, 8)", core::LOG_ERROR));
}

TEST_F(Commands, TopParametersAndListQueries) {
  Actor &a = actor();
  a.Action(ACT_SET_TOP_PARAMS, 1, 1, 1);
  EXPECT_TRUE(a.GetActionList(0).isEmpty()) << "an empty list is left alone";
  fill(a, 0, {A, B});
  // The value -1 leaves a parameter as it is, so only the second one changes. The top of a list of
  // two is index 1, which turns B from 6, 0, 0 into 6, 9, 0.
  a.Action(ACT_SET_TOP_PARAMS, -1, 9, -1);
  EXPECT_EQ(a.GetActionList(0)[1], (ACT{ACT_SET_ANIMATION, 6, 9, 0}));
  EXPECT_EQ(a.Action(ACT_GET_LIST_SIZE, 0, 0, 0), 2);
  EXPECT_EQ(a.Action(ACT_GET_LIST_COUNT, 0, 1, 0), 1);
  // Valid list numbers run from 0 to 3; the values just outside are answered with 0 instead of
  // reading past the lists.
  for (int bad : {-1, 4})
    EXPECT_EQ(a.Action(ACT_GET_LIST_SIZE, bad, 0, 0), 0);
  a.Action(ACT_CLEAR_LIST, 0, 0, 0);
  EXPECT_EQ(a.Action(ACT_GET_LIST_COUNT, 0, 0, 0), 0);
}

} // namespace
