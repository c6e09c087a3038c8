// The equipment records store, its identity guard, and the role-playing processor's quest statuses and queue.
#include <gtest/gtest.h>

#include <list>
#include <map>
#include <string>

#include "core/kv_store.h"
#include "core/weak_holder.h"
#include "equipment/kind_table.h"
#include "equipment/script_access.h"
#include "equipment/storage.h"
#include "rpg/processor.h"
#include "support/log_capture.h"

class SPRITE;

namespace {

// Inserting through the storage with a class that keeps one value of its own (key 600).
class StoredBoots : public equipment::BaseEquipment {
protected:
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
  void insert(int kind, int category, const char *name) { store.insert<StoredBoots>(kind, category, STRING(name)); }
  // The script's field command on the current record.
  void set(int key, int v1, int v2 = 0) { store.setCurrentItemField(key, v1, v2, STRING()); }

  test::LogCapture log{core::LOG_DEBUG};
  equipment::Storage store;
};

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
  EXPECT_TRUE(store.isCreateNewItem());
  EXPECT_EQ(store.getCurrentItem(), first) << "key 9 writes no record";
  insert(27, 3, "b1");
  EXPECT_FALSE(store.isCreateNewItem()) << "the flag is spent";
  ASSERT_EQ(store.count(3), 2);
  EXPECT_NE(store.getItem(3, 1), first);
  EXPECT_EQ(store.getItem(3, 1)->getField(11, 0), 0) << "a new record has level 0 only";
  EXPECT_EQ(store.findByName(27, "b1"), first);
  EXPECT_EQ(store.getIndexByName(3, "b1"), 0);
  EXPECT_EQ(store.countOfType(27), 2);
}

TEST_F(Store, CategoriesOutsideTheStoreAreRefused) {
  insert(27, 3, "kept");
  set(9, 0);
  const auto current = store.getCurrentItem();
  insert(27, 85, "b1");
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
    int category, index;
  } cases[] = {{85, 0}, {0, -1}, {0, 1}, {-1, 0}};
  for (const Case &c : cases) {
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
  EXPECT_EQ(store.find(equipment::nameHash("same")), boots) << "find gives the one created first";
  EXPECT_EQ(store.findByName(29, "same"), nullptr);
  EXPECT_EQ(store.getCurrentItem(), nullptr) << "a failed lookup leaves no current record";
  EXPECT_EQ(store.find(12345), nullptr);
  EXPECT_EQ(store.getItemIndex(helm.get()), 0);
  EXPECT_EQ(store.getItemIndex(nullptr), -1);
  EXPECT_EQ(store.getIndexByHash(4, equipment::nameHash("same")), 0) << "found by scanning category 4";
  EXPECT_EQ(store.getIndexByHash(5, equipment::nameHash("same")), -1);
  EXPECT_EQ(store.getIndexByHash(85, equipment::nameHash("same")), -1);
  EXPECT_EQ(store.getItemsOfType(27), (std::vector<equipment::Storage::Record>{boots}));
  EXPECT_TRUE(store.getItemsOfType(30).empty());
}

