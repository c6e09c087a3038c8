// The equipment records store and the role-playing processor's quest statuses and queue.
#include <gtest/gtest.h>

#include <list>
#include <map>
#include <string>

#include "core/kv_store.h"
#include "core/weak_holder.h"
#include "equipment/storage.h"
#include "rpg/processor.h"
#include "support/log_capture.h"

class SPRITE;

namespace {

TEST(EquipmentStore, KindsCategoriesAndLookups) {
  equipment::Storage store;
  struct Case {
    int kind;
    int category;
    bool made;
  } cases[] = {{1, 0, true},    {29, 84, true}, {30, 1, false}, {45, 1, true},   {100, 1, false}, {101, 2, true},
               {131, 2, false}, {157, 2, true}, {201, 2, true}, {209, 2, false}, {1, 85, false},  {1, -1, false}};
  int stored = 0;
  for (const Case &c : cases) {
    store.setCurrentItemField(9, 0, 0, STRING());
    equipment::insertEquipment(c.kind, c.category, STRING("r"));
    stored += c.made;
    int total = 0;
    for (int category = 0; category < equipment::CategoryCount; ++category)
      total += store.count(category);
    EXPECT_EQ(total, stored) << c.kind << " " << c.category;
  }
  EXPECT_EQ(equipment::nameHash(STRING("ab")), 97u * 65599u + 98u);
  EXPECT_EQ(store.getIndexByName(2, STRING("r")), 0);
  EXPECT_EQ(store.getIndexByName(5, STRING("r")), -1) << "an empty category";
  EXPECT_EQ(store.getIndexByName(2, STRING("x")), -1);
  const auto record = store.getItem(2, 2);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(store.getItemIndex(record.get()), 2);
  EXPECT_EQ(store.getItem(2, 3), nullptr);
  EXPECT_EQ(store.currentItem(), nullptr);
}

TEST(EquipmentStore, FieldsByNameOverMatchingRecords) {
  equipment::Storage store;
  for (int value : {5, -3, 12}) {
    store.setCurrentItemField(9, 0, 0, STRING());
    equipment::insertEquipment(1, 6, STRING("gun"));
    store.setCurrentItemField(30, value, 0, STRING());
  }
  equipment::insertEquipment(1, 7, STRING("gun"));
  equipment::insertEquipment(1, 9, STRING("slot"));
  struct Case {
    int key;
    int category;
    const char *name;
    int field;
    int result;
  } cases[] = {{40, 6, "gun", 0, 3},        {40, -1, "gun", 0, 4},  {48, 6, "gun", 30, 12},
               {49, 6, "gun", 30, -3},      {102, -1, "gun", 0, 6}, {103, 7, "gun", 0, 0},
               {30, 6, "gun", 0, 5},        {30, 6, "none", 0, -1}, {48, 6, "none", 30, -999999},
               {49, 6, "none", 30, 999999}, {40, 9, "", 0, 1}};
  for (const Case &c : cases)
    EXPECT_EQ(equipment::getItemFieldByName(c.key, c.category, STRING(c.name), c.field), c.result)
        << c.key << " " << c.category << " " << c.name;
  EXPECT_EQ(equipment::getItemField(6, 1, 30), -3);
  EXPECT_EQ(equipment::getItemField(6, 1, 41), 3);
  EXPECT_EQ(equipment::getItemField(6, 3, 30), -1);
  EXPECT_EQ(equipment::getItemField(99, 0, 41), 0);
}

TEST(EquipmentStore, StringFields) {
  const int strings[] = {44, 45, 52, 76, 98, 105, 112, 113, 126, 127, 128, 129, 151, 153, 165, 226, 233};
  for (int key : strings)
    EXPECT_TRUE(equipment::isStringField(key)) << key;
  for (int key : {0, 43, 46, 130, 327, 334})
    EXPECT_FALSE(equipment::isStringField(key)) << key;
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
