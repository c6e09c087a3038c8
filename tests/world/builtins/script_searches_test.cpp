// Built-ins that search the sprite registry, walk its lists and act on many sprites at once.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "script/builtin_names.h"
#include "script/script.h"
#include "world/sprite/collector_fixture.h"

namespace world_test {
namespace {

namespace id = script::builtin;

// Runs the search built-ins directly on the map's script stack, without a compiled script. Sprites
// are registered through the collector, and tact() stands in for one map step when a test needs
// queued deletions to happen.
class SearchBuiltins : public CollectorTest {
protected:
  SCRIPT &script() { return *map.script; }
  // Pushes the arguments in argument order and runs the built-in.
  void run(int builtin, std::initializer_list<int> arguments) {
    for (int value : arguments)
      script().pushInt(value);
    map.ExecFunc(builtin);
  }
  SPRITE *result() {
    // The size is checked before the pop, so arguments a built-in failed to take off the stack
    // show up as well as a missing result.
    EXPECT_EQ(script().operandStack().size(), 1) << "one result";
    return script().popObject();
  }
  // The map tact's sprite pass: compaction, every active sprite's tact from the last, the queue.
  void tact() {
    collector().CompactActiveList();
    // The cursor belongs to the walk: GetLastSprite and GetPrevSprite both take it, so the walk
    // goes on from the right entry while sprites are killed during their own tact.
    int index = 0;
    for (SPRITE *s = collector().GetLastSprite(index); s; s = collector().GetPrevSprite(index))
      s->Tact();
    // Queued sprites are deleted only after the walk, so none disappears while its own Tact is
    // still running.
    collector().FlushDeleteQueue();
  }
  int liveOf(VID *kind) {
    int n = 0;
    // Deleted sprites leave empty entries until the next compaction, so each entry is tested
    // before its image is read.
    for (int i = 0; i < collector().activeList.size(); ++i)
      n += collector().activeList[i] && collector().activeList[i]->vid == kind;
    return n;
  }
};

TEST_F(SearchBuiltins, ArmyListWalkKeepsItsKindMask) {
  VID *soldier = vid(1, {.kind = 0x08});
  VID *tank = vid(2, {.kind = 0x10});
  ProbeSprite *a = sprite(soldier, 10, 10);
  ProbeSprite *b = sprite(tank, 20, 10);
  ProbeSprite *c = sprite(soldier, 30, 10);
  run(id::FirstArmySprite, {-1, 0});
  EXPECT_EQ(result(), nullptr) << "mask 0 skips everything";
  run(id::FirstArmySprite, {-1, 0x08});
  EXPECT_EQ(result(), c);
  run(id::NextArmySprite, {});
  EXPECT_EQ(result(), a) << "the tank is skipped by the kept mask";
  run(id::NextArmySprite, {});
  EXPECT_EQ(result(), nullptr);
  // 0x18 joins 0x08 and 0x10, so the tank is no longer skipped. The walk runs from the newest
  // sprite to the oldest, which puts it right after c.
  run(id::FirstArmySprite, {-1, 0x18});
  EXPECT_EQ(result(), c);
  run(id::NextArmySprite, {});
  EXPECT_EQ(result(), b);
}

TEST_F(SearchBuiltins, ActiveListWalk) {
  run(id::PrevActiveSprite, {});
  EXPECT_EQ(result(), nullptr) << "before any LastActiveSprite the walk stands at 0";
  VID *kind = vid(1);
  ProbeSprite *a = sprite(kind, 0, 0);
  ProbeSprite *b = sprite(kind, 0, 0);
  ProbeSprite *c = sprite(kind, 0, 0);
  // Nothing compacts the list here, so the deletion leaves a hole between a and c that the walk
  // must step over.
  delete b;
  run(id::LastActiveSprite, {});
  EXPECT_EQ(result(), c);
  run(id::PrevActiveSprite, {});
  EXPECT_EQ(result(), a) << "empty entries are skipped";
  run(id::PrevActiveSprite, {});
  EXPECT_EQ(result(), nullptr);
}

TEST_F(SearchBuiltins, SearchesTakeTheirArgumentsInScriptOrder) {
  VID *kind = vid(1, {.options = imageBit(ImageOption::InCellLists), .halfWidth = 10, .halfHeight = 10, .height = 0});
  ProbeSprite *near = sprite(kind, 100, 100);
  ProbeSprite *far = sprite(kind, 150, 100, 40);
  struct Row {
    const char *name;
    int builtin;
    std::vector<int> arguments;
    SPRITE *previous;
    SPRITE *expected;
  };
  // From x 95 the near sprite is 5 away, inside radius 200 but outside 3. The far one stands at y
  // 100 and height 40, so it is seen at y 60, which the point 151, 61 hits.
  const Row rows[] = {
      {"nearest", id::FindNearestSprite, {1, 95, 100, 200}, nullptr, near},
      {"nearest after the previous", id::FindNearestSprite, {1, 95, 100, 200}, near, far},
      {"nearest within a small radius", id::FindNearestSprite, {1, 95, 100, 3}, nullptr, nullptr},
      {"nearest in 3-D", id::FindNearestSprite3D, {1, 150, 100, 40, 10}, nullptr, far},
      {"at a point", id::FindSpriteAtPoint, {1, 105, 104}, nullptr, near},
      {"at a point outside the box", id::FindSpriteAtPoint, {1, 125, 100}, nullptr, nullptr},
      {"under a point", id::GetSpriteUnderPoint, {1, 151, 61}, nullptr, far},
      {"first in an area", id::FindFirstSpriteInArea, {140, 90, 160, 110}, nullptr, near},
  };
  for (const Row &row : rows) {
    for (int value : row.arguments)
      script().pushInt(value);
    // These two built-ins take no previous sprite. An extra object would stay on the stack and
    // spoil the check for a single result.
    if (row.builtin != id::GetSpriteUnderPoint && row.builtin != id::FindFirstSpriteInArea)
      script().pushObject(row.previous);
    map.ExecFunc(row.builtin);
    EXPECT_EQ(result(), row.expected) << row.name;
  }
  // This takes no arguments and continues the search begun by the table's last row, so the area
  // row has to stay last.
  run(id::FindNextSpriteInArea, {});
  EXPECT_EQ(result(), far) << "the area walk goes on from the first call";
}

TEST_F(SearchBuiltins, TagsAndHeights) {
  VID *kind = vid(3);
  ProbeSprite *a = sprite(kind, 50, 50);
  // The sprite leaves the registry while its tag changes and is added again afterwards, so the
  // registry meets it with the tag already set.
  collector().RemoveSprite(a);
  a->GetExtData()->tag = "gate";
  collector().AddSprite(a);
  script().pushString("gate");
  run(id::FindSpriteByTag, {3});
  EXPECT_EQ(result(), a);
  script().pushString("gate");
  run(id::FindSpriteByTag, {4});
  EXPECT_EQ(result(), nullptr);
  script().pushString("nothing");
  run(id::ActionByTag, {1, 2, 3, 4});
  EXPECT_EQ(script().operandStack().size(), 0) << "no push";
  run(id::ChangeZUnit, {3, 25});
  EXPECT_EQ(a->GetZ(), 25.0f);
  // The cell is taken at y 25, which is y 50 less the new height 25. Changing the height must
  // therefore also move the sprite to another cell.
  EXPECT_TRUE(inLayer(a, cellOf(50, 25), 16));
  run(id::ChangeZUnit, {99, 60});
  EXPECT_EQ(a->GetZ(), 25.0f);
  EXPECT_TRUE(log.has("Script: Invalid nVid for ChangeZUnit 99", core::LOG_DEBUG)) << log.text();
}

TEST_F(SearchBuiltins, CanPlace) {
  VID *solid = vid(2, {.options = imageBit(ImageOption::InCellLists), .collision = 1});
  ProbeSprite *rock = sprite(solid, 300, 300);
  run(id::CanPlace, {-1, 300, 300, 0});
  EXPECT_EQ(result(), nullptr) << "no VID, no search";
  EXPECT_TRUE(log.has("Script: Invalid nVid for CanPlace -1"));
  // The answer is the sprite in the way, so null means that the place is free. An invalid image
  // also gives null, and only the log tells the two apart.
  run(id::CanPlace, {2, 305, 300, 0});
  EXPECT_EQ(result(), rock);
  run(id::CanPlace, {2, 700, 300, 0});
  EXPECT_EQ(result(), nullptr);
}

TEST_F(SearchBuiltins, ReplaceUnitVisitsEveryOldSpriteOnce) {
  VID *kind = vid(1);
  VID *other = vid(2);
  int deaths = 0;
  for (int i = 0; i < 3; ++i)
    sprite(kind, float(10 * i), 5, 0, &deaths)->direction = ANGLE(std::uint8_t(40 + i));
  // Replacing an image by itself is the hard case: the new sprites match the search too, and
  // visiting them would never end.
  run(id::ReplaceUnit, {1, 1});
  EXPECT_EQ(script().operandStack().size(), 0);
  // The old sprites still exist here but have already left the active list, so only the three new
  // ones are counted.
  EXPECT_EQ(liveOf(kind), 3) << "the new sprites are not replaced again";
  EXPECT_EQ(deaths, 0) << "the old ones wait for the end of the tact";
  tact();
  EXPECT_EQ(deaths, 3);
  EXPECT_EQ(liveOf(kind), 3);
  run(id::ReplaceUnit, {1, 2});
  tact();
  EXPECT_EQ(liveOf(kind), 0);
  ASSERT_EQ(liveOf(other), 3);
  std::set<std::pair<float, int>> placed;
  int index = 0;
  for (SPRITE *s = collector().GetLastSprite(index); s; s = collector().GetPrevSprite(index))
    placed.insert({s->GetX(), s->direction.value});
  EXPECT_EQ(placed, (std::set<std::pair<float, int>>{{0.0f, 40}, {10.0f, 41}, {20.0f, 42}}))
      << "each replacement takes the place and direction of its old sprite";
  run(id::ReplaceUnit, {1, 77});
  tact();
  EXPECT_EQ(liveOf(other), 3) << "an invalid VID stops the command";
}

TEST_F(SearchBuiltins, GenocideFromTheThinkEventOfAVictimIsSafe) {
  // A sprite whose think step runs the built-in that kills its whole kind, itself included.
  struct Thinker : ProbeSprite {
    Thinker(VID *kind, MAP &m, int *deaths) : ProbeSprite(kind, VECTOR{}, deaths), map(m) {}
    void Tact() override {
      // The image number is pushed as the only argument, just as a script would do before calling
      // the built-in.
      map.pushInt(vid->nVid);
      map.ExecFunc(script::builtin::Genocide);
      // This writes to a sprite that has just been killed by its own command. It works because the
      // deletion waits for the queue at the end of the tact.
      ++thoughts;
    }
    MAP &map;
    int thoughts = 0;
  };
  VID *kind = vid(5);
  VID *bystanderKind = vid(6);
  int deaths = 0;
  // The thinkers are made with new and not through the fixture's helper, so their army count is
  // raised by hand.
  ++kind->armyCount[0];
  auto *first = new Thinker(kind, map, &deaths);
  sprite(kind, 0, 0, 0, &deaths);
  ++kind->armyCount[0];
  auto *last = new Thinker(kind, map, &deaths);
  ProbeSprite *bystander = sprite(bystanderKind, 0, 0);
  tact();
  // The walk starts at the last thinker, whose command kills all three sprites. Each must be
  // deleted exactly once, however often the kind is killed during the pass.
  EXPECT_EQ(deaths, 3);
  EXPECT_EQ(liveOf(kind), 0);
  EXPECT_EQ(liveOf(bystanderKind), 1);
  const VECTOR at{0, 0, 0};
  EXPECT_EQ(collector().FindNearest(6, &at, nullptr, 10), bystander);
  (void)first;
  (void)last;
}

TEST_F(SearchBuiltins, GenocideTakesSpritesOutOfEverySearchAtOnce) {
  VID *kind = vid(5, {.options = imageBit(ImageOption::InCellLists), .kind = 0x08});
  int deaths = 0;
  sprite(kind, 10, 10, 0, &deaths);
  run(id::Genocide, {5});
  const VECTOR at{10, 10, 0};
  // The search must miss the sprite although it has not been deleted yet; the count of deaths
  // stays 0 until the queue is flushed.
  EXPECT_EQ(collector().FindNearest(1u << 12, &at, nullptr, 50), nullptr);
  int cursor = 0;
  EXPECT_EQ(collector().GetFirstInList(&cursor, 0), nullptr);
  EXPECT_EQ(deaths, 0);
  collector().FlushDeleteQueue();
  EXPECT_EQ(deaths, 1);
}

} // namespace
} // namespace world_test
