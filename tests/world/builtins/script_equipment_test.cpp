// Built-ins that define and read equipment records and drive quests and dialogs.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "equipment/kind_table.h"
#include "equipment/quest.h"
#include "equipment/storage.h"
#include "rpg/processor.h"
#include "script/builtin_names.h"
#include "world/builtins/builtin_fixture.h"

namespace world_test {
namespace {

namespace id = script::builtin;
using Arg = std::variant<int, const char *>;

// Runs the equipment and quest built-ins as a script would: a test pushes operands, executes a
// built-in by id through the map, then checks the pushed result or the change in the record store.
// The helpers lay out the operands and take the single result off again, so that the next call
// starts from an empty stack. The store's current record is state shared by successive calls:
// inserts and lookups by place move it, a lookup by place that finds nothing clears it, and
// SetItemField writes to whichever record is current. The order of calls inside a test therefore
// matters.
class EquipmentBuiltins : public BuiltinTest {
protected:
  // Pushes the arguments bottom first (the last one is popped first) and runs the built-in.
  void run(int builtin, std::vector<Arg> arguments) {
    for (const Arg &a : arguments) {
      if (std::holds_alternative<int>(a))
        script().pushInt(std::get<int>(a));
      else
        script().pushString(std::get<const char *>(a));
    }
    map.ExecFunc(builtin);
  }
  // QuestCommand: sub-command, quest, step, status, an ignored int, text.
  void quest(int sub, int questNumber, int step = 0, int status = 0, const char *text = "") {
    run(id::QuestCommand, {sub, questNumber, step, status, 0, text});
  }
  std::string text() {
    // EXPECT, not ASSERT, so the pop below still runs when the count is wrong. A result that an
    // earlier call left unread makes the count 2 and is caught here.
    EXPECT_EQ(stackSize(), 1) << "one result";
    return script().popString().c_str();
  }
  int number() {
    EXPECT_EQ(stackSize(), 1) << "one result";
    return script().popInt();
  }

