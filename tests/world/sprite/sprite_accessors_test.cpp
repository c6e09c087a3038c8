// The accessor and query commands: values read and written through the command protocol.
#include <string>
#include <vector>

#include "world/sprite/command_fixture.h"
#include "vid/weapon_record.h"

namespace {

using namespace command_test;
using Accessors = CommandTest;

// Commands sent in order to a fresh sprite; the last one's result is the answer.
struct Row {
  // Also becomes the test name once other characters are replaced by underscores, so two rows must
  // still differ after that.
  const char *name;
  // Results before the last are dropped, so a setter that fails shows only through the value read
  // back.
  std::vector<ACT> commands;
  int expected;
  // Text that must appear in exactly one logged error. Without it, the row must log no error.
  const char *error = nullptr;
  // Set where the commands may create the extension block. It only switches the check off and does
  // not demand that a block exists.
  bool makesBlock = false;
};

// GoogleTest picks this up by overload lookup; otherwise it would print a failing row as raw
// bytes.
void PrintTo(const Row &row, std::ostream *out) { *out << row.name; }

// Many values travel as thousandths: a whole vector speed of 2 reads back as 2000. A bad index
// logs an error and still gives an answer, 1000 for scale and 0 for the others. Removing an int
// answers 0 when it was found and 1 when it was not, but also 0 when there is no block.
// Vulnerability indices reach at least 4, and 5 is refused.
const Row rows[] = {
    {"damage bonus 25", {{ACT_SET_DAMAGE_BONUS, 25, 0, 0}, {ACT_GET_DAMAGE_BONUS, 0, 0, 0}}, 25},
    {"damage bonus -100", {{ACT_SET_DAMAGE_BONUS, -100, 0, 0}, {ACT_GET_DAMAGE_BONUS, 0, 0, 0}}, -100},
    {"critical chance clamps high", {{ACT_SET_CRITICAL_CHANCE, 250, 0, 0}, {ACT_GET_CRITICAL_CHANCE, 0, 0, 0}}, 100},
    {"critical chance clamps low", {{ACT_SET_CRITICAL_CHANCE, -5, 0, 0}, {ACT_GET_CRITICAL_CHANCE, 0, 0, 0}}, 0},
    {"scale without block", {{ACT_GET_SCALE, 1, 0, 0}}, 1000},
    {"scale axis 3", {{ACT_GET_SCALE, 3, 0, 0}}, 1000, "ACT_GET_SCALE: Invalid parameter: 3"},
    {"milli vector speed", {{ACT_SET_VECTOR_SPEED_MILLI, 250, 0, 0}, {ACT_GET_VECTOR_SPEED, 0, 0, 0}}, 250},
    {"whole vector speed", {{ACT_SET_VECTOR_SPEED, 2, 0, 0}, {ACT_GET_VECTOR_SPEED, 0, 0, 0}}, 2000},
    {"vector speed axis -1", {{ACT_GET_VECTOR_SPEED, -1, 0, 0}}, 0, "ACT_GET_VECTOR_SPEED: Invalid parameter: -1"},
    {"gamma channel 7", {{ACT_GET_GAMMA, 7, 0, 0}}, 0, "ACT_GET_GAMMA: Invalid parameter: 7"},
    {"vulnerability 5", {{ACT_GET_VULNERABILITY, 5, 0, 0}}, 0, "ACT_GET_VULNERABILITY: Invalid parameter: 5"},
    {"vulnerability default", {{ACT_GET_VULNERABILITY, 4, 0, 0}}, 100},
    {"vulnerability set", {{ACT_SET_VULNERABILITY_2, 40, 0, 0}, {ACT_GET_VULNERABILITY, 2, 0, 0}}, 40},
    {"remove int 1",
     {{ACT_ADD_INT, 1, 0, 0}, {ACT_ADD_INT, 2, 0, 0}, {ACT_ADD_INT, 3, 0, 0}, {ACT_REMOVE_INT, 1, 0, 0}},
     0,
     nullptr,
     true},
    {"remove int 9",
     {{ACT_ADD_INT, 1, 0, 0}, {ACT_ADD_INT, 2, 0, 0}, {ACT_ADD_INT, 3, 0, 0}, {ACT_REMOVE_INT, 9, 0, 0}},
     1,
     nullptr,
     true},
    {"remove int without block", {{ACT_REMOVE_INT, 1, 0, 0}}, 0},
    {"random vid of empty list",
     {{ACT_ADD_INT, 1, 0, 0}, {ACT_CLEAR_INTS, 0, 0, 0}, {ACT_GET_RANDOM_VID, 0, 0, 0}},
     -1,
     nullptr,
     true},
    {"random vid without block", {{ACT_GET_RANDOM_VID, 0, 0, 0}}, -1},
    {"lifetime without block", {{ACT_GET_LIFETIME, 0, 0, 0}}, 999999},
    {"lifetime set", {{ACT_SET_LIFETIME, 500, 1, 0}, {ACT_GET_LIFETIME, 0, 0, 0}}, 500, nullptr, true},
    {"timer base", {{ACT_GET_TIMER_BASE, 0, 0, 0}}, 99000},
    {"shot count without block", {{ACT_GET_SHOT_COUNT, 0, 0, 0}}, 0},
    {"script slot without block", {{ACT_GET_SCRIPT_SLOT, 0, 0, 0}}, -1},
    {"critical bonus", {{ACT_SET_CRITICAL_BONUS, 50, 0, 0}, {ACT_GET_CRITICAL_BONUS, 0, 0, 0}}, 50},
    {"param flag", {{ACT_SET_PARAM_VALUE, 3, 1, 0}, {ACT_GET_PARAM_VALUE, 1, 0, 0}}, 1},
    {"param value", {{ACT_SET_PARAM_VALUE, 77, 0, 0}, {ACT_GET_PARAM_VALUE, 0, 0, 0}}, 77},
    {"speed milli", {{ACT_SET_SPEED, 1500, 0, 0}, {ACT_GET_SPEED, 0, 0, 0}}, 1500},
    {"vertical speed", {{ACT_SET_VERTICAL_SPEED, -250, 0, 0}, {ACT_GET_VERTICAL_SPEED, 0, 0, 0}}, -250},
    {"health milli", {{ACT_SET_HEALTH_MILLI, 2500, 0, 0}, {ACT_GET_HEALTH_MILLI, 0, 0, 0}}, 2500},
    {"own speed feeds max speed", {{ACT_SET_OWN_SPEED, 700, 0, 0}, {ACT_GET_MAX_SPEED, 0, 0, 0}}, 700, nullptr, true},
    {"damage type keeps low byte", {{ACT_SET_DAMAGE_TYPE, 0x104, 0, 0}, {ACT_GET_DAMAGE_TYPE, 0, 0, 0}}, 4},
    {"clickable by default", {{ACT_GET_CLICKABLE_FLAG, 0, 0, 0}}, 1},
};

class AccessorRows : public Accessors, public ::testing::WithParamInterface<Row> {};

// Every row gets a fresh actor, so no value set by one row can reach another.
TEST_P(AccessorRows, AnswerAsTheRowSays) {
  const Row &row = GetParam();
  Actor &a = actor();
  int result = 0;
  for (const ACT &c : row.commands)
    result = a.Action(c.cmd, c.p1, c.p2, c.p3);
  EXPECT_EQ(result, row.expected);
  if (row.error) {
    EXPECT_EQ(log.count(row.error, core::LOG_ERROR), 1) << log.find("");
  } else {
    EXPECT_EQ(log.count("", core::LOG_ERROR), 0) << log.find("");
  }
  if (!row.makesBlock) {
    // Reading a default must not allocate the block, which is why the rows without one still
    // expect answers such as 999999 for the lifetime.
    EXPECT_EQ(a.extData, nullptr) << "a query made the extension block";
  }
}

// GoogleTest accepts only letters, digits and underscores in these names, so "scale axis 3" turns
// into "scale_axis_3".
INSTANTIATE_TEST_SUITE_P(Table, AccessorRows, ::testing::ValuesIn(rows), [](const auto &info) {
  std::string name = info.param.name;
  // The cast is needed because std::isalnum has undefined behaviour for negative char values.
  for (char &c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)))
      c = '_';
  return name;
});

