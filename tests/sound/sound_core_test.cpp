// The effect table, play requests and the scheduling of playing copies, over a core with fake copies.
#include <climits>
#include <thread>

#include <gtest/gtest.h>

#include "core/utils.h"
#include "sound/sound_fixture.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using soundtest::ClockWorld;
using soundtest::FakeBackend;
using soundwriter::record;
using soundwriter::SfxRecord;

namespace {

constexpr std::uint8_t kError = 2;

class SfxTableTest : public ::testing::Test {
protected:
  // The path is the same at each call. A loop that builds several containers lets the previous one
  // go at the end of its pass, before the next is written.
  std::unique_ptr<RESOURCE> container(const reswriter::ResWriter &writer) {
    return soundtest::openContainer(dir / "game.res", writer);
  }
  test::TempDir dir;
  test::LogCapture log;
};

TEST_F(SfxTableTest, RecordsOfEveryChunkAreNumberedInOrderWithNullsForMissingFiles) {
  // Both record layouts are read: version 15 with the tagged one, version 10 with the older one.
  for (const bool tagged : {false, true}) {
    ClockWorld world(tagged ? 15 : 10);
    FakeBackend core;
    const auto first = soundwriter::sfxItems({record({"a.wav"}), record({"missing.wav"})}, tagged);
    const auto second = soundwriter::sfxItems({record({"", "b.wav", "missing.ogg", "c.ogg"})}, tagged);
    // Numbering runs on across chunks, with a foreign chunk in between: the first table gives
    // effects 0 and 1, the second gives effect 2. A record with no usable file still takes its
    // number as a null entry, otherwise later effects would shift. Inside a record, empty and
    // missing names simply fall out, so four names leave two.
    auto res = container(reswriter::ResWriter::res("GAME")
                             .items("SFX ", first)
                             .chunk("CNST", reswriter::Bytes(5, 1))
                             .longItems("SFX ", -1, 0, second));
    core.loadResources(res.get());
    ASSERT_EQ(core.effects.size(), 3u) << "tagged " << tagged;
    ASSERT_TRUE(core.effects[0]);
    EXPECT_EQ(core.effects[0]->files, std::vector<STRING>{"a.wav"});
    EXPECT_FALSE(core.effects[1]);
    ASSERT_TRUE(core.effects[2]);
    EXPECT_EQ(core.effects[2]->files, (std::vector<STRING>{"b.wav", "c.ogg"}));
  }
}

TEST_F(SfxTableTest, NamesEndAtLineFeedsCarriageReturnsAndNulBytes) {
  ClockWorld world(15);
  FakeBackend core;
  std::vector<SfxRecord> records;
  // The NUL needs the counted constructor, since a literal would end at its first character and
  // give an empty string.
  for (const std::string &end : std::vector<std::string>{"\n", "\r\n", std::string(1, '\0')}) {
    records.push_back(record({"x.wav", "y.wav"}));
    records.back().secondFiles = {"z.wav"};
    records.back().lineEnd = end;
  }
  auto res = container(reswriter::ResWriter::res("GAME").items("SFX ", soundwriter::sfxItems(records, true)));
  core.loadResources(res.get());
  ASSERT_EQ(core.effects.size(), 3u);
  for (auto &e : core.effects) {
    ASSERT_TRUE(e);
    EXPECT_EQ(e->files, (std::vector<STRING>{"x.wav", "y.wav"}));
    EXPECT_EQ(e->secondFiles, std::vector<STRING>{"z.wav"});
  }
}

TEST_F(SfxTableTest, MissingContainerOrSectionIsReported) {
  ClockWorld world;
  FakeBackend core;
  // A default RESOURCE was never opened, which is a different failure from a container that opens
  // but has no effect table. Both leave the table empty.
  RESOURCE closed;
  core.loadResources(&closed);
  EXPECT_TRUE(log.hasPrefix("SoundEngine: Resource file not opened.", kError));
  auto res = container(reswriter::ResWriter::res("GAME").chunk("CNST", reswriter::Bytes(4, 0)));
  core.loadResources(res.get());
  EXPECT_TRUE(log.hasPrefix("SoundEngine: Sfx section not found.", kError));
  EXPECT_TRUE(core.effects.empty());
}

TEST_F(SfxTableTest, NothingIsReadBeforeTheDeviceIsReady) {
  ClockWorld world;
  FakeBackend core;
  core.ready = false;
  auto res =
      container(reswriter::ResWriter::res("GAME").items("SFX ", soundwriter::sfxItems({record({"a.wav"})}, true)));
  core.loadResources(res.get());
  EXPECT_TRUE(core.effects.empty());
  // Not being ready is no error here, so the log stays empty as well.
  EXPECT_TRUE(log.records().empty());
}

TEST_F(SfxTableTest, LayoutFieldsGiveVolumeFlagsAndLimit) {
  // In the version 15 rows the volume is 1 plus a hundredth of the last field, held at 0 from
  // below: 50 gives 1.5, -250 gives 0. The limit is priority / 10 + 1, so 30 gives 4 and 99 gives
  // 10, but flag 1 holds it at 1 even at priority 100. In the version 10 rows the flags come from
  // the priority: 0 gives flag 1, and 100 gives flag 8 with a limit of 16.
  struct Case {
    int version;
    SfxRecord record;
    float volume;
    std::uint32_t flags;
    int limit;
  } cases[] = {
      {15, record({"a.wav"}, 0, 10, -100), 0.0f, 0, 2}, {15, record({"a.wav"}, 0, 10, -250), 0.0f, 0, 2},
      {15, record({"a.wav"}, 6, 30, 50), 1.5f, 6, 4},   {15, record({"a.wav"}, 0, 0, 0), 1.0f, 0, 1},
      {15, record({"a.wav"}, 1, 100, 0), 1.0f, 1, 1},   {10, record({"a.wav"}, 0, 0), 1.0f, 1, 1},
      {10, record({"a.wav"}, 0, 100), 1.0f, 8, 16},     {10, record({"a.wav"}, 0, 10), 1.0f, 0, 2},
      {10, record({"a.wav"}, 0, 99), 1.0f, 0, 10},
  };
  for (const Case &c : cases) {
    ClockWorld world(c.version);
    FakeBackend core;
    auto res =
        container(reswriter::ResWriter::res("GAME").items("SFX ", {soundwriter::sfxItem(c.record, c.version >= 15)}));
    core.loadResources(res.get());
    ASSERT_EQ(core.effects.size(), 1u);
    const sound::BaseSfx &e = *core.effects[0];
    SCOPED_TRACE(testing::Message() << "version " << c.version << " priority " << int(c.record.priority));
    EXPECT_FLOAT_EQ(e.volume, c.volume);
    EXPECT_EQ(e.flags, c.flags);
    EXPECT_EQ(e.priority, c.record.priority);
    EXPECT_EQ(e.limit(), c.limit);
  }
}

// A table written for an engine version reads back with the flags it was given, whichever layout keeps them.
TEST_F(SfxTableTest, TableForAnEngineVersionKeepsItsFlags) {
  const std::vector<SfxRecord> records = {record({"loop.wav"}, soundwriter::SfxLooping, 30),
                                          record({"must.wav"}, soundwriter::SfxMustPlay, 30), record({"a.wav"}, 0, 30)};
  // Versions 14 and 15 stand on either side of the layout change.
  for (const int version : {10, 14, 15, 21}) {
    SCOPED_TRACE(testing::Message() << "version " << version);
    EXPECT_EQ(soundwriter::taggedLayout(version), version >= 15);
    ClockWorld world(version);
    FakeBackend core;
    auto res = container(reswriter::ResWriter::res("GAME").items("SFX ", soundwriter::sfxItemsFor(records, version)));
    core.loadResources(res.get());
    ASSERT_EQ(core.effects.size(), 3u);
    const std::uint32_t flags[] = {sound::SfxLooping, sound::SfxMustPlay, 0};
    // Priority 30 gives 30 / 10 + 1 = 4. A must-play effect in the older layout comes back with 16
    // instead, the limit that priority 100 has there, so its own priority does not survive the
    // writing.
    const int limits[] = {1, version >= 15 ? 4 : 16, 4};
    for (std::size_t i = 0; i < 3; ++i) {
      ASSERT_TRUE(core.effects[i]);
      EXPECT_EQ(core.effects[i]->files, std::vector<STRING>{STRING(records[i].files[0].c_str())});
      EXPECT_EQ(core.effects[i]->flags, flags[i]) << i;
      EXPECT_EQ(core.effects[i]->limit(), limits[i]) << i;
    }
  }
}

// Effects are added straight to the core, without a container, and add returns the new effect's
// number. The tests here look at the request slots before an update has consumed them.
class RequestTest : public ::testing::Test {
protected:
  ClockWorld world;
  FakeBackend core;
  test::LogCapture log;
};

TEST_F(RequestTest, InvalidAndSilentEffectNumbers) {
  core.add();
  core.sfxPlay(999, 0, 100);
  core.sfxPlay(-3, 0, 100);
  core.sfxPlayAt(999, 0, 0, 0);
  // Two records, one from the plain and one from the positional call.
  EXPECT_EQ(log.count("SoundEngine: Invalid SFX: 999", kError), 2);
  EXPECT_TRUE(log.has("SoundEngine: Invalid SFX: -3", kError));
  log.clear();
  // Number 0 is accepted as a silent effect: it brings no error and takes no slot. A slot is free
  // when its id is -1.
  core.sfxPlay(0, 0, 100);
  core.sfxPlayAt(0, 0, 0, 0);
  EXPECT_TRUE(log.records().empty());
  for (auto &r : core.requests)
    EXPECT_EQ(r.id, -1);
}

TEST_F(RequestTest, PositionalRequestsGivePanAndVolume) {
  core.add();                   // 0 (no sound)
  const int plain = core.add(); // 1
  const int centred = core.add(sound::SfxNoPanning);
  const int loud = core.add(sound::SfxNoAttenuation);
  // The pan is dx times 100. The volume falls with the larger of the two offsets, not with the
  // straight distance: (0.5, -0.75) gives 100 x (1 - 0.75) = 25, where a distance of about 0.9
  // would leave about 10. The -1e30 row needs the pan limited before it becomes an integer,
  // because converting a float outside the integer range is undefined.
  struct Case {
    int id;
    float dx, dy;
    int pan, volume;
  } cases[] = {
      {plain, 0.5f, -0.75f, 50, 25},   {centred, 0.5f, -0.75f, 0, 25},
      {loud, 0.5f, -0.75f, 50, 100},   {loud, 3.0f, 0.0f, 100, 100}, // the pan stays inside -100..100
      {loud, -1e30f, 0.0f, -100, 100}, {plain, 0.0f, 0.0f, 0, 100},
  };
  for (const Case &c : cases) {
    // Every slot is freed again so that each case lands in slot 0.
    core.requests = {};
    for (auto &r : core.requests)
      r.id = -1;
    core.sfxPlayAt(c.id, c.dx, c.dy, 0.0f);
    SCOPED_TRACE(testing::Message() << "effect " << c.id << " at " << c.dx << "," << c.dy);
    EXPECT_EQ(core.requests[0].id, c.id);
    EXPECT_EQ(core.requests[0].pan, c.pan);
    EXPECT_EQ(core.requests[0].volume, c.volume);
  }
  core.requests[0].id = -1;
  core.sfxPlayAt(plain, 1.0f, 0.0f, 0.0f);
  // The third offset counts towards the distance too.
  core.sfxPlayAt(plain, 0.0f, 0.0f, 1e30f);
  EXPECT_EQ(core.requests[0].id, -1) << "at 1.0 or beyond nothing is heard";
}

TEST_F(RequestTest, VolumeScalesByEffectAndMasterVolume) {
  core.add();
  const int id = core.add();
  // The queued volume is effect volume x master x requested / 100, so 1.5 x 100 x 50 / 100 = 75. A
  // negative request gives 0. In the last row 2.2e7 x 100 = 2.2e9 is more than an int holds, and
  // the result stays at INT_MAX instead of wrapping.
  struct Case {
    float effectVolume;
    int master, requested, queued;
  } cases[] = {
      {1.0f, 100, 100, 100}, {1.0f, 50, 100, 50}, {1.0f, 0, 100, 0},           {1.5f, 100, 50, 75},
      {0.0f, 100, 100, 0},   {1.0f, 100, -20, 0}, {2.2e7f, 100, 100, INT_MAX},
  };
  for (const Case &c : cases) {
    for (auto &r : core.requests)
      r.id = -1;
    core.effects[std::size_t(id)]->volume = c.effectVolume;
    core.masterVolume = c.master;
    core.sfxPlay(id, 0, c.requested);
    EXPECT_EQ(core.requests[0].volume, c.queued) << c.effectVolume << " x " << c.master << " x " << c.requested;
  }
}

TEST_F(RequestTest, FullSlotsReplaceTheSameEffectElseTheLowestPriority) {
  core.add();
  // Effect numbers are one higher than i, and effect n lands in slot n - 1. The two effects of
  // priority 5 are therefore 8 and 10, in slots 7 and 9.
  for (int i = 0; i < 32; ++i)
    core.add(0, std::uint8_t(i == 7 || i == 9 ? 5 : 50));
  for (int i = 1; i <= 32; ++i)
    core.sfxPlay(i, 0, 10);
  // The slots are full, but an effect that already has one updates it and pushes nobody out.
  core.sfxPlay(33 - 1, 0, 90); // effect 32 is already in slot 31
  EXPECT_EQ(core.requests[31].volume, 90);
  const int extra = core.add(0, 60);
  core.sfxPlay(extra, 0, 70);
  EXPECT_EQ(core.requests[7].id, extra) << "the first slot of the lowest priority";
  EXPECT_EQ(core.requests[9].id, 10);
}

class SchedulingTest : public RequestTest {
protected:
  // The clock moves before the update, so a request is handled at a later time than it was made.
  void frame(std::uint32_t ms = 16) {
    world.time += ms;
    core.update();
  }
};

TEST_F(SchedulingTest, TwoRequestsInOneFrameStartOneCopy) {
  core.add();
  const int id = core.add();
  // The second request goes into the slot the first one took, so only one copy is asked for.
  core.sfxPlay(id, 0, 100);
  core.sfxPlay(id, 0, 100);
  frame();
  EXPECT_EQ(core.pool.size(), 16u);
  EXPECT_EQ(core.playingCopies(id), 1);
  EXPECT_EQ(core.effects[std::size_t(id)]->playingCount, 1);
  EXPECT_TRUE(log.has("SOUND Engine: created 16 buffers... required 16"));
}

TEST_F(SchedulingTest, LoopingEffectKeepsOneCopyWhileRequested) {
  core.add();
  const int id = core.add(sound::SfxLooping);
  for (int i = 0; i < 10; ++i) {
    core.sfxPlay(id, 0, 100);
    frame();
    EXPECT_EQ(core.playingCopies(id), 1) << "frame " << i;
  }
  // A loop lives on its requests: 50 + 50 = 100 ms of silence is still allowed, 101 ms is not. The
  // time is then set from the last request, so that the step over the edge is exactly one
  // millisecond.
  const std::uint32_t lastRequest = world.time;
  frame(50);
  frame(50);
  EXPECT_EQ(core.playingCopies(id), 1) << "100 ms after the last request";
  world.time = lastRequest + 101;
  core.update();
  EXPECT_EQ(core.playingCopies(id), 0);
  EXPECT_EQ(core.effects[std::size_t(id)]->playingCount, 0);
}

TEST_F(SchedulingTest, SeventeenRequestsDropTheQuietest) {
  core.add();
  for (int i = 1; i <= 17; ++i)
    core.add();
  // Volumes run from 99 down to 83, except for effect 6 with 3. It sits in the middle, so dropping
  // simply the first or the last request would not pass.
  for (int i = 1; i <= 17; ++i)
    core.sfxPlay(i, 0, i == 6 ? 3 : 100 - i);
  frame();
  for (int i = 1; i <= 17; ++i)
    EXPECT_EQ(core.playingCopies(i), i == 6 ? 0 : 1) << "effect " << i;
}

TEST_F(SchedulingTest, WithSlotZeroFreeCopiesWithoutMustPlayGiveWay) {
  core.add();
  // Priority 0 gives a limit of 0 / 10 + 1 = 1.
  const int busy = core.add(0, 0); // one copy at most
  std::vector<int> protectedIds, others;
  for (int i = 0; i < 15; ++i)
    (i < 3 ? protectedIds : others).push_back(core.add(i < 3 ? std::uint32_t(sound::SfxMustPlay) : 0u));
  // Requested first, so it takes slot 0 and the first copy. With the 3 must-play and 12 other
  // effects it fills all 16 copies.
  core.sfxPlay(busy, 0, 100);
  for (int id : protectedIds)
    core.sfxPlay(id, 0, 100);
  for (int id : others)
    core.sfxPlay(id, 0, 100);
  frame(100);
  ASSERT_EQ(core.playingCopies(busy), 1);
  // Slot 0 asks for the effect at its limit; two new quiet effects want copies while all 16 play.
  const int quiet1 = core.add(), quiet2 = core.add();
  core.sfxPlay(busy, 0, 100);
  core.sfxPlay(quiet1, 0, 1);
  core.sfxPlay(quiet2, 0, 2);
  frame(100);
  EXPECT_EQ(core.playingCopies(quiet1), 1) << "no request of positive volume is dropped";
  EXPECT_EQ(core.playingCopies(quiet2), 1);
  for (int id : protectedIds)
    EXPECT_EQ(core.playingCopies(id), 1) << "must-play copies keep playing";
  // Two copies are needed and the must-play ones are passed over, so the search stops this effect
  // even though it was requested again in the same frame.
  EXPECT_EQ(core.playingCopies(busy), 0) << "the first copies without flag 8 were stopped";
}

TEST_F(SchedulingTest, RequestsThatFindNoCopyAreDroppedWhenEveryCopyMustPlay) {
  core.add();
  std::vector<int> ids;
  for (int i = 0; i < 16; ++i) {
    ids.push_back(core.add(sound::SfxMustPlay));
    core.sfxPlay(ids.back(), 0, 100);
  }
  frame(100);
  const int late = core.add();
  // With all 16 copies protected this request is lost without a message.
  core.sfxPlay(late, 0, 100);
  frame(100);
  EXPECT_EQ(core.playingCopies(late), 0);
  for (int id : ids)
    EXPECT_EQ(core.playingCopies(id), 1);
  EXPECT_TRUE(log.records().size() <= 1u) << log.text(); // only the pool's creation
}

TEST_F(SchedulingTest, EndedCopiesScheduleUnloadingAndARestartCancelsIt) {
  core.add();
  const int id = core.add();
  core.sfxPlay(id, 0, 100);
  frame();
  // The due time is the moment the update notices the end plus the 20000 ms delay. That moment is
  // not known exactly, so it is held between a reading before and one after.
  const std::uint32_t before = utils::timeFromStartup();
  core.copy(0).playing = false; // the copy reached its end
  frame(100);
  const std::uint32_t after = utils::timeFromStartup();
  ASSERT_EQ(core.unloadSchedule.count(id), 1u);
  EXPECT_GE(core.unloadSchedule[id], before + 20000);
  EXPECT_LE(core.unloadSchedule[id], after + 20000);
  core.sfxPlay(id, 0, 100);
  frame(100);
  EXPECT_EQ(core.unloadSchedule.count(id), 0u) << "playing again keeps the data";

  // With a delay already over, the next sweep unloads; sweeps come once a second at most.
  core.effects[std::size_t(id)]->unloadDelay = 0;
  core.stopCopies(id);
  // Lets real time move on, so that the zero delay has surely passed.
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  // A sweep that has only just run holds the next one back, even though the effect is already due.
  // Moving the last sweep 1000 ms into the past lets it go.
  core.lastSweep = utils::timeFromStartup();
  frame();
  EXPECT_EQ(core.effect(id).unloads, 0);
  core.lastSweep = utils::timeFromStartup() - 1000;
  frame();
  EXPECT_EQ(core.effect(id).unloads, 1);
  EXPECT_EQ(core.unloadSchedule.count(id), 0u);
}

TEST_F(SchedulingTest, RefusedCopiesShrinkThePoolOnce) {
  core.add();
  const int id = core.add();
  // The sixth copy is refused. The wanted size then drops to the 5 that were made, so the second
  // frame does not try again and the message stays single.
  core.createLimit = 5;
  core.sfxPlay(id, 0, 100);
  frame();
  frame();
  EXPECT_EQ(core.pool.size(), 5u);
  EXPECT_EQ(core.wantedPoolSize, 5u);
  EXPECT_EQ(log.count("SoundEngine: failed to create playing buffer. (5)", 3), 1);
  EXPECT_EQ(core.playingCopies(id), 1);
}

TEST_F(SchedulingTest, PauseEmptiesPoolSlotsAndScheduleAndUnloads) {
  core.add();
  const int a = core.add(), b = core.add();
  core.sfxPlay(a, 0, 100);
  frame();
  core.copy(0).playing = false;
  frame(100); // a is scheduled for unloading
  // This request is still waiting in its slot when the pause comes, and is thrown away with the
  // rest. Its effect is unloaded as well, although it had not started a copy.
  core.sfxPlay(b, 0, 100);
  core.setPaused(true);
  EXPECT_TRUE(core.pool.empty());
  EXPECT_TRUE(core.unloadSchedule.empty());
  for (auto &r : core.requests)
    EXPECT_EQ(r.id, -1);
  EXPECT_EQ(core.effect(a).unloads, 1);
  EXPECT_EQ(core.effect(b).unloads, 1);
  // Pausing empties the slots once but does not close them: this request is stored and survives
  // until processing goes on.
  core.sfxPlay(b, 0, 100);
  frame();
  EXPECT_TRUE(core.pool.empty()) << "nothing is processed while paused";
  core.setPaused(false);
  frame();
  EXPECT_EQ(core.playingCopies(b), 1) << "a request made while paused waits for the next processed frame";
}

} // namespace
