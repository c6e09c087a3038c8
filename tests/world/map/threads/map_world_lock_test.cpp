// The map's tact and an asynchronous script call on a pool worker: the call's built-ins change the
// same sprites as the tact, and never while a tact runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "core/thread_pool.h"
#include "script/builtin_dispatcher.h"
#include "script/script.h"
#include "script/script_format.h"
#include "scriptasm/script_asm.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "world/sprite/collector_fixture.h"
#include "world/map/vid_table.h"
#include "world/map/world_doubles.h"

namespace world_test {
namespace {

namespace fmt = script::format;

constexpr std::uint8_t MOVE_SPRITE = 121; // the asynchronous call's built-in: moves the sprite
constexpr int Moves = 40;

// The replication's input as the tact applies it: every active sprite moves on.
class MovingCollector : public RecordingCollector {
public:
  using RecordingCollector::RecordingCollector;
  void inTact() override {
    for (int i = 0; i < activeList.size(); ++i)
      activeList[i]->position.x += 1.0f;
  }
};

// The session's step opens the tact, the renderer's refused frame ends it: both run inside the
// tact, so the flag is up exactly while a tact runs.
struct TactWindow {
  std::atomic<bool> open{false};
};

// A tact double that also moves the flag; like the plain doubles, it answers false.
template <class Double>
class WindowDouble : public Double {
public:
  WindowDouble(Calls &c, TactWindow &w) : Double(c), window(w) {}
  bool mark(bool open) {
    window.open.store(open);
    return false;
  }
  TactWindow &window;
};

class OpeningSession : public WindowDouble<RecordingSession> {
public:
  using WindowDouble::WindowDouble;
  bool tact() override { return mark(true); }
};

class ClosingRenderer : public WindowDouble<TactRenderer> {
public:
  using WindowDouble::WindowDouble;
  bool preTact() override { return mark(false); }
};

class MovingDispatcher : public script::BuiltinDispatcher {
public:
  MovingDispatcher(SPRITE &s, TactWindow &w) : sprite(s), window(w) {}
  void execFunc(SCRIPT &script, int id) override {
    if (id == fmt::ASYNC_CALL_BUILTIN) {
      script.asyncCall();
    } else if (id == MOVE_SPRITE && moveEveryActiveSprite) {
      for (int i = 0; i < MAP::collector->activeList.size(); ++i)
        if (SPRITE *active = MAP::collector->activeList[i])
          active->position.x += 1.0f;
      if (moves.fetch_add(1) == 0)
        firstMove.set_value();
    } else if (id == MOVE_SPRITE) {
      if (window.open.load())
        ++overlaps;
      sprite.position.y += 1.0f;
      sprite.position.x += 1.0f;
    }
  }
  SPRITE &sprite;
  TactWindow &window;
  std::atomic<int> overlaps{0};
  // Set before the call starts: each built-in then moves every sprite of the active list.
  bool moveEveryActiveSprite = false;
  std::atomic<int> moves{0};
  std::promise<void> firstMove;
};

// A sprite of the level that notes how far the call had got when the release deleted it.
class NotingSprite : public ProbeSprite {
public:
  NotingSprite(VID *image, const VECTOR &at, const std::atomic<int> &moves, std::vector<int> &seen)
      : ProbeSprite(image, at), moves_(moves), seen_(seen) {}
  ~NotingSprite() override { seen_.push_back(moves_.load()); }

private:
  const std::atomic<int> &moves_;
  std::vector<int> &seen_;
};

class MapWorldLock : public ::testing::Test {
protected:
  MapWorldLock() {
    delete MAP::collector;
    MAP::collector = new MovingCollector(calls);
    MAP::collector->activeList.add(&sprite);
    auto real = std::make_unique<SCRIPT>();
    real->setDispatcher(&dispatcher);
    real->setThreadPool(&pool);
    script = real.get();
    world.map.script = std::move(real);
    world.loaded();
  }
  ~MapWorldLock() override { MAP::collector->activeList.clear(); }

