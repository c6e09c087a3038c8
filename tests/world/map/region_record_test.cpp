// REGION: the region record of the map files, its colour ramp, the tiled draw, the progress and the image pairs.
#include <array>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "world/sprite/command_fixture.h"
#include "core/byte_stream.h"
#include "opengles/opengles.h"
#include "world/map/region.h"
#include "worldwriter/region_writer.h"
#include "worldwriter/world_writer.h"

namespace {

using namespace command_test;
using worldwriter::StoredRegion;

// An image that records where and with which frame it was drawn.
class TileVid : public VID {
public:
  struct Tile {
    float x;
    float y;
    int frame;
  };
  // Copies the values at the moment of the call, so later changes to the sprite do not alter the
  // tiles already recorded.
  void Draw(SPRITE *sprite) override { tiles.push_back(Tile{sprite->position.x, sprite->position.y, sprite->frame}); }
  std::vector<Tile> tiles;
};

class Regions : public CommandTest {
protected:
  Regions() {
    regionVid = &image(23);
    regionVid->spriteClass = image_class::Region;
    regionVid->layer = 10;
  }
  REGION &region(const VECTOR &at = VECTOR{300.0f, 200.0f, 0.0f}) {
    return *new REGION(regionVid, at, ANGLE(), nullptr);
  }
  // Runs the command over the bytes; the position the stream was left at.
  std::uint32_t run(REGION &r, int cmd, const reswriter::Bytes &data, int version) {
    // Action takes plain integers, so the stream is passed as a storage handle, held only for the
    // length of the call. Writing leaves the position at the end, hence the seek back to 0 before
    // the command reads.
    ByteStream stream(0, 64);
    stream.write(data.data(), std::uint32_t(data.size()));
    stream.seek(0);
    const int h = storage.acquire<BaseStream>(&stream);
    EXPECT_EQ(r.Action(cmd, h, version, 0), 0);
    storage.release(h);
    return stream.tell();
  }
  // Reads a whole record with command 200 and checks that every byte was consumed, so a field of
  // the wrong size shows up even if the values look right. Records meant to fail go through run
  // directly.
  void read(REGION &r, const StoredRegion &record, int version = 20) {
    const reswriter::Bytes data = worldwriter::regionRecord(record, version);
    EXPECT_EQ(run(r, 200, data, version), data.size());
  }
  // Puts a recording image in the map's table under the given number, raising vidCount when the
  // number lies beyond it. The options start at 0, so the tile frames vary unless a test sets
  // NoRandomStartFrame.
  TileVid &tileVid(int number, int width, int height, int frames) {
    auto *v = new TileVid();
    v->nVid = number;
    v->frameBox[0] = width;
    v->frameBox[1] = height;
    v->noCadr = std::int16_t(frames);
    v->options = 0;
    map.vids[number] = v;
    map.vidCount = std::max(map.vidCount, number + 1);
    return *v;
  }

