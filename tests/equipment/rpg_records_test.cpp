// Quest, dialog, sentence, task, quest-pool, NPC-story, skill and skill-tree records: defaults, stored
// values, lists and their guards, images, and the names built from ids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "equipment/image_table.h"
#include "equipment/kind_table.h"
#include "equipment/quest.h"
#include "equipment/storage.h"
#include "equipment/task.h"
#include "support/log_capture.h"

namespace {

// Records of nine kinds are made through the kind table and checked the way a script sees them, by
// numbered writes and reads. make() applies a list of these writes in order, so a table row can
// show how one write affects another, such as a shorter length cutting a list. Refused keys are
// checked by the warning they leave in the captured log as well as by the value returned. The
// names built from ids need no record and are tested by plain static calls at the end.
struct Set {
  int key, v1, v2;
};

class RpgRecords : public ::testing::Test {
protected:
  // A new record of the kind, made by the kind table, with the writes applied in order.
  std::shared_ptr<equipment::BaseEquipment> make(int kind, const std::vector<Set> &writes = {}) {
    // The new record is picked up as the store's current item, so nothing that moves the current
    // item may come between these two lines. The counter gives each record its own name, "r1",
    // then "r2".
    equipment::insertEquipment(kind, 0, STRING(("r" + std::to_string(++made)).c_str()));
    auto record = store.getCurrentItem();
    for (const Set &w : writes)
      record->setField(w.key, w.v1, w.v2, STRING());
    return record;
  }

