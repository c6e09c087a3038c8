// Sprite-image table: required and incremental passes, image classes, sharing, look-ups, swaps, replacement, reload.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/byte_stream.h"
#include "core/configuration.h"
#include "core/resource.h"
#include "world/map/map.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "vid/vid.h"
#include "vid/vid_hard_software.h"
#include "vidwriter/vid_writer.h"
#include "world/map/world_doubles.h"
#include "worldwriter/world_writer.h"
#include "support/memory_stream.h"

namespace {

using reswriter::Bytes;
using worldwriter::StoredParameters;

// The stored parameter record grows with the engine version: 688 bytes below 15, 696 from 15 to
// 19, 704 from 20 on. An item written in the wrong size would not match what a map of that version
// reads.
std::uint32_t layoutFor(int engine) { return engine >= 20 ? 704 : engine >= 15 ? 696 : 688; }

// Engine versions below 20 store half the layer mask.
StoredParameters interfaceFrame(int engine) {
  StoredParameters p;
  p.options = imageBit(ImageOption::InterfaceFrame);
  p.layerMask = engine >= 20 ? 32 : 16;
  p.spriteClass = image_class::Menu;
  return p;
}

class MapVids : public ::testing::Test {
protected:
  MAP &makeMap(int engine = 10, const char *required = nullptr) {
    engine_ = engine;
    // The map's constructor reads the engine version, so the settings are stored before it runs.
    // engine_ keeps the same number for item(), which is why makeMap has to come before any item
    // is built.
    config.setString("game", "EngineVersion", utils::toString(engine));
    if (required)
      config.setString("graph", "RequiredVids", required);
    map = std::make_unique<MAP>(nullptr);
    return *map;
  }
  Bytes item(int n, const StoredParameters &p = {}, const std::string &file = "a.vid",
             const std::string &name = "image") const {
    return worldwriter::objItem(n, name, p, layoutFor(engine_), file);
  }
  void writeVid(const std::string &name, std::uint16_t flags) const {
    // Only the flags word varies, since that is what the choice of image class looks at.
    vidwriter::VidFile file;
    file.flags = flags;
    ASSERT_TRUE(reswriter::saveFile((dir.path() / name).string(), *file.bytes()));
  }
  // A main container with the items split over two 'OBJ ' sections around another one (the second
  // empty for a single item).
  void open(const std::vector<Bytes> &items) {
    reswriter::ResWriter writer = reswriter::ResWriter::res("DATA");
    // The first half is rounded up: five items split into three and two, a single one into one and
    // none. A pass has to cross the foreign section to find the rest.
    const std::size_t half = (items.size() + 1) / 2;
    writer.items("OBJ ", std::vector<Bytes>(items.begin(), items.begin() + std::ptrdiff_t(half)));
    writer.items("CNST", {Bytes(8, 0)});
    writer.items("OBJ ", std::vector<Bytes>(items.begin() + std::ptrdiff_t(half), items.end()));
    ASSERT_TRUE(res.open(test::memoryStream(writer.bytes()), RESOURCE::OPEN_READ, resourceTag("DATA")));
  }
  // The image made from one item of a container of its own.
  VID *create(int n, const StoredParameters &p, const std::string &file) {
    open({item(n, p, file)});
    EXPECT_EQ(res.findFirstChunk(resourceTag("OBJ ")), 0);
    // itemPos is the start of the item, and CreateVid expects the stream behind the item's 8
    // leading bytes.
    res.seek(res.itemPos + 8);
    // The image is returned without being entered in the table, so the calling test deletes it.
    return map->CreateVid(&res, n);
  }
  std::vector<int> loaded() const {
    std::vector<int> numbers;
    // The whole table is searched and not just the part below vidCount, so an entry stored past
    // the count shows up too.
    for (int i = 0; i < MAP::VidTableSize; ++i)
      if (map->vids[i])
        numbers.push_back(i);
    return numbers;
  }

