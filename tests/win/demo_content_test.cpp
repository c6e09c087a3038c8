// The demo folder as the builder writes it: every file the game reads is there and opens with the engine's readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/resource.h"
#include "democontent/demo_content.h"
#include "democontent/demo_coop.h"
#include "reswriter/res_writer.h"
#include "script/script.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/vid_version_world.h"
#include "vid/image_bits.h"
#include "vid/vid.h"
#include "win/start_dialog.h"
#include "world/map/weapon_table.h"

namespace {

namespace fs = std::filesystem;

// Checks the folders the demo builder writes by reading them back, mostly through the engine's own
// readers. Before a test, the fixture writes a solo demo into a temporary folder; the co-op and
// configuration tests then write further variants into subfolders of it. Container checks take raw
// chunk payloads from items() and decode them by offset, while file checks turn engine names into
// host paths with data(). The version test instead loads whole images and weapons under a world of
// each engine version and compares the resulting values. The captured log explains failures and
// also reveals errors that a reader only logged.
class DemoContent : public ::testing::Test {
protected:
  // The builder returns an error text, empty on success. A fatal failure here makes gtest skip the
  // test body, so no test runs on a half-written folder.
  void SetUp() override { ASSERT_EQ(democontent::write(folder.path().string()), ""); }

  // The container's items of one chunk tag, in file order, as raw bytes.
  static std::vector<std::vector<std::uint8_t>> items(RESOURCE &res, const char *tag) {
    std::vector<std::vector<std::uint8_t>> found;
    const std::uint32_t t = reswriter::fourcc(tag);
    // Both findFirstChunk and nextItem return 0 on success. A container without the tag gives an
    // empty list, which callers catch by checking the count.
    if (res.findFirstChunk(t) != 0)
      return found;
    // The search has already stopped on the first item, so it must be read before nextItem is
    // asked to move on.
    do {
      std::vector<std::uint8_t> bytes(res.itemSize);
      // The payload begins four bytes after itemPos, and itemSize does not count those four bytes.
      res.seek(res.itemPos + 4);
      // A short read ends the walk and drops the partial item, so damage shows up as a low count
      // and not as zero-filled bytes.
      if (res.read(bytes.data(), res.itemSize) != res.itemSize)
        break;
      found.push_back(std::move(bytes));
    } while (res.nextItem(t) == 0);
    return found;
  }

  // A host path of a data name ("images\\a.png").
  fs::path data(std::string name) const {
    // On the host a backslash is an ordinary file-name character, so the separators have to be
    // changed. The name is passed by value, which leaves the caller's string alone.
    for (char &c : name)
      if (c == '\\')
        c = '/';
    return folder.path() / name;
  }