// Removal does not keep the order: taking 1 out of {1, 2, 3} puts the 3 in front and gives {3, 2}.
// Code that walks the list while removing has to allow for that.
TEST_F(Accessors, RemovingAnIntMovesTheLastIntoItsPlace) {
  Actor &a = actor();
  for (int v : {1, 2, 3})
    a.AddIntListItem(v);
  ASSERT_EQ(a.Action(ACT_REMOVE_INT, 1, 0, 0), 0);
  EXPECT_EQ(std::vector<int>(a.extData->intList.begin(), a.extData->intList.end()), (std::vector<int>{3, 2}));
}

// The parameter is a mask compared with the layerMask of each listed image. Image 2 has bit 4 and
// image 3 bit 8, so each mask leaves one possible answer.
TEST_F(Accessors, RandomVidDrawsOnlyImagesOfTheLayers) {
  vid(2).layerMask = 4;
  vid(3).layerMask = 8;
  Actor &a = actor();
  for (int v : {2, 3, 2, 3})
    a.AddIntListItem(v);
  // The draw is random, so it is repeated to make a wrong pick very likely to show.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(a.Action(ACT_GET_RANDOM_VID, 8, 0, 0), 3);
    EXPECT_EQ(a.Action(ACT_GET_RANDOM_VID, 4, 0, 0), 2);
  }
  // No listed image has bit 16, and the answer is then -1, the same as for an empty list.
  EXPECT_EQ(a.Action(ACT_GET_RANDOM_VID, 16, 0, 0), -1);
}