  // The tests call the free function insertEquipment without naming a store and read its records
  // back from this one, so it has to live as long as the test does.
  equipment::Storage store;
};

TEST_F(EquipmentBuiltins, QuestKeysAndTexts) {
  // Not named again, but it must be alive: without a processor sub-commands such as 1, 100 and 200
  // push nothing, and text() would find no result to pop.
  rpg::Processor rules;
  // sub picks the pattern and the other fields fill it. With 1, step is the number at the end;
  // with 201 it chooses the ending instead: 1 gives give_quest, 2 next_quest, 3 wait_quest plus
  // the text, 0 undefined. With 101 the text comes first, so "dialog_7" and 4 give
  // "dialog_7_sentence_4". The last three rows read records, and as the store holds none they push
  // an empty string, which still counts as one result.
  struct Case {
    int sub;
    int quest;
    int step;
    const char *text;
    const char *pushed;
  } cases[] = {
      {1, 3, 2, "", "quest_3_step_2"},
      {100, 7, 0, "", "dialog_7"},
      {101, 4, 0, "dialog_7", "dialog_7_sentence_4"},
      {200, 12, 0, "", "task_12"},
      {201, 5, 1, "", "story_task_5_give_quest"},
      {201, 5, 2, "", "story_task_5_next_quest"},
      {201, 5, 3, "q9", "story_task_5_wait_quest_q9"},
      {201, 5, 0, "", "story_task_5_undefined"},
      {201, 5, 17, "", "story_task_5_5"},
      {2, 3, 2, "", ""},
      {102, 0, 0, "", ""},
      {108, 0, 0, "", ""},
  };
  for (const Case &c : cases) {
    quest(c.sub, c.quest, c.step, 0, c.text);
    EXPECT_EQ(text(), c.pushed) << c.sub;
  }
}

TEST_F(EquipmentBuiltins, RecordStringsOfQuestStepsAndDialogs) {
  rpg::Processor rules;
  // The name is the key that sub-command 1 builds from quest 3 and step 2. Sub-command 2 gets the
  // same two numbers and finds the record by that key.
  equipment::insertEquipment(119, 49, "quest_3_step_2");
  // Writes go to the current record, which is the one just inserted. Field 327 must be set before
  // "line" is inserted below, or it would land on that record instead.
  store.setCurrentItemField(327, 0, 0, "Find the key");
  store.setCurrentItemField(9, 0, 0, "");
  equipment::insertEquipment(121, 51, "line");
  // Both texts sit on the one record "line", in different fields: sub-command 102 answers with
  // field 334 and 108 with field 507.
  store.setCurrentItemField(334, 0, 0, "Hello there");
  store.setCurrentItemField(507, 0, 0, "Bye");
  quest(2, 3, 2);
  EXPECT_EQ(text(), "Find the key");
  quest(102, 0);
  EXPECT_EQ(text(), "Hello there");
  quest(108, 0);
  EXPECT_EQ(text(), "Bye");
}

TEST_F(EquipmentBuiltins, WithoutAProcessorNothingIsPushed) {
  // The stack is not cleared between the calls, so a push by any one of the seven sub-commands
  // would show in the count after the loop.
  for (int sub : {1, 2, 6, 8, 100, 105, 200})
    quest(sub, 1, 1);
  EXPECT_EQ(stackSize(), 0);
}

TEST_F(EquipmentBuiltins, QuestStatusThroughTheProcessor) {
  rpg::Processor rules;
  // Step 0 stands for the quest itself and 1 and 2 for its steps. The records have to exist first,
  // since a status change for a quest without records is refused, as quest 8 shows below.
  for (int step : {0, 1, 2})
    equipment::insertEquipment(119, 49, equipment::Quest::makeStepKey(3, step));
  quest(7, 3, 1, 4);
  EXPECT_EQ(stackSize(), 0);
  quest(6, 3, 1);
  EXPECT_EQ(number(), 4);
  quest(6, 3, 0);
  EXPECT_EQ(number(), 0) << "status 4 leaves the quest's own status alone";
  quest(6, 3, 2);
  EXPECT_EQ(number(), 0) << "a later step has not begun";
  // Moving on to step 2 changes what the others report: step 1 was set to 4 and now reads 2, while
  // the quest's own status goes from 0 to 1.
  quest(7, 3, 2, 1);
  quest(6, 3, 1);
  EXPECT_EQ(number(), 2) << "an earlier step is done";
  quest(6, 3, 0);
  EXPECT_EQ(number(), 1) << "the quest is active";
  // The refused change is seen only in the log, where 8_0 is the quest and the step joined.
  quest(7, 8, 0, 1);
  EXPECT_TRUE(log.has("Invalid setQuestStatus from script call: quest number 8_0", core::LOG_ERROR))
      << "a quest without records is refused";
  quest(8, 0);
  EXPECT_EQ(number(), 1) << "changes ran at once on the empty queue";
  // The order counts. 4 commits the status, which is 1 here, before 3 restarts the quest, so that
  // 5 has a status to bring back: the quest reads 1, then 0, then 1 again.
  quest(4, 3);
  quest(3, 3);
  quest(6, 3, 0);
  EXPECT_EQ(number(), 0) << "restarted";
  quest(5, 3);
  quest(6, 3, 0);
  EXPECT_EQ(number(), 1) << "the committed status shows again";
  quest(9, 3);
  quest(6, 3, 0);
  EXPECT_EQ(number(), 0) << "reset";
  // 107 pushes nothing itself: number() below counts exactly one result, the one from sub-command
  // 8.
  quest(107, 0);
  quest(8, 0);
  EXPECT_EQ(number(), 1);
}

TEST_F(EquipmentBuiltins, RecordLookupsOfTheCommandMoveTheCurrentRecord) {
  rpg::Processor rules;
  equipment::insertEquipment(119, 49, "quest_3_step_2");
  // An insert makes its record current, so the pointer is taken right after it, before the next
  // insert moves on.
  const auto step = store.getCurrentItem();
  equipment::insertEquipment(121, 51, "line");
  const auto line = store.getCurrentItem();
  // A third record takes over as current, so the checks below pass only if the lookups really move
  // it to step and line.
  equipment::insertEquipment(9, 2, "slot");
  quest(2, 3, 2);
  // The text is not checked here; taking it off keeps the stack empty for the next call.
  text();
  EXPECT_EQ(store.getCurrentItem(), step);
  quest(102, 0);
  text();
  EXPECT_EQ(store.getCurrentItem(), line);
  quest(2, 3, 9);
  text();
  EXPECT_EQ(store.getCurrentItem(), nullptr) << "no such step: no current record";
  quest(108, 0);
  text();
  EXPECT_EQ(store.getCurrentItem(), line);
  quest(6, 3, 2);
  number();
  EXPECT_EQ(store.getCurrentItem(), line) << "status reads leave it";
}

TEST_F(EquipmentBuiltins, ItemFieldsByModeAndKey) {
  run(id::InsertEquipment, {1, 14, 3, "sword"});
  // Mode 0 refuses the insert, and the next line fails on its kind, so the category still holds
  // one record.
  run(id::InsertEquipment, {0, 14, 3, "ignored"});
  run(id::InsertEquipment, {1, 30, 3, "unknown kind"});
  EXPECT_EQ(store.count(3), 1);
  // SetItemField: mode, key, value A, value B, text.
  run(id::SetItemField, {1, 104, 15, 0, ""});
  run(id::SetItemField, {1, 51, 1, 0, ""});
  run(id::SetItemField, {1, 52, 0, 0, "sharp"});
  // The write is refused for its mode: key 104 reads 15 further down, not 99.
  run(id::SetItemField, {0, 104, 99, 0, ""});
  // GetItemField: mode, key, category, index, level.
  run(id::GetItemField, {0, 104, 3, 0, 0});
  EXPECT_EQ(number(), -1) << "mode 0";
  run(id::GetItemField, {1, 104, 3, 0, 0});
  EXPECT_EQ(number(), 15);
  run(id::GetItemField, {1, 52, 3, 0, 0});
  EXPECT_EQ(text(), "sharp");
  run(id::GetItemField, {1, 44, 3, 0, 0});
  EXPECT_EQ(text(), "sword");
  // Key 41 answers with the number of records in the category, not with a field of the record: 1
  // here, 2 once a category holds two, 0 for category -1.
  run(id::GetItemField, {1, 41, 3, 0, 0});
  EXPECT_EQ(number(), 1);
  run(id::GetItemField, {1, 104, 3, 5, 0});
  EXPECT_EQ(number(), -1) << "no such record";
  // A failed read keeps the result type of its key: key 104 gives the number -1 above, while the
  // text key 52 gives an empty string.
  run(id::GetItemField, {1, 52, 3, 5, 0});
  EXPECT_EQ(text(), "");
  // GetItemFieldByName: mode, key, kind, name, num.
  run(id::GetItemFieldByName, {1, 103, 14, "sword", 0});
  EXPECT_EQ(number(), 0);
  run(id::GetItemFieldByName, {1, 103, 3, "sword", 0});
  EXPECT_EQ(number(), -1) << "the third operand is the kind";
  // Kind -1 matches the sword although its kind is 14. Key 102 answers with the category, 3, where
  // key 103 gave the index, 0.
  run(id::GetItemFieldByName, {1, 102, -1, "sword", 0});
  EXPECT_EQ(number(), 3);
  run(id::GetItemFieldByName, {2, 102, -1, "sword", 0});
  EXPECT_EQ(number(), -1);
}

TEST_F(EquipmentBuiltins, SetItemFieldKey9ArmsANewRecordAndTouchesNone) {
  equipment::insertEquipment(1, 3, "sword");
  const auto before = store.getCurrentItem();
  // Read beforehand, so that the later check compares with whatever the field held and does not
  // depend on its default.
  const int unwritten = before->getField(9, 0);
  run(id::SetItemField, {1, 9, 5, 6, "x"});
  EXPECT_TRUE(store.isCreateNewItem());
  EXPECT_EQ(before->getField(9, 0), unwritten) << "key 9 is never written to a record";
  EXPECT_FALSE(log.has("set for fieldKey = 9 ")) << "nor offered to one";
  EXPECT_EQ(store.getCurrentItem(), before);
  // This insert uses the flag up. The same name gives a second record now, but the third insert
  // below finds a stored one and the count stays at 2.
  equipment::insertEquipment(1, 3, "sword");
  EXPECT_EQ(store.count(3), 2) << "the armed flag makes a second record of the name";
  EXPECT_FALSE(store.isCreateNewItem());
  equipment::insertEquipment(1, 3, "sword");
  EXPECT_EQ(store.count(3), 2) << "without it the stored record is taken again";
}

TEST_F(EquipmentBuiltins, ItemIndexLooksUpAndChoosesTheCurrentRecord) {
  equipment::insertEquipment(1, 4, "axe");
  equipment::insertEquipment(1, 4, "bow");
  // ItemIndex: sub-command, mode, category, number, an ignored int, name.
  run(id::ItemIndex, {1, 1, 4, 0, 0, "bow"});
  EXPECT_EQ(number(), 1);
  // Sub-command 2 looks the record up by the hash of its name, passed in the number operand, so
  // the name is left empty. The axe was inserted first and has index 0.
  run(id::ItemIndex, {2, 1, 4, int(equipment::nameHash("axe")), 0, ""});
  EXPECT_EQ(number(), 0);
  run(id::ItemIndex, {1, 1, 4, 0, 0, "spear"});
  EXPECT_EQ(number(), -1);
  // Sub-command 3 makes the record at index 0 current, yet pushes -1 even when it succeeds. Only
  // the current record tells success from failure.
  run(id::ItemIndex, {3, 1, 4, 0, 0, ""});
  EXPECT_EQ(number(), -1);
  EXPECT_EQ(store.getCurrentItem()->name(), "axe");
  run(id::ItemIndex, {3, 1, 4, 9, 0, ""});
  EXPECT_EQ(number(), -1);
  EXPECT_EQ(store.getCurrentItem(), nullptr) << "out of range: no current record";
  run(id::ItemIndex, {1, 0, 4, 0, 0, "bow"});
  EXPECT_EQ(number(), -1) << "mode 0";
}

TEST_F(EquipmentBuiltins, QueriesPushNamesKindsAndCounts) {
  run(id::InsertEquipment, {1, 27, 84, "b1"});
  run(id::SetItemField, {1, 11, 2, 0, ""});
  // Key 19 takes a level in value A and its cost in value B: b1 costs 60 at level 1, and b2 below
  // costs 25 at level 0.
  run(id::SetItemField, {1, 19, 1, 60, ""});
  run(id::InsertEquipment, {1, 27, 84, "b2"});
  run(id::SetItemField, {1, 19, 0, 25, ""});
  // GetItemField: mode, key, category, index, num.
  run(id::GetItemField, {1, 44, 84, 1, 0});
  EXPECT_EQ(text(), "b2");
  run(id::GetItemField, {1, 42, 84, 1, 0});
  EXPECT_EQ(number(), 27);
  run(id::GetItemField, {1, 41, 84, 0, 0});
  EXPECT_EQ(number(), 2);
  run(id::GetItemField, {1, 41, -1, 0, 0});
  EXPECT_EQ(number(), 0);
  // GetItemFieldByName: mode, key, kind, name, num.
  run(id::GetItemFieldByName, {1, 48, 27, "", 19});
  EXPECT_EQ(number(), 60);
  run(id::GetItemFieldByName, {1, 49, 27, "", 19});
  EXPECT_EQ(number(), 0) << "b1's level 0 was never given a cost";
  // No record has kind 28. Key 48 then answers -999999, not the -1 that other failed number reads
  // give.
  run(id::GetItemFieldByName, {1, 48, 28, "", 19});
  EXPECT_EQ(number(), -999999);
  // For key 102 the last operand can carry the hash of the name while the name stays empty: the
  // hash of b2 finds its record in category 84.
  run(id::GetItemFieldByName, {1, 102, -1, "", equipment::nameHash("b2")});
  EXPECT_EQ(number(), 84);

  const auto current = store.getCurrentItem();
  run(id::GetItemFieldByName, {0, 42, 27, "b1", 0});
  EXPECT_EQ(number(), -1);
  EXPECT_EQ(store.getCurrentItem(), current) << "a refused query keeps the current record";
}

TEST_F(EquipmentBuiltins, WritesAfterAFailedLookupOrAnUnknownKindGoNowhereNew) {
  run(id::InsertEquipment, {1, 9, 2, "slot"});
  const auto slot = store.getCurrentItem();
  // None of these kinds makes a record, and none clears the current one either, so the write after
  // the loop still reaches slot.
  for (int kind : {30, 131, 209, -1})
    run(id::InsertEquipment, {1, kind, 2, "nothing"});
  run(id::SetItemField, {1, 10, 5, 0, ""});
  EXPECT_EQ(slot->getField(10, 0), 5) << "kinds without a class leave the previous record current";
  EXPECT_EQ(store.count(2), 1);

  // ItemIndex operation 3 past the end of the category: no current record.
  run(id::ItemIndex, {3, 1, 2, 1, 0, ""});
  EXPECT_EQ(number(), -1);
  // With no current record the write is dropped, and slot keeps its 5.
  run(id::SetItemField, {1, 10, 9, 0, ""});
  EXPECT_EQ(slot->getField(10, 0), 5);
  // A category without records and a negative index. The current record is already null here, so
  // neither read may bring one back, or the write of 9 after it would reach slot.
  for (auto place : {std::pair{85, 0}, std::pair{2, -1}}) {
    run(id::GetItemField, {1, 10, place.first, place.second, 0});
    EXPECT_EQ(number(), -1);
    run(id::SetItemField, {1, 10, 9, 0, ""});
  }
  EXPECT_EQ(slot->getField(10, 0), 5) << "a failed read by place leaves nothing to write to";
  run(id::GetItemField, {1, 10, 2, 0, 0});
  EXPECT_EQ(number(), 5);
  run(id::SetItemField, {1, 10, 6, 0, ""});
  EXPECT_EQ(slot->getField(10, 0), 6) << "a read by place makes its record current";
}

} // namespace
} // namespace world_test