  // main starts "job" on a worker; the job moves the sprite `Moves` times, or until it is stopped.
  void loadScript(bool endless = false) {
    scriptasm::Assembler as;
    as.intVariable("resumed");
    as.function("job", {"a", "b", "c"});
    as.intVariable("n", Moves);
    as.label("loop");
    as.builtin(MOVE_SPRITE);
    if (!endless)
      as.slotOp(fmt::PRE_DECREMENT, "n").jumpOp(fmt::IF, "done");
    as.jumpOp(fmt::JUMP, "loop");
    as.label("done");
    as.pushInt(0).ret();
    as.function("main");
    as.pushText("job").pushInt(1).pushInt(2).pushInt(3).builtin(fmt::ASYNC_CALL_BUILTIN);
    as.slotOp(fmt::PRE_INCREMENT, "resumed").statementEnd().ret();
    const scriptasm::Bytes bytes = as.bytes();
    ASSERT_TRUE(as.error().empty()) << as.error();
    const auto path = folder.write("moves.lgd", std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(script->Load(STRING(path.string().c_str())));
  }
  bool resumed() { return !script->hasAsyncRunner() && script->operandStack()[0].value != 0; }

  test::LogCapture log;
  test::TempDir folder;
  core::ThreadPool pool{2};
  TestClock clock;
  Calls calls;
  TactWindow window;
  ClosingRenderer renderer{calls, window};
  RecordingSprite sprite{calls, "sprite"};
  MovingDispatcher dispatcher{sprite, window};
  // Goes first: its script stops a call still running before the dispatcher and sprite go.
  RecordedMap world{&renderer, calls};
  OpeningSession session{calls, window};
  SCRIPT *script = nullptr;
};

TEST_F(MapWorldLock, AnAsynchronousCallsBuiltinsWaitForTheTactToEnd) {
  loadScript();
  int tacts = 0;
  for (; tacts < 5000 && !resumed(); ++tacts) {
    ++TestClock::now;
    world.map.Tact();
  }
  ASSERT_TRUE(resumed()) << "the call did not end in " << tacts << " tacts";
  EXPECT_EQ(dispatcher.overlaps.load(), 0);
  // Every move of both sides is there: the tact's moves and the call's.
  EXPECT_EQ(sprite.position.y, float(Moves));
  EXPECT_EQ(sprite.position.x, float(Moves + world.map.GetTactCount()));
}

// The game's end releases the level outside the tact while the call still runs: the call's
// built-ins change the level's sprites, so the release must not delete them under a built-in.
TEST_F(MapWorldLock, ReleaseDeletesTheLevelsSpritesBetweenTheCallsBuiltins) {
  auto *image = new VID();
  image->nVid = 1;
  image->layer = 16;
  image->state = imageBit(ImageState::MultiFrame);
  image->layerMask = 0x02;
  enterVid(world.map, image);
  constexpr int Sprites = 16;
  std::vector<int> seen;
  for (int i = 0; i < Sprites; ++i) {
    ++image->armyCount[0];
    new NotingSprite(image, VECTOR{float(40 + 50 * (i % 8)), float(40 + 200 * (i / 8)), 0.0f}, dispatcher.moves, seen);
  }
  ASSERT_EQ(MAP::collector->activeList.size(), Sprites + 1);
  dispatcher.moveEveryActiveSprite = true;
  loadScript(true);
  std::future<void> moving = dispatcher.firstMove.get_future();
  for (int tacts = 0; tacts < 5000 && moving.wait_for(std::chrono::seconds(0)) != std::future_status::ready; ++tacts) {
    ++TestClock::now;
    world.map.Tact();
  }
  ASSERT_EQ(moving.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the call never moved";

  world.map.release(true);
  ASSERT_EQ(seen.size(), std::size_t(Sprites));
  // No built-in ran from the first deletion on: the call saw the level whole or not at all.
  EXPECT_EQ(seen.front(), seen.back());
  EXPECT_EQ(dispatcher.moves.load(), seen.back());
}

} // namespace
} // namespace world_test
