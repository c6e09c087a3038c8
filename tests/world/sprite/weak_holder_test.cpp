// Weak sprite holders, type ids, the backward index walk and the loaded-sprite entries' handles.
#include <gtest/gtest.h>

#include "core/bytestring.h"
#include "core/list.h"
#include "script/pointer_storage.h"
#include "core/stream.h"
#include "core/type_id.h"
#include "core/utils.h"
#include "core/weak_holder.h"
#include "world/map/map.h"
#include "world/sprite/sprite.h"
#include "vid/vid.h"

namespace {

using FactorySprite = core::WeakController<PRIMITIVE, SPRITE, VID *, VECTOR, ANGLE, SPRITE *>;

// Covers the whole life of a holder. None exists until the first request, every owner then shares
// the same one, and the sprite's death empties it without freeing it. The two owners can therefore
// still read it after the delete and find null.
TEST(WeakHolders, OneHolderPerFactorySpriteClearedWhenItDies) {
  VID image;
  auto *sprite = new FactorySprite(&image, VECTOR{1, 2, 3}, ANGLE(5), nullptr);
  EXPECT_FALSE(sprite->hasHolder());
  auto first = sprite->getWeakHolder();
  // Asked through the base type, the factory sprite must still answer with its one holder. A call
  // bound to the base version would give a fresh empty holder, as the plain sprites below do.
  auto second = static_cast<SPRITE *>(sprite)->getWeakHolder();
  EXPECT_TRUE(sprite->hasHolder());
  ASSERT_EQ(first, second);
  EXPECT_EQ(first->sprite, sprite);
  EXPECT_EQ(first.use_count(), 3) << "the sprite's own share and two owners";
  // Deleting through the base pointer must run the factory class's own clean-up as well. It nulls
  // the holder's sprite and drops the sprite's share, so the count falls from 3 to 2.
  delete static_cast<SPRITE *>(sprite);
  EXPECT_EQ(first->sprite, nullptr);
  EXPECT_EQ(second->sprite, nullptr);
  EXPECT_EQ(first.use_count(), 2);
}

TEST(WeakHolders, NeverAskedMakesNone) {
  VID image;
  FactorySprite sprite(&image, VECTOR{}, ANGLE(), nullptr);
  EXPECT_FALSE(sprite.hasHolder());
  EXPECT_EQ(sprite.GetX(), 0.0f);
}

// Both holders are kept alive until the comparison, so they can't share an address by reuse and
// the inequality is meaningful.
TEST(WeakHolders, PlainSpritesGiveANewEmptyHolderEachTime) {
  VID image;
  SPRITE probe(&image, VECTOR{}, ANGLE(), nullptr);
  auto first = probe.getWeakHolder();
  auto second = probe.getWeakHolder();
  EXPECT_NE(first, second);
  EXPECT_EQ(first->sprite, nullptr);
}

TEST(TypeIds, StablePerTypeAndDistinct) {
  const std::uint32_t text = core::TypeId<STRING>::typeId();
  EXPECT_EQ(core::TypeId<STRING>::typeId(), text);
  EXPECT_NE(core::TypeId<SPRITE>::typeId(), text);
  EXPECT_NE(core::TypeId<BaseStream>::typeId(), core::TypeId<SPRITE>::typeId());
}

TEST(TypeIds, SpriteHandlesCarryTheSpriteType) {
  core::PointerStorage storage;
  VID image;
  SPRITE sprite(&image, VECTOR{}, ANGLE(), nullptr);
  // The handle's entry records the type it was acquired as, which is what lets a later lookup tell
  // a sprite handle from a stream handle. A null pointer gets no entry and answers -1.
  const int handle = storage.acquire<SPRITE>(&sprite);
  ASSERT_NE(storage.find(handle), nullptr);
  EXPECT_EQ(storage.find(handle)->typeId, core::TypeId<SPRITE>::typeId());
  EXPECT_EQ(storage.acquire<SPRITE>(nullptr), -1);
  storage.release(handle);
}

// An expectedValue of 0 stands for a null result, which can't be confused with an entry because
// the list holds only 1, null and 3.
struct WalkCase {
  const char *name;
  int start;
  int expectedIndex;
  int expectedValue;
};

class IndexedListWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(IndexedListWalk, BackwardsPastEmptyEntries) {
  int a = 1, c = 3;
  core::IndexedList<int *> list;
  list.add(&a);
  list.add(nullptr);
  list.add(&c);
  int index = GetParam().start;
  // getPrev changes the index in place and steps back before it looks. From 3 it reads entry 2;
  // from 2 it passes the empty entry 1 and stops at 0; from 0 it ends at -1. From 9 it steps to 8,
  // which is past the count of 3, and ends there with null.
  int *found = list.getPrev(index);
  EXPECT_EQ(index, GetParam().expectedIndex);
  EXPECT_EQ(found ? *found : 0, GetParam().expectedValue);
}

INSTANTIATE_TEST_SUITE_P(Walks, IndexedListWalk,
                         ::testing::Values(WalkCase{"AtZero", 0, -1, 0}, WalkCase{"FromTheEnd", 3, 2, 3},
                                           WalkCase{"SkipsEmpty", 2, 0, 1},
                                           WalkCase{"PastTheCountEndsTheWalk", 9, 8, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(IndexedListOps, AddIndexRemoveClear) {
  int a = 1, b = 2;
  core::IndexedList<int *> list;
  list.add(&a);
  list.add(&b);
  EXPECT_EQ(list.indexOf(&b), 1);
  list.removeAt(0);
  EXPECT_EQ(list.indexOf(&a), -1);
  // An index past the end removes nothing, so the size stays 1.
  list.removeAt(5);
  EXPECT_EQ(list.size(), 1);
  list.clear();
  EXPECT_EQ(list.size(), 0);
}

TEST(ScriptStatus, SignOfAWord) {
  const int zero = 0;
  const int set = 7;
  EXPECT_EQ(utils::signStatus(&zero), -1);
  EXPECT_EQ(utils::signStatus(&set), 0);
}

TEST(LoadedSprites, EntriesGiveTheirHandleBack) {
  core::PointerStorage storage;
  VID image;
  SPRITE sprite(&image, VECTOR{}, ANGLE(), nullptr);
  MAP map(nullptr);
  const int handle = storage.acquire<SPRITE>(&sprite);
  // The entry takes over the handle, and erasing it from the map releases the handle in the
  // storage.
  map.loadedSprites.emplace(12, MAP::LoadedSprite(sprite.getWeakHolder(), handle));
  ASSERT_NE(storage.find(handle), nullptr);
  map.loadedSprites.erase(12);
  EXPECT_EQ(storage.find(handle), nullptr);
  const int again = storage.acquire<SPRITE>(&sprite);
  // An entry without a holder still owns its handle, and clear() must release it just as erase()
  // does.
  map.loadedSprites.emplace(3, MAP::LoadedSprite(nullptr, again));
  map.loadedSprites.clear();
  EXPECT_EQ(storage.find(again), nullptr);
}

} // namespace