TEST_F(Store, AHashCollisionMakesANewRecordAndLeavesTheOldOne) {
  const char *first = "\xe3\x83\xe3\x80";
  const char *second = "\x80\x80\x80=";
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

TEST_F(Store, TheIdentityGuardPutsTheRecordAndTheCurrentRecordBack) {
  insert(27, 3, "target");
  const auto target = store.getCurrentItem();
  insert(28, 4, "source");
  const auto source = store.getCurrentItem();
  store.setCurrentItem(target);
  {
    equipment::RecordIdentityGuard guard(*target);
    store.getItem(4, 0);
    *target = *source;
    EXPECT_EQ(target->getStringField(44, 0), "source");
  }
  EXPECT_EQ(store.getCurrentItem(), target);
  EXPECT_EQ(target->getStringField(44, 0), "target");
  EXPECT_EQ(target->getField(43, 0), equipment::nameHash("target"));
  EXPECT_EQ(target->getField(42, 0), 28) << "the plain guard leaves the copied kind";
  {
    equipment::RecordIdentityGuard guard(*target, 27, 3);
    *target = *source;
  }
  EXPECT_EQ(target->getField(42, 0), 27);
  EXPECT_EQ(target->category(), 3);
  EXPECT_EQ(target->getStringField(44, 0), "target");
}

class Quests : public ::testing::Test {
protected:
  test::LogCapture log{core::LOG_DEBUG};
  equipment::Storage store;
  rpg::Processor rules;
};

TEST_F(Quests, StatusFollowsTheCurrentStep) {
  rules.addQuest(3, 4);
  EXPECT_EQ(rules.getQuestStatus(3, 0), 0);
  EXPECT_EQ(rules.getQuestStatus(3, 4), -1) << "no such step";
  EXPECT_EQ(rules.getQuestStatus(8, 0), -1) << "no such quest";
  ASSERT_TRUE(rules.setQuestStatus(3, 0, 1));
  EXPECT_EQ(rules.getQuestStatus(3, 0), 1);
  ASSERT_TRUE(rules.setQuestStatus(3, 2, 5));
  EXPECT_EQ(rules.getQuestStatus(3, 0), 2) << "past steps read as done";
  EXPECT_EQ(rules.getQuestStatus(3, 2), 5);
  EXPECT_EQ(rules.getQuestStatus(3, 3), 0);
  EXPECT_FALSE(rules.setQuestStatus(3, 1, 1));
  EXPECT_TRUE(log.has("Fail to setQuestStatus: 3_1, because currentStepId is already higher: 2"));
  EXPECT_TRUE(log.has("rpg::Processor::setQuestStatus mainId = 3", core::LOG_DEBUG));
}

// The settings store the processor keeps its keys in.
class KeyStore : public core::IKVStore {
public:
  KeyStore() { core::setSettingsStore(this); }
  ~KeyStore() override { core::clearSettingsStore(this); }
  STRING getString(const STRING &key, const STRING &fallback) override {
    const auto found = values.find(key.c_str());
    return found == values.end() ? fallback : STRING(found->second.c_str());
  }
  void setString(const STRING &key, const STRING &value) override { values[key.c_str()] = value.c_str(); }
  int getInt(const STRING &key, int fallback) override {
    const auto found = values.find(key.c_str());
    return found == values.end() ? fallback : std::stoi(found->second);
  }
  void setInt(const STRING &key, int value) override { values[key.c_str()] = std::to_string(value); }
  void remove(const STRING &key) override { values.erase(key.c_str()); }
  std::shared_ptr<std::list<std::pair<STRING, int>>> keysByPrefix(const STRING &) override { return nullptr; }
  std::map<std::string, std::string> values;
};

TEST_F(Quests, KeysOfCommitRestartClearAndReset) {
  KeyStore keys;
  rules.addQuest(1, 3);
  using Values = std::map<std::string, std::string>;
  rules.setQuestStatus(1, 0, 0);
  rules.commitQuestStatus(1);
  EXPECT_EQ(keys.values, (Values{{"temp.sandbox.quest_1.status", "0"}})) << "status 0 is not committed";
  rules.setQuestStatus(1, 0, 1);
  rules.commitQuestStatus(1);
  EXPECT_EQ(keys.values["quest_1.status"], "1");
  rules.setQuestStatus(1, 2, 4);
  EXPECT_EQ(keys.values["temp.sandbox.quest_1.current.step"], "2");
  EXPECT_EQ(keys.values["temp.sandbox.quest_1.step.status"], "4");
  keys.values["quest_1.status"] = "2";
  rules.commitQuestStatus(1);
  EXPECT_EQ(keys.values["quest_1.status"], "2") << "a completed quest stays completed";
  rules.restartQuest(1);
  EXPECT_EQ(keys.values, (Values{{"temp.sandbox.quest_1.status", "0"}, {"quest_1.status", "2"}}));
  EXPECT_TRUE(rules.setQuestStatus(1, 1, 3)) << "a restarted quest takes any step again";
  rules.clearSandboxQuest(1);
  EXPECT_EQ(keys.values, (Values{{"quest_1.status", "2"}}));
  rules.setQuestStatus(1, 0, 1);
  rules.resetQuest(1);
  EXPECT_TRUE(keys.values.empty());
}

TEST_F(Quests, QueueOfStatusChangesAndSentences) {
  rules.addQuest(1, 2);
  auto speaker = std::make_shared<core::WeakHolder<SPRITE>>();
  speaker->sprite = reinterpret_cast<SPRITE *>(&log);
  EXPECT_TRUE(rules.isQueueEmpty());
  rules.queueDialog(speaker, 4);
  rules.setQuestStatus(1, 0, 1);
  rules.queueDialog(speaker, 5);
  rules.queueDialog(speaker, 6);
  EXPECT_EQ(rules.getQueuedSentenceCount(), 3);
  rules.nextSentence();
  EXPECT_EQ(rules.getQueuedSentenceCount(), 2) << "the head goes, the status change runs, 5 is said";
  rules.nextSentence();
  EXPECT_EQ(rules.getQueuedSentenceCount(), 1);
  rules.setQuestStatus(1, 1, 1);
  rules.eraseAllSentences();
  EXPECT_EQ(rules.getQueuedSentenceCount(), 0);
  EXPECT_FALSE(rules.isQueueEmpty()) << "status changes stay";
  rules.flushQueueExecution();
  EXPECT_TRUE(rules.isQueueEmpty());
  EXPECT_TRUE(log.has("rpg::Processor::flushQueueExecution size = 1"));
  rules.queuePlayerDialog(0, speaker);
  EXPECT_TRUE(rules.isQueueEmpty()) << "no dialog record 0";
  equipment::insertEquipment(1, 50, STRING("dialog_0"));
  rules.queuePlayerDialog(0, nullptr);
  EXPECT_TRUE(rules.isQueueEmpty()) << "no player unit";
  rules.queuePlayerDialog(0, speaker);
  EXPECT_EQ(rules.getQueuedSentenceCount(), 1);
}

} // namespace