  // Tests hand the readers relative names such as game.res but check files through folder.path(),
  // so both must lead to the same place.
  test::TempDir folder{true};
  test::LogCapture log{core::LOG_DEBUG};
};

TEST_F(DemoContent, WritesTheFilesTheGameStartsOn) {
  for (const char *name : {"game.cfg", "strings.ini", "game.res", "maps/logo.map", "maps/logo.lgd", "maps/level.map",
                           "maps/level.lgd", "menu/main.men", "menu/main.ini", "menu/hud.men", "fonts/dejavusans.ttf"})
    EXPECT_TRUE(fs::is_regular_file(folder.path() / name)) << name;
}

TEST_F(DemoContent, EveryImageOfTheTableHasItsFile) {
  RESOURCE res;
  ASSERT_TRUE(res.openFile("game.res", resourceTag("DATA"), false)) << log.text();
  const auto objects = items(res, "OBJ ");
  ASSERT_GE(objects.size(), 15u);
  std::set<std::int32_t> numbers;
  std::set<std::string> kinds;
  for (const auto &item : objects) {
    ASSERT_GT(item.size(), 4u + 688u);
    // The number is stored low byte first: 05 00 00 00 gives 5. The top byte is made unsigned
    // before the shift because 0x80 or more, shifted by 24, does not fit a signed int.
    const std::int32_t number = std::int32_t(item[0] | item[1] << 8 | item[2] << 16 | std::uint32_t(item[3]) << 24);
    EXPECT_TRUE(numbers.insert(number).second) << "image " << number << " twice";
    // Name line, the parameter block, then the file-name line.
    std::size_t at = 4;
    while (at < item.size() && item[at] != '\n')
      ++at;
    // Steps over the line feed and the parameter block. With a four-character name the line feed
    // is at 8 and the file name starts at 697. Without a line feed the sum lands past the end, and
    // the next check stops the test.
    at += 1 + 688;
    ASSERT_LT(at, item.size()) << "image " << number;
    std::string file;
    while (at < item.size() && item[at] != '\n' && item[at] != 0)
      file.push_back(char(item[at++]));
    ASSERT_FALSE(file.empty()) << "image " << number;
    // The lower-case copy must equal the stored name. The cast to unsigned char is needed because
    // tolower is undefined for negative char values.
    EXPECT_EQ(file, [&] {
      std::string lower = file;
      for (char &c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
      return lower;
    }()) << "the engine looks image files up in lower case";
    kinds.insert(file.substr(file.rfind('.')));
    // Menu frames name the menu file their contents come from.
    if (file.ends_with(".vid") && file.starts_with("menu\\"))
      EXPECT_TRUE(fs::is_regular_file(data(file.substr(0, file.size() - 4) + ".men"))) << file;
    else
      EXPECT_TRUE(fs::is_regular_file(data(file))) << file;
  }
  EXPECT_TRUE(numbers.count(1)) << "the pointer's image";
  // Set equality works both ways: each of the three kinds must occur, and no other may.
  EXPECT_EQ(kinds, (std::set<std::string>{".png", ".vid", ".ttf"}));
  EXPECT_EQ(items(res, "WEAP").size(), 4u);
  EXPECT_EQ(items(res, "CNST").size(), 1u);
}

// Every effect record names a file that is there, in the form its name says; the tunes are Ogg files.
TEST_F(DemoContent, EffectTableNamesItsFilesAndTheTunesAreThere) {
  RESOURCE res;
  ASSERT_TRUE(res.openFile("game.res", resourceTag("DATA"), false)) << log.text();
  const auto records = items(res, "SFX ");
  ASSERT_EQ(records.size(), 6u) << "no sound, then five effects";
  int named = 0;
  for (const auto &record : records) {
    // The untagged layout: a priority byte, then 8 names each ended by a line feed.
    ASSERT_GE(record.size(), 9u);
    // Skips the priority byte and takes the first of the eight names; only that one is checked. If
    // no line feed is found, the rest of the record is taken.
    const std::string first(record.begin() + 1, std::find(record.begin() + 1, record.end(), '\n'));
    if (first.empty())
      continue;
    ++named;
    std::ifstream in(data(first), std::ios::binary);
    ASSERT_TRUE(in) << first;
    // Zero-filled, so a file shorter than four bytes fails the comparison instead of matching
    // stale memory.
    char magic[4] = {};
    in.read(magic, 4);
    EXPECT_EQ(std::string(magic, 4), first.ends_with(".ogg") ? "OggS" : "RIFF") << first;
  }
  // Six records with five named means that exactly one is silent.
  EXPECT_EQ(named, 5);
  EXPECT_EQ(records[5][0], 0) << "the hum loops: priority 0 in this layout";
  for (const char *tune : {"sound/menu.ogg", "sound/level.ogg"})
    EXPECT_GT(fs::file_size(folder.path() / tune), 1000u) << tune;
}

TEST_F(DemoContent, ScriptsLoadWithTheFunctionsTheMapRuns) {
  for (const char *name : {"maps/logo.lgd", "maps/level.lgd"}) {
    // A fresh object per file, so functions from one script cannot satisfy the lookups for the
    // other.
    SCRIPT script;
    ASSERT_TRUE(script.Load(name)) << name << log.text();
    EXPECT_GE(script.mainIndex(), 0) << name;
    EXPECT_GE(script.getFunctionIndex("showWait", false), 0) << name;
  }
  SCRIPT level;
  ASSERT_TRUE(level.Load("maps/level.lgd"));
  for (const char *function : {"rpg_show_sentence", "rpg_quest_status_changed", "declare_records",
                               "gameitem_weapon_SELECT", "character_WEAPON_CRITICAL_HIT"})
    EXPECT_GE(level.getFunctionIndex(function, false), 0) << function;
  EXPECT_FALSE(log.has("Damaged script file", core::LOG_ERROR)) << log.text();
}

// The co-op variant: the lobby's address, game id and authority, and a level script with the session's
// events and the hero's replication hooks around the level's own main.
TEST_F(DemoContent, CoopVariantNamesTheLobbyAndAnswersTheSessionEvents) {
  const fs::path authority = folder.path() / "authority.pem";
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // writeCoop copies the file.
  std::ofstream(authority) << "-----BEGIN CERTIFICATE-----\n";
  democontent::CoopOptions options;
  options.title = "Korvane co-op A";
  options.lobbyUrl = "wss://127.0.0.1:4433/";
  options.authorityFile = authority.string();
  ASSERT_EQ(democontent::writeCoop((folder.path() / "coop").string(), options), "");
  std::ifstream copied(folder.path() / "coop" / "ssl" / "cacert.pem");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), "-----BEGIN CERTIFICATE-----\n");
  std::ifstream config(folder.path() / "coop" / "game.cfg");
  const std::string cfg(std::istreambuf_iterator<char>(config), {});
  // The closing line feeds pin the whole value: a longer game id would not match. The first entry
  // also requires coop to be the first key of its section.
  for (const char *line :
       {"[demo]\ncoop=1\n", "url=wss://127.0.0.1:4433/\n", "gameId=korvane-demo\n", "Title=Korvane co-op A\n"})
    EXPECT_NE(cfg.find(line), std::string::npos) << line << cfg;

