// Command 81: a sprite's saved state from a map file's stored data, for every map file version.
#include <memory>
#include <optional>
#include <string>

#include "world/sprite/command_fixture.h"
#include "core/byte_stream.h"
#include "worldwriter/world_writer.h"

namespace {

using namespace command_test;
using worldwriter::StoredSpriteState;

// Feeds saved sprite records to ACT_LOAD_STATE and checks what the sprite keeps and how far the
// stream was read. A test fills a StoredSpriteState, worldwriter turns it into the bytes of one
// map version, and load passes them to the command as a stream handle. The layout depends on the
// version, so load has to be given the one the bytes were written for. Sprite numbers in the
// record are looked up among the map's loaded sprites.
class SavedState : public CommandTest {
protected:
  SavedState() {
    // Sprite 7 of the map file is known, sprite 8 is not.
    known = &actor(VECTOR{}, 2);
    knownHandle = handleOf(known);
    map.loadedSprites.emplace(7, MAP::LoadedSprite(nullptr, handleOf(known)));
  }
  // Loads the bytes into the sprite; the stream is left where the command left it.
  int load(SPRITE &s, const reswriter::Bytes &data, int version) {
    stream = std::make_shared<ByteStream>(0, 64);
    stream->write(data.data(), std::uint32_t(data.size()));
    // Writing leaves the position at the end, so without this the command would find nothing to
    // read.
    stream->seek(0);
    const int h = storage.acquire<BaseStream>(stream.get());
    const int result = s.Action(ACT_LOAD_STATE, h, version, 0);
    storage.release(h);
    return result;
  }
  static StoredSpriteState sample() {
    StoredSpriteState st;
    st.paramValue = 77;
    st.lists = {{{ACT_ATTACK_SPRITE, 7, 0, 0},
                 {ACT_COPY_LISTS, 0, 8, 0},
                 {ACT_SET_MOVE_MODE, 1, 0, 0},
                 {ACT_MOVE_TO_POINT, 10, 20, 0}},
                {{ACT_MARKER, 0, 0, 0}, {ACT_MARKER, 0, 0, 0}, {ACT_SET_ANIMATION, 1, 0, 0}}};
    st.intList = {4, 5};
    st.parameterLine = "m2 menu_item";
    return st;
  }

