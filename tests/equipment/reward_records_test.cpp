// Rewards and cards, and the daily bonus and artefact-reset reward with their named-record look-up.
#include <gtest/gtest.h>

#include "record_commands.h"

namespace {

using equipment_test::RecordCommands;
using Rewards = RecordCommands;

// Checks rewards, cards and two kinds of bonus on records made through the kind table. Writes
// mostly go straight to a record, while the look-up test also writes through the storage to see
// which record is current. A bonus stores a name under key 98, and keys 99 and 100 search the
// storage for that name and answer with the found record's category and index, or -1. The record
// classes differ in which unknown keys they report and which they pass over silently.
TEST_F(Rewards, FreshRewardsAndCardsReadTheirDefaultsAndKeepWhatIsSet) {
  for (int kind : {133, 130}) {
    equipment::BaseEquipment &r = make(kind);
    EXPECT_EQ(r.getTypeName(), kind == 133 ? "reward" : "card");
    struct Case {
      int key, fresh, value;
    } cases[] = {{362, -1, 7}, {361, 1, -3}, {363, 0, 8}, {364, -1, 9}, {238, 0, 12}, {442, 1, 0}};
    for (const Case &c : cases)
      EXPECT_EQ(r.getField(c.key, 0), c.fresh) << kind << "/" << c.key;
    // This key can be read but not written, as the refused write further down shows.
    EXPECT_EQ(r.getField(324, 0), 0);
    for (const Case &c : cases) {
      set(r, c.key, c.value, 99);
      // Index 5 reads the same value as index 0 would: these keys hold one value and ignore the
      // index.
      EXPECT_EQ(r.getField(c.key, 5), c.value) << kind << "/" << c.key;
    }
    set(r, 361, 5, 9);
    EXPECT_EQ(r.getField(361, 0), 5) << "fieldVal2 plays no part";
    for (int key : {98, 226, 1000})
      EXPECT_EQ(r.getStringField(key, 0), "") << key;
    EXPECT_TRUE(log.records().empty()) << "string keys read empty without a message";

    set(r, 324, 4);
    EXPECT_EQ(r.getField(324, 0), 0);
    EXPECT_EQ(log.count("equipment::Reward::setField_impl not implemeted set for fieldKey = 324 !", core::LOG_WARNING),
              1)
        << "a card warns in the reward's name";
    EXPECT_EQ(r.getField(600, 0), -1);
    EXPECT_TRUE(log.has("equipment::Reward::getField_impl not implemeted get for fieldKey = 600 !", core::LOG_WARNING));
    EXPECT_FALSE(log.has("Card"));
    // Without this the card's turn would find the reward's warning as well and count 2 instead of
    // 1.
    log.clear();
  }
}

// A record named "\xff" has the name hash -1: the hash the query would take for an empty name.
TEST_F(Rewards, NamedRecordLookUpFollowsTheStorageAndKeepsTheCurrentRecord) {
  // Placed in category 5 so that a search for an empty name would find it and read 5 instead of
  // -1.
  make(9, "\xff", 5);
  for (int kind : {20, 155}) {
    equipment::BaseEquipment &bonus = make(kind, kind == 20 ? "bonus" : "reset", 2);
    EXPECT_EQ(bonus.getField(99, 0), -1) << "an empty name names nothing";
    EXPECT_EQ(bonus.getField(100, 0), -1);
    set(bonus, 98, 0, 0, "target");
    EXPECT_EQ(bonus.getStringField(98, 0), "target");
    // The name is set, but no record called "target" exists yet.
    EXPECT_EQ(bonus.getField(99, 0), -1) << kind;
    EXPECT_EQ(bonus.getField(100, 0), -1) << kind;
    EXPECT_EQ(store.getCurrentItem().get(), &bonus);
  }
  make(9, "other", 7);
  // The second record in category 7, so its index is 1; "other" goes first to keep that index from
  // being 0.
  equipment::BaseEquipment &target = make(8, "target", 7);
  for (int index : {0, 1}) {
    // Category 2 holds the two bonuses in the order they were made: kind 20 at index 0, kind 155
    // at index 1.
    const auto bonus = store.getItem(2, index);
    ASSERT_NE(bonus, nullptr);
    store.setCurrentItem(bonus);
    // The name was written before the target was made, so the search runs at the read, not when
    // the name is set.
    EXPECT_EQ(bonus->getField(99, 0), 7) << index;
    EXPECT_EQ(bonus->getField(100, 0), 1) << index;
    EXPECT_EQ(store.getCurrentItem(), bonus) << "the look-up leaves the script's current record";
    // Goes to the current record. Had the search left the target current, the 31 would land there,
    // and the check after the loop would fail.
    store.setCurrentItemField(46, 31, 0, STRING());
    EXPECT_EQ(bonus->getField(46, 0), 31);
  }
  EXPECT_EQ(target.getField(46, 0), 0) << "the named record was never written";
  EXPECT_TRUE(log.records().empty());
}

TEST_F(Rewards, KeysEachBonusDoesNotTake) {
  equipment::BaseEquipment &daily = make(20, "daily");
  set(daily, 46, 12);
  EXPECT_EQ(daily.getField(46, 0), 12);
  struct Case {
    int key;
    bool set;
    const char *text;
  } cases[] = {
      {99, true, "equipment::DailyBonus::setField_impl not implemeted set for fieldKey = 99 !"},
      {562, true, "equipment::DailyBonus::setField_impl not implemeted set for fieldKey = 562 !"},
      {98, false, "equipment::DailyBonus::getField_impl not implemeted get for fieldKey = 98 !"},
      {562, false, "equipment::DailyBonus::getField_impl not implemeted get for fieldKey = 562 !"},
  };
  for (const Case &c : cases) {
    if (c.set)
      set(daily, c.key, 3);
    else
      EXPECT_EQ(daily.getField(c.key, 0), -1) << c.key;
    // Reading and writing key 562 give different messages, so each text is expected once.
    EXPECT_EQ(log.count(c.text, core::LOG_WARNING), 1) << c.text;
  }
  EXPECT_EQ(daily.getStringField(226, 0), "");
  EXPECT_TRUE(log.has("equipment::DailyBonus::getStringField_impl not implemeted get for fieldKey = 226 !"));

  // The daily bonus's warnings must go, as the reset reward is expected to log nothing for its
  // numbers.
  log.clear();
  equipment::BaseEquipment &reset = make(155, "reset");
  // Key 562 is accepted here, though the daily bonus refuses it.
  for (int key : {46, 562}) {
    EXPECT_EQ(reset.getField(key, 0), 0);
    set(reset, key, key + 1);
    EXPECT_EQ(reset.getField(key, 0), key + 1);
  }
  for (int key : {99, 100, 700})
    set(reset, key, 3);
  // Key 98 holds the name, so it has no number to give.
  EXPECT_EQ(reset.getField(98, 0), -1);
  EXPECT_EQ(reset.getField(700, 0), -1);
  EXPECT_TRUE(log.records().empty()) << "unknown keys pass without a message";
  EXPECT_EQ(reset.getStringField(226, 0), "");
  // Text reads differ from number reads in this class: an unknown key does warn.
  EXPECT_EQ(log.count("equipment::ArtefactResetReward::getStringField_impl not implemeted get for fieldKey = 226 !",
                      core::LOG_WARNING),
            1);
  EXPECT_EQ(reset.getTypeName(), "artefact_reset_reward");
  EXPECT_EQ(daily.getTypeName(), "daily_bonus");
}

} // namespace