  SCRIPT script;
  ASSERT_TRUE(script.Load("coop/maps/level.lgd")) << log.text();
  EXPECT_GE(script.mainIndex(), 0);
  for (const char *function :
       {"solo_main", "showWait", "multiplayer_self_ready", "multiplayer_session_opened",
        "multiplayer_session_participant_left", "multiplayer_opponent_character_LOAD", "gameitem_character_LOAD"})
    EXPECT_GE(script.getFunctionIndex(function, false), 0) << function;
  EXPECT_FALSE(log.has("Damaged script file", core::LOG_ERROR)) << log.text();
  // rfind with position 0 returns 0 only if the text starts with the phrase, so the rest of the
  // message stays free.
  EXPECT_EQ(democontent::writeCoop(
                (folder.path() / "coop2").string(),
                democontent::CoopOptions{"B", "wss://127.0.0.1:1/", "/no/such/authority.pem", "korvane-demo", {}})
                .rfind("cannot copy the lobby's authority", 0),
            0u);
}

// The "EngineVersion" a folder's game.cfg names.
int engineVersionOf(const fs::path &folder) {
  std::ifstream in(folder / "game.cfg");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("EngineVersion=", 0) == 0)
      return std::stoi(line.substr(14));
  return 0;
}

// Loads image `number` of the container's image table as the current world's engine version reads it.
void loadImage(RESOURCE &res, std::int32_t number, VID &image) {
  // The result goes out through the image parameter because gtest's fatal checks need a function
  // that returns void.
  const std::uint32_t tag = reswriter::fourcc("OBJ ");
  ASSERT_EQ(res.findFirstChunk(tag), 0);
  do {
    res.seek(res.itemPos + 4);
    std::int32_t n = 0;
    ASSERT_EQ(res.read(&n, 4), 4u);
    // In a do-while loop, continue jumps to the condition, so nextItem still advances.
    if (n != number)
      continue;
    // Consumes the name line, leaving the reader at the parameter block where LoadParameters has
    // to start.
    for (char c = 0; res.read(&c, 1) == 1 && c != '\n';) {
    }
    image.LoadParameters(&res);
    return;
  } while (res.nextItem(tag) == 0);
  FAIL() << "no image " << number;
}

// What decides how an image plays, as loaded.
std::vector<float> playOf(const VID &v) {
  // Integers become floats so that one vector can hold everything. options2 and param5 are left
  // out because they are meant to differ between versions.
  return {v.speed,
          v.turnRate,
          v.accel,
          float(v.maxHealth),
          float(v.scaledMaxHealth),
          float(v.weaponNo),
          float(v.subKind),
          float(v.options),
          v.size.x,
          v.size.y,
          v.death_DamageMin,
          v.range,
          float(v.noDir),
          float(v.animTime[2]),
          float(v.childVid[15])};
}

