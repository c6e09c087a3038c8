// TERRAIN commands: the full heal that reaches the own link, and the stored bytes old maps keep.
#include <memory>
#include <string>

#include "world/sprite/command_fixture.h"
#include "core/byte_stream.h"
#include "world/map/terrain.h"
#include "worldwriter/region_writer.h"

namespace {

using namespace command_test;

// Fixture for TERRAIN commands. Terrains use image 1, and run200 feeds one of them raw stored
// bytes through a stream handle, so a test can check how far the command read.
class TerrainCommands : public CommandTest {
protected:
  TERRAIN &terrain() { return *new TERRAIN(&vid(1), VECTOR{200.0f, 200.0f, 0.0f}, ANGLE(), nullptr); }
  // A stream over the bytes, registered for the command; tells where the command left it.
  std::uint32_t run200(TERRAIN &t, const reswriter::Bytes &data, int version) {
    ByteStream stream(0, 16);
    stream.write(data.data(), std::uint32_t(data.size()));
    // Writing leaves the position at the end, so it goes back to 0 for the command to read from
    // the first byte. The position returned below is then the number of bytes consumed.
    stream.seek(0);
    const int h = storage.acquire<BaseStream>(&stream);
    EXPECT_EQ(t.Action(ACT_CLASS_QUERY_200, h, version, 0), 0);
    // The handle must go before the local stream does, or the storage would keep an entry for a
    // destroyed object.
    storage.release(h);
    return stream.tell();
  }
};

// The count serves twice: as the length the writer must produce and as the stream position
// expected after the command.
struct StoredBytesCase {
  const char *name;
  int version;
  std::uint32_t skipped;
};

class TerrainStoredBytes : public TerrainCommands, public ::testing::WithParamInterface<StoredBytesCase> {};

TEST_P(TerrainStoredBytes, AreReadAndDropped) {
  const StoredBytesCase &c = GetParam();
  TERRAIN &t = terrain();
  reswriter::Bytes data = worldwriter::terrainStoredBytes(c.version, 0xAB);
  // Checking the writer first makes the position below meaningful: for version 8 the stream holds
  // 2 stored bytes plus the extra one, and reading must stop at 2 of 3.
  ASSERT_EQ(data.size(), c.skipped);
  data.push_back(0xCD); // the next record's first byte stays unread
  EXPECT_EQ(run200(t, data, c.version), c.skipped);
  EXPECT_EQ(log.count("", core::LOG_ERROR), 0) << log.find("");
}

// Versions 7 and 8 sit on either side of the change from one stored byte to two.
INSTANTIATE_TEST_SUITE_P(Versions, TerrainStoredBytes,
                         ::testing::Values(StoredBytesCase{"Version6", 6, 1}, StoredBytesCase{"Version7", 7, 1},
                                           StoredBytesCase{"Version8", 8, 2}, StoredBytesCase{"Version20", 20, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

// Version 8 stores two bytes and only one is supplied, so the read runs out halfway.
TEST_F(TerrainCommands, StoredBytesCutShortAreReported) {
  TERRAIN &t = terrain();
  run200(t, reswriter::Bytes{0xAB}, 8);
  EXPECT_EQ(log.count("Truncated terrain state: nVid = 1", core::LOG_ERROR), 1);
}

TEST_F(TerrainCommands, StoredBytesNeedAStreamHandle) {
  TERRAIN &t = terrain();
  ByteStream stream(0, 16);
  stream.write("\1\2\3", 3);
  stream.seek(0);
  // A negative handle, an unknown one and a live handle that names a terrain instead of a stream:
  // each is refused with one error, hence 3 below, and the command still answers 0.
  for (int handle : {-1, 12345, handleOf(&t)})
    EXPECT_EQ(t.Action(ACT_CLASS_QUERY_200, handle, 8, 0), 0);
  EXPECT_EQ(log.count("Incorrect pointer index!!!", core::LOG_ERROR), 3);
  EXPECT_EQ(stream.tell(), 0u);
}

TEST_F(TerrainCommands, FullHealReachesOnlyTheOwnLink) {
  vid(1).armyMaxHealth[0] = 40;
  vid(1).linkVid = &vid(2);
  TERRAIN &t = terrain();
  t.health = 3.0f;
  // Without a link the heal makes none (the plain sprite's heal would).
  EXPECT_EQ(t.Action(ACT_RESTORE, 0, 0, 0), 0);
  EXPECT_FLOAT_EQ(t.health, 40.0f);
  EXPECT_EQ(t.link, nullptr);

  // This sprite has image 2, the same as linkVid, so the heal is passed on to it once, with its
  // arguments unchanged.
  Actor &own = actor(t.position, 2);
  ASSERT_EQ(t.AttachLink(&own), 0);
  t.health = 3.0f;
  t.Action(ACT_RESTORE, 0, 0, 0);
  EXPECT_FLOAT_EQ(t.health, 40.0f);
  EXPECT_EQ(own.take(), (std::vector<ACT>{ACT{ACT_RESTORE, 0, 0, 0}}));

  // The attached sprite stays the same and only the expected image changes, which shows that the
  // link is judged by its image, not merely by being attached.
  vid(1).linkVid = &vid(3);
  t.Action(ACT_RESTORE, 0, 0, 0);
  EXPECT_TRUE(own.take().empty()) << "a link of another image is not the terrain's own part";
}

TEST_F(TerrainCommands, OtherCommandsAreThePlainSprites) {
  TERRAIN &t = terrain();
  t.Action(ACT_SET_ARMY, 3, 0, 0);
  EXPECT_EQ(t.army(), 3);
  t.Action(ACT_NOT_IMPLEMENTED, 0, 0, 0);
  EXPECT_EQ(log.count("Not implemented!", core::LOG_ERROR), 1);
}

} // namespace
