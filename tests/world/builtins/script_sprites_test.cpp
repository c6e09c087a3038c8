// Built-ins that create sprites, command them, delete them and read their properties.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "world/player/player.h"
#include "script/builtin_names.h"
#include "script/script.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "world/sprite/target_prioritizer.h"
#include "world/menu/ui_pointer.h"
#include "world/builtins/builtin_fixture.h"
#include "world/sprite/collector_fixture.h"

namespace world_test {
namespace {

namespace id = script::builtin;

// A sprite that records its commands and answers one value.
class CommandedSprite : public PRIMITIVE {
public:
  // Starts at the origin without a parent sprite, as these tests look at its commands and not at
  // its place.
  explicit CommandedSprite(VID *vid) : PRIMITIVE(vid, VECTOR{}, ANGLE(), nullptr) {}
  // Records the command first, then answers. The default answer of -1 passes the command on to the
  // base class; 0 or more replaces the base behaviour, which lets a test hand back a handle of its
  // choice.
  int Action(int cmd, int p1, int p2, int p3) override {
    commands.push_back({cmd, p1, p2, p3});
    return answer >= 0 ? answer : PRIMITIVE::Action(cmd, p1, p2, p3);
  }
  std::vector<ACT> commands;
  int answer = -1;
};

// The collector's map with a folder for level scripts.
class CollectorWithFolder : public CollectorTest {
protected:
  test::TempDir folder;
};

using SpriteBuiltins = ScriptCalls<CollectorWithFolder>;

TEST_F(SpriteBuiltins, SpriteActionLeavesThePointerAlone) {
  VID *kind = vid(1);
  // The test owns the pointer sprite. If DeleteSprite really deleted it, it would be destroyed a
  // second time at the end of this test.
  std::unique_ptr<UIPointer> pointer(UIPointer::make(kind, VECTOR{}));
  // Command 106 with 77 would show up in the timer if it got through. The built-in still answers
  // 0, so the script's stack stays balanced.
  run(id::SpriteAction, {object(pointer.get()), number(106), number(77), number(0), number(0)});
  EXPECT_EQ(popInt(), 0);
  EXPECT_EQ(pointer->timer, 0u) << "its command was not called";
  run(id::SpriteAction, {object(pointer.get()), number(5), number(0), number(0), number(0)});
  EXPECT_EQ(popInt(), 0);
  EXPECT_EQ(pointer->animation, 0);
  run(id::DeleteSprite, {object(pointer.get())});
  EXPECT_EQ(UIPointer::current(), pointer.get()) << "nor is it deleted";
  // The number 0 in place of an object means no sprite, and gets the same answer as the refused
  // pointer.
  run(id::SpriteAction, {number(0), number(106), number(77), number(0), number(0)});
  EXPECT_EQ(popInt(), 0) << "no sprite";
}

TEST_F(SpriteBuiltins, SpriteActionPassesHandlesAndTakesAnswers) {
  VID *kind = vid(1);
  auto *s = new CommandedSprite(kind);
  ProbeSprite *other = sprite(kind, 5.0f, 5.0f);
  // Taking the handle beforehand tells the test which number to expect when the built-in converts
  // the same sprite.
  const int handle = storage.acquire<SPRITE>(other);
  run(id::SpriteAction, {object(s), number(200), object(other), text("7"), number(3)});
  ASSERT_EQ(s->commands.size(), 1u);
  EXPECT_EQ(s->commands[0].p1, handle) << "an object passes its handle";
  EXPECT_EQ(s->commands[0].p2, 7) << "a text passes its number";
  EXPECT_EQ(s->commands[0].p3, 3);
  // Drops whatever command 200 answered, as the base class chose that value, so the checks below
  // start from an empty stack.
  machine().operandStack().setCount(0);

  // A sprite answer: the object, its handle given back once.
  s->answer = storage.acquire<SPRITE>(other);
  // The command decides how the answer is read: for 101 and 90 it is a sprite's handle, for 124 a
  // text's. The script receives the object or the text and not the number.
  run(id::SpriteAction, {object(s), number(101), number(0), number(0), number(0)});
  EXPECT_EQ(machine().popObject(), other);
  s->answer = 999;
  run(id::SpriteAction, {object(s), number(90), number(0), number(0), number(0)});
  EXPECT_EQ(popInt(), 0) << "a handle without a sprite pushes 0";

  // A text answer.
  STRING tag("tag_red");
  s->answer = storage.acquire<STRING>(&tag);
  run(id::SpriteAction, {object(s), number(124), number(0), number(0), number(0)});
  EXPECT_EQ(popText(), "tag_red");
  EXPECT_EQ(storage.find(s->answer), nullptr) << "the handle was given back";
  // This sprite's handle was taken twice, once at the top and once as the answer. The built-in
  // gave back one, so the other is still the test's to release.
  storage.release(handle);
}

TEST_F(SpriteBuiltins, AnimationCommandsBelowSeventeen) {
  VID *kind = vid(1);
  // Gives the first sixteen animations one frame apiece, so the ones the commands switch to have
  // something to show.
  for (int a = 0; a < 16; ++a)
    kind->animCadrCount[a] = 1;
  ProbeSprite *s = sprite(kind, 0.0f, 0.0f);
  run(id::SpriteAction, {object(s), number(8), number(0), number(0), number(0)});
  EXPECT_EQ(popInt(), 0);
  EXPECT_EQ(s->animation, 2) << "the second variant";
  // Repeating command 8 must not switch back: from animation 0 it goes to 2, and from 2 it stays
  // there.
  run(id::SpriteAction, {object(s), number(8), number(0), number(0), number(0)});
  machine().popInt();
  EXPECT_EQ(s->animation, 2) << "already the second variant";
  // Set by hand so that command 9 has a click to discard besides returning the sprite to animation
  // 0.
  map.gameInput().clickPending = true;
  run(id::SpriteAction, {object(s), number(9), number(0), number(0), number(0)});
  machine().popInt();
  EXPECT_EQ(s->animation, 0);
  EXPECT_FALSE(map.gameInput().clickPending) << "the pending click went with the actions";
  run(id::SpriteAction, {object(s), number(5), number(3), number(0), number(0)});
  EXPECT_EQ(popInt(), 0);
  EXPECT_EQ(s->animation, 5);
}

TEST_F(SpriteBuiltins, PropertiesOfNoSpriteAreNeutral) {
  struct Row {
    const char *name;
    int builtin;
    // How many coordinates go on top of the sprite. A wrong number would leave values behind or
    // make the built-in pop too many.
    int extra;
    int expected;
  };
  // The neutral distance is 60000 and not 0, since 0 would tell a script that the missing sprite
  // is right at the point.
  const Row rows[] = {
      {"GetDistanceTo", id::GetDistanceTo, 2, 60000},
      {"GetSpriteVid", id::GetSpriteVid, 0, 0},
      {"GetSpriteX", id::GetSpriteX, 0, 0},
      {"GetSpriteDirection", id::GetSpriteDirection, 0, 0},
      {"GetSpriteAnimation", id::GetSpriteAnimation, 0, 0},
      {"GetDirectionTo", id::GetDirectionTo, 2, 0},
  };
  for (const Row &row : rows) {
    machine().push(number(0));
    for (int i = 0; i < row.extra; ++i)
      machine().push(number(10));
    map.ExecFunc(row.builtin);
    EXPECT_EQ(popInt(), row.expected) << row.name;
  }
  // The state is a text, so it is checked apart from the numeric rows: no sprite gives an empty
  // text, while a sprite with nothing stored gives a closing byte.
  run(id::GetSpriteState, {number(0)});
  EXPECT_EQ(popText(), "");
}

TEST_F(SpriteBuiltins, PropertiesOfASprite) {
  VID *kind = vid(12);
  // The fractions show that coordinates are cut, not rounded: 100.7 is read as 100 and 3.9 as 3.
  ProbeSprite *s = sprite(kind, 100.7f, 50.2f, 3.9f);
  s->SetDirection(ANGLE(40), false);
  run(id::GetSpriteVid, {object(s)});
  EXPECT_EQ(popInt(), 12);
  run(id::GetSpriteX, {object(s)});
  EXPECT_EQ(popInt(), 100);
  run(id::GetSpriteZ, {object(s)});
  EXPECT_EQ(popInt(), 3);
  run(id::GetSpriteDirection, {object(s)});
  EXPECT_EQ(popInt(), 40);
  // The distance is an estimate, the longer side plus half the shorter. The sides are 110 - 100.7
  // = 9.3 and 70 - 50.2 = 19.8, so 19.8 + 4.65 = 24.45, cut to 24. The straight line would be
  // about 21.9.
  run(id::GetDistanceTo, {object(s), number(110), number(70)});
  EXPECT_EQ(popInt(), 24) << "19.8 plus half of 9.3";
  run(id::GetDirectionTo, {object(s), number(300), number(90)});
  EXPECT_EQ(popInt(), int(s->GetDirectionTo(VECTOR{300.0f, 90.0f, 0.0f}).value));
}

TEST_F(SpriteBuiltins, SpriteStateRoundTrips) {
  VID *kind = vid(1);
  ProbeSprite *empty = sprite(kind, 0.0f, 0.0f);
  run(id::GetSpriteState, {object(empty)});
  EXPECT_EQ(popText(), "\x02") << "the closing byte alone";

  ProbeSprite *full = sprite(kind, 0.0f, 0.0f);
  full->AddIntListItem(5);
  full->AddIntListItem(-12);
  full->PushAction(0, ACT_WAIT, 1, 2, 3);
  full->PushAction(0, ACT_MOVE_TO_POINT_MARKED, -4, 5, 6);
  run(id::GetSpriteState, {object(full)});
  const std::string state = popText();
  // Each number follows a 1 byte and a 2 byte closes the list; then come the actions, a letter
  // with three parameters and a semicolon. The literal is split because the 5 and the d are hex
  // digits and would otherwise be read as part of the escape before them.
  EXPECT_EQ(state, "\x01"
                   "5\x01-12\x02"
                   "d1,2,3;h-4,5,6;");

  // The state is loaded into a fresh sprite and written out again. Equal texts show that numbers,
  // actions and their order survive, negative values included.
  ProbeSprite *copy = sprite(kind, 0.0f, 0.0f);
  run(id::SetSpriteState, {object(copy), text(state)});
  EXPECT_EQ(stackSize(), 0);
  run(id::GetSpriteState, {object(copy)});
  EXPECT_EQ(popText(), state);

  run(id::SetSpriteState, {object(empty), text(std::string("\x02"))});
  run(id::GetSpriteState, {object(empty)});
  EXPECT_EQ(popText(), "\x02");
}

TEST_F(SpriteBuiltins, SpriteQuerySubCommands) {
  VID *kind = vid(1);
  ProbeSprite *s = sprite(kind, 100.0f, 100.0f);
  // Two words with different prefixes: sub-command 5 must pick the one starting with tag_ and
  // return "red" without the prefix.
  s->GetExtData()->tag = "name_door tag_red";
  // Fills the last two operands with 0 and an empty text, so that the built-in finds its full set
  // of seven whatever the sub-command needs.
  auto query = [&](int sub, SPRITE *target, int x, int y, int z) {
    run(id::SpriteQuery, {number(sub), object(target), number(x), number(y), number(z), number(0), text("")});
  };
  query(1, s, 130, 200, 40);
  EXPECT_EQ(popInt(), int(s->GetDirectionTo3D(VECTOR{130.0f, 200.0f, 40.0f}).value)) << "heights fold into y";
  query(1, nullptr, 130, 200, 40);
  EXPECT_EQ(popInt(), 0);
  query(2, s, 0, 0, 0);
  EXPECT_EQ(popInt(), 1);
  query(4, s, 0, 0, 0);
  EXPECT_EQ(popInt(), 1);
  query(6, s, 0, 0, 0);
  EXPECT_EQ(stackSize(), 0);
  EXPECT_FALSE(s->IsTargetable());
  query(5, s, 0, 0, 0);
  EXPECT_EQ(popText(), "red");
  query(7, s, 0, 0, 0);
  EXPECT_EQ(stackSize(), 0) << "an unknown sub-command pushes nothing";
  query(5, nullptr, 0, 0, 0);
  EXPECT_EQ(popText(), "");

  // Declared before the sprite that counts its death here, and read again after the sprite is
  // gone.
  int deaths = 0;
  ProbeSprite *doomed = sprite(kind, 0.0f, 0.0f, 0.0f, &deaths);
  query(3, doomed, 0, 0, 0);
  EXPECT_EQ(deaths, 0) << "queued";
  collector().FlushDeleteQueue();
  EXPECT_EQ(deaths, 1);
}

TEST_F(SpriteBuiltins, TargetPriorityHandsTheCommandToThePrioritizer) {
  using Held = core::WeakController<SPRITE, SPRITE, VID *, VECTOR, ANGLE, SPRITE *>;
  // The prioritizer is shared by the whole process, so a target left by another test would upset
  // the first steps.
  TargetPrioritizer::instance().clear();
  VID *kind = vid(1);
  std::unique_ptr<SPRITE> s(new Held(kind, VECTOR{}, ANGLE(), nullptr));
  std::unique_ptr<SPRITE> other(new Held(kind, VECTOR{9.0f, 0.0f, 0.0f}, ANGLE(), nullptr));
  struct Step {
    const char *command;
    SPRITE *sprite;
    int result;
    SPRITE *held;
  };
  // The steps run in order on one state. ADD stores the first sprite; asking about or removing the
  // other one changes nothing; Remove then empties the slot, so the last question answers 0. The
  // mixed spellings show that case does not matter.
  const Step steps[] = {
      {"ADD", s.get(), 0, s.get()},        {"isTarget", s.get(), 1, s.get()}, {"IsTarget", other.get(), 0, s.get()},
      {"remove", other.get(), 0, s.get()}, {"Remove", s.get(), 0, nullptr},   {"istarget", s.get(), 0, nullptr},
  };
  for (const Step &step : steps) {
    run(id::targetPriority, {text(step.command), object(step.sprite), number(77)});
    EXPECT_EQ(popInt(), step.result) << step.command;
    EXPECT_EQ(TargetPrioritizer::instance().sprite(), step.held) << step.command;
  }

  // Captures from debug level up so that the message about the unknown command is not filtered
  // out.
  test::LogCapture log(core::LOG_DEBUG);
  run(id::targetPriority, {text("Promote"), object(s.get()), number(0)});
  EXPECT_EQ(popInt(), 0) << "an unknown command";
  EXPECT_TRUE(log.has("TargetPrioritizer - Unknown targetPriority command: Promote"));
}

TEST_F(SpriteBuiltins, DeleteSpriteIsDeferredWhileTheSpriteRunsItsEvent) {
  // The first function deletes its own sprite and then returns that sprite's x, so the object must
  // still exist at that point. The second asks for deletion again while the sprite is already
  // dying.
  ASSERT_TRUE(loadText("function own_event me other value\n"
                       " load me\n builtin DeleteSprite\n"
                       " load me\n builtin GetSpriteX\n return\n"
                       "function on_death me other value\n load me\n builtin DeleteSprite\n push 0\n return\n"));
  VID *kind = vid(1);
  // Entry 22 is the event raised below, entry 17 the one for the sprite's death. Both hold
  // function indexes, so the script has to be loaded first.
  kind->scriptEvents[22] = machine().getFunctionIndex("own_event", true);
  kind->scriptEvents[17] = machine().getFunctionIndex("on_death", true);
  int deaths = 0;
  // The x of 42 is what the event returns. Being non-zero it makes RaiseVidEvent true, so a failed
  // read giving 0 would be noticed.
  ProbeSprite *s = sprite(kind, 42.0f, 0.0f, 0.0f, &deaths);
  EXPECT_TRUE(s->RaiseVidEvent(22, nullptr, 0)) << "the event reads its sprite after deleting it";
  EXPECT_EQ(deaths, 0);
  collector().FlushDeleteQueue();
  EXPECT_EQ(deaths, 1) << "deleted at the end of the tact, its death event deleting nothing twice";

  ProbeSprite *plain = sprite(kind, 0.0f, 0.0f, 0.0f, &deaths);
  // Keeps the stack value beyond the sprite's life, as a script variable would. The second call
  // then presents a handle whose sprite is gone.
  const script::StackObject held = object(plain);
  run(id::DeleteSprite, {held});
  EXPECT_EQ(deaths, 2) << "outside its own event a sprite goes at once";
  const int before = stackSize();
  run(id::DeleteSprite, {held});
  EXPECT_EQ(stackSize(), before) << "its handle pops as null afterwards, nothing pushed";
  EXPECT_EQ(deaths, 2);
}

// An image number outside the table makes no sprite: one of the default image would belong to no one.
TEST_F(SpriteBuiltins, CreateSpriteWithAnUnknownImageMakesNone) {
  // One number above the table, one below it, and 1048576, which is far outside it.
  for (int image : {999, -1, 1 << 20}) {
    // A new capture for each image, so a warning from an earlier round can't satisfy the check.
    test::LogCapture log(core::LOG_WARNING);
    run(id::CreateSprite, {number(image), number(10), number(20), number(30), number(0), number(0)});
    EXPECT_EQ(machine().popObject(), nullptr) << image;
    EXPECT_TRUE(log.has("Can't create sprite for " + std::to_string(image), core::LOG_WARNING)) << image;
  }
}

TEST_F(SpriteBuiltins, CreateSpriteAndPlayerHeroes) {
  VID *kind = vid(3);
  // The operands are image, x, y and z, then the direction: the 20 is found again in y and the 64
  // in the direction.
  run(id::CreateSprite, {number(3), number(10), number(20), number(30), number(64), number(0)});
  SPRITE *made = machine().popObject();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->vid, kind);
  EXPECT_EQ(made->position.y, 20.0f);
  EXPECT_EQ(made->direction.value, 64);

  map.players[2] = new PLAYER();
  // The 10 given here reaches slot 2, where GetPlayerHero finds the hero under the number 2.
  run(id::SetPlayerHero, {number(10), object(made)});
  EXPECT_EQ(map.players[2]->hero, made);
  run(id::GetPlayerHero, {number(2)});
  EXPECT_EQ(machine().popObject(), made);
  run(id::GetPlayerHero, {number(3)});
  EXPECT_EQ(machine().popObject(), nullptr) << "a slot without a player";
  delete map.players[2];
  // Clears the slot after the delete so that the map does not keep a pointer to the dead player.
  // The sprite must outlive its player, as it is used again below.
  map.players[2] = nullptr;

  run(id::InsertSpriteAction, {object(made), number(40), number(1), number(2), number(3)});
  EXPECT_EQ(stackSize(), 0);
  ASSERT_EQ(made->GetActionList(0).size(), 1);
  EXPECT_EQ(made->GetActionList(0)[0].cmd, 40);
}

} // namespace
} // namespace world_test