  test::TempDir dir{true};
  core::Configuration config;
  world_test::TestClock clock;
  std::unique_ptr<MAP> map;
  RESOURCE res;
  int engine_ = 10;
};

TEST(MapVidsWithoutConfiguration, PassFails) {
  MAP map(nullptr);
  RESOURCE res;
  const Bytes file = reswriter::ResWriter::res("DATA").items("OBJ ", {Bytes(8, 0)}).bytes();
  ASSERT_TRUE(res.open(test::memoryStream(file), RESOURCE::OPEN_READ, resourceTag("DATA")));
  // The container itself is well formed, so the failure can only come from the missing
  // configuration.
  EXPECT_FALSE(map.loadVids(&res, false, true));
}

TEST_F(MapVids, RequiredPassWithoutObjectSectionFailsAMapPassSucceeds) {
  makeMap();
  ASSERT_TRUE(res.open(test::memoryStream(reswriter::ResWriter::res("DATA").items("CNST", {Bytes(8, 0)}).bytes()),
                       RESOURCE::OPEN_READ, resourceTag("DATA")));
  test::LogCapture capture(core::LOG_DEBUG);
  // The second argument selects the pass for required numbers; the third lets a pass run to its
  // end instead of working in time slices. The same container fails the first kind and passes the
  // second: a map may come without images of its own.
  EXPECT_FALSE(map->loadVids(&res, true, false));
  EXPECT_TRUE(capture.has("Can't find OBJECT section in resource", core::LOG_INFO));
  EXPECT_TRUE(map->loadVids(&res, false, true));
  EXPECT_TRUE(loaded().empty());
}

TEST_F(MapVids, LoadedGameModeMapReleasesUnusedImageData) {
  makeMap();
  map->mapName = "maps\\level1.map";
  map->chunkMode = true;
  test::LogCapture capture(core::LOG_DEBUG);
  // Finishing a load leaves chunk mode, and for a game map it also releases unused image data. The
  // menu map below skips the release.
  map->onMapLoaded();
  EXPECT_TRUE(capture.has("freeNotUsed for name 'maps\\level1.map'", core::LOG_INFO));
  EXPECT_FALSE(map->chunkMode);
  capture.clear();
  map->mapName = "maps\\menu.map";
  map->onMapLoaded();
  EXPECT_FALSE(capture.has("freeNotUsed"));
}

TEST_F(MapVids, RequiredPassWithoutListMakesNothing) {
  writeVid("a.vid", vidwriter::Paletted);
  makeMap();
  open({item(1), item(2)});
  // Without a RequiredVids setting the pass succeeds but leaves both images out; it does not fall
  // back to loading everything.
  EXPECT_TRUE(map->loadVids(&res, true, false));
  EXPECT_TRUE(loaded().empty());
}

TEST_F(MapVids, RequiredPassTakesListedNumbersEmptyAndHex) {
  writeVid("a.vid", vidwriter::Paletted);
  // An empty entry counts as 0 and 0x10 is read as hexadecimal, so the list means 5, 0 and 16.
  // Items 3 and 7 are in the container but stay out.
  makeMap(10, "5,,0x10");
  open({item(3), item(5), item(0), item(16), item(7)});
  EXPECT_TRUE(map->loadVids(&res, true, false));
  EXPECT_EQ(loaded(), (std::vector<int>{0, 5, 16}));
  // One more than the highest number loaded, not the number of images.
  EXPECT_EQ(map->vidCount, 17);
}

TEST_F(MapVids, RequiredNumberWithoutItemWalksTheWholeContainer) {
  writeVid("a.vid", vidwriter::Paletted);
  makeMap(10, "9");
  // Number 9 is not there, so the pass cannot stop early. The last item carries a number that is
  // refused with a record, and that record shows the pass got through both sections.
  open({item(1), item(2), item(4095)});
  test::LogCapture capture(core::LOG_DEBUG);
  EXPECT_TRUE(map->loadVids(&res, true, false));
  EXPECT_TRUE(loaded().empty());
  EXPECT_TRUE(capture.has("Incorrect vid index: 4095 >= 4095", core::LOG_ERROR)) << "the last item was reached";
}

TEST_F(MapVids, ItemNumberedForTheGroundIsRefused) {
  writeVid("a.vid", vidwriter::Paletted);
  makeMap();
  VID *ground = new VID();
  map->vids[MAP::GroundVidEntry] = ground;
  // The ground uses entry 4095, so items may be numbered 0 to 4094 only. The refused item comes
  // first to show that the pass goes on to item 2 behind it.
  open({item(4095), item(2)});
  test::LogCapture capture(core::LOG_DEBUG);
  EXPECT_TRUE(map->loadVids(&res, false, true));
  EXPECT_TRUE(capture.has("Incorrect vid index: 4095 >= 4095", core::LOG_ERROR));
  EXPECT_EQ(map->vids[MAP::GroundVidEntry], ground);
  EXPECT_NE(map->vids[2], nullptr);
  EXPECT_TRUE(map->vids[2]->stateBit(ImageState::SkipLinks)) << "a map's own image";
  // The ground image was made by the test and is freed by it; the emptied entry keeps the map from
  // meeting a dead pointer.
  delete ground;
  map->vids[MAP::GroundVidEntry] = nullptr;
}

TEST_F(MapVids, ShortItemFailsAndNothingIsReadPastIt) {
  writeVid("a.vid", vidwriter::Paletted);
  makeMap();
  Bytes cut = item(3);
  // 40 bytes are far less than the 688 of the parameter record alone. Reading has to stop at the
  // end of the item, or the bytes that follow would be taken for parameters.
  cut.resize(40);
  open({cut, item(4)});
  test::LogCapture capture(core::LOG_DEBUG);
  EXPECT_TRUE(map->loadVids(&res, false, true));
  EXPECT_TRUE(capture.has("Fail to create VID: 3", core::LOG_ERROR));
  EXPECT_EQ(loaded(), std::vector<int>{4});
}

// A clock that moves 30 ms every time it is read.
std::uint32_t steppingClock() { return world_test::TestClock::now += 30; }

TEST_F(MapVids, IncrementalPassStopsAfterItsTimeAndResumes) {
  writeVid("a.vid", vidwriter::Paletted);
  makeMap();
  open({item(1), item(2), item(3), item(4), item(5)});
  // Incremental passes go on from where the resource stands, so the caller moves it to the first
  // object section once, before the first pass.
  ASSERT_EQ(res.findFirstChunk(resourceTag("OBJ ")), 0);
  MAP::clockSource = &steppingClock;
  test::LogCapture capture(core::LOG_DEBUG);
  // False means that there is more to do. With a clock that jumps at every reading the time is up
  // after two items, so the passes load 1 and 2, then 3 and 4, then 5.
  EXPECT_FALSE(map->loadVids(&res, false, false));
  EXPECT_EQ(loaded(), (std::vector<int>{1, 2}));
  EXPECT_TRUE(capture.has("MAP::loadVids time is over...", core::LOG_DEBUG));
  EXPECT_FALSE(map->loadVids(&res, false, false));
  // This pass crosses from the first object section, which ends with item 3, into the second,
  // which starts with item 4.
  EXPECT_EQ(loaded(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_TRUE(map->loadVids(&res, false, false));
  EXPECT_EQ(loaded(), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_FALSE(capture.has("Recreate already loaded vid")) << "every pass resumes at the next item";
}

struct ClassCase {
  const char *name;
  int engine;
  const char *file;
  std::uint16_t flags;
  int spriteClass;
  std::int32_t layerMask;
  float bobAmplitude;
  int type;
};

class MapVidClasses : public MapVids, public ::testing::WithParamInterface<ClassCase> {};

TEST_P(MapVidClasses, ChosenByNameFlagsAndEngineVersion) {
  const ClassCase &c = GetParam();
  makeMap(c.engine);
  // Only .vid files are written. The class of the .png and .ttf rows is settled by the name, so
  // these files need not exist.
  if (std::string(c.file).ends_with(".vid"))
    writeVid(c.file, c.flags);
  StoredParameters p;
  p.spriteClass = c.spriteClass;
  p.layerMask = c.layerMask;
  p.bobAmplitude = c.bobAmplitude;
  VID *v = create(7, p, c.file);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->getType(), c.type);
  EXPECT_EQ(v->nVid, 7);
  EXPECT_EQ(v->name, STRING("image"));
  EXPECT_EQ(v->fileName, STRING(c.file));
  // For a .vid file the flags come out of the file itself, which shows that it was opened.
  if (std::string(c.file).ends_with(".vid")) {
    EXPECT_EQ(v->imageFlags, c.flags);
  }
  if (c.bobAmplitude == 999999.0f) {
    // The cast relies on the type checked above: the one row with this marker value expects
    // TYPE_HARD_SOFTWARE.
    EXPECT_FALSE(static_cast<VID_HARD_SOFTWARE *>(v)->lettersFont);
  }
  delete v;
}

// For .vid files the flags decide: 0x26 and 0x22 differ in the bit of value 4, and only the first
// gives the Z variant. The surface bit counts from engine 20 on, and sprite class 8 gives
// SOFTWARE16. For .png files the version decides: SOFTWARE_PNG below 15 unless the bob value is
// the marker, HARD_SOFTWARE at 15, and from 20 SURFACE_SOFTWARE, except that layer mask 32 or
// sprite class 19 gives HARD_SOFTWARE.
INSTANTIATE_TEST_SUITE_P(
    Table, MapVidClasses,
    ::testing::Values(ClassCase{"Plain", 10, "a.vid", vidwriter::Paletted, 6, 512, 0.0f, VID::TYPE_SOFTWARE},
                      ClassCase{"Light", 10, "a.vid", vidwriter::Light, 6, 512, 0.0f, VID::TYPE_LIGHT},
                      ClassCase{"HardwareWithAlphaAndDepth", 10, "a.vid", 0x26, 6, 512, 0.0f, VID::TYPE_HARDWARE_Z},
                      ClassCase{"HardwareWithAlphaOnly", 10, "a.vid", 0x22, 6, 512, 0.0f, VID::TYPE_HARDWARE},
                      ClassCase{"Hardware", 10, "a.vid", vidwriter::Texture, 6, 512, 0.0f, VID::TYPE_HARDWARE},
                      ClassCase{"SurfaceFrom20", 20, "a.vid", vidwriter::Surface, 6, 512, 0.0f, VID::TYPE_SURFACE},
                      ClassCase{"SurfaceBitBefore20IsPlain", 19, "a.vid", vidwriter::Surface, 6, 512, 0.0f,
                                VID::TYPE_SOFTWARE},
                      ClassCase{"BuiltTerrain", 10, "a.vid", vidwriter::Paletted, 8, 512, 0.0f, VID::TYPE_SOFTWARE16},
                      ClassCase{"PngLettersFrom20", 20, "p.png", 0, 6, 32, 0.0f, VID::TYPE_HARD_SOFTWARE},
                      ClassCase{"PngTextFrom20", 20, "p.png", 0, 19, 512, 0.0f, VID::TYPE_HARD_SOFTWARE},
                      ClassCase{"PngFrom20", 20, "p.png", 0, 6, 512, 0.0f, VID::TYPE_SURFACE_SOFTWARE},
                      ClassCase{"PngFrom15", 15, "p.png", 0, 6, 512, 0.0f, VID::TYPE_HARD_SOFTWARE},
                      ClassCase{"PngWithMarkerBob", 10, "p.png", 0, 6, 512, 999999.0f, VID::TYPE_HARD_SOFTWARE},
                      ClassCase{"PngBefore15", 10, "p.png", 0, 6, 512, 0.0f, VID::TYPE_SOFTWARE_PNG},
                      ClassCase{"Font", 10, "f.ttf", 0, 6, 512, 0.0f, VID::TYPE_FONT}),
    [](const auto &info) { return std::string(info.param.name); });

struct RefusedCase {
  const char *name;
  const char *file;
  const char *message;
};

class MapVidRefused : public MapVids, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(MapVidRefused, GivesNullWithItsRecord) {
  makeMap();
  // Both files really exist in the folder. The .tga row is therefore refused for its format, and
  // the last three rows for the shape of their path, although a.vid itself could be opened.
  writeVid("a.vid", vidwriter::Paletted);
  writeVid("b.tga", vidwriter::Paletted);
  test::LogCapture capture(core::LOG_DEBUG);
  EXPECT_EQ(create(3, {}, GetParam().file), nullptr);
  // The record ends with the file name just as the item stores it, backslashes and parent steps
  // included.
  EXPECT_TRUE(capture.has(std::string(GetParam().message) + GetParam().file, core::LOG_ERROR)) << capture.text();
}

INSTANTIATE_TEST_SUITE_P(
    Table, MapVidRefused,
    ::testing::Values(RefusedCase{"Tga", "b.tga", "WARNING! Unsupported file format! Can't open file: "},
                      RefusedCase{"Bmp", "b.bmp", "WARNING! Unsupported file format! Can't open file: "},
                      RefusedCase{"Missing", "gone.vid", "Can't open file: "},
                      RefusedCase{"ParentFolder", "sub\\..\\a.vid", "Can't open file: "},
                      RefusedCase{"Absolute", "/a.vid", "Can't open file: "},
                      RefusedCase{"DriveLetter", "c:\\a.vid", "Can't open file: "}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MapVids, FileWithoutHeadIsReportedAndRead) {
  makeMap();
  // The container is valid but holds only a DATA section, so the missing HEAD is the one thing to
  // report.
  reswriter::saveFile((dir.path() / "nohead.vid").string(),
                      reswriter::ResWriter::res("VID ").items("DATA", {Bytes(4, 0)}).bytes());
  test::LogCapture capture(core::LOG_DEBUG);
  VID *v = create(3, {}, "nohead.vid");
  EXPECT_TRUE(capture.has("Can't find HEAD in file: nohead.vid", core::LOG_ERROR)) << capture.text();
  // The test makes no claim about the result, and deleting a null pointer is allowed.
  delete v;
}

// The probe that picks the image's kind reads the parameters too: an effect the sound engine does not
// have is still reported once, by the image.
TEST_F(MapVids, AnEffectThatCannotPlayIsReportedOnce) {
  makeMap();
  writeVid("gun.vid", vidwriter::Paletted);
  StoredParameters p;
  // Effect 4 is asked for in slot 8 only. The image is still made, with that slot set to 0.
  p.sfx[8] = 4;
  test::LogCapture capture(core::LOG_DEBUG);
  VID *v = create(3, p, "gun.vid");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->SFX[8], 0) << "silent";
  EXPECT_EQ(capture.count("VID: Invalid SFX == 4 for vid == 3 ", core::LOG_ERROR), 1) << capture.text();
  delete v;
}

TEST_F(MapVids, InterfaceFrameIsABareImageWithItsOwnParameters) {
  makeMap();
  writeVid("frame.vid", vidwriter::Paletted);
  StoredParameters plain;
  plain.maxHealth = 5;
  StoredParameters frame = interfaceFrame(10);
  frame.maxHealth = 9;
  // The first two items name the same file and would be candidates for sharing, but the second is
  // a frame and must stay apart with its own health of 9. The third names a file that does not
  // exist.
  open({item(1, plain, "frame.vid"), item(2, frame, "frame.vid"), item(3, interfaceFrame(10), "nowhere.vid")});
  test::LogCapture capture(core::LOG_DEBUG);
  EXPECT_TRUE(map->loadVids(&res, false, true));
  ASSERT_NE(map->vids[2], nullptr);
  EXPECT_EQ(map->vids[2]->getType(), VID::TYPE_VID);
  EXPECT_EQ(map->vids[2]->maxHealth, 9);
  // dataNext links the images that share data into a ring, so an image pointing to itself is
  // alone.
  EXPECT_EQ(map->vids[2]->dataNext, map->vids[2]) << "shares with nothing";
  ASSERT_NE(map->vids[3], nullptr) << "no file is opened for a frame";
  EXPECT_FALSE(capture.has("Can't open file"));
}

// The parameters in which two items may differ. The defaults are neutral, so a table row spells
// out only what matters to it.
struct ShareSide {
  std::int32_t red = 0;
  bool bit11 = false;
  bool bit25 = false;
  int spriteClass = image_class::Primitive;
};

struct ShareCase {
  const char *name;
  int engine;
  const char *file;
  std::uint16_t flags;
  ShareSide first;
  ShareSide second;
  bool shared;
};

class MapVidSharing : public MapVids, public ::testing::WithParamInterface<ShareCase> {};

TEST_P(MapVidSharing, SameFileSharesByTheRules) {
  const ShareCase &c = GetParam();
  makeMap(c.engine);
  if (std::string(c.file).ends_with(".vid"))
    writeVid(c.file, c.flags);
  auto params = [](const ShareSide &side) {
    StoredParameters p;
    p.gamma = {side.red, 0, 0, 0};
    p.options = side.bit11 ? imageBit(ImageOption::NoScreenGamma) : 0u;
    p.options2 = side.bit25 ? 1u << 25 : 0u;
    p.spriteClass = side.spriteClass;
    return p;
  };
  // With two items each lands in an object section of its own, so sharing also has to work across
  // sections.
  open({item(1, params(c.first), c.file), item(2, params(c.second), c.file, "second")});
  EXPECT_TRUE(map->loadVids(&res, false, true));
  ASSERT_NE(map->vids[1], nullptr);
  ASSERT_NE(map->vids[2], nullptr);
  // When the second image shares, it is linked directly behind the first. It still keeps its own
  // name and number, as the next lines check.
  EXPECT_EQ(map->vids[1]->dataNext == map->vids[2], c.shared);
  EXPECT_EQ(map->vids[2]->name, STRING("second"));
  EXPECT_EQ(map->vids[2]->nVid, 2);
  if (c.shared) {
    EXPECT_EQ(map->vids[2]->getType(), map->vids[1]->getType());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MapVidSharing,
    ::testing::Values(ShareCase{"SameGamma", 10, "a.vid", vidwriter::Paletted, {}, {}, true},
                      ShareCase{"OtherGammaBefore20", 10, "a.vid", vidwriter::Paletted, {}, {40}, false},
                      ShareCase{"OtherGammaBefore20Hardware", 10, "a.vid", vidwriter::Texture, {}, {40}, true},
                      ShareCase{"OtherGammaFrom20", 20, "a.vid", vidwriter::Paletted, {}, {40}, true},
                      ShareCase{"OwnGammaBitFrom20", 20, "a.vid", vidwriter::Paletted, {}, {40, false, true}, false},
                      ShareCase{"OwnGammaBitSameGamma", 20, "a.vid", vidwriter::Paletted, {0, false, true}, {}, true},
                      ShareCase{"OtherBit11", 10, "a.vid", vidwriter::Paletted, {}, {0, true}, false},
                      ShareCase{"TerrainWithOther", 10, "a.vid", vidwriter::Paletted, {0, false, false, 8}, {}, false},
                      ShareCase{"EmptyVidNever", 10, "empty.vid", vidwriter::Paletted, {}, {}, false},
                      ShareCase{"FontsNever", 10, "f.ttf", 0, {}, {}, false},
                      ShareCase{"PngAlways", 10, "p.png", 0, {}, {40, true}, true}),
    [](const auto &info) { return std::string(info.param.name); });

class MapVidTable : public MapVids {
protected:
  // Fills the table by hand, without a container: images 1 to 3 exist, 0 is left empty, and each
  // name is its number so that a mix-up is visible.
  void SetUp() override {
    makeMap();
    for (int n : {1, 2, 3}) {
      map->vids[n] = new VID();
      map->vids[n]->nVid = n;
      map->vids[n]->name = STRING(utils::toString(n));
    }
    map->vidCount = 4;
  }
  // Reads the table at each call, so after a swap it gives whichever image then stands at 1.
  VID *a() { return map->vids[1]; }
};

TEST_F(MapVidTable, LookUpsOutsideTheTableGiveTheDefault) {
  EXPECT_EQ(map->getVid(-1), MAP::defaultVid());
  // vidCount is the first number past the end. An empty entry inside the table, such as 0, is
  // answered in the same way, so callers of getVid get the default image rather than null.
  EXPECT_EQ(map->getVid(map->vidCount), MAP::defaultVid());
  EXPECT_EQ(map->getVid(0), MAP::defaultVid());
  EXPECT_EQ(map->getVid(2), map->vids[2]);
}

TEST_F(MapVidTable, SwapWithItselfNullOrDefaultDoesNothing) {
  VID *before[4] = {map->vids[0], map->vids[1], map->vids[2], map->vids[3]};
  map->swapVids(a(), a());
  map->swapVids(a(), nullptr);
  map->swapVids(nullptr, a());
  map->swapVids(a(), MAP::defaultVid());
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(map->vids[i], before[i]);
  // An image that has not been swapped names itself as current.
  EXPECT_EQ(a()->current, a());
}

TEST_F(MapVidTable, SwapExchangesPlacesAndReferencesTwiceRestores) {
  VID *one = map->vids[1];
  VID *two = map->vids[2];
  VID *three = map->vids[3];
  // The third image refers to one of the pair by its link and to the other by a child entry, so
  // both directions of the exchange can be seen from outside.
  three->linkVid = one;
  three->child[4] = two;
  one->scriptEvents[18] = 5;
  map->swapVids(one, two);
  EXPECT_EQ(map->vids[1], two);
  EXPECT_EQ(map->vids[2], one);
  EXPECT_EQ(one->nVid, 2);
  EXPECT_EQ(three->linkVid, two);
  EXPECT_EQ(three->child[4], one);
  // Script events belong to the number and not to the image: what was bound to place 1 stays there
  // and is now found in the image that moved in.
  EXPECT_EQ(two->scriptEvents[18], 5);
  // current leads from an image to the one that has taken its place.
  EXPECT_EQ(one->current, two);
  // The same call again must undo all of it, links and events included, not only the two table
  // entries.
  map->swapVids(one, two);
  EXPECT_EQ(map->vids[1], one);
  EXPECT_EQ(map->vids[2], two);
  EXPECT_EQ(three->linkVid, one);
  EXPECT_EQ(one->scriptEvents[18], 5);
  EXPECT_EQ(one->current, one);
}

TEST_F(MapVidTable, ReplaceKeepsIdentityAndEmptyNumberGivesNull) {
  EXPECT_EQ(map->replaceVid(0, VID::TYPE_LIGHT), nullptr);
  EXPECT_EQ(map->replaceVid(-1, VID::TYPE_LIGHT), nullptr);
  EXPECT_EQ(map->vids[0], nullptr);
  map->vids[2]->weaponNo = 3;
  map->vids[2]->fileName = "b.vid";
  // Another image refers to the one being replaced; that reference has to follow, or it would
  // point to a deleted image.
  map->vids[3]->child[0] = map->vids[2];
  // The old image goes and a new object takes over its number, name, file and parameters. Pointers
  // to image 2 taken before this call are no longer valid.
  VID *made = map->replaceVid(2, VID::TYPE_LIGHT);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(map->vids[2], made);
  EXPECT_EQ(made->getType(), VID::TYPE_LIGHT);
  EXPECT_EQ(made->nVid, 2);
  EXPECT_EQ(made->name, STRING("2"));
  EXPECT_EQ(made->fileName, STRING("b.vid"));
  EXPECT_EQ(made->weaponNo, 3);
  EXPECT_EQ(map->vids[3]->child[0], made) << "no image keeps the one that went";
  // Nothing can be made of type 0, yet the old image is removed all the same and the entry ends up
  // empty.
  EXPECT_EQ(map->replaceVid(2, 0), nullptr) << "type 0 makes nothing";
  EXPECT_EQ(map->vids[2], nullptr);
}

TEST_F(MapVidTable, PoppedNumberNamesTheImage) {
  test::LogCapture capture(core::LOG_DEBUG);
  map->pushInt(2);
  EXPECT_EQ(map->popVid("SetVid"), map->vids[2]);
  // A string operand is accepted and read as a number.
  map->pushString("3");
  EXPECT_EQ(map->popVid("SetVid"), map->vids[3]);
  // 9 is past the count of 4, so the default image comes back and the record names both the
  // calling function and the number.
  map->pushInt(9);
  EXPECT_EQ(map->popVid("SetVid"), MAP::defaultVid());
  EXPECT_TRUE(capture.has("Script: Invalid nVid SetVid 9", core::LOG_DEBUG));
  // 0 also gives the default but leaves no record.
  map->pushInt(0);
  EXPECT_EQ(map->popVid(""), MAP::defaultVid());
  EXPECT_FALSE(capture.has("Script: Invalid nVid  0"));
}

TEST(MapVidTypes, EmptyImageOfEveryType) {
  // Types 2 to 11 exist. The loop runs beyond both ends, and the delete below is harmless for the
  // null results.
  for (int type = -1; type <= 12; ++type) {
    VID *v = MAP::createVidOfType(type);
    if (type < 2 || type > 11) {
      EXPECT_EQ(v, nullptr) << type;
    } else {
      ASSERT_NE(v, nullptr) << type;
      EXPECT_EQ(v->getType(), type);
    }
    delete v;
  }
}

TEST_F(MapVidTable, ReloadUndoesSwapsAndRereadsNamesAndParameters) {
  StoredParameters p;
  p.maxHealth = 77;
  reswriter::ResWriter writer = reswriter::ResWriter::res("DATA");
  // Item 1 is the only one that fits an image in the table. 4095 is the ground's entry, 5000 is
  // past the table and -3 lies before it; none of them may create or overwrite anything.
  writer.items("OBJ ", {item(1, p, "a.vid", "renamed"), item(4095, p), item(5000, p), item(-3, p)});
  ASSERT_TRUE(writer.save((dir.path() / "game.res").string()));
  VID *one = map->vids[1];
  VID *two = map->vids[2];
  // The swap puts the second image at number 1. Reload has to undo this before it reads the
  // container, or the new name and the health of 77 would end up in the wrong image.
  map->swapVids(one, two);
  test::LogCapture capture(core::LOG_DEBUG);
  map->ReloadVid();
  EXPECT_EQ(map->vids[1], one);
  EXPECT_EQ(map->vids[2], two);
  EXPECT_EQ(one->name, STRING("renamed"));
  EXPECT_EQ(one->maxHealth, 77);
  EXPECT_EQ(two->name, STRING("2")) << "numbers without an item keep their values";
  EXPECT_TRUE(capture.has("VIDs count (5000) > MAX_VID4096", core::LOG_ERROR));
  EXPECT_EQ(map->vids[MAP::GroundVidEntry], nullptr);
}

TEST_F(MapVidTable, ReloadWithoutContainerStillUndoesSwaps) {
  VID *one = map->vids[1];
  map->swapVids(one, map->vids[3]);
  // There is no game.res in the folder, so nothing can be read again, but the swap of 1 and 3 is
  // still taken back.
  map->ReloadVid();
  EXPECT_EQ(map->vids[1], one);
}

} // namespace