  SPRITE *known = nullptr;
  int knownHandle = -1;
  std::shared_ptr<ByteStream> stream;
};

class SavedStateVersion : public SavedState, public ::testing::WithParamInterface<int> {};

TEST_P(SavedStateVersion, ReadsWhatTheVersionKeeps) {
  const int v = GetParam();
  vid(1).layerMask = 1 << 5;
  StoredSpriteState st = sample();
  if (v < 13)
    st.parameterLine.reset();
  Actor &a = actor();
  ASSERT_EQ(load(a, worldwriter::savedSpriteState(st, v), v), 0);
  EXPECT_EQ(stream->tell(), stream->size()) << "the whole record is read";
  EXPECT_EQ(a.paramValue, v >= 19 ? 77 : 0);
  // Handles replace sprite numbers: 7 becomes the handle of known, and 8, which is not loaded,
  // becomes -1. Below version 14 the stored ACT_SET_MOVE_MODE is read as ACT_SET_LIFETIME.
  const std::vector<ACT> list0{ACT{ACT_ATTACK_SPRITE, knownHandle, 0, 0}, ACT{ACT_COPY_LISTS, 0, -1, 0},
                               ACT{v < 14 ? ACT_SET_LIFETIME : ACT_SET_MOVE_MODE, 1, 0, 0},
                               ACT{ACT_MOVE_TO_POINT, 10, 20, 0}};
  EXPECT_EQ(entries(a.GetActionList(0)), list0);
  if (v >= 17)
    EXPECT_EQ(entries(a.GetActionList(1)),
              (std::vector<ACT>{ACT{ACT_MARKER, 0, 0, 0}, ACT{ACT_SET_ANIMATION, 1, 0, 0}}))
        << "a double marker is dropped";
  else
    EXPECT_TRUE(a.GetActionList(1).isEmpty());
  EXPECT_EQ(a.GetIntListSize(), 2);
  EXPECT_EQ(a.GetIntListItem(1), 5);
  // The line "m2 menu_item" splits into script slot 2 and the tag. Version 12 has no such line, so
  // the slot stays -1.
  EXPECT_EQ(a.getTagText(), STRING(v >= 13 ? "menu_item" : ""));
  EXPECT_EQ(a.GetScriptSlot(), v >= 13 ? 2 : -1);
  EXPECT_EQ(log.count("", core::LOG_ERROR), 0) << log.find("");
}

// Range leaves out its end, so versions 12 to 19 run.
INSTANTIATE_TEST_SUITE_P(Versions, SavedStateVersion, ::testing::Range(12, 20));

TEST_F(SavedState, NoListsMakeNoBlock) {
  StoredSpriteState st;
  st.parameterLine = "";
  Actor &a = actor();
  load(a, worldwriter::savedSpriteState(st, 18), 18);
  EXPECT_EQ(a.extData, nullptr);
}

TEST_F(SavedState, EmptyLineOfVersion13StepsBack) {
  vid(1).layerMask = 1 << 3;
  StoredSpriteState st;
  st.lists = {{{ACT_SET_ANIMATION, 1, 0, 0}}};
  reswriter::Bytes data = worldwriter::savedSpriteState(st, 13);
  // Taken before the line end is appended, so this is the offset of that byte. The reader has to
  // leave it unread after finding the line empty.
  const std::size_t end = data.size();
  data.push_back('\n');
  Actor &a = actor();
  load(a, data, 13);
  EXPECT_EQ(stream->tell(), end) << "the next reader sees the line end";
  EXPECT_EQ(a.getTagText(), STRING(""));
}

TEST_F(SavedState, ChunkShiftMovesPoints) {
  map.chunkMode = true;
  map.chunkShift[0] = 100.5f;
  map.chunkShift[1] = 50.0f;
  map.chunkRect[0] = 10;
  map.chunkRect[1] = 20;
  StoredSpriteState st;
  st.lists = {{{ACT_MOVE_TO_POINT, 1, 2, 3},
               {ACT_BUILD_UNIT, 1, 2, 3},
               {ACT_DESTROY_UNIT, 1, 2, 3},
               {ACT_SET_ANIMATION, 1, 2, 3}}};
  Actor &a = actor();
  load(a, worldwriter::savedSpriteState(st, 17), 17);
  // Points move by chunkShift - chunkRect and lose their fraction: x 1 + 100.5 - 10 = 91.5 gives
  // 91, y 2 + 50 - 20 gives 32. The build and destroy commands hold their point in the second and
  // third values, so there 2 becomes 92 and 3 becomes 33.
  EXPECT_EQ(entries(a.GetActionList(0)),
            (std::vector<ACT>{ACT{ACT_MOVE_TO_POINT, 91, 32, 3}, ACT{ACT_BUILD_UNIT, 1, 92, 33},
                              ACT{ACT_DESTROY_UNIT, 1, 92, 33}, ACT{ACT_SET_ANIMATION, 1, 2, 3}}));
}

struct BadCase {
  const char *name;
  int version;
  // Bytes cut off the end of the sample record, and the list count it claims (none: the true count).
  std::size_t cut;
  std::optional<int> declaredLists;
};

class BadSavedState : public SavedState, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadSavedState, ChangesNothing) {
  const BadCase &c = GetParam();
  StoredSpriteState st = sample();
  st.declaredListCount = c.declaredLists;
  // Without the line the record ends with its int list, so the cuts from the end fall where the
  // cases want them.
  if (c.version < 17)
    st.parameterLine.reset();
  reswriter::Bytes data = worldwriter::savedSpriteState(st, c.version);
  data.resize(data.size() - c.cut);
  Actor &a = actor();
  // Differs from the 77 in the record and from the 0 of a fresh sprite, so an overwrite would
  // show.
  a.paramValue = 3;
  load(a, data, c.version);
  EXPECT_EQ(a.paramValue, 3);
  EXPECT_EQ(a.extData, nullptr);
  EXPECT_EQ(log.count("Invalid saved state: nVid = 1", core::LOG_ERROR), 1);
}

// A count of 3 promises one list more than the two written. In the cut records two ints of 4 bytes
// follow their count: cutting 4 loses the last int, 9 also breaks the count, and 20 reaches back
// into the list.
INSTANTIATE_TEST_SUITE_P(Records, BadSavedState,
                         ::testing::Values(BadCase{"FiveLists", 19, 0, 5}, BadCase{"NegativeLists", 19, 0, -2},
                                           BadCase{"ListPastTheEnd", 19, 0, 3}, BadCase{"IntListPastTheEnd", 16, 4, {}},
                                           BadCase{"TruncatedIntCount", 12, 9, {}},
                                           BadCase{"OldListPastTheEnd", 12, 20, {}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SavedState, StreamHandleMustNameAStream) {
  Actor &a = actor();
  // The first handle exists but names a sprite, the second is a made-up number; both must be
  // refused with an error and a result of 0.
  EXPECT_EQ(a.Action(ACT_LOAD_STATE, handleOf(&a), 19, 0), 0);
  EXPECT_EQ(a.Action(ACT_LOAD_STATE, 12345, 19, 0), 0);
  EXPECT_EQ(log.count("Incorrect pointer index!!!", core::LOG_ERROR), 2);
}

} // namespace
