// The map's tact and an asynchronous script call on a pool worker: the call's built-ins change the
// same sprites as the tact, and never while a tact runs.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "core/thread_pool.h"
#include "script/builtin_dispatcher.h"
#include "script/script.h"
#include "script/script_format.h"
#include "scriptasm/script_asm.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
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

class OpeningSession : public RecordingSession {
public:
  OpeningSession(Calls &c, TactWindow &w) : RecordingSession(c), window(w) {}
  bool tact() override {
    window.open.store(true);
    return false;
  }
  TactWindow &window;
};

class ClosingRenderer : public TactRenderer {
public:
  ClosingRenderer(Calls &c, TactWindow &w) : TactRenderer(c), window(w) {}
  bool preTact() override {
    window.open.store(false);
    return false;
  }
  TactWindow &window;
};

class MovingDispatcher : public script::BuiltinDispatcher {
public:
  MovingDispatcher(SPRITE &s, TactWindow &w) : sprite(s), window(w) {}
  void execFunc(SCRIPT &script, int id) override {
    if (id == fmt::ASYNC_CALL_BUILTIN) {
      script.asyncCall();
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

  // main starts "job" on a worker; the job moves the sprite `Moves` times.
  void loadScript() {
    scriptasm::Assembler as;
    as.intVariable("resumed");
    as.function("job", {"a", "b", "c"});
    as.intVariable("n", Moves);
    as.label("loop");
    as.builtin(MOVE_SPRITE);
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

} // namespace
} // namespace world_test
