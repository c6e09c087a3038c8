// The equipment records store and its identity guard.
#include <gtest/gtest.h>

#include "equipment/kind_table.h"
#include "equipment/script_access.h"
#include "equipment/storage.h"
#include "support/log_capture.h"

namespace {

// Inserting through the storage with a class that keeps one value of its own (key 600).
class StoredBoots : public equipment::BaseEquipment {
protected:
  // Other keys are dropped here without a message. The common ones, such as 11, 19 and 42, are
  // still stored, because the base class handles them itself.
  void setField_impl(int key, int fieldVal1, int, const STRING &) override {
    if (key == 600)
      own = fieldVal1;
  }
  int getField_impl(int key, int) const override { return key == 600 ? own : -1; }

private:
  int own = 0;
};

class Store : public ::testing::Test {
protected:
  // Names the class directly, so the kind table plays no part and a kind number serves only as
  // part of the record's identity.
  void insert(int kind, int category, const char *name) { store.insert<StoredBoots>(kind, category, STRING(name)); }
  // The script's field command on the current record.
  void set(int key, int v1, int v2 = 0) { store.setCurrentItemField(key, v1, v2, STRING()); }

  test::LogCapture log{core::LOG_DEBUG};
  equipment::Storage store;
};

// A script that runs again declares its records again, so insertion finds the existing record by
// kind and name and keeps it. Only the level count starts over, which lets the levels be declared
// anew.
TEST_F(Store, InsertingTheSameNameTwiceReusesTheRecord) {
  insert(27, 3, "b1");
  const auto first = store.getCurrentItem();
  ASSERT_NE(first, nullptr);
  set(11, 4);
  set(19, 0, 30);
  set(19, 3, 70);
  set(600, 5);
  insert(27, 3, "b1");
  EXPECT_EQ(store.count(3), 1);
  EXPECT_EQ(store.getCurrentItem(), first);
  EXPECT_EQ(first->getField(11, 0), 0) << "re-insertion resets the level count";
  EXPECT_EQ(first->getField(19, 0), 30) << "level 0 keeps its cost";
  EXPECT_EQ(first->getField(600, 0), 5) << "other values stay";
  EXPECT_EQ(first->getField(42, 0), 27);
  EXPECT_EQ(first->getField(43, 0), equipment::nameHash("b1"));
  EXPECT_EQ(first->getStringField(44, 0), "b1");

  set(9, 0);
  // Key 9 acts on the store, not on the current record: the next insertion creates a record even
  // if the kind and name exist.
  EXPECT_TRUE(store.isCreateNewItem());
  EXPECT_EQ(store.getCurrentItem(), first) << "key 9 writes no record";
  insert(27, 3, "b1");
  EXPECT_FALSE(store.isCreateNewItem()) << "the flag is spent";
  ASSERT_EQ(store.count(3), 2);
  EXPECT_NE(store.getItem(3, 1), first);
  EXPECT_EQ(store.getItem(3, 1)->getField(11, 0), 0) << "a new record has level 0 only";
  // Two records now share kind 27 and the name "b1". Lookups by name keep giving the older one, at
  // index 0; the newer one is reached by its place, index 1.
  EXPECT_EQ(store.findByName(27, "b1"), first);
  EXPECT_EQ(store.getIndexByName(3, "b1"), 0);
  EXPECT_EQ(store.countOfType(27), 2);
}

// Valid categories run from 0 to 84. An insertion outside them logs an error and changes neither
// the current record nor the create flag.
TEST_F(Store, CategoriesOutsideTheStoreAreRefused) {
  insert(27, 3, "kept");
  set(9, 0);
  const auto current = store.getCurrentItem();
  insert(27, 85, "b1");
  // The first 85 is the requested category and the second the number of categories, which is why
  // 85 itself is already too high.
  EXPECT_TRUE(log.has("CRITICAL! Requested to add equipment in category = 85  when only 85 categories supported! "
                      "Equipment name = b1",
                      core::LOG_ERROR));
  insert(27, -1, "b1");
  EXPECT_TRUE(log.has("CRITICAL! Requested to add equipment in (Undefined) category = -1 ! Equipment name = b1",
                      core::LOG_ERROR));
  EXPECT_EQ(store.getCurrentItem(), current);
  EXPECT_TRUE(store.isCreateNewItem()) << "a refused insertion leaves the flag set";
  EXPECT_EQ(store.countOfType(27), 1);
}

TEST_F(Store, PlacesOutsideTheCategoriesLeaveNoCurrentRecord) {
  insert(27, 0, "a");
  const auto a = store.getCurrentItem();
  struct Case {
    // One category past the end, a negative index, an index one past the only record, and a
    // negative category.
    int category, index;
  } cases[] = {{85, 0}, {0, -1}, {0, 1}, {-1, 0}};
  for (const Case &c : cases) {
    // Each round starts with a current record, so finding none afterwards is the work of getItem.
    store.setCurrentItem(a);
    EXPECT_EQ(store.getItem(c.category, c.index), nullptr) << c.category << "/" << c.index;
    EXPECT_EQ(store.getCurrentItem(), nullptr) << c.category << "/" << c.index;
    set(600, 9);
    set(10, 9);
  }
  EXPECT_EQ(a->getField(600, 0), 0) << "a field command without a current record changes nothing";
  EXPECT_EQ(a->getField(10, 0), 0);
  EXPECT_EQ(store.getItem(0, 0), a);
}

TEST_F(Store, LookupsByKindNameAndHash) {
  insert(27, 3, "same");
  const auto boots = store.getCurrentItem();
  insert(28, 4, "same");
  const auto helm = store.getCurrentItem();
  EXPECT_NE(boots, helm) << "the same name under two kinds gives two records";
  EXPECT_EQ(store.findByName(28, "same"), helm);
  EXPECT_EQ(store.findByName(27, "same"), boots);
  // Both records have the same name hash, and a search by hash alone cannot tell the kinds apart.
  EXPECT_EQ(store.find(equipment::nameHash("same")), boots) << "find gives the one created first";
  EXPECT_EQ(store.findByName(29, "same"), nullptr);
  EXPECT_EQ(store.getCurrentItem(), nullptr) << "a failed lookup leaves no current record";
  EXPECT_EQ(store.find(12345), nullptr);
  EXPECT_EQ(store.getItemIndex(helm.get()), 0);
  EXPECT_EQ(store.getItemIndex(nullptr), -1);
  // The search stays within category 4. A search of the whole store by this hash would give the
  // boots, which are in category 3.
  EXPECT_EQ(store.getIndexByHash(4, equipment::nameHash("same")), 0) << "found by scanning category 4";
  EXPECT_EQ(store.getIndexByHash(5, equipment::nameHash("same")), -1);
  EXPECT_EQ(store.getIndexByHash(85, equipment::nameHash("same")), -1);
  EXPECT_EQ(store.getItemsOfType(27), (std::vector<equipment::Storage::Record>{boots}));
  EXPECT_TRUE(store.getItemsOfType(30).empty());
}

// Two different names with one hash must not be taken for the same record. Insertion therefore
// compares the names as well, logs an error with the old name first, and creates a second record.
TEST_F(Store, AHashCollisionMakesANewRecordAndLeavesTheOldOne) {
  const char *first = "\xe3\x83\xe3\x80";
  const char *second = "\x80\x80\x80=";
  // The rest of the test means nothing unless the two names really collide, so it stops here if
  // they do not.
  ASSERT_EQ(equipment::nameHash(first), equipment::nameHash(second));
  insert(27, 3, first);
  const auto old = store.getCurrentItem();
  set(600, 4);
  insert(27, 3, second);
  EXPECT_TRUE(
      log.has(std::string("CRITICAL! Equipment name hash collision: ") + first + " / " + second, core::LOG_ERROR));
  ASSERT_EQ(store.count(3), 2);
  EXPECT_NE(store.getCurrentItem(), old);
  EXPECT_EQ(old->getStringField(44, 0), first);
  EXPECT_EQ(old->getField(600, 0), 4);
  EXPECT_EQ(store.getCurrentItem()->getStringField(44, 0), second);
}

// The record stays in the list of category 3 while category() answers 5, so the two disagree from
// here on. It is still found by its place (3, 0), but getItemIndex gives -1 and category 5 counts
// no records.
TEST_F(Store, ReinsertingUnderAnotherCategoryKeepsThePlace) {
  insert(27, 3, "moved");
  const auto record = store.getCurrentItem();
  insert(27, 5, "moved");
  EXPECT_EQ(store.getCurrentItem(), record);
  EXPECT_EQ(record->category(), 5);
  EXPECT_EQ(store.count(5), 0);
  EXPECT_EQ(store.getItem(3, 0), record);
  EXPECT_EQ(store.getItemIndex(record.get()), -1);
  EXPECT_TRUE(log.has("equipment::Storage::insert moved keeps its place in category 3 while its category becomes 5",
                      core::LOG_WARNING));
}

// Copying one record over another also copies its identity. The guard remembers name, hash and
// current record when it is built and puts them back when it goes out of scope, so the inner
// blocks decide when that happens.
TEST_F(Store, TheIdentityGuardPutsTheRecordAndTheCurrentRecordBack) {
  insert(27, 3, "target");
  const auto target = store.getCurrentItem();
  insert(28, 4, "source");
  const auto source = store.getCurrentItem();
  store.setCurrentItem(target);
  {
    equipment::RecordIdentityGuard guard(*target);
    // Makes the source record current, so the guard has a changed current record to put back.
    store.getItem(4, 0);
    *target = *source;
    EXPECT_EQ(target->getStringField(44, 0), "source");
  }
  EXPECT_EQ(store.getCurrentItem(), target);
  EXPECT_EQ(target->getStringField(44, 0), "target");
  EXPECT_EQ(target->getField(43, 0), equipment::nameHash("target"));
  EXPECT_EQ(target->getField(42, 0), 28) << "the plain guard leaves the copied kind";
  {
    // Given a kind and a category, the guard sets these too at the end of its scope, so the kind
    // goes from the copied 28 back to 27.
    equipment::RecordIdentityGuard guard(*target, 27, 3);
    *target = *source;
  }
  EXPECT_EQ(target->getField(42, 0), 27);
  EXPECT_EQ(target->category(), 3);
  EXPECT_EQ(target->getStringField(44, 0), "target");
}

} // namespace
