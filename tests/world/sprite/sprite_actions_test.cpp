// A sprite's command lists, integer list and their saved text forms.
#include <string>

#include "world/sprite/command_fixture.h"

namespace {

using namespace command_test;

using ActionLists = CommandTest;

// Passing the length keeps a zero byte from cutting the copy short, which a plain C string
// conversion would do.
std::string bytes(const STRING &s) { return std::string(s.c_str(), s.length()); }

// Each entry is saved as one letter, three comma-separated numbers and a semicolon. The letter is
// the command code plus 60 kept to one byte: 9 gives 69, which is E, the marker's 73 gives 133
// (0x85), and 200 gives 260, which wraps to 4.
TEST_F(ActionLists, StackTextWritesTheLetterAndThreeNumbers) {
  Actor &a = actor();
  EXPECT_EQ(bytes(a.getActionStackText()), "");
  a.PushAction(0, ACT_ANIMATION_9, 1, 2, 3);
  a.PushAction(0, ACT_MARKER, 0, 0, 0);
  a.PushAction(0, ACT_CLASS_QUERY_200, -4, 0, 0);
  // The literal is split after \x85 because a hex escape takes in every hex digit that follows, so
  // the 0 would become part of it. The minus sign after \x04 ends that escape by itself.
  EXPECT_EQ(bytes(a.getActionStackText()), "E1,2,3;\x85"
                                           "0,0,0;\x04-4,0,0;");
}

struct StackCase {
  const char *name;
  ACT written;
  // Differs from the written code when that code does not fit in a byte, since the text has one
  // byte for it.
  int readBack;
};

class StackRoundTrip : public CommandTest, public ::testing::WithParamInterface<StackCase> {};

// The three parameters must come back whole while the command code may lose its upper bytes. The
// receiving sprite is a fresh one, so its list holds nothing but what the text restored.
TEST_P(StackRoundTrip, KeepsTheLowByte) {
  Actor &from = actor();
  Actor &to = actor();
  const ACT w = GetParam().written;
  from.PushAction(0, w.cmd, w.p1, w.p2, w.p3);
  to.setActionStackText(from.getActionStackText());
  EXPECT_EQ(entries(to.GetActionList(0)), (std::vector<ACT>{ACT{GetParam().readBack, w.p1, w.p2, w.p3}}));
}

// 196 + 60 is 256 and leaves a zero byte as the letter, and 255 + 60 is 315 and leaves 59, the
// semicolon itself. A reader must therefore take the letter first and look for the separator after
// it. 0x0123 is 291 and returns as 35. The smallest int is written as a subtraction because
// 2147483648 does not fit an int.
INSTANTIATE_TEST_SUITE_P(Codes, StackRoundTrip,
                         ::testing::Values(StackCase{"Plain", {9, 1, 2, 3}, 9},
                                           StackCase{"Marker", {ACT_MARKER, 0, 0, 0}, ACT_MARKER},
                                           StackCase{"WrapsPastTheByte", {200, 5, -6, 7}, 200},
                                           StackCase{"UpperBytesDropped", {0x0123, 0, 0, 0}, 35},
                                           StackCase{"RestoreWithMode", {74 + 8 * 256, 3, 0, 0}, 74},
                                           StackCase{"ZeroLetter", {196, 1, 1, 1}, 196},
                                           StackCase{"SeparatorLetter", {255, 1, 2, 3}, 255},
                                           StackCase{"Extremes", {0, -2147483647 - 1, 2147483647, 0}, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// Restoring appends to list 0 and clears nothing, so a caller that wants just the saved entries
// has to start from an empty list.
TEST_F(ActionLists, RestoredEntriesLieAboveExistingOnes) {
  Actor &a = actor();
  a.PushAction(0, ACT_SET_ANIMATION, 1, 0, 0);
  a.setActionStackText(STRING("E1,2,3;\x85"
                              "0,0,0;"));
  EXPECT_EQ(entries(a.GetActionList(0)), (std::vector<ACT>{ACT{ACT_SET_ANIMATION, 1, 0, 0},
                                                           ACT{ACT_ANIMATION_9, 1, 2, 3}, ACT{ACT_MARKER, 0, 0, 0}}));
}

// Missing numbers read as 0. An unreadable number also drops what follows it in the item, so the 1
// in "Ex,1" is lost. The last item counts although no semicolon closes it.
TEST_F(ActionLists, MalformedItemsStillAppend) {
  Actor &a = actor();
  a.setActionStackText(STRING("E7;Ex,1;E"));
  EXPECT_EQ(entries(a.GetActionList(0)), (std::vector<ACT>{ACT{ACT_ANIMATION_9, 7, 0, 0}, ACT{ACT_ANIMATION_9, 0, 0, 0},
                                                           ACT{ACT_ANIMATION_9, 0, 0, 0}}));
  Actor &b = actor();
  b.setActionStackText(STRING());
  EXPECT_EQ(b.extData, nullptr) << "an empty text makes no block";
}

// Byte 1 stands before each number and byte 2 closes the list. A sprite without the extra block
// gives an empty text, but one with a block and no items gives the closing byte, so the two states
// stay distinct.
TEST_F(ActionLists, IntListText) {
  Actor &a = actor();
  EXPECT_EQ(bytes(a.getIntListText()), "");
  a.GetExtData();
  EXPECT_EQ(bytes(a.getIntListText()), "\x02");
  a.AddIntListItem(5);
  a.AddIntListItem(-3);
  EXPECT_EQ(bytes(a.getIntListText()), "\x01"
                                       "5\x01-3\x02");
  Actor &b = actor();
  b.AddIntListItem(1);
  // Text before the first mark is skipped and numbers follow C notation, so 0x10 adds 16. These
  // calls append after the 1 already there.
  b.setIntListText(STRING("x\x01"
                          "0x10\x02"));
  // Adds two entries, 8 and 0. The last mark has nothing behind it and adds none, which gives four
  // in all with the 1 and the 16.
  b.setIntListText(STRING("\x01"
                          "010\x01zz\x01"));
  b.setIntListText(STRING("no mark"));
  EXPECT_EQ(b.GetIntListSize(), 4);
  EXPECT_EQ(b.GetIntListItem(1), 16);
  EXPECT_EQ(b.GetIntListItem(2), 8) << "a leading 0 is octal";
  EXPECT_EQ(b.GetIntListItem(3), 0) << "unreadable";
  Actor &c = actor();
  c.setIntListText(a.getIntListText());
  EXPECT_EQ(bytes(c.getIntListText()), bytes(a.getIntListText()));
}

// Reading a missing slot gives 0, the same as a stored 0, so a caller that must tell them apart
// has to ask for the size or use IntListContains.
TEST_F(ActionLists, IntListOperations) {
  Actor &a = actor();
  EXPECT_EQ(a.GetIntListItem(0), 0);
  EXPECT_FALSE(a.IntListContains(0));
  EXPECT_TRUE(a.AddIntListItemUnique(4));
  EXPECT_FALSE(a.AddIntListItemUnique(4));
  a.AddIntListItem(6);
  a.extData->intList.setCount(1);
  EXPECT_EQ(a.GetIntListItem(1), 0) << "a slot past the count is not an entry";
  EXPECT_FALSE(a.IntListContains(6));
  EXPECT_EQ(a.GetIntListItem(-1), 0);
}

// The list grows as 1, then 1 M, then 1 M 2, then 3 1 M 2, with M for the marker. The first
// insertion finds no marker and still adds its entry.
TEST_F(ActionLists, InsertAtFrontAndAfterMarker) {
  Actor &a = actor();
  a.InsertActionAfterMarker(ACT_SET_ANIMATION, 1, 0, 0);
  a.PushAction(0, ACT_MARKER, 0, 0, 0);
  a.InsertActionAfterMarker(ACT_SET_ANIMATION, 2, 0, 0);
  a.InsertActionAtFront(ACT_SET_ANIMATION, 3, 0, 0);
  EXPECT_EQ(entries(a.GetActionList(0)),
            (std::vector<ACT>{ACT{ACT_SET_ANIMATION, 3, 0, 0}, ACT{ACT_SET_ANIMATION, 1, 0, 0},
                              ACT{ACT_MARKER, 0, 0, 0}, ACT{ACT_SET_ANIMATION, 2, 0, 0}}));
  EXPECT_TRUE(a.HasPendingAction(73));
  // The whole code is compared here, unlike in the saved text, so 73 + 256 is not taken for 73.
  EXPECT_FALSE(a.HasPendingAction(73 + 256));
}

// Valid indexes are 0 to 3. A bad one must not even create the extra block, and reading through
// one gives an empty list.
TEST_F(ActionLists, ListIndexOutsideTheFourChangesNothing) {
  Actor &a = actor();
  for (int n : {-1, 4, 100})
    a.PushAction(n, ACT_SET_ANIMATION, 0, 0, 0);
  EXPECT_EQ(a.extData, nullptr);
  EXPECT_TRUE(a.GetActionList(7).isEmpty());
}

// The copy replaces all lists and does not merge them: the receiver's own entry in list 0 is gone.
// The second call, with null, must leave the copied state as it is.
TEST_F(ActionLists, CopyStateTakesListsTagAndSlot) {
  Actor &from = actor();
  Actor &to = actor();
  from.PushAction(2, ACT_SET_ANIMATION, 1, 2, 3);
  from.SetParameters(STRING("m4 menu_item"));
  to.PushAction(0, ACT_SET_ANIMATION, 9, 9, 9);
  to.CopyStateFrom(&from);
  to.CopyStateFrom(nullptr);
  EXPECT_NE(to.paramValue & (1 << 16), 0);
  EXPECT_TRUE(to.GetActionList(0).isEmpty());
  EXPECT_EQ(entries(to.GetActionList(2)), (std::vector<ACT>{ACT{ACT_SET_ANIMATION, 1, 2, 3}}));
  EXPECT_EQ(bytes(to.getTagText()), "menu_item");
  EXPECT_EQ(to.GetScriptSlot(), 4);
}

} // namespace