// Goes through a burst pause step by step: refused without a block, then started, then overwritten
// by an explicit shot count.
TEST_F(Accessors, ShotCountAndBurstPauseFollowTheWeapon) {
  WeaponRecord weapon;
  weapon.burstSize = 3;
  weapon.reloadTime = 1500.7f;
  // The weapon lives on the stack of this test while the image belongs to the map, so the pointer
  // is taken back at the end, before the weapon goes out of scope.
  vid(1).weapon = &weapon;
  Actor &a = actor();
  a.Action(ACT_START_BURST_PAUSE, 0, 0, 0);
  EXPECT_EQ(a.timer, 0u) << "no pause without a block";
  // Creates the block that the same command needed a moment ago.
  a.GetExtData();
  a.Action(ACT_START_BURST_PAUSE, 0, 0, 0);
  EXPECT_EQ(a.extData->weaponState, -1);
  // The time base of 99000 plus the reload time of 1500.7 with its fraction cut off.
  EXPECT_EQ(a.timer, 100500u);
  EXPECT_EQ(a.Action(ACT_GET_SHOT_COUNT, 0, 0, 0), 3) << "a running pause reports a full burst";
  // The count replaces the pause state, so the next query answers 2 and no longer the full burst
  // of 3.
  a.Action(ACT_SET_SHOT_COUNT, 2, -1, 0);
  EXPECT_EQ(a.Action(ACT_GET_SHOT_COUNT, 0, 0, 0), 2);
  EXPECT_EQ(a.timer, 100500u) << "a negative timer leaves it";
  vid(1).weapon = nullptr;
}

// Objects cross the command protocol as integer handles, which the storage turns back into
// pointers. A missing goal is -1, while a missing tag is still a valid handle to an empty string.
TEST_F(Accessors, HandlesNameTheSpritesAndTheTag) {
  Actor &a = actor();
  Actor &b = actor();
  EXPECT_EQ(a.Action(ACT_GET_GOAL, 0, 0, 0), -1);
  a.SetMoveMode(3, &b);
  EXPECT_EQ(storage.get<SPRITE>(a.Action(ACT_GET_GOAL, 0, 0, 0)), &b);
  const STRING *empty = storage.get<STRING>(a.Action(ACT_GET_TAG, 0, 0, 0));
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->isEmpty());
  // Asking for the tag must not create the block either.
  EXPECT_EQ(a.extData, nullptr);

  STRING text("menu_item");
  const int handle = storage.acquire<STRING>(&text);
  // Stores the text behind the handle as the tag of the sprite, which the queries below search and
  // read back.
  a.Action(ACT_SET_PARAMETERS, handle, 0, 0);
  EXPECT_EQ(a.Action(ACT_TAG_CONTAINS, handle, 0, 0), 1);
  EXPECT_EQ(a.Action(ACT_TAG_CONTAINS, -1, 0, 0), 0) << "no text is contained in nothing";
  EXPECT_EQ(a.Action(ACT_TAG_CONTAINS, a.Action(ACT_GET_GOAL, 0, 0, 0), 0, 0), 0) << "a sprite handle holds no text";
  const STRING *tag = storage.get<STRING>(a.Action(ACT_GET_TAG, 0, 0, 0));
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(*tag, text);
  // Gives up the goal set above before the fixture deletes both sprites.
  a.SetMoveMode(0, nullptr);
}

// The answer is in millionths, so 0.002 reads as 2000, and braking is reported as a negative value
// taken from accel2.
TEST_F(Accessors, AccelerationOfStartedAndBrakingSprites) {
  vid(1).accel = 0.002f;
  vid(1).accel2 = 0.003f;
  vid(1).speed = 0.5f;
  Actor &a = actor();
  EXPECT_EQ(a.Action(ACT_GET_ACCELERATION, 0, 0, 0), 0) << "standing";
  a.speed = 0.2f;
  EXPECT_EQ(a.Action(ACT_GET_ACCELERATION, 0, 0, 0), -3000) << "moving without a start brakes";
  // Bit 24 marks the sprite as started. With it set, the comparison with the image speed decides,
  // and the same sprite goes from braking to speeding up.
  a.flags |= 1u << 24;
  EXPECT_EQ(a.Action(ACT_GET_ACCELERATION, 0, 0, 0), 2000) << "below the image speed it speeds up";
  a.speed = 0.5f;
  // At exactly the image speed of 0.5 there is nothing left to gain.
  EXPECT_EQ(a.Action(ACT_GET_ACCELERATION, 0, 0, 0), 0);
  vid(1).accel = 999999.0f;
  a.speed = 0.1f;
  // An acceleration of 999999 is handed out as it is, without the scaling to millionths.
  EXPECT_EQ(a.Action(ACT_GET_ACCELERATION, 0, 0, 0), 999999);
}

// Health is first scaled to 0..255 and truncated, then turned into a percentage and truncated
// again. Half health, 100 of 200, therefore becomes 127 and then 49, not 50.
TEST_F(Accessors, HealthPercentPrefersTheArmedLink) {
  vid(1).maxHealth = 200;
  Actor &a = actor();
  a.health = 100.0f;
  EXPECT_EQ(a.Action(ACT_GET_HEALTH_PERCENT, 0, 0, 0), 49) << "trunc(127.5) × 100 / 255";
  vid(1).maxHealth = 0;
  // With no maximum health there is nothing to divide by, and the answer is 0.
  EXPECT_EQ(a.Action(ACT_GET_HEALTH_PERCENT, 0, 0, 0), 0);
}

} // namespace
