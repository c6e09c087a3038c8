// Snapshots and save slots over the desktop back end: slot files, the slot index, saving, fetching,
// loading and other slots' metadata, with saves made by the real settings dump.
#include <gtest/gtest.h>

#include "core/byte_stream.h"
#include "score_fixture.h"
#include "slotwriter/slot_writer.h"
#include "support/log_capture.h"

namespace score_test {
namespace {

// Drives the save, fetch, load and slot-metadata commands through the fixture's script stack and
// checks three places where their effects appear: the slot files, the settings store and the
// script events. A command's own return value says little about the outcome, so tests run settle()
// and then look at the events it collected. Expected bytes come from slotwriter, which builds slot
// files and slot indexes apart from the score system. The settings store and the temporary home
// folder outlive a restart through start(), while the score system itself is replaced.
class Snapshots : public ScoreFixture {
protected:
  void SetUp() override {
    start();
    // A newly started system answers 0 to commands 19, 20 and 21 until command 1 has run. A test
    // that calls start() again has to repeat this before it can save or fetch.
    intCommand(1);
  }
  // A missing slot file gives an empty string here, the same as an empty one, so tests that care
  // about absence ask std::filesystem::exists.
  std::string slotBytes(int slot) { return readFile(folder() / slotwriter::slotFileName(slot)); }
  std::string textOf(const script::StackObject &value) {
    // The conversion runs on a local non-const copy, so callers can pass the const arguments of a
    // recorded event.
    script::StackObject copy = value;
    return copy.toString().c_str();
  }
  // The store's dump of its current values, made as a save makes it.
  std::string makeDump() {
    struct Catcher {
      void keep(const std::shared_ptr<BaseStream> &dump) { made = dump; }
      // Sharing ownership keeps the stream alive after the callback returns, so it can be read
      // below.
      std::shared_ptr<BaseStream> made;
    } catcher;
    scores->setDumpOwner();
    registry.dumpCallback = core::method1(&catcher, &Catcher::keep);
    registry.generateDump();
    // The callback points at the local catcher. Left in place, a later dump by the store would
    // call into a dead stack object.
    registry.dumpCallback = {};
    std::string bytes;
    // An empty result means the callback was never handed a stream.
    if (!catcher.made)
      return bytes;
    // Reading starts at the stream's position, so it is rewound first. The string then gets its
    // full size before read() writes into its buffer.
    catcher.made->seek(0);
    bytes.resize(catcher.made->size());
    catcher.made->read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return bytes;
  }
  // A save of the current slot with this total time; the events it fired.
  std::vector<Fired> save(int totalTime) {
    // The time has to be above zero for a save to be written, because command 19 writes nothing at
    // 0.
    setTotalTime(totalTime);
    EXPECT_EQ(intCommand(19), 1);
    return settle();
  }
};

// Slot 0 has the bare name and other slots append their number, sign included: 2 gives
// autosave2.dat and -1 gives autosave-1.dat.
TEST_F(Snapshots, SlotFilesAreNamedBySlotNumber) {
  struct Case {
    int slot;
    const char *name;
  } cases[] = {{0, "autosave.dat"}, {2, "autosave2.dat"}, {-1, "autosave-1.dat"}, {7, "autosave7.dat"}};
  for (const Case &c : cases) {
    EXPECT_EQ(detail::ScoreSystemPrivate::slotFileName(c.slot), c.name);
    EXPECT_EQ(slotwriter::slotFileName(c.slot), c.name);
    intCommand(24, num(c.slot));
    EXPECT_EQ(intCommand(25), c.slot);
    EXPECT_EQ(registry.getInt("current.save.slot", 99), c.slot);
    EXPECT_EQ(readFile(folder() / "metadata.dat"), slotwriter::metadata(c.slot));
    // Each slot gets its own positive time: slot -1 saves 100, slot 0 saves 101, slot 2 saves 103
    // and slot 7 saves 108. A save that landed in the wrong slot's file would show a different id.
    save(100 + c.slot + 1);
    // A slot file built with an empty dump is just the leading part of a real one, so this checks
    // that the saved file starts with the expected id and leaves the dump unchecked.
    EXPECT_EQ(slotBytes(c.slot).rfind(slotwriter::slotFile(slotwriter::deviceId(100 + c.slot + 1), ""), 0), 0u)
        << c.name;
  }
}

TEST_F(Snapshots, TheSaveFolderIsKeptFromRunToRunUnderAValidStoreId) {
  const std::filesystem::path first = folder();
  const std::string id = registry.getString("local.store.id", "").c_str();
  ASSERT_EQ(id.size(), 64u);
  // The final empty component makes the expected path end in a separator, which path comparison
  // takes into account.
  EXPECT_EQ(first, home.path() / "Quillfen" / "Korvane" / id / "");
  EXPECT_TRUE(std::filesystem::is_directory(first));
  start();
  EXPECT_EQ(folder(), first) << "a restart reuses the folder";

  for (const char *bad :
       {"../../elsewhere", "abcdef", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}) {
    registry.setString("local.store.id", bad);
    start();
    const std::string renewed = registry.getString("local.store.id", "").c_str();
    EXPECT_TRUE(detail::ScoreSystemPrivate::isStoreId(renewed.c_str())) << bad;
    // Because the folder ends in a separator, the first parent_path() only strips that and the
    // second removes the id. What remains must be the fixed base, whatever the stored id said.
    EXPECT_EQ(folder().parent_path().parent_path(), home.path() / "Quillfen" / "Korvane") << bad;
  }
}

TEST_F(Snapshots, TheSlotIndexFileSelectsTheSlotAtTheNextStart) {
  struct Case {
    std::string metadata;
    int expected;
  } cases[] = {
      {slotwriter::metadata(2), 2},
      {slotwriter::metadata(-1), 5}, // -1 names no slot: the setting decides
      {"", 5},
      {slotwriter::metadata(2, 1), 5},
      {slotwriter::metadata(2, 3), 5},
      {slotwriter::metadata(3) + "tail", 3},
  };
  for (const Case &c : cases) {
    // 5 differs from every slot number in the index files, so a result of 5 can only come from the
    // setting.
    registry.setInt("current.save.slot", 5);
    const std::filesystem::path before = folder();
    // The running system is ended before the index is replaced, and the folder is taken before
    // that because folder() asks the live back end.
    scores.reset();
    home.write((before.lexically_relative(home.path()) / "metadata.dat").string(), c.metadata);
    start();
    ASSERT_EQ(folder(), before);
    EXPECT_EQ(intCommand(25), c.expected) << testing::PrintToString(c.metadata);
    EXPECT_EQ(readFile(folder() / "metadata.dat"), slotwriter::metadata(c.expected)) << "rewritten at every start";
  }
}

TEST_F(Snapshots, ASaveWithoutPlayedTimeWritesNothing) {
  test::LogCapture log(core::LOG_DEBUG);
  EXPECT_EQ(intCommand(19), 1);
  // The first attempt had no played time set at all and this one has an explicit 0. Both are
  // refused with the same message, hence the count of 2, although the command answers 1 each time.
  setTotalTime(0);
  EXPECT_EQ(intCommand(19), 1);
  EXPECT_EQ(log.count("ScoreSystem: snapshotSave(): Logic error! Try to save game with negative played time - 0",
                      core::LOG_ERROR),
            2);
  EXPECT_TRUE(settle().empty());
  EXPECT_FALSE(std::filesystem::exists(folder() / "autosave.dat"));
  EXPECT_FALSE(registry.contains("temp.snapshot.saved.ok"));
}

TEST_F(Snapshots, SnapshotCommandsNeedALogin) {
  // Replacing the system drops the login made in SetUp.
  start();
  test::LogCapture log(core::LOG_DEBUG);
  EXPECT_EQ(intCommand(19), 0);
  EXPECT_EQ(intCommand(20), 0);
  EXPECT_EQ(intCommand(21), 0);
  // Unlike the save, load and fetch commands, this one answers 1 without a login and logs only a
  // warning.
  EXPECT_EQ(intCommand(22), 1);
  EXPECT_TRUE(log.has("ScoreSystem: Can't save snapshot when not logged in", core::LOG_ERROR));
  EXPECT_TRUE(log.has("ScoreSystem: Can't load snapshot when not logged in", core::LOG_ERROR));
  EXPECT_TRUE(log.has("ScoreSystem: Can't fetch snapshot when not logged in", core::LOG_ERROR));
  EXPECT_TRUE(log.has("ScoreSystem: Can't push snapshot when not logged in", core::LOG_WARNING));
  EXPECT_EQ(intCommand(29), 0);
  EXPECT_EQ(intCommand(23), 0);
}

TEST_F(Snapshots, ASaveWritesIdZeroByteAndDumpAndReportsSuccess) {
  registry.setString("some.setting", "kept");
  test::LogCapture log(core::LOG_DEBUG);
  std::vector<Fired> fired = save(5230);
  ASSERT_EQ(count(fired, "on_snapshot_saved"), 1);
  const std::string file = slotBytes(0);
  // The zero byte is appended as a char because a string literal converted to std::string would
  // end before it.
  ASSERT_EQ(file.rfind(std::string("device0:5230") + '\0', 0), 0u);
  EXPECT_GT(file.size(), 20u);
  EXPECT_EQ(registry.getString("cloud.snapshot", ""), "device0:5230");
  EXPECT_EQ(registry.getInt("temp.snapshot.saved.ok", -1), 1);
  EXPECT_EQ(registry.getInt("permanent.variables.total_time_stat", -1), 5230) << "saved values are committed";
  EXPECT_TRUE(log.has("ScoreSystem: Local FileWriteAsync success!"));
  EXPECT_FALSE(std::filesystem::exists(folder() / "autosave.dat.tmp"));

  // The settings store reads its own dump back from the file.
  auto dump = std::make_shared<ByteStream>(0, 4096);
  // The id "device0:5230" is 12 characters and its zero byte is the 13th, so the dump starts at
  // offset 13.
  dump->write(file.data() + 13, static_cast<std::uint32_t>(file.size() - 13));
  dump->seek(0);
  EXPECT_EQ(registry.loadValueFromDump(dump, "some.setting"), "kept");

  // A second save keeps the first as the backup.
  save(6000);
  EXPECT_EQ(readFile(folder() / "autosave.dat.bak"), file);
}

TEST_F(Snapshots, AFetchOfAnEmptySlotReportsNoSnapshotOnce) {
  // The fetch event passes this setting on as its third argument even when the slot has no file.
  registry.setString("cloud.snapshot", "device0:1");
  test::LogCapture log(core::LOG_DEBUG);
  EXPECT_EQ(intCommand(21), 1);
  std::vector<Fired> fired = settle();
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].name, "on_snapshot_fetched");
  EXPECT_EQ(textOf(fired[0].arguments[0]), "");
  EXPECT_EQ(fired[0].arguments[1].toInt(), 0);
  EXPECT_EQ(textOf(fired[0].arguments[2]), "device0:1");
  EXPECT_TRUE(log.has("ScoreSystem: Local FileReadAsync failed! Save file absent.", core::LOG_ERROR));
  EXPECT_TRUE(scores->isLobbyConnectAllowed());
}

