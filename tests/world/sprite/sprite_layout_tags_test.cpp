// Layout tags: setting the tag, the key-word tests and value extraction.
#include <algorithm>
#include <string>

#include "world/sprite/command_fixture.h"

namespace {

using namespace command_test;

struct TagCase {
  const char *name;
  const char *tag;
  // Tests in order: slider, slider element, max scale, max x scale, auto all, auto x, auto y, allign all, allign x,
  // allign y.
  const char *expected;
};

class TagWords : public CommandTest, public ::testing::WithParamInterface<TagCase> {};

TEST_P(TagWords, CombineAsTheLayoutNeeds) {
  Actor &a = actor();
  a.SetParameters(STRING(GetParam().tag));
  // The order here must match the digits of the expected strings. Joining the answers into one
  // string lets a failure show all ten at once.
  const bool got[] = {a.isSlider(),       a.isSliderElement(), a.isMaxScale(),   a.isMaxXScale(),
                      a.isAutoScaleAll(), a.isAutoScaleX(),    a.isAutoScaleY(), a.isAllignScaleAll(),
                      a.isAllignScaleX(), a.isAllignScaleY()};
  std::string flags;
  for (bool b : got)
    flags += b ? '1' : '0';
  EXPECT_EQ(flags, GetParam().expected);
}

// Words can switch each other off. With max_x_scale present, max_scale no longer counts. With
// allign_scale_x, auto_scale_all still holds as a whole and for y, but not for x. With
// allign_scale_all, both auto words lose their effect and x and y count as aligned.
INSTANTIATE_TEST_SUITE_P(Tags, TagWords,
                         ::testing::Values(TagCase{"SliderElement", "slider_element", "1100000000"},
                                           TagCase{"MaxScaleWithMaxX", "max_scale max_x_scale", "0001000000"},
                                           TagCase{"MaxScale", "max_scale", "0010000000"},
                                           TagCase{"AutoAllWithAllignX", "auto_scale_all allign_scale_x", "0000101010"},
                                           TagCase{"AllignAll", "allign_scale_all auto_scale_all auto_scale_x",
                                                   "0000000111"},
                                           TagCase{"AutoY", "auto_scale_y", "0000001000"}),
                         [](const auto &info) { return std::string(info.param.name); });

using Tags = CommandTest;

// The capital letters in Allign_Left are enough for the word not to be found, while the lower-case
// words after it still are.
TEST_F(Tags, AlignmentWordsAreCaseSensitive) {
  Actor &a = actor();
  a.SetParameters(STRING("Allign_Left allign_top max_x_allign"));
  EXPECT_FALSE(a.isAllignLeft());
  EXPECT_TRUE(a.isAllignTop());
  EXPECT_FALSE(a.isAllignRight());
  EXPECT_FALSE(a.isAllignBottom());
  EXPECT_TRUE(a.isMaxXAllign());
  EXPECT_EQ(SPRITE::sliderKey().str(), STRING("slider_"));
  EXPECT_EQ(SPRITE::proportionalAllignKey().str(), STRING("proportional_allign"));
}

// A value runs from the end of its key to the next comma or blank, so name_volume,3 gives
// "volume". A missing key gives an empty string, which is why the tag name is just the slider
// prefix before any text is set.
TEST_F(Tags, Values) {
  Actor &a = actor();
  EXPECT_EQ(a.getTagName(), STRING("slider_"));
  a.SetParameters(STRING("x name_volume,3 y tag_7"));
  EXPECT_EQ(a.getTagValue("name_"), STRING("volume"));
  EXPECT_EQ(a.getTagName(), STRING("slider_volume"));
  EXPECT_EQ(a.getTagTag(), STRING("7"));
  EXPECT_EQ(a.getTagValue("none_"), STRING(""));
  EXPECT_TRUE(a.tagContains(STRING("")));
}

// The text given to SetParameters and the two parts expected from it. Slot -1 means that the text
// names no script slot.
struct SlotCase {
  const char *name;
  const char *text;
  int slot;
  const char *tag;
};

class ParameterText : public CommandTest, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(ParameterText, ScriptSlotHead) {
  Actor &a = actor();
  a.SetParameters(STRING(GetParam().text));
  EXPECT_EQ(a.GetScriptSlot(), GetParam().slot);
  EXPECT_EQ(a.getTagText(), STRING(GetParam().tag));
}

// A slot is read only when a digit follows the leading m. Otherwise the whole text stays as the
// tag, as with "mx b". After a slot the blanks and line ends before the tag are dropped, but those
// inside it stay: "a b".
INSTANTIATE_TEST_SUITE_P(Heads, ParameterText,
                         ::testing::Values(SlotCase{"SlotAndTag", "m3 menu_item", 3, "menu_item"},
                                           SlotCase{"OneLetter", "m", -1, "m"}, SlotCase{"NoDigit", "mx b", -1, "mx b"},
                                           SlotCase{"SlotOnly", "m5 \t", 5, ""},
                                           SlotCase{"LeadingBlanksTrimmed", "m1\n\r  a b", 1, "a b"}),
                         [](const auto &info) { return std::string(info.param.name); });

// The list holds the sprite once however often its text changes, drops it when the text becomes
// empty and takes it back later. "DeleteM" has its M at the end and so is an ordinary tag, not a
// slot.
TEST_F(Tags, TaggedListFollowsTheTag) {
  Actor &a = actor();
  auto times = [this, &a] { return std::count(collector().taggedList.begin(), collector().taggedList.end(), &a); };
  a.SetParameters(STRING("one"));
  a.SetParameters(STRING("two"));
  EXPECT_EQ(times(), 1);
  a.SetParameters(STRING(""));
  EXPECT_EQ(times(), 0);
  a.SetParameters(STRING("three"));
  EXPECT_EQ(times(), 1);
  a.SetParameters(STRING("DeleteM"));
  EXPECT_EQ(a.GetScriptSlot(), -1);
  EXPECT_EQ(a.getTagText(), STRING("DeleteM"));
}

// For a built-terrain image the text is thrown away and no extra data is allocated. Once the image
// also has the InCellLists option, the same sprite keeps its tag.
TEST_F(Tags, BuiltTerrainKeepsNoTag) {
  vid(2).state |= imageBit(ImageState::BuiltTerrain);
  Actor &a = actor(VECTOR{}, 2);
  a.SetParameters(STRING("m2 word"));
  EXPECT_EQ(a.extData, nullptr);
  vid(2).options |= imageBit(ImageOption::InCellLists);
  a.SetParameters(STRING("word"));
  EXPECT_EQ(a.getTagText(), STRING("word"));
}

TEST_F(Tags, DeletedSpriteLeavesTheTaggedList) {
  Actor &a = actor();
  a.SetParameters(STRING("word"));
  // Queueing only marks the sprite for deletion; the flush carries it out. From then on the test
  // looks at the list alone and no longer at the sprite.
  collector().QueueDelete(&a);
  collector().FlushDeleteQueue();
  EXPECT_TRUE(collector().taggedList.isEmpty());
}

} // namespace
