// Object handles: counted uses, reuse of a known pointer, fresh handles after removal, type ids.
#include <gtest/gtest.h>

#include <memory>

#include "script/pointer_storage.h"
#include "script/stack_object.h"

namespace {

// Exercises the storage that maps object pointers to integer handles, and its link to the script's
// reference table. Uses are counted, so an entry lives until as many releases as acquires have
// come. The two type ids only need to differ.
constexpr std::uint32_t spriteType = 0x5350u;
constexpr std::uint32_t streamType = 0x5354u;

TEST(PointerStorage, HandlesAreCountedAndNeverReissued) {
  core::PointerStorage storage;
  // Constructing a storage is enough to make it the current instance.
  EXPECT_EQ(&core::PointerStorage::instance(), &storage);
  int first = 0, second = 0;

  EXPECT_EQ(storage.acquire(&first, spriteType), 0);
  EXPECT_EQ(storage.acquire(&second, spriteType), 1);
  // This adds a second use, so handle 0 needs two releases before it disappears.
  EXPECT_EQ(storage.acquire(&first, streamType), 0) << "a known pointer keeps its handle";

  storage.release(0);
  ASSERT_NE(storage.find(0), nullptr) << "one use is left";
  EXPECT_EQ(storage.find(0)->pointer, &first);
  EXPECT_EQ(storage.find(0)->typeId, spriteType) << "the first type stays";

  storage.release(0);
  EXPECT_EQ(storage.find(0), nullptr);
  // The old handle 0 stays retired, so a value still holding it cannot reach another object.
  EXPECT_EQ(storage.acquire(&first, spriteType), 2) << "a removed object gets a new handle";
  EXPECT_EQ(storage.find(1)->pointer, &second);
}

TEST(PointerStorage, NullAndUnknownHandles) {
  core::PointerStorage storage;
  int object = 0;
  EXPECT_EQ(storage.acquire(nullptr, spriteType), -1);
  const int handle = storage.acquire(&object, spriteType);
  // Releases of handles that were never issued are ignored and leave the real entry in place.
  storage.release(-1);
  storage.release(77);
  storage.release(-5);
  ASSERT_NE(storage.find(handle), nullptr);
  EXPECT_EQ(storage.find(-1), nullptr);
  EXPECT_EQ(storage.find(77), nullptr);
}

TEST(PointerStorage, TypedLookupComparesTypeId) {
  core::PointerStorage storage;
  int sprite = 0;
  const int handle = storage.acquire(&sprite, spriteType);
  // The type comparison is made here by the caller; find returns the entry whatever its type.
  auto typed = [&storage](int h, std::uint32_t type) -> void * {
    const core::PointerStorage::Entry *entry = storage.find(h);
    return entry && entry->typeId == type ? entry->pointer : nullptr;
  };
  EXPECT_EQ(typed(handle, spriteType), &sprite);
  EXPECT_EQ(typed(handle, streamType), nullptr);
}

TEST(PointerStorage, ScriptReferencesFollowRemovalAndDestruction) {
  // Held by pointer so that the test can destroy it midway.
  auto storage = std::make_unique<core::PointerStorage>();
  int a = 0, b = 0;
  const int ha = storage->acquire(&a, spriteType);
  const int hb = storage->acquire(&b, spriteType);
  // The counts are entered by hand. The release below removes the storage's single use, and the
  // count of 3 must vanish with it.
  script::referenceTable()[ha] = 3;
  script::referenceTable()[hb] = 1;

  storage->release(ha);
  EXPECT_EQ(script::referenceTable().count(ha), 0u);
  EXPECT_EQ(script::referenceTable().count(hb), 1u);

  storage.reset();
  EXPECT_TRUE(script::referenceTable().empty());
  EXPECT_EQ(core::PointerStorage::instancePtr(), nullptr);

  core::PointerStorage fresh;
  EXPECT_EQ(fresh.acquire(&a, spriteType), 0) << "a new storage counts from 0";
}

} // namespace