TEST_F(Snapshots, AGoodSaveFetchesOnceAndLoadsWithPermanentVariablesRestored) {
  intCommand(5, text("Gold"), num(1));
  intCommand(13, text("Gold"), num(40));
  save(5230);
  // Play goes on after the save.
  intCommand(13, text("Gold"), num(99));
  intCommand(11);
  intCommand(13, text("total_time_stat"), num(6000));
  // Overwriting the setting lets the test tell the id read from the file, the event's first
  // argument, from the id in the store, its third. The load must then put the saved id back.
  registry.setString("cloud.snapshot", "elsewhere");

  test::LogCapture log(core::LOG_DEBUG);
  ASSERT_EQ(intCommand(21), 1);
  std::vector<Fired> fired = settle();
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].name, "on_snapshot_fetched");
  EXPECT_EQ(textOf(fired[0].arguments[0]), "device0:5230") << log.text();
  EXPECT_EQ(fired[0].arguments[1].toInt(), 5230);
  EXPECT_EQ(textOf(fired[0].arguments[2]), "elsewhere");

  ASSERT_EQ(intCommand(20), 1);
  // The load's event waits until the store has taken the loaded values over.
  EXPECT_TRUE(tact().empty());
  // A tact runs the queued runners before the store's own steps, so the event can come out only in
  // a later tact than the one that takes the values over.
  fired = settle();
  ASSERT_EQ(count(fired, "on_snapshot_loaded"), 1);
  EXPECT_EQ(registry.getString("cloud.snapshot", ""), "device0:5230");
  EXPECT_EQ(intCommand(14, text("Gold"), num(0)), 40);
  EXPECT_EQ(intCommand(14, text("total_time_stat"), num(0)), 5230);
}

