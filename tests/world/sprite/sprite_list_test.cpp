// Sprite lists that count references, the indexed list, PTR_SPRITE and the map's groups.
#include <gtest/gtest.h>

#include <vector>

#include "core/resource.h"
#include "reswriter/res_writer.h"
#include "world/sprite/sprite_list.h"
#include "support/temp_dir.h"
#include "world/sprite/collector_fixture.h"

namespace world_test {
namespace {

// Sprites outside any registry: the lists alone count their references.
class SpriteListTest : public ::testing::Test {
protected:
  // The sprite starts without any reference, so the first list that takes it is its sole owner,
  // and losing that entry ends it. Each death raises the shared counter.
  ProbeSprite *loose(float x = 0.0f, float z = 0.0f) { return new ProbeSprite(&image, VECTOR{x, 0.0f, z}, &deaths); }
  VID image;
  int deaths = 0;
  test::LogCapture log{core::LOG_DEBUG};
};

// A null pointer is reported as added, yet the list does not grow, so the result alone does not
// prove that an entry was stored.
TEST_F(SpriteListTest, AddUniqueLeavesAListedSpriteAlone) {
  ProbeSprite *s = loose();
  BaseSpriteList<0> list;
  EXPECT_TRUE(list.addUnique(s));
  EXPECT_FALSE(list.addUnique(s));
  EXPECT_EQ(list.size(), 1);
  EXPECT_EQ(s->noRef, 1);
  EXPECT_TRUE(list.addUnique(nullptr));
  EXPECT_EQ(list.size(), 1);
  list.clear();
  EXPECT_EQ(deaths, 1) << "the last reference gone destroys the sprite";
}

// Despite the method's name the list ends up empty and each listed sprite is destroyed once,
// however often it was listed. Two deaths are expected: the sprite listed three times and the one
// listed once.
TEST_F(SpriteListTest, RemoveDuplicatesDropsExtraEntriesThenDestroys) {
  struct Row {
    const char *name;
    int otherHolders;
  };
  for (const Row &row : {Row{"listed only", 0}, Row{"also held elsewhere", 2}}) {
    deaths = 0;
    ProbeSprite *s = loose();
    // Raises the count without a real holder. With two extra the count is 5 after three adds, and
    // the sprite must still be destroyed.
    s->noRef += row.otherHolders;
    BaseSpriteList<0> list;
    for (int i = 0; i < 3; ++i)
      list.add(s);
    ProbeSprite *other = loose();
    list.add(other);
    list.removeDuplicates();
    EXPECT_EQ(deaths, 2) << row.name;
    EXPECT_EQ(list.size(), 0) << row.name;
  }
}

// The highest sprite comes first. The steps give mid; mid, low; high, mid, low; and last high,
// again, mid, low.
TEST_F(SpriteListTest, HeightOrderAndShiftRemovalKeepOrder) {
  ProbeSprite *low = loose(0, 1.0f), *mid = loose(0, 5.0f), *high = loose(0, 9.0f), *again = loose(0, 5.0f);
  BaseSpriteList<0> list;
  list.insertByHeight(mid, 5.0f);
  list.insertByHeight(low, 1.0f);
  list.insertByHeight(high, 9.0f);
  list.insertByHeight(again, 5.0f);
  ASSERT_EQ(list.size(), 4);
  EXPECT_EQ(list[0], high);
  EXPECT_EQ(list[1], again) << "an equal height goes before the existing ones";
  EXPECT_EQ(list[2], mid);
  EXPECT_EQ(list[3], low);
  // Closes the gap by shifting, so the order by height survives. The list's reference was the only
  // one, hence the one death.
  list.removeShift(again);
  EXPECT_EQ(list[1], mid);
  EXPECT_EQ(list[2], low);
  EXPECT_EQ(deaths, 1);
  list.clear();
  EXPECT_EQ(deaths, 4);
}

// The list goes from a, b, c to c, b when a is swapped out, then to a, c, b by the insert, and to
// a, c when b leaves. The slot b used stays allocated, and the copy takes it over.
TEST(CoreList, RemoveSwapInsertAndCopyWithStaleSlots) {
  int a = 1, b = 2, c = 3;
  core::List<int *> list;
  list.push_back(&a);
  list.push_back(&b);
  list.push_back(&c);
  EXPECT_TRUE(list.removeSwap(&a));
  EXPECT_FALSE(list.removeSwap(&a));
  EXPECT_EQ(list.size(), 2);
  EXPECT_EQ(list[0], &c) << "the last entry moved into the gap";
  list.insertAt(0, &a);
  EXPECT_EQ(list[0], &a);
  EXPECT_EQ(list[2], &b);
  list.removeSwap(&b);
  core::List<int *> copy;
  copy = list;
  EXPECT_EQ(copy.size(), 2);
  EXPECT_EQ(copy.capacitySlots(), list.capacitySlots()) << "stale slots are copied too";
  copy.push_back(&b);
  EXPECT_EQ(copy.capacitySlots(), list.capacitySlots()) << "an append reuses a stale slot";
}

// With a, b, c, a the removal at 1 moves the last a into the gap and gives a, a, c. The index of a
// must stay 0 and not follow the moved entry. Positions outside the list are refused and change
// nothing.
TEST(CoreIndexedList, RemovalMovesTheLastEntryAndFixesItsIndex) {
  int a = 1, b = 2, c = 3;
  core::IndexedList<int *> list;
  list.add(&a);
  list.add(&b);
  list.add(&c);
  list.add(&a);
  EXPECT_EQ(list.indexOf(&a), 0) << "a pointer added twice keeps its first position";
  EXPECT_TRUE(list.removeAt(1));
  EXPECT_EQ(list[1], &a);
  EXPECT_EQ(list.indexOf(&b), -1);
  EXPECT_EQ(list.indexOf(&c), 2);
  EXPECT_TRUE(list.removeAt(list.size() - 1));
  EXPECT_EQ(list.size(), 2) << "the entry at the last position only shortens the list";
  EXPECT_EQ(list.indexOf(&c), -1);
  EXPECT_EQ(list.indexOf(&a), 0) << "untouched entries keep their positions";
  EXPECT_FALSE(list.removeAt(5));
  EXPECT_FALSE(list.removeAt(-1));
  EXPECT_EQ(list.size(), 2);
}

TEST(CoreIndexedList, KeepsEveryIndexWhileGrowingFromEmptyAndAfterClear) {
  // Sized once and never grown, so the addresses used as entries stay valid through both rounds.
  std::vector<int> values(1000);
  core::IndexedList<int *> list;
  EXPECT_EQ(list.indexOf(&values[0]), -1) << "an empty list finds nothing";
  for (int round = 0; round < 2; ++round) {
    for (int &v : values)
      list.add(&v);
    for (std::size_t i = 0; i < values.size(); ++i)
      ASSERT_EQ(list.indexOf(&values[i]), int(i)) << "round " << round;
    // Removing from the front moves the last entry into each gap.
    for (int i = 0; i < 500; ++i)
      ASSERT_TRUE(list.removeAt(0));
    // Each removal at 0 drops the entry moved there by the one before: value 999 comes in first,
    // then 998, and so on. After 500 removals value 500 stands at position 0 and values 1 to 499
    // have not moved.
    EXPECT_EQ(list.size(), 500);
    for (int i = 0; i < list.size(); ++i)
      ASSERT_EQ(list.indexOf(list[i]), i);
    list.clear();
    EXPECT_EQ(list.indexOf(&values[999]), -1);
  }
}

// The guard does not release its sprite when it goes out of scope while set; it only logs the
// image's number. Forgetting a different pointer leaves it set, so the holder must forget the
// right sprite first.
TEST_F(SpriteListTest, GuardedPointerReportsWhenDestroyedWhileSet) {
  image.nVid = 7;
  ProbeSprite *s = loose();
  {
    PTR_SPRITE guarded;
    guarded.set(s);
    EXPECT_EQ(s->noRef, 1);
    guarded.forget(nullptr);
    EXPECT_TRUE(guarded);
  }
  EXPECT_TRUE(log.has("PTR_SPRITE with this sprite not clear. nVid == 7", core::LOG_ERROR)) << log.text();
  EXPECT_EQ(s->noRef, 1) << "nothing is released";
  EXPECT_EQ(deaths, 0);
  {
    // The first guard left its reference behind, so this one raises the count from 1 to 2, and
    // forgetting the sprite brings it back to 1. The last Release then ends the sprite.
    PTR_SPRITE guarded;
    guarded.set(s);
    guarded.forget(s);
    EXPECT_FALSE(guarded);
  }
  EXPECT_EQ(log.count("PTR_SPRITE with this sprite not clear"), 1);
  EXPECT_EQ(s->noRef, 1);
  s->Release();
  EXPECT_EQ(deaths, 1);
}

// Groups read from a 'GROU' section, ids resolved through the map's id table.
class GroupLoad : public CollectorTest {
protected:
  // Gives ids 10, 11 and 12 to sprites at (0, 0), (8, 16) and (16, 32), the numbers behind the
  // centres expected below.
  void SetUp() override {
    VID *kind = vid(3);
    for (int i = 0; i < 3; ++i) {
      members[i] = sprite(kind, float(8 * i), float(16 * i));
      auto holder = std::make_shared<core::WeakHolder<SPRITE>>(core::WeakHolder<SPRITE>{members[i]});
      map.loadedSprites.emplace(10 + i, MAP::LoadedSprite(holder, -1));
    }
  }
  // Writes the groups to a real file and reads them back, so the section goes through the same
  // reader as a map. The result is that of Group::load.
  bool load(const std::vector<std::vector<std::uint32_t>> &groups) {
    const auto path = folder.path() / "groups.map";
    reswriter::ResWriter::res("MAP ").chunk("GROU", reswriter::groupData(groups)).save(path.string());
    RESOURCE resource;
    EXPECT_TRUE(resource.openFile(STRING(path.string().c_str()), RESOURCE::tag("MAP "), false));
    EXPECT_EQ(resource.findFirstChunk(RESOURCE::tag("GROU")), 0);
    return Group::load(&map.groups, &resource);
  }
  // The groups form a ring through the map's own head, which is not a group itself. The walk stops
  // on coming back to it, and a head that points to itself means no groups.
  std::vector<Group *> ring() {
    std::vector<Group *> out;
    for (Group *g = map.groups.next; g != &map.groups; g = g->next)
      out.push_back(g);
    return out;
  }

