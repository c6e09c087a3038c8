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
  const char *name;
  std::vector<ACT> commands;
  int expected;
  const char *error = nullptr;
  bool makesBlock = false;
};

void PrintTo(const Row &row, std::ostream *out) { *out << row.name; }

const Row rows[] = {
    {"damage bonus 25", {{157, 25, 0, 0}, {51, 0, 0, 0}}, 25},
    {"damage bonus -100", {{157, -100, 0, 0}, {51, 0, 0, 0}}, -100},
    {"critical chance clamps high", {{50, 250, 0, 0}, {49, 0, 0, 0}}, 100},
    {"critical chance clamps low", {{50, -5, 0, 0}, {49, 0, 0, 0}}, 0},
    {"scale without block", {{128, 1, 0, 0}}, 1000},
    {"scale axis 3", {{128, 3, 0, 0}}, 1000, "ACT_GET_SCALE: Invalid parameter: 3"},
    {"milli vector speed", {{155, 250, 0, 0}, {154, 0, 0, 0}}, 250},
    {"whole vector speed", {{151, 2, 0, 0}, {154, 0, 0, 0}}, 2000},
    {"vector speed axis -1", {{154, -1, 0, 0}}, 0, "ACT_GET_VECTOR_SPEED: Invalid parameter: -1"},
    {"gamma channel 7", {{126, 7, 0, 0}}, 0, "ACT_GET_GAMMA: Invalid parameter: 7"},
    {"vulnerability 5", {{207, 5, 0, 0}}, 0, "ACT_GET_VULNERABILITY: Invalid parameter: 5"},
    {"vulnerability default", {{207, 4, 0, 0}}, 100},
    {"vulnerability set", {{211, 40, 0, 0}, {207, 2, 0, 0}}, 40},
    {"remove int 1", {{54, 1, 0, 0}, {54, 2, 0, 0}, {54, 3, 0, 0}, {55, 1, 0, 0}}, 0, nullptr, true},
    {"remove int 9", {{54, 1, 0, 0}, {54, 2, 0, 0}, {54, 3, 0, 0}, {55, 9, 0, 0}}, 1, nullptr, true},
    {"remove int without block", {{55, 1, 0, 0}}, 0},
    {"random vid of empty list", {{54, 1, 0, 0}, {57, 0, 0, 0}, {59, 0, 0, 0}}, -1, nullptr, true},
    {"random vid without block", {{59, 0, 0, 0}}, -1},
    {"lifetime without block", {{143, 0, 0, 0}}, 999999},
    {"lifetime set", {{113, 500, 1, 0}, {143, 0, 0, 0}}, 500, nullptr, true},
    {"timer base", {{231, 0, 0, 0}}, 99000},
    {"shot count without block", {{230, 0, 0, 0}}, 0},
    {"script slot without block", {{156, 0, 0, 0}}, -1},
    {"critical bonus", {{222, 50, 0, 0}, {221, 0, 0, 0}}, 50},
    {"param flag", {{95, 3, 1, 0}, {94, 1, 0, 0}}, 1},
    {"param value", {{95, 77, 0, 0}, {94, 0, 0, 0}}, 77},
    {"speed milli", {{110, 1500, 0, 0}, {109, 0, 0, 0}}, 1500},
    {"vertical speed", {{108, -250, 0, 0}, {107, 0, 0, 0}}, -250},
    {"health milli", {{145, 2500, 0, 0}, {144, 0, 0, 0}}, 2500},
    {"own speed feeds max speed", {{138, 700, 0, 0}, {127, 0, 0, 0}}, 700, nullptr, true},
    {"damage type keeps low byte", {{205, 0x104, 0, 0}, {206, 0, 0, 0}}, 4},
    {"clickable by default", {{99, 0, 0, 0}}, 1},
};

class AccessorRows : public Accessors, public ::testing::WithParamInterface<Row> {};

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
    EXPECT_EQ(a.extData, nullptr) << "a query made the extension block";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, AccessorRows, ::testing::ValuesIn(rows), [](const auto &info) {
  std::string name = info.param.name;
  for (char &c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)))
      c = '_';
  return name;
});