// With nothing fetched, the load still fires its event and leaves the settings as they were.
TEST_F(Snapshots, ALoadWithoutAFetchStillReportsItsEnd) {
  registry.setString("a.b", "x");
  EXPECT_EQ(intCommand(20), 1);
  std::vector<Fired> fired = settle();
  EXPECT_EQ(count(fired, "on_snapshot_loaded"), 1);
  EXPECT_EQ(registry.getString("a.b", ""), "x");
}

TEST_F(Snapshots, DamagedSaveFilesFetchAsNoSnapshot) {
  save(5230);
  const std::string good = slotBytes(0);
  // A backup would answer in place of the damaged file, as the next test shows. Removing a file
  // that does not exist is no error here.
  std::filesystem::remove(folder() / "autosave.dat.bak");
  struct Case {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"cut", slotwriter::cut(good, good.size() - 7)},
      {"id only", slotwriter::idOnly("device0:5230")},
      {"no zero byte", "device0:5230"},
      {"one byte", "d"},
  };
  for (const Case &c : cases) {
    home.write((folder().lexically_relative(home.path()) / "autosave.dat").string(), c.bytes);
    test::LogCapture log(core::LOG_DEBUG);
    ASSERT_EQ(intCommand(21), 1);
    std::vector<Fired> fired = settle();
    ASSERT_EQ(fired.size(), 1u) << c.what;
    EXPECT_EQ(textOf(fired[0].arguments[0]), "") << c.what;
    EXPECT_EQ(fired[0].arguments[1].toInt(), 0) << c.what;
    // The message carries the damaged file's own size, for example 12 for the bare id and 1 for
    // the single byte.
    EXPECT_TRUE(log.has("ScoreSystem: Local FileReadAsyncComplete failed! With requested file read size = " +
                            std::to_string(c.bytes.size()),
                        core::LOG_ERROR))
        << c.what << "\n"
        << log.text();
  }
}