// Each folder is read at the engine version its game.cfg names: the solo demo at 10, which does not read
// the images' behaviour words 1 and 2, the co-op variant at 15, where the enemy is synchronised from its
// creation and owned by the host. Images, weapons and the looping effect play alike in both.
TEST_F(DemoContent, CoopVariantIsReadAtTheVersionOfTheEnemysReplicationBits) {
  const fs::path authority = folder.path() / "authority.pem";
  std::ofstream(authority) << "-----BEGIN CERTIFICATE-----\n";
  ASSERT_EQ(democontent::writeCoop((folder.path() / "coop").string(),
                                   democontent::CoopOptions{"A", "wss://127.0.0.1:1/", authority.string(), "g", {}}),
            "");
  struct Row {
    const char *prefix;
    int version;
    std::uint32_t enemyOptions2;
    std::int32_t enemyParam5;
  };
  // At version 15 the enemy's param5 is 64 + 4 = 68; at 10 both words stay 0.
  const Row rows[] = {{"", 10, 0, 0}, {"coop/", 15, 1u << 27, (1 << 6) | (1 << 2)}};
  std::vector<std::vector<float>> plays;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.prefix);
    EXPECT_EQ(engineVersionOf(folder.path() / row.prefix), row.version);
    // Must exist before any image is loaded, since the reader takes its version from the current
    // world. Its scope is one row.
    test::VidVersionWorld world(row.version);
    RESOURCE res;
    ASSERT_TRUE(res.openFile((std::string(row.prefix) + "game.res").c_str(), resourceTag("DATA"), false)) << log.text();
    VID enemy, hero;
    loadImage(res, 5, enemy);
    loadImage(res, 2, hero);
    for (const VID *image : {&enemy, &hero})
      ASSERT_FALSE(image->stateBit(ImageState::Broken)) << log.text();
    EXPECT_EQ(enemy.options2, row.enemyOptions2);
    EXPECT_EQ(enemy.param5, row.enemyParam5);
    EXPECT_EQ(hero.options2, 0u);
    EXPECT_EQ(hero.param5, 0);
    std::vector<float> play = playOf(enemy);
    for (float value : playOf(hero))
      play.push_back(value);

    const auto weapons = items(res, "WEAP");
    ASSERT_EQ(weapons.size(), 4u);
    for (const auto &stored : weapons) {
      // The stored size depends on the version, so a record in the wrong layout is caught before
      // the conversion reads it.
      ASSERT_EQ(stored.size(), storedWeaponRecordSize(row.version));
      const WeaponRecord w = convertWeaponRecords(stored.data(), 1, row.version).at(0);
      for (float value : {float(w.targetMask), float(w.options), w.mass, float(w.thinkPeriod), w.searchRange,
                          w.firingRange, float(w.burstSize), w.reloadTime, float(w.army)})
        play.push_back(value);
    }
    // The hum loops: a flag of the tagged layout, priority 0 in the older one.
    const auto effects = items(res, "SFX ");
    ASSERT_EQ(effects.size(), 6u);
    const auto &hum = effects[5];
    ASSERT_GE(hum.size(), 5u);
    // Both layouts reduce to 1 for a looping effect: bit 0 of the first byte from version 15 on, a
    // first byte of 0 before that.
    EXPECT_EQ(row.version >= 15 ? hum[0] & 1 : int(hum[0] == 0), 1);
    plays.push_back(play);
  }
  // Each row holds 15 enemy values, 15 hero values and 4 weapons of 9 values, 66 in all, compared
  // in the same order.
  EXPECT_EQ(plays[0], plays[1]);
  EXPECT_FALSE(log.has("Parameter block cut short", core::LOG_ERROR)) << log.text();
}

TEST_F(DemoContent, MapsAndMenusOpenAsTheirForms) {
  struct Row {
    const char *file;
    const char *form;
    std::vector<const char *> chunks;
  };
  const Row rows[] = {
      {"maps/logo.map", "MAP ", {"GRPH", "HEAD"}},
      {"maps/level.map", "MAP ", {"GRPH", "HEAD", "SPR ", "PLAY"}},
      {"menu/main.men", "MENU", {"HEAD", "SPR "}},
      {"menu/hud.men", "MENU", {"HEAD", "SPR "}},
  };
  for (const Row &row : rows) {
    RESOURCE res;
    ASSERT_TRUE(res.openFile(row.file, reswriter::fourcc(row.form), false)) << row.file << log.text();
    for (const char *chunk : row.chunks)
      EXPECT_EQ(res.findFirstChunk(reswriter::fourcc(chunk)), 0) << row.file << " " << chunk;
  }
}

TEST_F(DemoContent, LevelIsLargerThanEveryWindowTheStartDialogOffers) {
  RESOURCE res;
  ASSERT_TRUE(res.openFile("maps/level.map", reswriter::fourcc("MAP "), false)) << log.text();
  const auto heads = items(res, "HEAD");
  ASSERT_EQ(heads.size(), 1u);
  ASSERT_GE(heads[0].size(), 8u);
  // The world's width and height open the head.
  float width = 0.0f, height = 0.0f;
  // Copied with memcpy because a byte buffer may not be read through a float pointer.
  std::memcpy(&width, heads[0].data(), 4);
  std::memcpy(&height, heads[0].data() + 4, 4);
  // The camera stops at the world's edges: a smaller world leaves a black strip in the window.
  for (const Resolution &size : resolutionTable()) {
    // Equality passes: a world exactly as large as the window still fills it.
    EXPECT_GE(width, float(size.width)) << size.label.c_str();
    EXPECT_GE(height, float(size.height)) << size.label.c_str();
  }
}

TEST_F(DemoContent, ConfigurationNamesTheTitleAndTheImagesNeededFirst) {
  democontent::Options options;
  options.title = "Other title";
  // The part before the slash names the section; only MaxWidth appears on the written line.
  options.config["graph/MaxWidth"] = "1280";
  ASSERT_EQ(democontent::write((folder.path() / "other").string(), options), "");
  std::ifstream in(folder.path() / "other" / "game.cfg");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Title=Other title"), std::string::npos) << text;
  EXPECT_NE(text.find("MaxWidth=1280"), std::string::npos) << text;
  // Not set in the options above, so the builder has to add it itself.
  EXPECT_NE(text.find("RequiredVids=1"), std::string::npos) << text;
  options.config["nosection"] = "1";
  EXPECT_NE(democontent::write((folder.path() / "bad").string(), options), "") << "a key without its section";
}

} // namespace