TEST_F(Accessors, RemovingAnIntMovesTheLastIntoItsPlace) {
  Actor &a = actor();
  for (int v : {1, 2, 3})
    a.AddIntListItem(v);
  ASSERT_EQ(a.Action(55, 1, 0, 0), 0);
  EXPECT_EQ(std::vector<int>(a.extData->intList.begin(), a.extData->intList.end()), (std::vector<int>{3, 2}));
}

TEST_F(Accessors, RandomVidDrawsOnlyImagesOfTheLayers) {
  vid(2).layerMask = 4;
  vid(3).layerMask = 8;
  Actor &a = actor();
  for (int v : {2, 3, 2, 3})
    a.AddIntListItem(v);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(a.Action(59, 8, 0, 0), 3);
    EXPECT_EQ(a.Action(59, 4, 0, 0), 2);
  }
  EXPECT_EQ(a.Action(59, 16, 0, 0), -1);
}

TEST_F(Accessors, ShotCountAndBurstPauseFollowTheWeapon) {
  WeaponRecord weapon;
  weapon.burstSize = 3;
  weapon.reloadTime = 1500.7f;
  vid(1).weapon = &weapon;
  Actor &a = actor();
  a.Action(232, 0, 0, 0);
  EXPECT_EQ(a.timer, 0u) << "no pause without a block";
  a.GetExtData();
  a.Action(232, 0, 0, 0);
  EXPECT_EQ(a.extData->weaponState, -1);
  EXPECT_EQ(a.timer, 100500u);
  EXPECT_EQ(a.Action(230, 0, 0, 0), 3) << "a running pause reports a full burst";
  a.Action(233, 2, -1, 0);
  EXPECT_EQ(a.Action(230, 0, 0, 0), 2);
  EXPECT_EQ(a.timer, 100500u) << "a negative timer leaves it";
  vid(1).weapon = nullptr;
}

TEST_F(Accessors, HandlesNameTheSpritesAndTheTag) {
  Actor &a = actor();
  Actor &b = actor();
  EXPECT_EQ(a.Action(90, 0, 0, 0), -1);
  a.SetMoveMode(3, &b);
  EXPECT_EQ(storage.get<SPRITE>(a.Action(90, 0, 0, 0)), &b);
  const STRING *empty = storage.get<STRING>(a.Action(140, 0, 0, 0));
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->isEmpty());
  EXPECT_EQ(a.extData, nullptr);

  STRING text("menu_item");
  const int handle = storage.acquire<STRING>(&text);
  a.Action(141, handle, 0, 0);
  EXPECT_EQ(a.Action(165, handle, 0, 0), 1);
  EXPECT_EQ(a.Action(165, -1, 0, 0), 0) << "no text is contained in nothing";
  EXPECT_EQ(a.Action(165, a.Action(90, 0, 0, 0), 0, 0), 0) << "a sprite handle holds no text";
  const STRING *tag = storage.get<STRING>(a.Action(140, 0, 0, 0));
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(*tag, text);
  a.SetMoveMode(0, nullptr);
}

TEST_F(Accessors, AccelerationOfStartedAndBrakingSprites) {
  vid(1).accel = 0.002f;
  vid(1).accel2 = 0.003f;
  vid(1).speed = 0.5f;
  Actor &a = actor();
  EXPECT_EQ(a.Action(139, 0, 0, 0), 0) << "standing";
  a.speed = 0.2f;
  EXPECT_EQ(a.Action(139, 0, 0, 0), -3000) << "moving without a start brakes";
  a.flags |= 1u << 24;
  EXPECT_EQ(a.Action(139, 0, 0, 0), 2000) << "below the image speed it speeds up";
  a.speed = 0.5f;
  EXPECT_EQ(a.Action(139, 0, 0, 0), 0);
  vid(1).accel = 999999.0f;
  a.speed = 0.1f;
  EXPECT_EQ(a.Action(139, 0, 0, 0), 999999);
}

TEST_F(Accessors, HealthPercentPrefersTheArmedLink) {
  vid(1).maxHealth = 200;
  Actor &a = actor();
  a.health = 100.0f;
  EXPECT_EQ(a.Action(89, 0, 0, 0), 49) << "trunc(127.5) × 100 / 255";
  vid(1).maxHealth = 0;
  EXPECT_EQ(a.Action(89, 0, 0, 0), 0);
}

} // namespace