TEST_F(Snapshots, ADamagedSaveIsReadFromItsBackupWithAWarning) {
  save(5230);
  save(6000);
  const std::string newer = slotBytes(0);
  // The second save made the first one the backup, so damaging the newer file must bring back 5230
  // and not 6000.
  home.write((folder().lexically_relative(home.path()) / "autosave.dat").string(), slotwriter::cut(newer, 40));
  test::LogCapture log(core::LOG_DEBUG);
  intCommand(21);
  std::vector<Fired> fired = settle();
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(textOf(fired[0].arguments[0]), "device0:5230");
  EXPECT_EQ(fired[0].arguments[1].toInt(), 5230);
  EXPECT_TRUE(log.has("is damaged, its previous save is read", core::LOG_WARNING));
}

TEST_F(Snapshots, ASaveWhoseDumpHoldsNoUsablePlayedTimeFetchesWithAnEmptyId) {
  struct Case {
    bool registered;
    const char *stored;
    int time;
    const char *error;
  } cases[] = {
      {true, nullptr, 0, "ScoreSystem: Load negative from cloud dump 1!!!"},
      {true, "0", 0, "ScoreSystem: Load negative from cloud dump 1!!!"},
      {true, "-5", -5, "ScoreSystem: Load negative from cloud dump 1!!!"},
      {false, "70", 0, "ScoreSystem: Can't find 'total_time_stat'"},
  };
  for (const Case &c : cases) {
    // A fresh system per case keeps the registration of total_time_stat from carrying over into
    // the last case, which needs it unregistered.
    start();
    intCommand(1);
    if (c.registered)
      intCommand(5, text("total_time_stat"), num(1));
    if (c.stored)
      registry.setString("permanent.variables.total_time_stat", c.stored);
    else
      registry.remove("permanent.variables.total_time_stat");
    // The file is put together by hand because command 19 refuses to save without played time. Its
    // id is well formed, so the empty id in the event comes from the time in the dump: -5 is still
    // passed on as the time, while the unregistered 70 becomes 0.
    home.write((folder().lexically_relative(home.path()) / "autosave.dat").string(),
               slotwriter::slotFile("device0:5", makeDump()));
    test::LogCapture log(core::LOG_DEBUG);
    intCommand(21);
    std::vector<Fired> fired = settle();
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(textOf(fired[0].arguments[0]), "") << c.error;
    EXPECT_EQ(fired[0].arguments[1].toInt(), c.time) << c.error;
    EXPECT_TRUE(log.has(c.error, core::LOG_ERROR)) << log.text();
  }
}