  test::LogCapture log{core::LOG_DEBUG};
  equipment::Storage store;
  // Image expectations rest on this table: number 9 lies past its end, and image 2 has 8
  // directions, so 7 is the highest index accepted there.
  equipment_test::FakeImages images;
  int made = 0;
};

TEST_F(RpgRecords, KindTableMakesEachClassUnderItsName) {
  const std::pair<int, const char *> kinds[] = {{22, "skill"},       {102, "skill_tree"}, {119, "quest"},
                                                {120, "dialog"},     {121, "sentence"},   {126, "task"},
                                                {127, "story_task"}, {128, "quest_pool"}, {129, "npc_story"}};
  for (const auto &[kind, name] : kinds) {
    const auto record = make(kind);
    EXPECT_EQ(record->getTypeName(), name) << kind;
    EXPECT_EQ(record->kind(), kind);
  }
}

// Lists follow two schemes. A task's list gets its length first, through 450, and 451 then fills
// entries inside it; an index past the end is ignored. A pool's 351 sets the length by the index
// written: after entries 0, 1 and 2, writing index 0 again leaves a list of one. Byte fields keep
// the low eight bits, so 300 reads as 44 (300 - 256) and 257 as 1.
TEST_F(RpgRecords, FieldsAfterWrites) {
  struct Case {
    int kind;
    // Applied in order before the read. In {451, 1, 7} the 1 is an index and the 7 its value; in
    // {450, 3, 0} the 3 is the new length.
    std::vector<Set> writes;
    // key and num go to the final getField. For a skill's image key 117, num 0 reads the image and
    // num 1 the direction index.
    int key, num, expected;
    const char *what;
  } cases[] = {
      {119, {}, 337, 0, -1, "a new quest's last step"},
      {119, {}, 328, 0, 0, "start dialog"},
      {119, {}, 381, 0, 0, ""},
      {119, {}, 500, 0, 0, ""},
      {119, {{336, 2, 0}}, 336, 0, 0, "only 1 sets a flag"},
      {119, {{336, 1, 0}}, 336, 0, 1, ""},
      {119, {{329, -77, 0}, {337, 3, 0}}, 329, 0, -77, "done dialog hash"},
      {119, {{329, -77, 0}, {337, 3, 0}}, 337, 0, 3, ""},
      {120, {}, 335, 0, 0, "a new dialog has no sentences"},
      {120, {{335, 4, 0}}, 335, 0, 4, ""},
      {121, {}, 332, 0, 1, "sentences go on by themselves"},
      {121, {}, 331, 0, -1, "no image"},
      {121, {}, 342, 0, 0, ""},
      {121, {{332, 0, 0}}, 332, 0, 0, ""},
      {121, {{331, 2, 0}}, 331, 0, 2, ""},
      {121, {{331, 9, 0}}, 331, 0, -1, "a number past the table gives the default image"},
      {126, {}, 450, 0, 0, "a new task's lists are empty"},
      {126, {}, 359, 0, 0, ""},
      {126, {{450, 3, 0}, {451, 1, 7}}, 450, 0, 3, ""},
      {126, {{450, 3, 0}, {451, 1, 7}}, 451, 0, 0, ""},
      {126, {{450, 3, 0}, {451, 1, 7}}, 451, 1, 7, ""},
      {126, {{450, 3, 0}, {451, 1, 7}}, 451, 2, 0, ""},
      {126, {{450, 3, 0}, {451, 1, 7}, {450, 1, 0}}, 451, 0, 0, "cut to one entry"},
      {126, {{450, 3, 0}, {451, 1, 7}, {450, 1, 0}}, 450, 0, 1, ""},
      {126, {{455, 2, 0}, {456, 5, 9}}, 456, 5, 0, "an index past the list stores nothing and reads 0"},
      {126, {{349, -1, 0}}, 349, 0, 0, "a negative length is refused"},
      {127, {{355, 300, 0}}, 355, 0, 44, "a byte"},
      {127, {{357, 6, 0}, {349, 2, 0}, {350, 1, 8}}, 350, 1, 8, "a story task keeps the task's keys"},
      {127, {{357, 6, 0}}, 357, 0, 6, ""},
      {128, {{351, 0, 5}, {351, 1, 6}, {351, 2, 7}}, 206, 0, 3, ""},
      {128, {{351, 0, 5}, {351, 1, 6}, {351, 2, 7}}, 351, 2, 7, ""},
      {128, {{351, 0, 5}, {351, 1, 6}, {351, 2, 7}, {351, 0, 9}}, 206, 0, 1, "an earlier index cuts the list"},
      {128, {{351, 0, 5}, {351, 1, 6}, {351, 2, 7}, {351, 0, 9}}, 351, 0, 9, ""},
      {128, {{351, 0, 9}, {206, 4, 0}}, 206, 0, 4, ""},
      {128, {{351, 0, 9}, {206, 4, 0}}, 351, 3, 0, ""},
      {128, {{351, -1, 3}}, 206, 0, 0, "a negative index is refused"},
      {128, {{351, 2147483647, 3}}, 206, 0, 0, "so is one past any list"},
      {129, {}, 23, 0, -1, "a new story has no image"},
      {129, {}, 452, 0, 0, ""},
      {129, {{354, 257, 0}}, 354, 0, 1, ""},
      {129, {{23, 1, 0}}, 23, 0, 1, ""},
      {129, {{452, 2, 0}, {453, 1, 4}}, 453, 1, 4, ""},
      {129, {{351, 0, 3}}, 351, 0, 3, "an NPC story keeps the pool's keys"},
      {22, {}, 117, 0, -1, "a new skill's images"},
      {22, {}, 139, 0, -1, ""},
      {22, {}, 23, 0, -1, ""},
      {22, {}, 263, 0, -1, ""},
      {22, {}, 117, 1, 0, "direction index"},
      {22, {{117, 2, 8}}, 117, 0, 2, "image 2 has 8 directions"},
      {22, {{117, 2, 8}}, 117, 1, 0, "index 8 is not below 8: kept"},
      {22, {{117, 2, 7}}, 117, 1, 7, ""},
      {22, {{117, 2, -1}}, 117, 1, -1, "a negative index is below any count"},
      {22, {{11, 3, 0}}, 120, 3, 0, "per-level lists follow the level count"},
      {22, {{11, 3, 0}, {576, 3, 12}}, 576, 3, 12, ""},
      {22, {{11, 3, 0}, {121, 1, 5}, {11, 1, 0}}, 121, 1, 5, "a shorter level count keeps the first entries"},
      {22, {{11, 3, 0}, {121, 1, 5}, {11, 1, 0}}, 121, 2, 0, "and drops the rest"},
      {22, {{118, 2, 0}, {119, 1, 6}, {11, 5, 0}}, 118, 0, 2, "the 118 list keeps its own size"},
      {22, {{264, 450, 0}}, 264, 0, 450, "hidden recharge time"},
      {102, {}, 138, 0, 0, "a new tree has no nodes"},
      {102, {{137, 0, 0}, {137, 0, 0}, {137, 0, 0}}, 138, 0, 3, ""},
      {102, {{137, 0, 0}, {136, 0, 4}}, 136, 0, 4, ""},
      {102, {{137, 0, 0}}, 130, 0, 0, ""},
      {102, {{130, 0, 4}}, 130, 0, 0, "no node 0 yet"},
  };
  // In the skill rows, key 11 resizes the lists under 120, 121 and 576 but leaves the one under
  // 118 alone. An image write can succeed in part: {117, 2, 8} takes image 2 and keeps the old
  // direction 0, since 8 is out of range.
  for (const Case &c : cases) {
    const auto record = make(c.kind, c.writes);
    EXPECT_EQ(record->getField(c.key, c.num), c.expected) << c.kind << " key " << c.key << " " << c.what;
  }
}

TEST_F(RpgRecords, UnknownKeysAreReportedByTheirClass) {
  // Several of these keys do exist but are used the wrong way: 327, 334 and 127 hold texts, which
  // the numeric getter refuses, 138 can be read but not written, and 137 can be written but not
  // read.
  struct Case {
    int kind, key;
    bool set;
    // The message names the class that gave up on the key, which may be a base class: a story task
    // (127) is reported by Task and an NPC story (129) by QuestPool.
    const char *text;
  } cases[] = {
      {119, 327, false, "equipment::Quest::getField_impl not implemeted get for fieldKey = 327 !"},
      {119, 999, true, "equipment::Quest::setField_impl not implemeted set for fieldKey = 999 !"},
      {121, 334, false, "equipment::Sentence::getField_impl not implemeted get for fieldKey = 334 !"},
      {120, 332, true, "equipment::Dialog::setField_impl not implemeted set for fieldKey = 332 !"},
      {127, 999, false, "equipment::Task::getField_impl not implemeted get for fieldKey = 999 !"},
      {127, 999, true, "equipment::Task::setField_impl not implemeted set for fieldKey = 999 !"},
      {129, 998, false, "equipment::QuestPool::getField_impl not implemeted get for fieldKey = 998 !"},
      {22, 998, true, "equipment::Skill::setField_impl not implemeted set for fieldKey = 998 !"},
      {102, 138, true, "equipment::SkillTree::setField_impl not implemeted set for fieldKey = 138 !"},
      {102, 127, false, "equipment::SkillTree::getField_impl not implemeted get for fieldKey = 127 !"},
      {102, 137, false, "equipment::SkillTree::getField_impl not implemeted get for fieldKey = 137 !"},
  };
  for (const Case &c : cases) {
    const auto record = make(c.kind);
    if (c.set)
      record->setField(c.key, 1, 1, STRING("x"));
    else
      EXPECT_EQ(record->getField(c.key, 0), -1) << c.text;
    // The log isn't cleared between rows, so a count of 1 works because no two rows share a text.
    EXPECT_EQ(log.count(c.text, core::LOG_WARNING), 1) << c.text;
  }
}

TEST_F(RpgRecords, TextsAreReadAsStringsOnly) {
  auto quest = make(119);
  quest->setField(327, 0, 0, STRING("Find the key"));
  EXPECT_EQ(quest->getStringField(327, 0), "Find the key");
  auto sentence = make(121);
  sentence->setField(334, 0, 0, STRING("Hello"));
  sentence->setField(507, 0, 0, STRING("Bye"));
  EXPECT_EQ(sentence->getStringField(334, 0), "Hello");
  EXPECT_EQ(sentence->getStringField(507, 0), "Bye");
  auto task = make(127);
  task->setField(327, 0, 0, STRING("Task"));
  EXPECT_EQ(task->getStringField(327, 0), "Task");
  EXPECT_EQ(task->getStringField(328, 0), "");
  EXPECT_TRUE(log.has("equipment::Task::getStringField_impl not implemeted get for fieldKey = 328 !"));
  auto tree = make(102);
  // Writing 137 adds one node, whatever the values. Three writes make nodes 0 to 2, so the read of
  // node 3 further down is out of range.
  for (int i = 0; i < 3; ++i)
    tree->setField(137, 0, 0, STRING());
  tree->setField(128, 1, 0, STRING("second"));
  EXPECT_EQ(tree->getStringField(128, 1), "second");
  EXPECT_EQ(tree->getStringField(127, 2), "") << "a new node's texts are empty";
  EXPECT_EQ(tree->getStringField(129, 3), "") << "no node 3";
  // A known key with a bad index has a message of its own, which gives the array size instead of
  // calling the key not implemented.
  EXPECT_TRUE(log.has("equipment::SkillTree::getStringField_impl requesting 129  num = 3,  out of array size = 3 !"));
  auto pool = make(128);
  EXPECT_EQ(pool->getStringField(351, 0), "") << "pools have no texts";
  // Unlike Task and SkillTree, a pool answers a text read with an empty string and logs nothing.
  EXPECT_EQ(log.count("QuestPool"), 0);
}

TEST(RpgRecordNames, FromIds) {
  EXPECT_EQ(equipment::Quest::makeKey(-5), "quest_-5");
  EXPECT_EQ(equipment::Quest::makeStepKey(12, 0), "quest_12_step_0");
  EXPECT_EQ(equipment::Dialog::makeKey(3), "dialog_3");
  // A sentence's name starts with its dialog's key, so equal numbers in different dialogs don't
  // clash.
  EXPECT_EQ(equipment::Sentence::makeKey(STRING("dialog_3"), 10), "dialog_3_sentence_10");
  EXPECT_EQ(equipment::Task::makeKey(-2), "task_-2");
  // The second argument picks the ending: 3 puts the given text behind "wait_quest_", 9 gives "4"
  // and 0 gives "undefined".
  EXPECT_EQ(equipment::StoryTask::makeScriptName(4, 3, STRING("q1")), "story_task_4_wait_quest_q1");
  EXPECT_EQ(equipment::StoryTask::makeScriptName(4, 9, STRING()), "story_task_4_4");
  EXPECT_EQ(equipment::StoryTask::makeScriptName(4, 0, STRING()), "story_task_4_undefined");
}

} // namespace
