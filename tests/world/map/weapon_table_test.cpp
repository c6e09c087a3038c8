// Weapon table: the three stored layouts by engine version, the load message and what images point at.
#include <gtest/gtest.h>

#include "core/byte_stream.h"
#include "core/resource.h"
#include "world/map/map.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "vid/vid.h"
#include "world/map/weapon_table.h"
#include "worldwriter/world_writer.h"
#include "support/memory_stream.h"

namespace {

using worldwriter::StoredWeapon;

// Writes one record in the layout of the given engine version and converts it back, so a test
// compares only the fields. The size check catches a writer that disagrees with the reader, and
// at(0) throws if the conversion returns nothing.
WeaponRecord convertOne(const StoredWeapon &stored, int engineVersion) {
  const worldwriter::Bytes bytes = worldwriter::weaponRecord(stored, storedWeaponRecordSize(engineVersion));
  EXPECT_EQ(bytes.size(), storedWeaponRecordSize(engineVersion));
  const std::vector<WeaponRecord> records = convertWeaponRecords(bytes.data(), 1, engineVersion);
  return records.at(0);
}

struct SizeCase {
  const char *name;
  int engineVersion;
  std::uint32_t size;
};

class StoredSize : public ::testing::TestWithParam<SizeCase> {};

// The size is worked out separately by the game's reader and by the test's writer; both must match
// the table, or the other tests here would convert misaligned records.
TEST_P(StoredSize, ByEngineVersion) {
  EXPECT_EQ(storedWeaponRecordSize(GetParam().engineVersion), GetParam().size);
  EXPECT_EQ(worldwriter::weaponLayoutSize(GetParam().engineVersion), GetParam().size) << "the writer's layout";
}

// The cases stand on both sides of each step: 612 bytes up to version 11, 632 from 12 and 640 from
// 15.
INSTANTIATE_TEST_SUITE_P(Versions, StoredSize,
                         ::testing::Values(SizeCase{"V10", 10, 612}, SizeCase{"V11", 11, 612}, SizeCase{"V12", 12, 632},
                                           SizeCase{"V14", 14, 632}, SizeCase{"V15", 15, 640},
                                           SizeCase{"V21", 21, 640}),
                         [](const auto &info) { return std::string(info.param.name); });

// A record with a distinct value in every field a layout keeps.
StoredWeapon sample() {
  StoredWeapon w;
  w.targetMask = 8;
  w.options = 0x10;
  w.mass = 12.5f;
  w.thinkPeriod = 250;
  w.searchRange = 300.0f;
  w.firingRange = 200.0f;
  w.burstSize = 3;
  w.reference = 42;
  w.reloadTime = 1500;
  w.shotInterval = 120;
  w.word13 = 13;
  w.army = 5;
  w.spriteParam = 77;
  w.words16to20 = {16, 17, 18, 19, 20};
  w.priority = 9;
  w.minRange = 30.0f;
  w.keyTime = 800;
  w.keyStarts[7] = 0.9f;
  w.intKeys[2][3] = -4;
  w.scaleKeys[1] = {2.0f, 3.0f, 4.0f};
  w.offsetKeys[4] = {5.0f, 6.0f, 7.0f};
  // Wider than one byte on purpose: the converted key keeps only 0x34.
  w.byteKeys[1][6] = 0x1234;
  w.frameTimeKeys[5] = 40;
  w.floatKeys[0] = 2000.0f;
  // The value that means none. It sits beside an ordinary key so that a test can see one scaled
  // and the other left alone.
  w.floatKeys[1] = 999999.0f;
  w.timeKeys[2] = 500.0f;
  return w;
}

// Holds just the expected values that depend on the version. Fields that convert alike in all the
// tested versions are checked against constants in the test body.
struct LayoutCase {
  const char *name;
  int engineVersion;
  std::int32_t burstSize;
  float shotInterval;
  std::int32_t thinkPeriod;
  std::int32_t lastWord16;
  float floatKey0;
  std::uint32_t targetMask;
};

class WeaponLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(WeaponLayouts, FieldsConvertedAsStored) {
  const LayoutCase &c = GetParam();
  const WeaponRecord r = convertOne(sample(), c.engineVersion);
  EXPECT_EQ(r.burstSize, c.burstSize);
  EXPECT_EQ(r.shotInterval, c.shotInterval);
  EXPECT_EQ(r.thinkPeriod, c.thinkPeriod);
  // The first of the five words survives in all the tested versions, while the last is missing
  // from the oldest layout and comes out as 0 there.
  EXPECT_EQ(r.words16to20[0], 16);
  EXPECT_EQ(r.words16to20[4], c.lastWord16);
  EXPECT_FLOAT_EQ(r.floatKeys[0], c.floatKey0);
  EXPECT_EQ(r.floatKeys[1], 999999.0f) << "none stays none";
  EXPECT_EQ(r.targetMask, c.targetMask);
  EXPECT_EQ(r.reloadTime, 1500.0f);
  EXPECT_EQ(r.options, 0x10u);
  EXPECT_EQ(r.mass, 12.5f);
  EXPECT_EQ(r.searchRange, 300.0f);
  EXPECT_EQ(r.reference, 42);
  EXPECT_EQ(r.word13, 13);
  EXPECT_EQ(r.army, 5);
  EXPECT_EQ(r.spriteParam, 77);
  EXPECT_EQ(r.priority, 9);
  EXPECT_EQ(r.minRange, 30.0f);
  EXPECT_EQ(r.keyTime, 800);
  EXPECT_FLOAT_EQ(r.keyStarts[7], 0.9f);
  EXPECT_EQ(r.intKeys[2][3], -4);
  EXPECT_EQ(r.scaleKeys[1].y, 3.0f);
  // The sample leaves this scale unset, so it must arrive as the neutral 1 and not as 0.
  EXPECT_EQ(r.scaleKeys[0].z, 1.0f);
  EXPECT_EQ(r.offsetKeys[4].z, 7.0f);
  EXPECT_EQ(r.byteKeys[1][6], 0x34) << "the low byte";
  EXPECT_EQ(r.frameTimeKeys[5], 40);
  EXPECT_EQ(r.lastKey, 7);
  EXPECT_EQ(r.recordFlags & 1u, 0u);
}

// The sample's 2000 becomes 2 when divided by 1000 once, and 0.002 in version 10, where it is
// divided twice. Its target mask 8 is shifted to 16 up to version 19 and stays 8 from version 20.
// Burst 3 and interval 120 are replaced by 1 and 0 in the version 10 and 12 cases.
INSTANTIATE_TEST_SUITE_P(Versions, WeaponLayouts,
                         ::testing::Values(LayoutCase{"V10OldestKeysTwiceToSeconds", 10, 1, 0.0f, 999999, 0, 0.002f,
                                                      16},
                                           LayoutCase{"V12WithoutBurstAndInterval", 12, 1, 0.0f, 250, 20, 2.0f, 16},
                                           LayoutCase{"V19ShiftsTheTargetLayers", 19, 3, 120.0f, 250, 20, 2.0f, 16},
                                           LayoutCase{"V20KeepsTheTargetLayers", 20, 3, 120.0f, 250, 20, 2.0f, 8}),
                         [](const auto &info) { return std::string(info.param.name); });

// The stored 500 gives 0.5 after one division by 1000. Version 11 still divides twice, which gives
// 0.0005.
TEST(WeaponLayoutsTimeKeys, SecondsFromMilliseconds) {
  EXPECT_FLOAT_EQ(convertOne(sample(), 15).timeKeys[2], 0.5f);
  EXPECT_FLOAT_EQ(convertOne(sample(), 11).timeKeys[2], 0.0005f);
}

// A main container of form 'DATA' with the records as 'WEAP' items and one other section.
reswriter::Bytes container(const std::vector<StoredWeapon> &weapons, std::uint32_t size) {
  std::vector<reswriter::Bytes> items;
  for (const StoredWeapon &w : weapons)
    items.push_back(worldwriter::weaponRecord(w, size));
  reswriter::ResWriter writer = reswriter::ResWriter::res("DATA");
  writer.items("CNST", {reswriter::Bytes(8, 0)});
  // An empty list leaves the section out altogether instead of writing one with no items; the
  // tests without records depend on this.
  if (!items.empty())
    writer.items("WEAP", items);
  return writer.bytes();
}

// Loads weapon tables into a map from containers built in memory. Calling open again replaces the
// resource but leaves the map's table alone, so a test can load twice into the same map.
class MapWeapons : public ::testing::Test {
protected:
  void open(const std::vector<StoredWeapon> &weapons) {
    resource = std::make_unique<RESOURCE>();
    // The records are written with 612 bytes each, the size used by versions 10 and 11.
    ASSERT_TRUE(resource->open(test::memoryStream(container(weapons, 612)), RESOURCE::OPEN_READ, resourceTag("DATA")));
  }
  MAP map{nullptr};
  std::unique_ptr<RESOURCE> resource;
};

TEST_F(MapWeapons, LoadsLogsAndAttachesTheImages) {
  auto *image = new VID();
  image->weaponNo = 1;
  auto *outOfRange = new VID();
  // With two records loaded, 7 lies past the end of the table, so this image must fall back to the
  // first record.
  outOfRange->weaponNo = 7;
  map.vids[0] = image;
  map.vids[1] = outOfRange;
  map.vidCount = 2;
  StoredWeapon second = sample();
  second.reference = 2;
  open({StoredWeapon(), second});
  test::LogCapture capture(core::LOG_DEBUG);
  map.LoadWeapon(resource.get());
  ASSERT_EQ(map.weaponCount, 2);
  // The size in the message is not the 612 bytes that each record takes up in the container.
  EXPECT_TRUE(capture.hasPrefix("Weapons loaded: 2, weapon size: 576", core::LOG_INFO));
  EXPECT_EQ(image->weapon, &map.weapons[0]) << "the default image takes the first record";
  EXPECT_EQ(outOfRange->weapon, &map.weapons[0]);
  // Asked directly, number 1 gives the second record, although the image with weaponNo 1 was
  // attached to the first.
  EXPECT_EQ(map.weaponFor(1)->reference, 2);
}

TEST(MapResources, StartUpLoadsTheMainContainersWeapons) {
  test::TempDir folder(true);
  // The sample goes first, so finding its reference 42 at index 0 shows that the stored order is
  // kept.
  const reswriter::Bytes bytes = container({sample(), StoredWeapon()}, 612);
  folder.write("game.res", std::string(bytes.begin(), bytes.end()));
  MAP map{nullptr};
  test::LogCapture capture(core::LOG_DEBUG);
  ASSERT_TRUE(map.loadResources());
  ASSERT_EQ(map.weaponCount, 2);
  EXPECT_EQ(map.weapons[0].reference, sample().reference);
  EXPECT_TRUE(capture.hasPrefix("Weapons loaded: 2, weapon size: 576", core::LOG_INFO));
}

TEST_F(MapWeapons, WithoutRecordsImagesPointAtTheFallback) {
  auto *image = new VID();
  map.vids[3] = image;
  // The count is the highest used number plus one, so slot 3 needs 4 to be reached.
  map.vidCount = 4;
  map.resourcesLoaded = true;
  open({});
  map.LoadWeapon(resource.get());
  ASSERT_NE(image->weapon, nullptr);
  EXPECT_EQ(image->weapon->mass, 999999.0f);
  EXPECT_EQ(image->weapon->reference, 0);
  // The fallback is not part of the table, so the count stays 0 even though the image has a weapon
  // to point at.
  EXPECT_EQ(map.weaponCount, 0);
}

TEST_F(MapWeapons, ReloadWithoutRecordsKeepsTheTable) {
  open({sample()});
  map.LoadWeapon(resource.get());
  ASSERT_EQ(map.weaponCount, 1);
  WeaponRecord *table = map.weapons;
  map.resourcesLoaded = true;
  open({});
  test::LogCapture capture(core::LOG_DEBUG);
  map.LoadWeapon(resource.get());
  // The address matters as well as the contents: images point straight into this array, so moving
  // it would leave them with stale pointers.
  EXPECT_EQ(map.weapons, table);
  EXPECT_EQ(map.weaponCount, 1);
  EXPECT_TRUE(capture.has("no weapon records; the table in use stays"));
}

} // namespace