  VID *regionVid = nullptr;
};

class RegionVersions : public Regions, public ::testing::WithParamInterface<int> {};

// Versions below 10 give whole sizes, 40.75 coming back as 40 and 30.25 as 30; from version 10 on
// the fraction survives. The other fields are expected to be the same in all versions.
TEST_P(RegionVersions, RecordFillsTheRegion) {
  const int version = GetParam();
  StoredRegion record;
  record.flags = 0x9;
  record.target = 3;
  record.current = 1;
  record.colour = 0x80123456u;
  record.width = 40.75f;
  record.height = 30.25f;
  record.word = 0xDEADBEEFu;
  record.image = 2;
  record.pairs[0] = {1, 2};
  record.pairs[1] = {3, -1};
  record.pairs[2] = {99, 2};
  record.pairs[3] = {-5, 4};
  REGION &r = region();
  read(r, record, version);
  EXPECT_EQ(r.regionFlags, 0x9u);
  EXPECT_EQ(r.targetCount, 3);
  EXPECT_EQ(r.currentCount, 1);
  EXPECT_EQ(r.colour, 0x80123456u);
  // The ramp has eight steps for each missing count and one closing entry: 8 x (3 - 1) + 1 = 17.
  EXPECT_EQ(r.colourRamp.size(), 17u);
  EXPECT_FLOAT_EQ(r.width, version < 10 ? 40.0f : 40.75f);
  EXPECT_FLOAT_EQ(r.height, version < 10 ? 30.0f : 30.25f);
  EXPECT_EQ(r.recordWord, 0xDEADBEEFu);
  EXPECT_EQ(r.recordVid, &vid(2));
  // The numbers -1, 99 and -5 all resolve to null without disturbing the other half of their pair.
  // The last two pairs were not set in the record and come back empty.
  const std::vector<std::pair<VID *, VID *>> expected{{&vid(1), &vid(2)}, {&vid(3), nullptr}, {nullptr, &vid(2)},
                                                      {nullptr, &vid(4)}, {nullptr, nullptr}, {nullptr, nullptr}};
  for (int i = 0; i < REGION::PairCount; ++i) {
    EXPECT_EQ(r.pairs[i].asked, expected[std::size_t(i)].first) << "pair " << i;
    EXPECT_EQ(r.pairs[i].substitute, expected[std::size_t(i)].second) << "pair " << i;
  }
  // The bit marks the images asked for, here 1 and 3. Image 2 occurs only as a replacement and
  // stays unmarked.
  EXPECT_TRUE(vid(1).stateBit(ImageState::Substituted));
  EXPECT_TRUE(vid(3).stateBit(ImageState::Substituted));
  EXPECT_FALSE(vid(2).stateBit(ImageState::Substituted)) << "replacements are not looked up";
  EXPECT_EQ(log.count("", core::LOG_ERROR), 0) << log.find("");
}

INSTANTIATE_TEST_SUITE_P(Versions, RegionVersions, ::testing::Values(9, 10, 20));

TEST_F(Regions, UnknownRecordImageIsTheDefault) {
  REGION &r = region();
  EXPECT_EQ(r.recordVid, SPRITE::defaultVid());
  StoredRegion record;
  // Image 2 is read first so that the unknown number 77 has something to overwrite; otherwise the
  // default left by the constructor would pass the check too.
  record.image = 2;
  read(r, record);
  record.image = 77;
  read(r, record);
  EXPECT_EQ(r.recordVid, SPRITE::defaultVid());
}

TEST_F(Regions, StateDataFollowsTheSpriteState) {
  worldwriter::StoredSpriteState state;
  state.paramValue = 77;
  state.parameterLine = "";
  StoredRegion record;
  record.width = 12.5f;
  // The region record must follow the sprite state directly, both in the layout of version 19. The
  // command reads them in one go, and the end position checked below covers both parts.
  reswriter::Bytes data = worldwriter::savedSpriteState(state, 19);
  const reswriter::Bytes tail = worldwriter::regionRecord(record, 19);
  data.insert(data.end(), tail.begin(), tail.end());
  REGION &r = region();
  EXPECT_EQ(run(r, 81, data, 19), data.size());
  EXPECT_EQ(r.paramValue, 77);
  EXPECT_FLOAT_EQ(r.width, 12.5f);
}

TEST_F(Regions, RecordNeedsAStreamHandle) {
  REGION &r = region();
  // The handles are a negative one, one that was not handed out here and one that belongs to a
  // sprite instead of a stream. Two commands with three handles each make the six errors expected
  // below.
  for (int cmd : {ACT_LOAD_STATE, ACT_CLASS_QUERY_200})
    for (int handle : {-1, 12345, handleOf(&r)})
      EXPECT_EQ(r.Action(cmd, handle, 20, 0), 0);
  // One record per call: the sprite's own reader never ran.
  EXPECT_EQ(log.count("Incorrect pointer index!!!", core::LOG_ERROR), 6);
}

TEST_F(Regions, RecordCutShortChangesNothing) {
  StoredRegion record;
  record.target = 5;
  record.width = 64.0f;
  reswriter::Bytes data = worldwriter::regionRecord(record, 20);
  // One missing byte is enough to reject the record. The region must take over its fields only
  // after the whole record has been read, so the width set below stays 8 and the target count
  // stays 0.
  data.pop_back();
  REGION &r = region();
  r.width = 8.0f;
  run(r, 200, data, 20);
  EXPECT_FLOAT_EQ(r.width, 8.0f);
  EXPECT_EQ(r.targetCount, 0);
  EXPECT_EQ(log.count("Invalid region record: nVid = 23", core::LOG_ERROR), 1);
}

TEST_F(Regions, NotImplementedCommand) {
  REGION &r = region();
  EXPECT_EQ(r.Action(ACT_NOT_IMPLEMENTED, 0, 0, 0), 0);
  EXPECT_EQ(log.count("Not implemented!", core::LOG_ERROR), 1);
}

// The entries are 8 x (target - current) + 1 when the target is ahead, and 0 when it is reached or
// passed. A gap above 4096 also leaves the ramp empty, but logs an error.
struct RampCase {
  const char *name;
  std::int32_t target;
  std::int32_t current;
  std::size_t entries;
  bool error;
};

class RegionRamps : public Regions, public ::testing::WithParamInterface<RampCase> {};

TEST_P(RegionRamps, RampFollowsTheCounts) {
  const RampCase &c = GetParam();
  REGION &r = region();
  StoredRegion record;
  record.target = 2;
  record.current = 1;
  // Builds a ramp of 8 x (2 - 1) + 1 = 9 entries first, so that the cases with 0 entries prove the
  // old ramp was dropped.
  read(r, record);
  ASSERT_EQ(r.colourRamp.size(), 9u);
  record.target = c.target;
  record.current = c.current;
  read(r, record);
  EXPECT_EQ(r.colourRamp.size(), c.entries) << "the old ramp is always replaced";
  EXPECT_EQ(log.count("Region counts too far apart", core::LOG_ERROR), c.error ? 1 : 0);
  // The progress does not depend on the ramp: in the two cases with too large a gap the ramp is
  // empty, yet the progress still rises above 0.
  r.Draw();
  if (c.target <= c.current)
    EXPECT_EQ(r.progress, 0);
  else
    EXPECT_GT(r.progress, 0);
}

// The longest ramp has 8 x 4096 + 1 = 32769 entries. In WholeRange the gap is 4294967295, which
// does not fit 32 signed bits; wrapped to -1 it would look like a target already passed and log no
// error.
INSTANTIATE_TEST_SUITE_P(Counts, RegionRamps,
                         ::testing::Values(RampCase{"TwoMissing", 3, 1, 17, false}, RampCase{"Reached", 4, 4, 0, false},
                                           RampCase{"Passed", 0, 5, 0, false},
                                           RampCase{"LongestRamp", 4096, 0, 32769, false},
                                           RampCase{"TooLong", 4097, 0, 0, true},
                                           RampCase{"WholeRange", std::numeric_limits<std::int32_t>::max(),
                                                    std::numeric_limits<std::int32_t>::min(), 0, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Regions, RampTakesTheRenderersColours) {
  OpenGLES renderer;
  for (int i = 0; i < 256; ++i)
    renderer.greyTable[i] = std::uint16_t(1000 + i);
  REGION &r = region();
  StoredRegion record;
  record.target = 3;
  record.current = 0;
  // The grey table must be filled before the read, because the ramp stores the colours looked up
  // and not their indices. With a target of 3, entry 1 is 255 / 3 = 85, then 85 / 8 = 10, giving
  // 1010; entry 24 is 2040 / 8 = 255, giving 1255. Both divisions drop the remainder.
  read(r, record);
  ASSERT_EQ(r.colourRamp.size(), 25u);
  for (int i = 0; i <= 24; ++i)
    EXPECT_EQ(r.colourRamp[std::size_t(i)], 1000 + (i * 255 / 3) / 8) << "entry " << i;
  EXPECT_EQ(r.colourRamp.back(), 1255);
}

TEST_F(Regions, AnimatedProgressClimbsOnceEveryEightMilliseconds) {
  REGION &r = region();
  StoredRegion record;
  record.flags = REGION::F_ANIMATED;
  record.target = 4;
  read(r, record);
  std::vector<int> seen{r.progress};
  // The 8 ms window of game time of the last rise.
  std::uint32_t lastWindow = 0;
  MAP::gameClock = 1001;
  // The 600 frames cover 1800 ms, about 225 windows, while the climb from 0 to 32 needs only 16
  // rises of 2. The rest of the loop shows that the progress stays at the top.
  for (int step = 0; step < 600; ++step) {
    // Frames of 1 to 5 ms.
    MAP::gameClock += std::uint32_t(1 + step % 5);
    const int before = r.progress;
    r.Draw();
    if (r.progress != before) {
      EXPECT_EQ(r.progress, before + 2);
      EXPECT_GT(MAP::gameClock / 8, lastWindow) << "two rises in one window at " << MAP::gameClock;
      lastWindow = MAP::gameClock / 8;
      seen.push_back(r.progress);
    }
  }
  std::vector<int> climb;
  for (int p = 0; p <= 32; p += 2)
    climb.push_back(p);
  EXPECT_EQ(seen, climb) << "it stays at 8 x target";
  // The game clock is static and outlives the test, so it is set back for the tests that follow.
  MAP::gameClock = 0;
}

TEST_F(Regions, ProgressWithoutAnimation) {
  REGION &r = region();
  StoredRegion record;
  record.target = 4;
  read(r, record);
  // Without the animated flag a single draw goes straight to the full value, 8 x 4 = 32.
  r.Draw();
  EXPECT_EQ(r.progress, 32);
  // Above the full value an animated progress starts again from 0.
  r.regionFlags = REGION::F_ANIMATED;
  r.progress = 40;
  r.progressPhase = 7;
  MAP::gameClock = 16;
  r.Draw();
  EXPECT_EQ(r.progress, 0);
  MAP::gameClock = 0;
}

TEST_F(Regions, DrawTilesTheRectangle) {
  TileVid &tiles = tileVid(5, 10, 8, 5);
  REGION &r = region(VECTOR{100.0f, 50.0f, 3.0f});
  r.vid = &tiles;
  // A width of 25 over tiles 10 wide takes three columns, the last one reaching past the edge; 16
  // over 8 takes two rows. The first tile's centre is at x = 100 - 12.5 + 5 = 92.5 and y = 50 - 8
  // + 4 = 46.
  r.width = 25.0f;
  r.height = 16.0f;
  // With 5 frames the sums run 1, 3, 7, 13, 21, 31, and their remainders by 5 give 1, 3, 2, 3, 1,
  // 1.
  r.frame = 1;
  r.Draw();
  // Tiles start at the top-left corner; the frame steps by twice the tile number, summed up.
  const std::vector<std::array<float, 3>> expected{{92.5f, 46.0f, 1}, {102.5f, 46.0f, 3}, {112.5f, 46.0f, 2},
                                                   {92.5f, 54.0f, 3}, {102.5f, 54.0f, 1}, {112.5f, 54.0f, 1}};
  ASSERT_EQ(tiles.tiles.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_FLOAT_EQ(tiles.tiles[i].x, expected[i][0]) << "tile " << i;
    EXPECT_FLOAT_EQ(tiles.tiles[i].y, expected[i][1]) << "tile " << i;
    EXPECT_EQ(tiles.tiles[i].frame, int(expected[i][2])) << "tile " << i;
  }
  // Drawing the tiles must leave the region's own position and frame as they were, or the next
  // draw would start from the last tile.
  EXPECT_FLOAT_EQ(r.position.x, 100.0f);
  EXPECT_FLOAT_EQ(r.position.y, 50.0f);
  EXPECT_EQ(r.frame, 1);

  tiles.tiles.clear();
  tiles.options |= imageBit(ImageOption::NoRandomStartFrame);
  r.Draw();
  ASSERT_EQ(tiles.tiles.size(), 6u);
  for (const TileVid::Tile &t : tiles.tiles)
    EXPECT_EQ(t.frame, 1) << "a still image keeps its frame";
  r.vid = regionVid;
}

struct NoDrawCase {
  const char *name;
  int frameWidth;
  int frameHeight;
  float width;
  float height;
  bool error;
};

class RegionNoDraw : public Regions, public ::testing::WithParamInterface<NoDrawCase> {};

TEST_P(RegionNoDraw, DrawsNothing) {
  const NoDrawCase &c = GetParam();
  TileVid &tiles = tileVid(5, c.frameWidth, c.frameHeight, 1);
  REGION &r = region();
  r.vid = &tiles;
  r.width = c.width;
  r.height = c.height;
  r.targetCount = 1;
  r.Draw();
  EXPECT_TRUE(tiles.tiles.empty());
  EXPECT_EQ(r.progress, 8) << "the progress moves on all the same";
  EXPECT_EQ(log.count("Region too large to draw", core::LOG_ERROR), c.error ? 1 : 0);
  r.vid = regionVid;
}

constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// A zero frame size would divide by zero, and NaN fails every ordered comparison, so a plain "size
// <= 0" test lets it through. The last case asks for 1.0e5 x 1.0e5 = 1.0e10 tiles, more than 32
// bits can count, and is the only one that logs an error.
INSTANTIATE_TEST_SUITE_P(Cases, RegionNoDraw,
                         ::testing::Values(NoDrawCase{"ZeroFrameWidth", 0, 8, 50, 50, false},
                                           NoDrawCase{"NegativeFrameHeight", 8, -8, 50, 50, false},
                                           NoDrawCase{"InfiniteWidth", 8, 8, Inf, 50, false},
                                           NoDrawCase{"NaNHeight", 8, 8, 50, NaN, false},
                                           NoDrawCase{"EmptyRectangle", 8, 8, 0, 50, false},
                                           NoDrawCase{"MillionsOfTiles", 1, 1, 1.0e5f, 1.0e5f, true}),
                         [](const auto &info) { return std::string(info.param.name); });

struct PairCase {
  const char *name;
  int image;
  VECTOR at;
  int expected; // image number of the sprite made, -1 for none
};

class RegionPairs : public Regions, public ::testing::WithParamInterface<PairCase> {};

TEST_P(RegionPairs, SpritesMadeInsideTakeTheReplacement) {
  const PairCase &c = GetParam();
  for (int n : {6, 7, 9})
    image(n);
  StoredRegion record;
  record.width = 100.0f;
  record.height = 60.0f;
  record.pairs[0] = {6, 9};
  record.pairs[1] = {7, -1};
  // The region spans x 250 to 350 and y 170 to 230, edges included. It has to have read its pairs
  // before CreateSprite is called, as the replacement happens while the sprite is made.
  REGION &r = region(VECTOR{300.0f, 200.0f, 10.0f});
  read(r, record);
  SPRITE *made = map.CreateSprite(&vid(c.image), c.at, ANGLE(), nullptr, false);
  if (c.expected < 0) {
    EXPECT_EQ(made, nullptr);
  } else {
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->vid->nVid, c.expected);
  }
}

// The height limit lies 25 above the region's z of 10 and is exclusive: 34.9 is replaced, 35.0 is
// not, and a sprite at 0, below the region, still is. Image 9 is listed only as a replacement, so
// asking for it gives 9 itself.
INSTANTIATE_TEST_SUITE_P(Table, RegionPairs,
                         ::testing::Values(PairCase{"Replaced", 6, {320.0f, 180.0f, 0.0f}, 9},
                                           PairCase{"OnTheEdge", 6, {350.0f, 230.0f, 0.0f}, 9},
                                           PairCase{"NullReplacementMakesNone", 7, {300.0f, 200.0f, 0.0f}, -1},
                                           PairCase{"JustBelowTheLimit", 6, {300.0f, 200.0f, 34.9f}, 9},
                                           PairCase{"HighAbove", 6, {300.0f, 200.0f, 35.0f}, 6},
                                           PairCase{"Outside", 6, {351.0f, 200.0f, 0.0f}, 6},
                                           PairCase{"Unlisted", 9, {300.0f, 200.0f, 0.0f}, 9}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