  test::TempDir folder;
  ProbeSprite *members[3] = {};
};

TEST_F(GroupLoad, CentreMovesHalfwayTowardsEachNewMember) {
  EXPECT_FALSE(load({{10, 11, 12}, {99, 98}}));
  // A newly read group is linked right behind the head, so the one read last comes first here.
  const std::vector<Group *> groups = ring();
  ASSERT_EQ(groups.size(), 2u);
  Group *empty = groups[0];
  Group *three = groups[1];
  EXPECT_EQ(empty->size(), 0) << "ids that name no sprite still make a group";
  EXPECT_EQ(empty->centreX, 0.0f);
  ASSERT_EQ(three->size(), 3);
  EXPECT_EQ(three->centreX, 10.0f) << "(0 + 8) / 2 = 4, then (4 + 16) / 2";
  // The same steps as for x: (0 + 16) / 2 = 8, then (8 + 32) / 2 = 20. This is not the average,
  // which would be 16, so the order of the members matters.
  EXPECT_EQ(three->centreY, 20.0f);
  EXPECT_EQ(members[0]->noRef, 3) << "the group holds a reference";
  // Deleting a group also takes it out of the ring, so no separate unlinking is needed.
  delete empty;
  ASSERT_EQ(ring().size(), 1u);
  EXPECT_EQ(map.groups.next, three) << "the head now links to the remaining group";
  three->clear();
  delete three;
  EXPECT_EQ(map.groups.next, &map.groups);
}

// The section holds two ids and then stops short. Loading fails with an error in the log, but the
// group with both members is already in the ring and stays there.
TEST_F(GroupLoad, CutSectionIsReported) {
  const auto path = folder.path() / "cut.map";
  reswriter::ByteBuilder bytes;
  bytes.u32(10).u32(11);
  reswriter::ResWriter::res("MAP ").chunk("GROU", bytes.take()).save(path.string());
  RESOURCE resource;
  ASSERT_TRUE(resource.openFile(STRING(path.string().c_str()), RESOURCE::tag("MAP "), false));
  ASSERT_EQ(resource.findFirstChunk(RESOURCE::tag("GROU")), 0);
  EXPECT_FALSE(Group::load(&map.groups, &resource));
  EXPECT_TRUE(log.has("'GROU' section ends", core::LOG_ERROR));
  ASSERT_EQ(ring().size(), 1u);
  EXPECT_EQ(ring()[0]->size(), 2) << "what was read is kept";
  // Lets go of the member sprites while the fixture that made them is still whole.
  ring()[0]->clear();
}

} // namespace
} // namespace world_test