TEST_F(Snapshots, OtherSlotsAnswerFromTheirMetadata) {
  intCommand(24, num(3));
  intCommand(5, text("mission_success"), num(1));
  intCommand(13, text("mission_success"), num(2));
  registry.setInt("difficulty.level", 4);
  save(777);
  intCommand(24, num(0));
  // The running game now differs from slot 3 in difficulty (1 against 4) and time (10 against
  // 777), so an answer taken from the wrong source is visible.
  registry.setInt("difficulty.level", 1);
  setTotalTime(10);

  // Command 27 does not read the file itself; it gives 0 until command 26 has loaded that slot's
  // metadata.
  EXPECT_EQ(intCommand(27, num(3)), 0) << "never read";
  EXPECT_EQ(intCommand(26, num(3)), 1);
  settle();
  EXPECT_EQ(intCommand(27, num(3)), 777);
  EXPECT_EQ(intCommand(28, num(3)), 2);
  EXPECT_EQ(intCommand(31, num(3)), 4);
  EXPECT_EQ(registry.getInt("temp.slot3.metadata.total_time_stat", 0), 777);
  // The current slot answers from the running game.
  EXPECT_EQ(intCommand(27, num(0)), 10);
  EXPECT_EQ(intCommand(31, num(0)), 1);

  // Capturing starts only after slot 3 was read, so that read's messages cannot disturb the check
  // for an absent one.
  test::LogCapture log(core::LOG_DEBUG);
  intCommand(26, num(0));
  intCommand(26, num(9));
  EXPECT_FALSE(log.has("loadLocalSaveSlotMetaData slotFileName")) << "the current slot and a missing file";
  EXPECT_TRUE(log.has("ScoreSystem: slot file: "));
  EXPECT_EQ(intCommand(27, num(9)), 0);
}

// A dump stream that claims more bytes than it gives.
class ShortStream : public ByteStream {
public:
  // Only three bytes are stored against the 1000 that size() reports, so a writer relying on
  // size() runs out early.
  ShortStream() : ByteStream(0, 64) { write("abc", 3); }
  std::uint32_t size() const override { return 1000; }
};

TEST_F(Snapshots, ADumpThatEndsEarlyFailsTheSave) {
  save(5230);
  const std::string before = slotBytes(0);
  test::LogCapture log(core::LOG_DEBUG);
  // The back end is called directly to hand it this stream, since command 19 would save the
  // store's own dump.
  scores->backend().saveSnapshot(std::make_shared<ShortStream>(), "device0:9");
  std::vector<Fired> fired = settle();
  EXPECT_EQ(count(fired, "on_snapshot_saved"), 1);
  // The saved event fires for a failed save too. Only this setting tells the outcomes apart, and
  // the earlier slot file has to stay byte for byte the same.
  EXPECT_EQ(registry.getInt("temp.snapshot.saved.ok", -1), 0);
  EXPECT_EQ(slotBytes(0), before);
  // A null dump also ends in exactly one event, so a script waiting for it is not left hanging.
  scores->backend().saveSnapshot(nullptr, "device0:9");
  EXPECT_EQ(count(settle(), "on_snapshot_saved"), 1);
}

} // namespace
} // namespace score_test
