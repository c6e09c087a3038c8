// Lobby, global-map and timer records: defaults, the lobby's rectangle and names, the global map's
// list and texts, the timer's values and flags, and the keys each refuses.
#include <gtest/gtest.h>

#include "equipment/lobby.h"
#include "support/log_capture.h"

namespace lobby_records_test {

// Writes numbered keys to lobby, global-map and timer records and reads them back as numbers or
// texts. The records are built directly, with no storage or kind table. In the lobby and the
// global map a length key has to be written before the entries of its list. Refused calls are
// recognised by their warning text and by the value they leave behind.
class LobbyRecords : public ::testing::Test {
protected:
  static void set(equipment::BaseEquipment &r, int key, int v1, int v2 = 0, const char *text = "") {
    r.setField(key, v1, v2, text);
  }
  // The log is not cleared in these tests, so a match may come from any earlier call in the same
  // test.
  bool logged(const std::string &text) const { return log.has(text, core::LOG_WARNING); }

  test::LogCapture log{core::LOG_DEBUG};
};

TEST_F(LobbyRecords, LobbyRectangleAndNames) {
  equipment::Lobby lobby;
  EXPECT_EQ(lobby.getTypeName(), "lobby");
  struct Case {
    int key, num, value;
  } fresh[] = {{270, 0, -1}, {268, 0, 0}, {269, 0, 0}, {202, 0, 0}, {74, 0, 0},
               {192, 0, 0},  {192, 1, 0}, {190, 0, 0}, {191, 1, 0}};
  // Keys 190, 191 and 192 hold pairs: index 0 reads the first number and index 1 the second.
  for (const Case &c : fresh)
    EXPECT_EQ(lobby.getField(c.key, c.num), c.value) << c.key << " at " << c.num;

  set(lobby, 190, 100, 50);
  set(lobby, 191, 200, 80);
  EXPECT_EQ(lobby.getField(191, 0), 200);
  EXPECT_EQ(lobby.getField(191, 1), 80);
  set(lobby, 190, 0, 0);
  // Moving the origin leaves the far corner in place, so the size changes: 100 + 200 - 0 = 300 and
  // 50 + 80 - 0 = 130. Code that wants a given size must write key 190 before key 191.
  EXPECT_EQ(lobby.getField(191, 0), 300);
  EXPECT_EQ(lobby.getField(191, 1), 130);
  set(lobby, 192, -4, 9);
  EXPECT_EQ(lobby.getField(192, 0), -4);
  EXPECT_EQ(lobby.getField(192, 1), 9);

  set(lobby, 74, 2);
  set(lobby, 76, 1, 0, "abc");
  EXPECT_EQ(lobby.getStringField(76, 1), "abc");
  EXPECT_EQ(lobby.getStringField(76, 0), "");
  set(lobby, 74, -1);
  EXPECT_TRUE(logged("equipment::Lobby::setField_implIncorrect parameters key 74 fieldVal1 = -1,  fieldVal2 = 0"));
  EXPECT_EQ(lobby.getField(74, 0), 2);
  set(lobby, 74, 0);
  EXPECT_EQ(lobby.getField(74, 0), 0) << "the lobby's length key accepts 0";
  // The cut to length 0 dropped "abc"; an index past the end reads as an empty text and warns.
  EXPECT_EQ(lobby.getStringField(76, 1), "");
  EXPECT_TRUE(logged("equipment::Lobby::getStringField_impl requesting key 76  num = 1,  out of array size = 0 !"));

  set(lobby, 270, 3);
  EXPECT_EQ(lobby.getField(270, 0), 3);
  // Key 76 holds texts, so a read as a number is refused with -1.
  EXPECT_EQ(lobby.getField(76, 0), -1);
  EXPECT_TRUE(logged("equipment::Lobby::getField_impl not implemeted get for fieldKey = 76 !"));
  set(lobby, 75, 1);
  EXPECT_TRUE(logged("equipment::Lobby::setField_impl not implemeted set for fieldKey = 75 !"));
}

TEST_F(LobbyRecords, GlobalMapListAndTexts) {
  equipment::GlobalMap map;
  EXPECT_EQ(map.getTypeName(), "global_map");
  set(map, 110, 3);
  set(map, 111, 2, 9);
  EXPECT_EQ(map.getField(111, 2), 9);
  EXPECT_EQ(map.getField(111, 0), 0);
  EXPECT_EQ(map.getField(110, 0), 3);
  set(map, 112, 0, 0, "north");
  set(map, 113, 0, 0, "south");
  EXPECT_EQ(map.getStringField(112, 0), "north");
  EXPECT_EQ(map.getStringField(113, 0), "south");
  EXPECT_EQ(map.getField(112, 0), -1);
  EXPECT_TRUE(logged("equipment::GlobalMap::getField_impl not implemeted get for fieldKey = 112 !"));
  set(map, 111, 3, 1);
  // Length 3 allows indexes 0 to 2, so 3 is the first one refused.
  EXPECT_TRUE(logged("equipment::GlobalMap::setField_implIncorrect parameters key 111 fieldVal1 = 3,  fieldVal2 = 1"));
  set(map, 110, 65537);
  // The length 65537 was refused and the old one stays.
  EXPECT_EQ(map.getField(110, 0), 3);
  EXPECT_EQ(map.getStringField(111, 0), "");
  EXPECT_TRUE(logged("equipment::GlobalMap::getStringField_impl not implemeted get for fieldKey = 111 !"));
}

TEST_F(LobbyRecords, TimerValuesAndFlags) {
  equipment::Timer timer;
  EXPECT_EQ(timer.getTypeName(), "timer");
  // This key starts at 1, unlike those in the list below, so it is checked apart.
  EXPECT_EQ(timer.getField(446, 0), 1);
  const int keys[] = {28, 29, 216, 59, 60, 66, 61, 447, 62, 67, 63, 106, 108};
  for (int key : keys)
    EXPECT_EQ(timer.getField(key, 0), 0) << key;
  for (int key : keys) {
    set(timer, key, key == 108 ? 1 : 1000 + key);
    // Values differ from key to key, so a read that returned the previous key's field would fail:
    // 28 holds 1028 and 29 holds 1029.
    EXPECT_EQ(timer.getField(key, 0), key == 108 ? 1 : 1000 + key) << key;
  }
  set(timer, 108, 2);
  // The loop left this flag at 1, so the 0 comes from the write of 2.
  EXPECT_EQ(timer.getField(108, 0), 0) << "a flag is set by 1 only";
  set(timer, 446, 0);
  EXPECT_EQ(timer.getField(446, 0), 0);
  set(timer, 105, 0, 0, "abc");
  EXPECT_EQ(timer.getStringField(105, 0), "abc");
  // Must come before the refusals below; it also shows that the flag write of 2 raised no message.
  EXPECT_TRUE(log.records().empty());

  set(timer, 64, 1);
  EXPECT_TRUE(logged("equipment::Timer::setField_impl not implemeted set for fieldKey = 64 !"));
  EXPECT_EQ(timer.getField(64, 0), -1);
  EXPECT_TRUE(logged("equipment::Timer::getField_impl not implemeted get for fieldKey = 64 !"));
  // A refused number read gives -1, a refused text read gives an empty text.
  EXPECT_EQ(timer.getStringField(64, 0), "");
  EXPECT_TRUE(logged("equipment::Timer::getStringField_impl not implemeted get for fieldKey = 64 !"));
}

} // namespace lobby_records_test
